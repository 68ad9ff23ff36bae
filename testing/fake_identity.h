// The identity service's secure-token endpoint on 127.0.0.1 for tests:
// POST /v1/token answers what the test scripts per call (status, body,
// delay), and every request is recorded (the query's key, the form body,
// the content type). Point VANTU_SECURE_TOKEN_URL at `base_url()`.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::testing {

class FakeIdentity {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};  // before the answer's head
  };

  struct TokenRequest {
    std::string key;  // the "key" query parameter
    std::string content_type;
    std::string body;
  };

  FakeIdentity();
  ~FakeIdentity();
  FakeIdentity(const FakeIdentity&) = delete;
  FakeIdentity& operator=(const FakeIdentity&) = delete;

  // "http://127.0.0.1:<port>/v1".
  std::string base_url() const;

  // The next token request gets `answer`; answers queue in order. With none
  // queued a request gets the default answer (500, empty, until set).
  void script(Answer answer);
  void set_default(Answer answer);

  std::vector<TokenRequest> token_requests() const;
  std::size_t token_request_count() const;
  // While held, requests are recorded but wait for release() to be answered.
  void hold();
  void release();
  // Blocks until at least `n` token requests have arrived.
  void wait_for_requests(std::size_t n) const;

  // A secure-token success body with the four members.
  static std::string token_answer(std::string_view id_token, std::string_view refresh_token,
                                  std::string_view expires_in, std::string_view user_id);
  // An unsigned id token whose payload holds `claims_json`.
  static std::string id_token_with_claims(std::string_view claims_json);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::testing
