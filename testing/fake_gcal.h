// Google's token endpoint and the Calendar API's primary-calendar events on
// 127.0.0.1 for tests.
//
// POST /token, GET and POST /calendar/v3/calendars/primary/events, PATCH and
// DELETE .../events/<id> each answer what the test scripted for them, in
// order, then their default; every request is recorded as it arrived (raw
// target, Authorization, Content-Type, body). Point VANTU_GOOGLE_TOKEN_URL at
// token_url() and VANTU_GCAL_URL at calendar_url().
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::testing {

class FakeGcal {
 public:
  enum class Endpoint { Token, List, Insert, Update, Delete };

  struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
  };

  struct Request {
    Endpoint endpoint = Endpoint::Token;
    std::string method;
    std::string target;  // path and query exactly as sent
    std::string authorization;
    std::string content_type;
    std::string body;
  };

  FakeGcal();
  ~FakeGcal();
  FakeGcal(const FakeGcal&) = delete;
  FakeGcal& operator=(const FakeGcal&) = delete;

  // "http://127.0.0.1:<port>/token" and "http://127.0.0.1:<port>/calendar/v3".
  std::string token_url() const;
  std::string calendar_url() const;

  // The next request of that endpoint gets `answer`; answers queue in order.
  void script(Endpoint endpoint, Answer answer);
  // Replaces the answer given when nothing is queued. The defaults: a token
  // {"access_token":"access-1","expires_in":3599}, an empty list, an insert
  // {"id":"ev1","htmlLink":...}, an empty update and a 204 delete.
  void set_default(Endpoint endpoint, Answer answer);

  std::vector<Request> requests() const;
  std::vector<Request> requests(Endpoint endpoint) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::testing
