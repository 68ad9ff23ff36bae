/*
 * Serves the sync API over real HTTP on the loopback address, from a thread of its own. A request
 * is recorded, matched to an account by its bearer token, checked for the protocol version, then
 * either given a queued fault or passed to act, which picks the handler; a queued hook runs last.
 * Project routes work through one transport per account on the shared FakeSyncService, while
 * settings, rules, plans and transcript history live in maps here. Tests script those maps from
 * their own thread, so one mutex, which is not recursive, guards them. Stopping keeps the state
 * and the port, so a later start carries on where the server left off.
 */
#include "testing/fake_sync_http.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <mutex>
#include <set>
#include <thread>

#include <httplib.h>

#include "shared/capture_checks.h"
#include "shared/sync_types.h"

namespace vantu::testing {

namespace {

using sync_types::Entity;

std::string lower(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

void answer_json(httplib::Response& res, int status, const json::Value& body) {
  res.status = status;
  res.set_content(json::dump(body), "application/json");
}

void answer_text(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.set_content(std::move(body), "text/plain");
}

// Accepts a whole string only: stoll stops at the first character it cannot use, so "12x" gives
// used 2 against size 3 and is refused. Empty text and numbers out of range throw, and also end as
// nullopt. A minus sign passes, so callers that need a position check for that themselves.
std::optional<std::int64_t> to_i64(const std::string& text) {
  try {
    std::size_t used = 0;
    std::int64_t value = std::stoll(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

// Names are stored in lower case by route, so the lookup ignores case. A header that was not sent
// reads as an empty string, the same as one sent empty.
std::string FakeSyncHttp::Request::header(std::string_view name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

struct FakeSyncHttp::Impl {
  // The service is held by reference and must outlive this object.
  explicit Impl(FakeSyncService& s) : service(s) {}

  // A scripted answer for one route; `cut` sends half of a declared length.
  struct Fault {
    int status = 200;
    std::string body;
    bool cut = false;
    // How many requests this answers before the next fault in the queue takes its place.
    int times = 1;
  };

  FakeSyncService& service;
  // Null while the server is stopped; halt and start both go by this.
  std::unique_ptr<httplib::Server> http;
  std::thread serving;
  // Kept after a halt, so that a restart binds the same port and addresses handed out earlier
  // still work.
  int port = 0;

  // Guards the maps and queues below. It is let go before calls into the service or a transport,
  // except when transport connects a new one.
  mutable std::mutex mutex;
  std::map<std::string, std::string> accounts;  // token -> uid
  // Per uid, project entries sent out exactly as the test gave them.
  std::map<std::string, std::vector<json::Value>> memberships;
  std::map<std::string, std::set<std::string>> claimed;  // uid -> projects
  // Project id to the raw response body, which is sent without being parsed.
  std::map<std::string, std::string> stats;
  std::deque<std::string> plan_answers;  // GET /plan/scheduled, in order
  std::optional<std::string> plan_default;
  std::map<std::string, json::Value> settings;  // uid -> the stored settings object
  // Locks itself, so its calls are made without the mutex above.
  FakeSpellings spellings;
  FakeFeedback feedback;
  FakeSharing sharing;
  std::map<std::string, std::map<std::string, json::Value>> rules;  // uid -> rule id -> rule
  std::map<std::string, std::uint64_t> rule_versions;               // uid -> copies set so far
  // Keyed by method and path, such as "POST /ops", as are the hooks. The query is not part of the
  // key.
  std::map<std::string, std::deque<Fault>> faults;
  std::map<std::string, int> minted_keys;  // uid -> MCP keys minted so far
  std::map<std::string, std::deque<std::function<void()>>> hooks;
  std::vector<Request> requests;
  // Filled on first use and not erased while the fake lives, so references to the transports stay
  // good without the lock.
  std::map<std::string, std::unique_ptr<FakeSyncTransport>> transports;  // per uid

  // One account's transcript history.
  struct History {
    std::map<std::string, captures::Record> records;  // by id
    std::uint64_t last_seq = 0;
    // Holds conflicts as well as successes, so a repeated operation that was refused with 409 is
    // refused again.
    std::map<std::string, std::pair<int, json::Value>> answered;  // op_id -> the first answer
    // Once set, captures_route answers 410 before it looks at the request.
    std::optional<std::string> deleted;  // the account_deleted message
  };
  std::map<std::string, History> histories;
  // Shared by all accounts.
  std::size_t capture_page_size = 100;

  // The history routes, under the mutex.
  void captures_route(const std::string& route, const std::string& uid, const httplib::Request& req,
                      httplib::Response& res);

  // Port 0 asks for any free port; another number must be free or this throws.
  void listen(int on_port);
  void halt();
  void route(const httplib::Request& req, httplib::Response& res);
  // The service's answer for an authorised request of `uid`.
  void act(const std::string& route, const std::string& uid, const httplib::Request& req, httplib::Response& res);
  // The routes act hands on, each answered whole.
  void answer_plan(httplib::Response& res);
  void mint_key(const std::string& uid, httplib::Response& res);
  void list_projects(const std::string& uid, httplib::Response& res);
  void claim(const std::string& uid, const std::string& project_id, FakeSyncTransport& device, httplib::Response& res);
  void push_ops(const std::string& project_id, FakeSyncTransport& device, const httplib::Request& req,
                httplib::Response& res);
  void pull_ops(const std::string& project_id, FakeSyncTransport& device, const httplib::Request& req,
                httplib::Response& res);
  void place_or_exclude(const std::string& route, FakeSyncTransport& device, const httplib::Request& req,
                        httplib::Response& res);
  void store_attachment(const std::string& project_id, FakeSyncTransport& device, const httplib::Request& req,
                        httplib::Response& res);
  void send_attachment(const std::string& project_id, const httplib::Request& req, httplib::Response& res);
  void answer_spellings(const std::string& route, const std::string& uid, const httplib::Request& req,
                        httplib::Response& res);
  void send_settings(const std::string& uid, httplib::Response& res);
  void merge_settings(const std::string& uid, const httplib::Request& req, httplib::Response& res);
  void send_rules(const std::string& uid, const httplib::Request& req, httplib::Response& res);
  void answer_rule_change(const std::string& uid, const httplib::Request& req, httplib::Response& res);
  // The scripted statistics, else those worked out from the project's log.
  void answer_stats(const std::string& project_id, httplib::Response& res);
  FakeSyncTransport& transport(const std::string& uid);
};

// Two tokens of one uid share a transport and so act as one device. This takes the mutex itself,
// so a caller already holding it would deadlock. The returned reference is used after the lock is
// gone; the unique_ptr keeps the object in place even when the map grows.
FakeSyncTransport& FakeSyncHttp::Impl::transport(const std::string& uid) {
  std::lock_guard lock(mutex);
  auto& slot = transports[uid];
  if (!slot) slot = service.connect("http", uid);
  return *slot;
}

// Builds a new server each time, since halt destroys the old one. Routes are registered and the
// port bound before the thread starts, so the port is known and the server is running when this
// returns.
void FakeSyncHttp::Impl::listen(int on_port) {
  http = std::make_unique<httplib::Server>();
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { route(req, res); };
  // A path registered in none of these lists gets the library's own 404 without reaching route, so
  // it is not recorded and a fault queued for it is not used. A new endpoint needs an entry here
  // as well as a branch in act.
  for (const char* path : {"/projects", "/ops", "/attachments", "/stats", "/settings", "/spellings", "/rules",
                           "/captures", "/feedback", "/plan/scheduled"}) {
    http->Get(path, handler);
  }
  for (const char* path : {"/claim", "/ops", "/place", "/ai-exclude", "/attachments", "/settings", "/spellings", "/rules",
                           "/captures", "/captures/delete", "/captures/guards", "/feedback", "/ai/referent",
                           "/ai/referent-outcomes"}) {
    http->Post(path, handler);
  }
  for (const char* path : FakeSharing::kGetPaths) http->Get(path, handler);
  for (const char* path : FakeSharing::kPostPaths) http->Post(path, handler);
  http->Post("/mcp/key", handler);
  http->Delete("/mcp/key", handler);
  if (on_port == 0) {
    port = http->bind_to_any_port("127.0.0.1");
  } else if (!http->bind_to_port("127.0.0.1", on_port)) {
    throw std::runtime_error("the fake sync service could not listen again on its port");
  }
  serving = std::thread([this] { http->listen_after_bind(); });
  // A stop before the loop runs would be lost, and the join would hang.
  while (!http->is_running()) std::this_thread::yield();
}

void FakeSyncHttp::Impl::halt() {
  // Makes a second call harmless, as when a test stops the server and the destructor halts it
  // again.
  if (!http) return;
  http->stop();
  // The serving thread uses the server object, so it must have ended before reset destroys it.
  if (serving.joinable()) serving.join();
  http.reset();
}

// The order of the checks decides what a test sees: an unknown token gives 401 before the version
// is looked at, and neither a 401 nor a 426 uses up a queued fault or hook.
void FakeSyncHttp::Impl::route(const httplib::Request& req, httplib::Response& res) {
  std::string route = req.method + " " + req.path;
  Request recorded{req.method, req.path, {}, {}, req.body};
  // When a name is repeated, the record keeps the last value.
  for (const auto& [name, value] : req.params) recorded.params[name] = value;
  for (const auto& [name, value] : req.headers) recorded.headers[lower(name)] = value;

  std::optional<std::string> uid;
  std::optional<Impl::Fault> fault;
  {
    std::lock_guard lock(mutex);
    // Recorded ahead of the checks, so requests that are refused or given a fault also show up in
    // requests().
    requests.push_back(recorded);
    std::string authorization = recorded.header("authorization");
    if (authorization.starts_with("Bearer ")) {
      // The 7 is the length of "Bearer ", with its space; the rest must match a known token
      // exactly.
      auto it = accounts.find(authorization.substr(7));
      if (it != accounts.end()) uid = it->second;
    }
  }
  if (!uid) return answer_text(res, 401, "unknown token");
  // These routes skip the version check; the others must send the header with exactly "4" or get
  // 426.
  const bool unversioned = req.path == "/spellings" || req.path == "/rules" || req.path.starts_with("/captures") ||
                           req.path == "/feedback" || req.path.starts_with("/ai/") ||
                           req.path == "/mcp/key";
  if (!unversioned && recorded.header("x-vantu-sync-version") != "4") {
    return answer_text(res, 426, "upgrade the sync protocol");
  }
  {
    std::lock_guard lock(mutex);
    auto queued = faults.find(route);
    if (queued != faults.end() && !queued->second.empty()) {
      Fault& next = queued->second.front();
      // Copied before the count drops, because pop_front destroys the queued one. With times 2,
      // the first request leaves 1 and the second removes the fault, so the third gets the real
      // answer.
      fault = next;
      if (--next.times == 0) queued->second.pop_front();
    }
  }

  if (fault && fault->cut) {
    // A history change is stored before its answer is lost, as a service
    // that acted and then lost the connection would.
    if (req.path.starts_with("/captures") && req.method == "POST") {
      // This answer is thrown away, but captures_route remembers what it stores by op_id. A client
      // that sends the same operation again therefore gets the first result instead of a conflict
      // with its own change.
      httplib::Response acted;
      act(route, *uid, req, acted);
    }
    // The library calls the provider after route has returned, so the lambda shares ownership of
    // the text.
    auto body = std::make_shared<std::string>(fault->body);
    res.status = 200;
    // The full size is declared but half is written: for a body of 10 bytes the client is promised
    // 10 and gets 5. The next call comes with offset 5, and returning false ends the response
    // there.
    res.set_content_provider(body->size(), "application/json",
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;  // the rest never comes
                               sink.write(body->data(), body->size() / 2);
                               return true;
                             });
    return;
  }
  // A plain fault replaces the work: act is not called, nothing is stored and a queued hook waits
  // for a later request.
  if (fault) return answer_text(res, fault->status, fault->body);

  act(route, *uid, req, res);

  // The work is done and the response filled in, but the library sends it only after route
  // returns, so the hook runs in between. It is taken off the queue under the lock and run without
  // it, which lets it call methods of the fake that lock.
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex);
    auto queued = hooks.find(route);
    if (queued != hooks.end() && !queued->second.empty()) {
      hook = std::move(queued->second.front());
      queued->second.pop_front();
    }
  }
  if (hook) hook();
}

// The first branches need no transport and return before one is made. Everything after them gets
// the account's device, connected on first use, even where the handler ignores it.
void FakeSyncHttp::Impl::act(const std::string& route, const std::string& uid, const httplib::Request& req,
                             httplib::Response& res) {
  // Answered ahead of the other /captures paths, so this route succeeds even for an account whose
  // history was deleted.
  if (route == "POST /captures/guards") return answer_json(res, 201, json::Value::object());
  if (route == "GET /plan/scheduled") return answer_plan(res);
  if (route == "POST /ai/referent") return answer_json(res, 200, json::Value{{"choice", "none"}});
  if (route == "POST /mcp/key") return mint_key(uid, res);
  if (route == "DELETE /mcp/key" || route == "POST /ai/referent-outcomes") {
    res.status = 204;
    return;
  }
  if (req.path == "/feedback") return feedback.serve(uid, req, res);
  if (req.path.starts_with("/captures")) {
    // Held for the whole call, so checking revisions and storing the changes happen as one step.
    std::lock_guard lock(mutex);
    return captures_route(route, uid, req, res);
  }
  // An absent parameter reads as an empty string.
  std::string project_id = req.get_param_value("project_id");
  FakeSyncTransport& device = transport(uid);

  if (route == "GET /projects") return list_projects(uid, res);
  if (route == "POST /claim") return claim(uid, project_id, device, res);
  if (route == "POST /ops") return push_ops(project_id, device, req, res);
  if (route == "GET /ops") return pull_ops(project_id, device, req, res);
  if (route == "POST /place" || route == "POST /ai-exclude") return place_or_exclude(route, device, req, res);
  if (route == "POST /attachments") return store_attachment(project_id, device, req, res);
  if (route == "GET /attachments") return send_attachment(project_id, req, res);
  if (route == "GET /spellings" || route == "POST /spellings") return answer_spellings(route, uid, req, res);
  if (route == "GET /settings") return send_settings(uid, res);
  if (route == "POST /settings") return merge_settings(uid, req, res);
  if (route == "GET /rules") return send_rules(uid, req, res);
  if (route == "POST /rules") return answer_rule_change(uid, req, res);
  if (route == "GET /stats") return answer_stats(project_id, res);
  // Asked last, after the branches above; an empty result means the route is not one of its own
  // and falls through to the 404.
  if (auto shared = sharing.answer(route, uid, project_id, req.get_param_value("token"), req.body)) {
    return answer_text(res, shared->status, std::move(shared->body));
  }
  answer_text(res, 404, "no such path");
}

// Queued answers go first, one per request. The default stays in place once they run out, and with
// neither the answer is 404.
void FakeSyncHttp::Impl::answer_plan(httplib::Response& res) {
  std::lock_guard lock(mutex);
  if (!plan_answers.empty()) {
    std::string body = std::move(plan_answers.front());
    plan_answers.pop_front();
    return answer_text(res, 200, std::move(body));
  }
  if (plan_default) return answer_text(res, 200, *plan_default);
  return answer_text(res, 404, "no plan");
}

// Keys are numbered per account, so uid "u1" gets "mcp-u1-1" and then "mcp-u1-2". Deleting a key
// does not turn the count back, so a new key differs from the one before.
void FakeSyncHttp::Impl::mint_key(const std::string& uid, httplib::Response& res) {
  std::lock_guard lock(mutex);
  return answer_json(res, 200, json::Value{{"key", "mcp-" + uid + "-" + std::to_string(++minted_keys[uid])}});
}

// Projects claimed through this server come first, as owner with no others, then the scripted
// memberships. The two are not merged: a project present in both is listed twice.
void FakeSyncHttp::Impl::list_projects(const std::string& uid, httplib::Response& res) {
  json::Value projects = json::Value::array();
  std::lock_guard lock(mutex);
  for (const auto& id : claimed[uid]) {
    projects.push_back(json::Value{{"project_id", id}, {"role", "owner"}, {"others", 0}});
  }
  for (const auto& membership : memberships[uid]) projects.push_back(membership);
  return answer_json(res, 200, json::Value{{"projects", std::move(projects)}});
}

// There are three outcomes: an error passes on its own status, or 500 if that is 0; a false result
// means 404; a true one is noted so that list_projects shows it. The lock is taken only after the
// device call.
void FakeSyncHttp::Impl::claim(const std::string& uid, const std::string& project_id, FakeSyncTransport& device,
                               httplib::Response& res) {
  auto claimed_now = device.claim_project(project_id);
  if (!claimed_now) {
    return answer_text(res, claimed_now.error().status != 0 ? claimed_now.error().status : 500,
                       claimed_now.error().message);
  }
  if (!*claimed_now) return answer_text(res, 404, "no such project");
  std::lock_guard lock(mutex);
  claimed[uid].insert(project_id);
  return answer_json(res, 200, json::Value{{"claimed", true}});
}

// The body is read in two steps, first as JSON and then as a list of operations. A failure in
// either gives 400 before the device is called, so a list with one bad entry pushes nothing.
void FakeSyncHttp::Impl::push_ops(const std::string& project_id, FakeSyncTransport& device,
                                  const httplib::Request& req, httplib::Response& res) {
  auto node = json::parse_node(req.body);
  if (!node) return answer_text(res, 400, node.error().text(req.body));
  auto ops = json::read_list<sync_types::StoredOp>(*node, sync_types::read_stored_op);
  if (!ops) return answer_text(res, 400, ops.error().text(req.body));
  auto pushed = device.push_ops(project_id, *ops);
  if (!pushed) {
    std::string_view error = pushed.error();
    // The prefix on the error text is the mark that tells a refused write, 403, from other
    // failures, 500. The prefix and one space after it are cut off, so the client sees just the
    // reason.
    if (error.starts_with(sync::kWriteRefusedPrefix)) {
      error.remove_prefix(sync::kWriteRefusedPrefix.size());
      if (error.starts_with(' ')) error.remove_prefix(1);
      return answer_text(res, 403, std::string(error));
    }
    return answer_text(res, 500, std::string(error));
  }
  return answer_json(res, 200, sync_types::to_json(*pushed));
}

// The since parameter is required: an absent one reads as empty text, which is not a number, and
// gives 400. With only, the pull is limited to one entity kind, and an unknown name is refused
// instead of falling back to everything.
void FakeSyncHttp::Impl::pull_ops(const std::string& project_id, FakeSyncTransport& device,
                                  const httplib::Request& req, httplib::Response& res) {
  auto since = to_i64(req.get_param_value("since"));
  if (!since) return answer_text(res, 400, "since must be an integer");
  std::expected<sync_types::PullResult, std::string> page;
  if (req.has_param("only")) {
    auto entity = Entity::from_name(req.get_param_value("only"));
    if (!entity) return answer_text(res, 400, "unknown entity");
    page = device.pull_entity(project_id, *since, *entity);
  } else {
    page = device.pull_ops(project_id, *since);
  }
  if (!page) return answer_text(res, 500, page.error());
  return answer_json(res, 200, sync_types::to_json(*page));
}

// Serves two routes that both name the project in the JSON body and not in the query. For a
// placement, a folder that is not a string, null included, is passed on as no folder; the
// exclusion flag has no such fallback and must be a boolean.
void FakeSyncHttp::Impl::place_or_exclude(const std::string& route, FakeSyncTransport& device,
                                          const httplib::Request& req, httplib::Response& res) {
  auto body = json::parse(req.body);
  if (!body || !body->is_object() || !body->contains("project_id") || !(*body)["project_id"].is_string()) {
    return answer_text(res, 400, "a project_id is needed");
  }
  std::string id = (*body)["project_id"].get<std::string>();
  if (route == "POST /place") {
    const auto& folder = (*body)["folder"];
    auto placed = device.publish_placement(
        id, folder.is_string() ? std::optional<std::string>(folder.get<std::string>()) : std::nullopt);
    if (!placed) return answer_text(res, 500, placed.error());
    return answer_json(res, 200, json::Value{{"placed", *placed}});
  }
  auto excluded_flag = (*body)["excluded"];
  if (!excluded_flag.is_boolean()) return answer_text(res, 400, "excluded must be a boolean");
  auto excluded = device.publish_ai_exclusion(id, excluded_flag.get<bool>());
  if (!excluded) return answer_text(res, 500, excluded.error());
  return answer_json(res, 200, json::Value{{"excluded", *excluded}});
}

void FakeSyncHttp::Impl::store_attachment(const std::string& project_id, FakeSyncTransport& device,
                                          const httplib::Request& req, httplib::Response& res) {
  // A view of the request body, not a copy; it is valid for as long as req is.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(req.body.data()), req.body.size());
  auto stored = device.upload_attachment(project_id, req.get_param_value("attachment_id"),
                                         req.get_header_value("Content-Type"), bytes);
  if (!stored) return answer_text(res, 500, stored.error().message);
  return answer_json(res, 200, json::Value::object());
}

// Reads from the service itself, with no need for a device, and returns the content type held with
// the file.
void FakeSyncHttp::Impl::send_attachment(const std::string& project_id, const httplib::Request& req,
                                         httplib::Response& res) {
  auto file = service.attachment(project_id, req.get_param_value("attachment_id"));
  if (!file) return answer_text(res, 404, "no such attachment");
  res.status = 200;
  res.set_content(std::string(file->bytes.begin(), file->bytes.end()), file->content_type);
}

// Takes no lock here, because FakeSpellings has its own. Its refusals are JSON too, so one content
// type fits both outcomes.
void FakeSyncHttp::Impl::answer_spellings(const std::string& route, const std::string& uid,
                                          const httplib::Request& req, httplib::Response& res) {
  auto answer = route == "GET /spellings" ? spellings.pull(uid, req.get_param_value("after"))
                                          : spellings.push(uid, req.body);
  res.status = answer.status;
  res.set_content(std::move(answer.body), "application/json");
}

// An account with nothing stored gets an empty object, not a 404.
void FakeSyncHttp::Impl::send_settings(const std::string& uid, httplib::Response& res) {
  std::lock_guard lock(mutex);
  auto it = settings.find(uid);
  return answer_json(res, 200, it == settings.end() ? json::Value::object() : it->second);
}

// Merges at the top level only: with {"a":1,"b":{"x":1}} stored, posting {"b":{"y":2}} leaves a
// alone and replaces b whole, so x is gone. A null is stored as a value and does not remove the
// key. The answer is the full merged object, not just the posted part.
void FakeSyncHttp::Impl::merge_settings(const std::string& uid, const httplib::Request& req,
                                        httplib::Response& res) {
  auto body = json::parse(req.body);
  if (!body || !body->is_object()) return answer_text(res, 400, "a settings object is needed");
  std::lock_guard lock(mutex);
  auto& stored = settings.try_emplace(uid, json::Value::object()).first->second;
  for (auto& [key, value] : body->items()) stored[key] = value;
  return answer_json(res, 200, stored);
}

// Sends the account's whole rule set in one page, whatever the cursor. The parameter must be
// present and not negative.
void FakeSyncHttp::Impl::send_rules(const std::string& uid, const httplib::Request& req, httplib::Response& res) {
  auto after = to_i64(req.get_param_value("after"));
  if (!after || *after < 0) return answer_text(res, 400, "after must be a cursor");
  std::lock_guard lock(mutex);
  json::Value list = json::Value::array();
  for (const auto& [id, rule] : rules[uid]) list.push_back(rule);
  // Keeps the cursor from going backwards: after 5 with version 3 answers 5, and after 2 with
  // version 3 answers 3.
  auto cursor = std::max<std::uint64_t>(static_cast<std::uint64_t>(*after), rule_versions[uid]);
  return answer_json(res, 200,
                     json::Value{{"user_id", uid}, {"rules", std::move(list)}, {"has_more", false}, {"cursor", cursor}});
}

// Stores nothing and leaves the version as it is. The reply echoes op_id and carries the rule as
// it is held now, or an empty list when the id is unknown; set_rule is the way to change what is
// held.
void FakeSyncHttp::Impl::answer_rule_change(const std::string& uid, const httplib::Request& req,
                                            httplib::Response& res) {
  auto body = json::parse(req.body);
  if (!body || !body->is_object() || !(*body)["op_id"].is_string() || !(*body)["rule_id"].is_string()) {
    return answer_text(res, 400, "a rule change is needed");
  }
  std::lock_guard lock(mutex);
  json::Value touched = json::Value::array();
  auto& stored = rules[uid];
  if (auto it = stored.find((*body)["rule_id"].get<std::string>()); it != stored.end()) touched.push_back(it->second);
  return answer_json(res, 200,
                     json::Value{{"user_id", uid}, {"op_id", (*body)["op_id"]}, {"rules", std::move(touched)},
                                 {"cursor", rule_versions[uid]}});
}

// A scripted body wins even for a project the service does not know. The inner block ends the lock
// before the service is asked.
void FakeSyncHttp::Impl::answer_stats(const std::string& project_id, httplib::Response& res) {
  {
    std::lock_guard lock(mutex);
    if (auto it = stats.find(project_id); it != stats.end()) return answer_text(res, 200, it->second);
  }
  if (!service.knows(project_id)) return answer_text(res, 404, "no such project");
  auto log = service.log(project_id);
  std::string name;
  std::map<std::string, bool> tasks;  // task id -> live
  // Later operations overwrite earlier ones, so the last name in the log is used and a task counts
  // by its last operation: created and then deleted, it ends as false and is not live.
  for (const auto& op : log) {
    if (op.entity == Entity::Project && op.fields.contains("name") && op.fields["name"].is_string()) {
      name = op.fields["name"].get<std::string>();
    }
    if (op.entity == Entity::Task) tasks[op.entity_id] = !op.deleted;
  }
  auto live = std::ranges::count_if(tasks, [](const auto& entry) { return entry.second; });
  json::Value answer = json::Value::object();
  answer["project_id"] = project_id;
  answer["project_name"] = name;
  // Both counts are the length of the whole log; no times are compared.
  answer["entries_last_hour"] = log.size();
  answer["total_entries"] = log.size();
  answer["live_tasks"] = live;
  answer["observed_since_ms"] = 0;
  return answer_json(res, 200, answer);
}

namespace {

// The id key is present in each failure, null unless a particular transcript caused it.
json::Value failure_json(const std::string& uid, std::string_view code, std::string_view message,
                         std::optional<std::string> id = std::nullopt) {
  json::Value error = json::Value::object();
  error["code"] = code;
  error["message"] = message;
  error["id"] = id ? json::Value(*id) : json::Value(nullptr);
  return json::Value{{"user_id", uid}, {"error", std::move(error)}};
}

}  // namespace

// The caller holds the mutex, so nothing here may take it again. The first request of an account
// creates an empty history.
void FakeSyncHttp::Impl::captures_route(const std::string& route, const std::string& uid,
                                        const httplib::Request& req, httplib::Response& res) {
  History& history = histories[uid];
  if (history.deleted) return answer_json(res, 410, failure_json(uid, "account_deleted", *history.deleted));

  if (route == "GET /captures") {
    auto after = to_i64(req.get_param_value("after"));
    if (!after || *after < 0) return answer_json(res, 400, failure_json(uid, "invalid", "after must be a position"));
    // Pointers into the map save copying records that may not fit the page. They stay valid
    // because the lock is held and nothing is inserted meanwhile.
    std::vector<const captures::Record*> newer;
    for (const auto& [id, record] : history.records) {
      if (record.seq > static_cast<std::uint64_t>(*after)) newer.push_back(&record);
    }
    std::ranges::sort(newer, {}, &captures::Record::seq);
    // The cursor starts at the caller's position, so an empty page returns it unchanged.
    captures::PullResult page{uid, {}, static_cast<std::uint64_t>(*after), false};
    for (const auto* record : newer) {
      // Checked before adding, so has_more is set only when a further record exists. With a page
      // size of 2 and records 4, 7 and 9 after 3, the page holds 4 and 7, with cursor 7 and more
      // to come.
      if (page.captures.size() == capture_page_size) {
        page.has_more = true;
        break;
      }
      page.captures.push_back(*record);
      page.cursor = record->seq;
    }
    return answer_json(res, 200, captures::to_json(page));
  }

  // A repeated operation is answered as it was the first time.
  auto body = json::parse(req.body);
  // Stays empty when the body is not an object or has no string op_id. An empty id is not looked
  // up, so such requests cannot match each other.
  std::string op_id = body && body->is_object() && body->contains("op_id") && (*body)["op_id"].is_string()
                          ? (*body)["op_id"].get<std::string>()
                          : std::string();
  // Comes before the revision check. A change sent with expected revision 0 is stored as revision
  // 1, so the same request sent again would otherwise be refused as a conflict. Both POST routes
  // share these ids within an account.
  if (auto seen = history.answered.find(op_id); !op_id.empty() && seen != history.answered.end()) {
    return answer_json(res, seen->second.first, seen->second.second);
  }
  // Used for the answers that settle an operation, 200 and 409. The 400 answers bypass it, so a
  // corrected body may be sent under the same op_id.
  auto remember = [&](int status, json::Value answer) {
    history.answered[op_id] = {status, answer};
    answer_json(res, status, answer);
  };

  if (route == "POST /captures") {
    auto mutation = captures::mutation_from_json(req.body);
    if (!mutation) return answer_json(res, 400, failure_json(uid, "invalid", mutation.error()));
    // The revisions are checked in a pass of their own before anything is written, so one conflict
    // leaves the other changes unstored too. A transcript not held counts as revision 0, which is
    // what a new one must expect.
    for (const auto& change : mutation->changes) {
      auto it = history.records.find(change.id);
      std::uint64_t current = it == history.records.end() ? 0 : it->second.revision;
      if (current != change.expected_revision) {
        return remember(409, failure_json(uid, "conflict", "This transcript changed on another device.", change.id));
      }
    }
    json::Value stored = json::Value::array();
    for (const auto& change : mutation->changes) {
      auto& record = history.records[change.id];
      // Each change takes its own sequence number. With last_seq 4, changes that expect revisions
      // 0 and 3 become revisions 1 and 4 at sequence 5 and 6, and the answer's cursor is 6.
      record = captures::Record{change.id, change.expected_revision + 1, ++history.last_seq, change.body};
      stored.push_back(captures::to_json(record));
    }
    return remember(200, json::Value{{"user_id", uid},
                                     {"op_id", mutation->op_id},
                                     {"captures", std::move(stored)},
                                     {"cursor", history.last_seq}});
  }
  if (route == "POST /captures/delete") {
    // An op_id is required here, since the answer is remembered under it.
    if (!body || !body->is_object() || !(*body)["id"].is_string() || op_id.empty()) {
      return answer_json(res, 400, failure_json(uid, "invalid", "Invalid transcript deletion."));
    }
    std::string id = (*body)["id"].get<std::string>();
    // The record is kept with a deleted body, a higher revision and a new sequence number, so
    // devices that pull after an older cursor learn of the deletion. No expected revision is asked
    // for. An unknown id changes nothing and still gets 200.
    if (auto it = history.records.find(id); it != history.records.end()) {
      it->second = captures::Record{id, it->second.revision + 1, ++history.last_seq,
                                    captures::deleted_body(it->second.body)};
    }
    return remember(200, json::Value{{"user_id", uid}, {"op_id", op_id}, {"id", id}});
  }
  answer_text(res, 404, "no such path");
}

// The server is already running when the constructor returns, so base_url() can be used at once.
FakeSyncHttp::FakeSyncHttp(FakeSyncService& service) : impl_(std::make_unique<Impl>(service)) { impl_->listen(0); }

// Joins the serving thread before the state it uses is destroyed.
FakeSyncHttp::~FakeSyncHttp() { impl_->halt(); }

std::string FakeSyncHttp::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// Several tokens may lead to one uid; adding a token again moves it to the new uid.
void FakeSyncHttp::add_account(std::string token, std::string uid) {
  std::lock_guard lock(impl_->mutex);
  impl_->accounts[std::move(token)] = std::move(uid);
}

void FakeSyncHttp::add_membership(std::string uid, json::Value membership) {
  std::lock_guard lock(impl_->mutex);
  impl_->memberships[std::move(uid)].push_back(std::move(membership));
}

// The reference stays valid as long as this fake, across stop and start.
FakeSpellings& FakeSyncHttp::spellings() { return impl_->spellings; }
FakeFeedback& FakeSyncHttp::feedback() { return impl_->feedback; }

FakeSharing& FakeSyncHttp::sharing() { return impl_->sharing; }

// Replaces the whole object, where POST /settings merges into it.
void FakeSyncHttp::set_settings(std::string uid, json::Value object) {
  std::lock_guard lock(impl_->mutex);
  impl_->settings[std::move(uid)] = std::move(object);
}

json::Value FakeSyncHttp::settings(const std::string& uid) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->settings.find(uid);
  return it == impl_->settings.end() ? json::Value::object() : it->second;
}

void FakeSyncHttp::script_plan(std::string body) {
  std::lock_guard lock(impl_->mutex);
  impl_->plan_answers.push_back(std::move(body));
}

void FakeSyncHttp::set_plan_default(std::string body) {
  std::lock_guard lock(impl_->mutex);
  impl_->plan_default = std::move(body);
}

// From then on the project's log is no longer consulted for this route.
void FakeSyncHttp::set_stats(std::string project_id, std::string body) {
  std::lock_guard lock(impl_->mutex);
  impl_->stats[std::move(project_id)] = std::move(body);
}

void FakeSyncHttp::set_rule(std::string uid, json::Value rule) {
  std::lock_guard lock(impl_->mutex);
  // Read before the move below empties the rule. The rule must have a string id; setting the same
  // id again replaces the rule, but the version still rises, so the cursor moves on.
  std::string id = rule["id"].get<std::string>();
  impl_->rules[uid][id] = std::move(rule);
  ++impl_->rule_versions[uid];
}

void FakeSyncHttp::set_capture_page_size(std::size_t size) {
  std::lock_guard lock(impl_->mutex);
  impl_->capture_page_size = size;
}

// The records are not erased: captures() still returns them, while the history routes answer 410
// with this message. An account without a history gets one.
void FakeSyncHttp::delete_history(std::string uid, std::string message) {
  std::lock_guard lock(impl_->mutex);
  impl_->histories[std::move(uid)].deleted = std::move(message);
}

// Deleted transcripts are included, as their records remain. An unknown uid gives an empty list
// and, unlike the routes, creates no history.
std::vector<captures::Record> FakeSyncHttp::captures(const std::string& uid) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<captures::Record> out;
  if (auto it = impl_->histories.find(uid); it != impl_->histories.end()) {
    for (const auto& [id, record] : it->second.records) out.push_back(record);
  }
  std::ranges::sort(out, {}, &captures::Record::seq);
  return out;
}

// Faults for one route queue up and are used in order. A fail with status 503 and times 2 makes
// the next two authorised requests get 503, and the one after that is handled normally.
void FakeSyncHttp::fail(std::string route, int status, std::string body, int times) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[std::move(route)].push_back(Impl::Fault{status, std::move(body), false, times});
}

// The body sets the declared length, so it should be long enough for half of it to be a real
// fragment.
void FakeSyncHttp::cut_off(std::string route, std::string body, int times) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[std::move(route)].push_back(Impl::Fault{200, std::move(body), true, times});
}

