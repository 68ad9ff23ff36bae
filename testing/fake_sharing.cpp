/*
 * Keeps projects, members and invitations in memory and answers sharing routes from them, and
 * separately serves short-code records over HTTP. FakeSharing opens no socket: its caller passes
 * in the route, the account and the body, and a single mutex covers each whole answer, so a
 * route's reads and changes are one step. An invitation is added by /invite and leaves through
 * /accept or /revoke-invite. FakeInviteSite runs its server on a thread of its own, and its
 * handler shares the code table and the request record with the test under its own mutex.
 */
#include "testing/fake_sharing.h"

#include <algorithm>
#include <thread>

#include <httplib.h>

#include "shared/base/json.h"

namespace vantu::testing {

namespace {

FakeSharing::Answer json_answer(int status, const json::Value& body) { return {status, json::dump(body)}; }

// A body that is not an object, a missing member and a member that is not a string all give "", so
// callers need one test for absent input.
std::string text_member(const json::Value& body, const char* key) {
  if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return {};
  return body[key].get<std::string>();
}

}  // namespace

std::optional<FakeSharing::Answer> FakeSharing::answer(const std::string& route, const std::string& uid,
                                                       const std::string& project_id, const std::string& token_param,
                                                       const std::string& body_text) {
  // Text that does not parse becomes a default value rather than an error, and the routes then see
  // its members as empty; /invite, for one, answers 400.
  json::Value body = json::parse(body_text).value_or(json::Value());
  std::lock_guard lock(mutex_);
  // Answered before the project lookup, since an export belongs to an account and should not
  // create a project entry.
  if (route == "GET /account/export") {
    if (auto it = exports_.find(uid); it != exports_.end()) return Answer{200, it->second};
    return json_answer(200, json::Value{{"user_id", uid}, {"projects", json::Value::array()}});
  }
  // Creates an empty project for an id not seen before. Its owner stays "" until a first
  // invitation, so until then /members and /remove answer a named account with 404.
  Project& project = projects_[project_id];
  if (route == "POST /invite") {
    std::string email = text_member(body, "email");
    if (email.empty()) return Answer{400, "an email is needed"};
    if (project.owner.empty()) {
      project.owner = uid;
      project.members[uid] = "owner";
    }
    if (project.owner != uid) return Answer{404, "not the owner"};
    // Counted across all projects and after the checks, so tokens differ between projects and a
    // refused invitation uses no number. The first one gets id "inv-1", token "invite-token-1" and
    // a code of 25 zeros and a 1.
    ++issued_;
    // Room for 26 digits and the terminating null.
    char code[27];
    std::snprintf(code, sizeof code, "%026d", issued_);
    Invite invite{email, text_member(body, "role"), "invite-token-" + std::to_string(issued_), code};
    project.invites.push_back(invite);
    return json_answer(200, json::Value{{"id", "inv-" + std::to_string(issued_)},
                                        {"token", invite.token},
                                        {"email", invite.email},
                                        {"role", invite.role},
                                        {"expires_in_secs", 604800},
                                        {"emailed", true},
                                        {"code", invite.code}});
  }
  if (route == "GET /invite/status") {
    for (const auto& invite : project.invites) {
      if (invite.token == token_param) return json_answer(200, json::Value{{"status", "sent"}, {"email", invite.email}});
    }
    return Answer{404, "no such invite"};
  }
  if (route == "POST /revoke-invite") {
    std::string email = text_member(body, "email");
    // Removes every invitation for that address: two for the same one give "revoked": 2, and none
    // gives 0, still with status 200.
    auto removed = std::erase_if(project.invites, [&](const Invite& i) { return i.email == email; });
    return json_answer(200, json::Value{{"revoked", removed}});
  }
  if (route == "POST /accept") {
    std::string token = text_member(body, "token");
    auto it = std::ranges::find(project.invites, token, &Invite::token);
    if (it == project.invites.end()) return Answer{404, "no such invite"};
    // Copied out before the erase below, which invalidates the iterator. As the invitation is gone
    // afterwards, a second accept with the same token gets 404.
    std::string role = it->role;
    project.members[uid] = role;
    project.invites.erase(it);
    return json_answer(200, json::Value{{"role", role}});
  }
  if (route == "POST /members" || route == "POST /remove") {
    // One owner check serves both routes, and it comes before the member lookup, so others cannot
    // learn from /remove who is a member.
    if (project.owner != uid) return Answer{404, "not the owner"};
    if (route == "POST /remove") {
      std::string member = text_member(body, "user_id");
      if (!project.members.erase(member)) return Answer{404, "that user is not a member"};
      return json_answer(200, json::Value{{"removed", member}, {"email", nullptr}, {"invites_revoked", false}});
    }
    json::Value members = json::Value::array();
    for (const auto& [id, role] : project.members) members.push_back(json::Value{{"user_id", id}, {"role", role}});
    json::Value invites = json::Value::array();
    for (const auto& invite : project.invites) {
      invites.push_back(json::Value{{"email", invite.email}, {"role", invite.role}, {"created_at", 1700000000}});
    }
    return json_answer(200, json::Value{{"members", std::move(members)}, {"invites", std::move(invites)}});
  }
  return std::nullopt;
}

void FakeSharing::set_export(std::string uid, std::string document) {
  std::lock_guard lock(mutex_);
  exports_[std::move(uid)] = std::move(document);
}

std::vector<FakeSharing::Invite> FakeSharing::invites(const std::string& project_id) const {
  std::lock_guard lock(mutex_);
  // find() is used because operator[] would add a project and cannot be called in a const method.
  auto it = projects_.find(project_id);
  return it == projects_.end() ? std::vector<Invite>{} : it->second.invites;
}

struct FakeInviteSite::Impl {
  httplib::Server http;
  std::thread serving;
  int port = 0;
  mutable std::mutex mutex;
  std::map<std::string, FakeSharing::Answer> codes;  // path -> answer
  std::vector<Request> requests;
};

FakeInviteSite::FakeInviteSite() : impl_(std::make_unique<Impl>()) {
  impl_->http.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    Request recorded{req.path, {}};
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      // Headers repeated under one name, in whatever letter case, share one entry, and the last
      // value stays.
      recorded.headers[lower] = value;
    }
    // Held to the end of the handler because the iterator below points into the table that
    // set_code changes. The request is recorded before the lookup, so unknown codes show up in
    // requests() too.
    std::lock_guard lock(impl_->mutex);
    impl_->requests.push_back(std::move(recorded));
    auto it = impl_->codes.find(req.path);
    if (it == impl_->codes.end()) {
      res.status = 404;
      res.set_content("no such code", "text/plain");
      return;
    }
    res.status = it->second.status;
    res.set_content(it->second.body, "application/json");
  });
  impl_->port = impl_->http.bind_to_any_port("127.0.0.1");
  // The constructor returns once the server is running; a stop() before that would be lost and the
  // destructor's join would hang.
  impl_->serving = std::thread([this] { impl_->http.listen_after_bind(); });
  while (!impl_->http.is_running()) std::this_thread::yield();
}

FakeInviteSite::~FakeInviteSite() {
  impl_->http.stop();
  if (impl_->serving.joinable()) impl_->serving.join();
}

std::string FakeInviteSite::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeInviteSite::set_code(std::string code, std::string body, int status) {
  std::lock_guard lock(impl_->mutex);
  // The key is the request path itself, so code "abc" is found under "/abc.json". Setting a code
  // again replaces its answer.
  impl_->codes["/" + code + ".json"] = FakeSharing::Answer{status, std::move(body)};
}

std::vector<FakeInviteSite::Request> FakeInviteSite::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace vantu::testing
