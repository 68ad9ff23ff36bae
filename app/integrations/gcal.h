// The Google Calendar connection: where the OAuth client comes from, the
// browser consent with a loopback redirect and PKCE, the refresh token in the
// credential store, and the short-lived access token every calendar request
// carries.
//
// "Connected" means exactly that the refresh-token entry holds a value; only
// a disconnect or a successful reconnect changes it. The access token lives
// in memory only (AppState::gcal_access) and is reused until 60 seconds
// before Google says it expires, on the monotonic clock. No lock is held
// across a network call or a credential-store call. Answers of Google are
// read with a byte cap and parsed strictly before their status is looked at.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/accounts/oauth_loopback.h"
#include "app/net/loopback.h"
#include "shared/base/json.h"

namespace vantu::net {
class HttpClient;
struct HttpRequest;
struct HttpResponse;
}  // namespace vantu::net
namespace vantu::lib {
class AppHandle;
struct AppState;
}  // namespace vantu::lib

namespace vantu::gcal {

inline constexpr std::string_view kClientIdVariable = "VANTU_GOOGLE_CLIENT_ID";
inline constexpr std::string_view kClientSecretVariable = "VANTU_GOOGLE_CLIENT_SECRET";
inline constexpr std::string_view kAuthUrlVariable = "VANTU_GOOGLE_AUTH_URL";
inline constexpr std::string_view kTokenUrlVariable = "VANTU_GOOGLE_TOKEN_URL";
inline constexpr std::string_view kAuthUrlDefault = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::string_view kTokenUrlDefault = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kScope = "https://www.googleapis.com/auth/calendar.events";
inline constexpr std::string_view kAccountPermissionsPage = "https://myaccount.google.com/permissions";

inline constexpr std::chrono::seconds kExchangeTimeout{20};
inline constexpr std::chrono::seconds kRefreshTimeout{15};
inline constexpr std::chrono::seconds kReuseMargin{60};
inline constexpr std::int64_t kDefaultLifetime = 3600;
// Token answers are a few hundred bytes; anything near this is not one.
inline constexpr std::size_t kTokenAnswerCap = 64 * 1024;

inline constexpr std::string_view kConnectBusy =
    "A Google connection is already in progress - finish the open browser consent (or wait up to 3 minutes for it "
    "to time out)";
inline constexpr std::string_view kNotConfigured = "Google Calendar is not configured";
inline constexpr std::string_view kNotConnected = "Google Calendar is not connected";

// The cached access token (AppState::gcal_access): reused while the
// monotonic clock reads earlier than `expires_at`.
struct AccessToken {
  std::string token;
  std::chrono::steady_clock::time_point expires_at;
};

// The calendar OAuth client: both halves present, or no connection at all.
struct ClientCredentials {
  std::string client_id;
  std::string client_secret;
};

// Looked up anew on every use: each half from the settings exactly as
// stored, else from its VANTU_ variable trimmed (blank or holding "{{"
// counts as absent). None when either half is missing.
std::optional<ClientCredentials> client_credentials(lib::AppState& state);

// One consent flow's URL, its PKCE verifier and state, and the bound
// non-blocking listener the browser is sent back to.
struct PendingConsent {
  std::string url;
  std::string verifier;
  std::string state;
  net::TcpListener listener;
  std::uint16_t port = 0;
};

// Binds 127.0.0.1:0 and builds the authorization URL with client_id,
// redirect_uri, response_type, scope, code_challenge, code_challenge_method,
// state, access_type, prompt in this order. Fails with "loopback bind: ",
// "loopback addr: ", "loopback nonblocking: " and the system's text, or when
// the configured authorization address is refused.
std::expected<PendingConsent, std::string> build_authorize_url(std::string_view client_id);

// Trades the code for a refresh token and stores it in the credential store.
// Fails with "token exchange: " (no answer), read_exchange_answer's text, or
// the credential store's text; on any failure nothing is stored.
std::expected<void, std::string> exchange_code(const net::HttpClient& http, const ClientCredentials& credentials,
                                               std::string_view code, std::string_view verifier,
                                               std::uint16_t port);

// The code exchange's answer read as its text "refresh_token": "token
// exchange body: " (not JSON or unreadable, whatever the status), "token
// exchange http S: body", or the no-refresh-token sentence. Pure.
std::expected<std::string, std::string> read_exchange_answer(const net::HttpResponse& answer);

// A refresh's access token and the seconds Google gives it.
struct RefreshedToken {
  std::string token;
  std::int64_t lifetime = kDefaultLifetime;
  bool operator==(const RefreshedToken&) const = default;
};

// A refresh's answer read: "token refresh body: " (not JSON or unreadable,
// whatever the status), "token refresh http S: " and the body clipped, or
// the no-access_token sentence. "expires_in" counts only as a JSON integer
// of 0 or more (one past the signed range held to INT64_MAX / 2), else
// kDefaultLifetime. Pure.
std::expected<RefreshedToken, std::string> read_refresh_answer(const net::HttpResponse& answer);

struct ConnectOptions {
  std::chrono::milliseconds redirect_deadline = oauth_loopback::kConsentDeadline;
};

// The whole consent: one at a time (kConnectBusy for a second caller, its
// flag untouched), the browser opened through the desktop's opener, the
// redirect awaited on the blocking pool, the exchange, then the access-token
// cache emptied. The connecting flag is released on every path. Blocks the
// calling thread; run it from an asynchronous task.
std::expected<void, std::string> connect(const lib::AppHandle& app, const ConnectOptions& options = {});

struct GcalStatus {
  bool configured = false;
  bool connected = false;
};
// {"configured", "connected"}.
json::Value to_json(const GcalStatus& status);

// Whether credentials resolve, and whether a refresh token is stored; the two
// are independent. Never fails.
GcalStatus status(lib::AppState& state);

// Empties the token cache, then deletes the stored refresh token (a missing
// one counts as deleted). The token is not revoked at Google.
std::expected<void, std::string> disconnect(lib::AppState& state);

using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

// A fresh access token: the cached one while it is fresh, else a refresh
// with the stored refresh token, cached until `now` + max(lifetime - 60, 0)
// seconds ("expires_in" counts only as a JSON integer of 0 or more, else
// 3600). A failure changes neither the cache nor the credential store.
std::expected<std::string, std::string> access_token(lib::AppState& state,
                                                     const MonotonicNow& now = &std::chrono::steady_clock::now);

// The address of an outside Google endpoint: the variable, else the default,
// through the shell's transport check; refused addresses fail with a
// sentence naming the variable.
std::expected<std::string, std::string> endpoint(std::string_view variable, std::string_view builtin_default);

// An answer of Google read as JSON: the strict reader's text on a body that
// is not JSON, and the HTTP client's fault on one that could not be read
// whole (over the cap, cut off).
std::expected<json::Node, std::string> parse_answer(const net::HttpResponse& response);

// The answer's body as text for a message, empty when it could not be read.
std::string readable_body(const net::HttpResponse& response);

// Whether the status is a success (200 to 299).
bool is_success(long status);

}  // namespace vantu::gcal