// The body is just spaces, sent with 200, so a client meets the size before any content it could
// parse.
void FakeSyncHttp::oversize(std::string route, std::size_t bytes, int times) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults[std::move(route)].push_back(Impl::Fault{200, std::string(bytes, ' '), false, times});
}

// One hook serves one request, and only a request that act has handled; one answered by a fault
// leaves it queued.
void FakeSyncHttp::before_answer(std::string route, std::function<void()> hook) {
  std::lock_guard lock(impl_->mutex);
  impl_->hooks[std::move(route)].push_back(std::move(hook));
}

void FakeSyncHttp::stop() { impl_->halt(); }

void FakeSyncHttp::start() {
  // Does nothing while the server is running. After a stop it listens on the old port again, with
  // accounts, history, queued faults and recorded requests as they were.
  if (!impl_->http) impl_->listen(impl_->port);
}

std::vector<FakeSyncHttp::Request> FakeSyncHttp::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<FakeSyncHttp::Request> FakeSyncHttp::requests(std::string_view route) const {
  std::vector<Request> out;
  // requests() takes the lock and returns a copy, so this must not lock as well, and entries can
  // be moved out of that copy without touching the record. The route has no query: "GET /ops"
  // matches whatever since was sent.
  for (auto& request : requests()) {
    if (request.method + " " + request.path == route) out.push_back(std::move(request));
  }
  return out;
}

// Only the record is emptied; scripted answers, faults and stored data stay.
void FakeSyncHttp::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

}  // namespace vantu::testing
