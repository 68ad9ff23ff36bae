// The Slack Web API methods the program calls, on 127.0.0.1 for tests.
//
// POST /api/auth.test, POST /api/oauth.v2.access, GET /api/conversations.list
// and POST /api/chat.postMessage each answer what the test scripted for
// them, in order, then their default; every request is recorded as it
// arrived (raw target, Authorization, Content-Type, body). Point
// VANTU_SLACK_API_URL at api_url().
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vantu::testing {

class FakeSlack {
 public:
  enum class Method { AuthTest, OauthAccess, ConversationsList, PostMessage };

  struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
  };

  struct Request {
    Method method = Method::AuthTest;
    std::string target;  // path and query exactly as sent
    std::string authorization;
    std::string content_type;
    std::string body;
  };

  FakeSlack();
  ~FakeSlack();
  FakeSlack(const FakeSlack&) = delete;
  FakeSlack& operator=(const FakeSlack&) = delete;

  // "http://127.0.0.1:<port>/api".
  std::string api_url() const;

  // The next request of that method gets `answer`; answers queue in order.
  void script(Method method, Answer answer);
  // Replaces the answer given when nothing is queued. The defaults:
  // {"ok":true,"team":"Acme"}, {"ok":true,"access_token":"xoxb-oauth-1",
  // "team":{"name":"Acme"}}, {"ok":true,"channels":[]} and {"ok":true}.
  void set_default(Method method, Answer answer);

  std::vector<Request> requests() const;
  std::vector<Request> requests(Method method) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::testing
