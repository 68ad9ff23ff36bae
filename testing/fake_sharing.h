// The sync service's sharing routes as the HTTP fake serves them, and the
// product web site's short-code records, both in memory for tests.
//
// FakeSharing answers POST /invite, GET /invite/status, POST /revoke-invite,
// POST /accept, POST /members, POST /remove and GET /account/export for an
// authorised account: invitations are kept per project until accepted or
// revoked, an accepted one makes its account a member, and the inviter of a
// project's first invitation is its owner. FakeSyncHttp records every request
// and scripts faults for these routes as for its own.
//
// FakeInviteSite is a web site on 127.0.0.1 that serves GET /<code>.json
// with what the test set, recording each request's path and headers.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::testing {

class FakeSharing {
 public:
  struct Answer {
    int status = 200;
    std::string body;
  };

  static constexpr std::array<const char*, 2> kGetPaths{"/invite/status", "/account/export"};
  static constexpr std::array<const char*, 5> kPostPaths{"/invite", "/revoke-invite", "/accept", "/members",
                                                         "/remove"};

  // The answer to `route` ("POST /invite") for `uid`; none for a route that
  // is not one of the sharing routes.
  std::optional<Answer> answer(const std::string& route, const std::string& uid, const std::string& project_id,
                               const std::string& token_param, const std::string& body);

  // What GET /account/export answers for `uid`, in place of the default
  // {"user_id": uid, "projects": []}.
  void set_export(std::string uid, std::string document);
  // The pending invitations of a project, as (email, role, token).
  struct Invite {
    std::string email;
    std::string role;
    std::string token;
    std::string code;
  };
  std::vector<Invite> invites(const std::string& project_id) const;

 private:
  struct Project {
    std::string owner;
    std::map<std::string, std::string> members;  // uid -> role
    std::vector<Invite> invites;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Project> projects_;
  std::map<std::string, std::string> exports_;
  int issued_ = 0;
};

class FakeInviteSite {
 public:
  struct Request {
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
  };

  FakeInviteSite();
  ~FakeInviteSite();
  FakeInviteSite(const FakeInviteSite&) = delete;
  FakeInviteSite& operator=(const FakeInviteSite&) = delete;

  // "http://127.0.0.1:<port>".
  std::string base_url() const;
  // GET /<code>.json answers `status` with `body`; an unknown code is a 404.
  void set_code(std::string code, std::string body, int status = 200);
  std::vector<Request> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::testing
