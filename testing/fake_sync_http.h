// The in-memory sync service behind the real HTTP paths, on 127.0.0.1, for
// tests of the desktop program's sync client: GET /projects, POST /claim,
// POST and GET /ops, POST /place, POST /ai-exclude, POST and GET
// /attachments, GET /stats, GET /plan/scheduled (scripted), GET and POST /settings (a POST merges its
// members into the account's stored object), GET and POST /spellings and
// /rules, POST /captures/guards (answered 201), POST /ai/referent (answered
// {"choice":"none"}) and /ai/referent-outcomes (answered 204), POST /mcp/key
// (a new key {"key":"mcp-<uid>-<n>"}) and DELETE /mcp/key (answered 204), all
// without a protocol version, and the transcript history:
// GET /captures?after=, POST /captures and POST /captures/delete, with
// revisions, seqs, pages, conflicts, deletion records and a repeated op_id
// answered as the first time; and the sharing routes of FakeSharing.
//
// A bearer token names an account (an unknown one is answered 401); a
// request without "x-vantu-sync-version: 4" is answered 426, except on
// /spellings, /rules and the /captures paths, whose requests carry no protocol
// version. Every request is recorded. Faults are scripted per route ("POST
// /ops"): a status and body, a body cut off after half its declared length,
// an oversized body, or a hook run before the answer; the server can stop
// and start again on its port.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/json.h"
#include "shared/capture_records.h"
#include "testing/fake_feedback.h"
#include "testing/fake_sharing.h"
#include "testing/fake_spellings.h"
#include "testing/fake_sync_service.h"

namespace vantu::testing {

class FakeSyncHttp {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> params;   // the query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    // The header's value, or "" when it was not sent.
    std::string header(std::string_view name) const;
  };

  // Serves `service`, which must outlive the server.
  explicit FakeSyncHttp(FakeSyncService& service);
  ~FakeSyncHttp();
  FakeSyncHttp(const FakeSyncHttp&) = delete;
  FakeSyncHttp& operator=(const FakeSyncHttp&) = delete;

  // "http://127.0.0.1:<port>", the same across stop and start.
  std::string base_url() const;

  // Requests carrying "Bearer <token>" act for `uid`.
  void add_account(std::string token, std::string uid);
  // A membership GET /projects lists for `uid` beside the projects it claimed.
  void add_membership(std::string uid, json::Value membership);
  // The account's settings object, as GET /settings answers it.
  void set_settings(std::string uid, json::Value object);
  json::Value settings(const std::string& uid) const;
  // What GET and POST /spellings serve.
  FakeSpellings& spellings();
  // What GET and POST /feedback serve (no protocol version asked).
  FakeFeedback& feedback();
  // What the sharing routes serve.
  FakeSharing& sharing();
  // What GET /plan/scheduled?day= answers (200 with the body), one scripted
  // body a request in order, then the default; with neither, 404.
  void script_plan(std::string body);
  void set_plan_default(std::string body);
  // What GET /stats answers for the project (200), in place of the counts
  // taken from its log.
  void set_stats(std::string project_id, std::string body);

  // The account's service copy of a rule (a JSON rule object, replacing the
  // one with its id). GET /rules answers every copy in one last page whose
  // cursor counts the copies set so far (never below the one asked after);
  // POST /rules acknowledges the pushed change with the copy of its rule.
  void set_rule(std::string uid, json::Value rule);

  // The most records a history page holds (default 100).
  void set_capture_page_size(std::size_t size);
  // From now on every history request of `uid` is refused with the code
  // "account_deleted" and `message`.
  void delete_history(std::string uid, std::string message);
  // The account's history records, in seq order.
  std::vector<captures::Record> captures(const std::string& uid) const;

  // ---- Faults, per route such as "POST /ops"; each serves `times` requests ----
  void fail(std::string route, int status, std::string body, int times = 1);
  // A 200 that declares the full length of `body` but sends only half of it.
  // A history POST is acted on first: the change is stored, its answer lost.
  void cut_off(std::string route, std::string body, int times = 1);
  // A 200 answer of `bytes` bytes.
  void oversize(std::string route, std::size_t bytes, int times = 1);
  // Runs `hook` once, before the next such request is answered (after the
  // service acted on it).
  void before_answer(std::string route, std::function<void()> hook);

  // Stops listening (requests then find no server), and starts again.
  void stop();
  void start();

  std::vector<Request> requests() const;
  std::vector<Request> requests(std::string_view route) const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::testing
