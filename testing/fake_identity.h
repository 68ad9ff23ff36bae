// Google's OAuth endpoints and the identity service on 127.0.0.1 for tests,
// with a stand-in for the user's browser.
//
// POST /v1/token (the secure-token refresh) answers what the test scripts
// per call (status, body, delay), and every request is recorded (the query's
// key, the form body, the content type). Point VANTU_SECURE_TOKEN_URL at
// `base_url()`.
//
// The sign-in's three endpoints check what they are sent against the fake's
// client (kClientId, kClientSecret, kApiKey): GET /o/oauth2/v2/auth its
// eight parameters in order, answering 302 to the redirect URI with the
// state and a code; POST /token the form's pairs in order and that the
// verifier's S256 digest is the challenge the code was issued for; POST
// /v1/accounts:signInWithIdp the ?key= and the JSON body for the Google id
// token it issued. A failed check answers 400 and is kept in problems();
// scripted answers replace the fake's own success after the checks ran.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

  // ---- The browser sign-in ----
  static constexpr std::string_view kClientId = "test-client.apps.example";
  static constexpr std::string_view kClientSecret = "test-client-secret";
  static constexpr std::string_view kApiKey = "test-web-key";
  static constexpr std::string_view kProviderId = "google.com";

  // The account signInWithIdp answers for (by default "u1",
  // " u1@example.com " as the e-mail claim, refresh token "fake-refresh-u1").
  struct Account {
    std::string uid = "u1";
    std::string email = " u1@example.com ";
    std::string refresh_token = "fake-refresh-u1";
  };
  void set_account(Account account);
  // The id token signInWithIdp issues for the account: a bearer token the
  // HTTP fake of the sync service can be told to know.
  std::string id_token() const;

  // ".../o/oauth2/v2/auth" and ".../token": point VANTU_GOOGLE_AUTH_URL and
  // VANTU_GOOGLE_TOKEN_URL at them, VANTU_IDENTITY_URL at base_url().
  std::string google_auth_url() const;
  std::string google_token_url() const;

  // The next answers of POST /token and POST /v1/accounts:signInWithIdp.
  void script_google_token(Answer answer);
  void script_sign_in_with_idp(Answer answer);

  // The raw query texts of the authorisation requests, in order.
  std::vector<std::string> auth_queries() const;
  std::vector<TokenRequest> google_token_requests() const;
  std::vector<TokenRequest> idp_requests() const;
  // Every check that failed, as a sentence; empty when all passed.
  std::vector<std::string> problems() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Plays the user's browser: each opened URL is fetched on a thread of its
// own, its 302 followed to the loopback listener, and the listener's whole
// answer (status line, headers and page, byte for byte) recorded. With
// visiting off, URLs are only recorded, for the test to visit when it likes.
class FakeBrowser {
 public:
  FakeBrowser() = default;
  ~FakeBrowser();
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  void set_visiting(bool visiting);
  // The desktop opened `url` (the fake opener's hook).
  void open(std::string_view url);
  // Fetches `url` and follows its redirect now, in the background.
  void visit(std::string url);

  // Blocks until `n` URLs were opened; answers the n-th.
  std::string wait_for_url(std::size_t n = 1);
  // Blocks until `n` pages came back from listeners; answers the n-th.
  std::string wait_for_page(std::size_t n = 1);

  // Writes `bytes` to 127.0.0.1:`port` and reads the answer to its end;
  // "" when the connection could not be made.
  static std::string send_raw(std::uint16_t port, std::string_view bytes);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool visiting_ = true;
  std::vector<std::string> urls_;
  std::vector<std::string> pages_;
  std::vector<std::thread> visits_;
};

}  // namespace vantu::testing
