// Sign-in with a Google account in the default browser: the authorisation
// code through the loopback redirect (PKCE), its exchange for a Google id
// token, the identity service's session for that token, and the adoption of
// the account by the store and the process-wide sign-in state.
//
// Every failure reaches the page as one sentence for the user; the internal
// text goes to the log. A failure before the adoption changes nothing of the
// previous sign-in. No client id, secret or key is part of the source: they
// come from the environment or from the build's configuration, and without
// them sign-in says so and nothing else breaks.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/accounts/coordinator.h"
#include "app/accounts/oauth_loopback.h"
#include "app/net/loopback.h"
#include "app/base/guarded.h"
#include "shared/base/json.h"

namespace vantu::net {
class HttpClient;
}
namespace vantu::lib {
class AppHandle;
}

namespace vantu::firebase_auth {

inline constexpr std::string_view kClientIdVariable = "VANTU_FIREBASE_CLIENT_ID";
inline constexpr std::string_view kClientSecretVariable = "VANTU_FIREBASE_CLIENT_SECRET";
inline constexpr std::string_view kAuthUrlVariable = "VANTU_GOOGLE_AUTH_URL";
inline constexpr std::string_view kTokenUrlVariable = "VANTU_GOOGLE_TOKEN_URL";
inline constexpr std::string_view kIdentityUrlVariable = "VANTU_IDENTITY_URL";
inline constexpr std::string_view kProviderIdVariable = "VANTU_GOOGLE_PROVIDER_ID";
inline constexpr std::string_view kAuthUrlDefault = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::string_view kTokenUrlDefault = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kIdentityUrlDefault = "https://identitytoolkit.googleapis.com/v1";
inline constexpr std::string_view kProviderIdDefault = "google.com";
inline constexpr std::chrono::seconds kRequestTimeout{20};

inline constexpr std::string_view kSignInBusy =
    "A sign-in is already in progress - finish the open browser tab, or wait up to 3 minutes for it to time out";

// What sign-in needs; present only when the client, its secret and the API
// key resolve and every address passes the https-or-loopback rule.
struct FirebaseConfig {
  std::string client_id;
  std::string client_secret;
  std::string api_key;
  std::string auth_url;       // the authorisation endpoint, whole
  std::string token_url;      // the token endpoint, whole
  std::string identity_url;   // the identity service's base (".../v1")
  std::string provider_id;    // the identity service's name for Google
};

// The build's configured value of `name`, trimmed; none when blank.
std::optional<std::string> builtin_client_value(std::string_view name);

// The sign-in configuration, or none.
std::optional<FirebaseConfig> client_config();

// The sentence of a build without the configuration, naming the web site
// (the build's VANTU_WEB_URL) to reinstall from.
std::string not_configured_text();

// One flow's authorisation: the URL to open, the PKCE verifier and state
// that stay behind, and the bound non-blocking listener with its port.
struct LoopbackAuthorization {
  std::string url;
  std::string verifier;
  std::string state;
  net::TcpListener listener;
  std::uint16_t port = 0;
};

// Binds the listener on 127.0.0.1 and builds the URL: client_id,
// redirect_uri, response_type, scope, code_challenge, code_challenge_method,
// state, prompt, in this order, each value percent-encoded. Fails with
// "loopback bind: ", "loopback addr: " or "loopback nonblocking: " and the
// system's text, the listener closed.
std::expected<LoopbackAuthorization, std::string> build_authorize_url(const FirebaseConfig& config);

// The Google id token for the code: "token exchange: " (no answer), else
// read_token_answer's verdict.
std::expected<std::string, std::string> exchange_code(const net::HttpClient& http, const FirebaseConfig& config,
                                                      std::string_view code, std::string_view verifier,
                                                      std::uint16_t port);

// Google's token answer read as its text "id_token": "token exchange body: "
// (not JSON, whatever the status), "Google refused the sign-in (<status>)",
// or the missing-id_token sentence. Pure.
std::expected<std::string, std::string> read_token_answer(long status, std::string_view body);

// The identity service's answer; all four members required, as text.
struct IdpResponse {
  std::string id_token;
  std::string refresh_token;
  std::string expires_in;
  std::string local_id;
  bool operator==(const IdpResponse&) const = default;
};

// A successful answer of the identity service read by the record rules
// (json::read_record): "unreadable answer from Google: " and the reader's
// text otherwise. Pure.
std::expected<IdpResponse, std::string> read_idp_response(std::string_view body);

// The identity service's session for the Google id token: "could not reach
// Google: " (never quoting the address, which carries the key), "Google
// refused the sign-in (<status>)" with an error line that gives only the
// body's length, or "unreadable answer from Google: " and the reader's text.
std::expected<IdpResponse, std::string> sign_in_with_idp(const net::HttpClient& http, const FirebaseConfig& config,
                                                         std::string_view google_id_token);

// Binds the store to the session's account and installs the session, under
// the store lock throughout. When the install refuses (the generation moved
// since `start_generation`), the owner read first is recorded again; the
// failure then adds " Project access could not be restored: " and the
// store's text when even that fails.
std::expected<void, std::string> adopt_signed_in_account(AuthCoordinator& auth, lib::Guarded<store::Store>& store,
                                                         AuthSession session, std::string refresh_token,
                                                         std::uint64_t start_generation);

// The user's sentence for an internal failure text, by how it begins; a
// text no rule knows passes unchanged.
std::string sign_in_error_message(std::string_view internal);

// The command's answer: the new uid, and whether another account was
// signed in when it began.
struct SignInResult {
  std::string uid;
  bool switched = false;
};
json::Value to_json(const SignInResult& result);

struct SignInOptions {
  std::chrono::milliseconds redirect_deadline = oauth_loopback::kConsentDeadline;
};

// The whole command: one sign-in at a time (kSignInBusy for a second), the
// widget dismissed, the browser opened through the desktop's opener, the
// redirect awaited on the blocking pool, the two exchanges, the adoption,
// then "auth-changed" {"uid"} to every window. Blocks the calling thread;
// call it from an asynchronous route's task, never the IPC thread.
std::expected<SignInResult, std::string> sign_in(const lib::AppHandle& app, AuthCoordinator& auth,
                                                 const SignInOptions& options = {});

}  // namespace vantu::firebase_auth
