// The way a model request goes: the user's own OpenRouter key to the
// OpenRouter API, or the signed-in account's id token to the sync service's
// AI gateway. The route is worked out anew for every request and is a plain
// value; the request built on it carries the address, the bearer credential
// and the client headers, and nothing else of its own.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/net/http_client.h"

namespace vantu {
struct AuthCoordinator;
}
namespace vantu::lib {
struct AppState;
}

namespace vantu::net {

inline constexpr std::string_view kNoRouteText =
    "No OpenRouter key is set. Add one in Settings - speech, the organiser and reading answers aloud all need it.";
inline constexpr std::string_view kOpenRouterUrlVariable = "VANTU_OPENROUTER_URL";
inline constexpr std::string_view kOpenRouterDefaultUrl = "https://openrouter.ai/api/v1";
inline constexpr std::string_view kClientHeader = "x-vantu-client";
inline constexpr std::string_view kCaptureHeader = "x-vantu-capture";
// How long a model exchange may move no byte: a model sends nothing until it
// has its answer, and the service route tries two providers in turn, so only
// the caller's deadline or the client's 120 s limit end the wait.
inline constexpr std::chrono::seconds kModelStallLimit{120};

struct AiRoute {
  // The user's OpenRouter key, as AppState::api_key holds it.
  struct OwnKey {
    std::string key;
    bool operator==(const OwnKey&) const = default;
  };
  // The signed-in account's id token; the capture id only once the pipeline
  // has tagged the route for a capture's requests.
  struct Service {
    std::string token;
    std::optional<std::string> capture_id;
    bool operator==(const Service&) const = default;
  };
  std::variant<OwnKey, Service> way;

  bool own_key() const { return std::holds_alternative<OwnKey>(way); }
  bool operator==(const AiRoute&) const = default;
};

// The own key when AppState holds one (it wins over a signed-in account),
// else the session's id token as it stands (not refreshed: callers that may
// wait fetch a fresh token first), else kNoRouteText. No network; the
// credential store is asked (a read that never prompts) only when no key is
// in use and the keyring was locked at the key's last read, so a key the
// user has unlocked since is taken here. The key lock is held only for the
// copy.
std::expected<AiRoute, std::string> resolve_ai_route(lib::AppState& state, AuthCoordinator& auth);
std::expected<AiRoute, std::string> resolve_ai_route(lib::AppState& state);

// The route of a model request about to be sent: resolve_ai_route, except
// that without an own key the service route carries a fresh id token,
// refreshed first when the session's is stale or only the stored refresh
// token is there (right after start). Blocks for at most one refresh: call
// it off the IPC thread, holding no lock. When no fresh token can be had it
// answers what resolve_ai_route answers.
std::expected<AiRoute, std::string> resolve_ai_route_fresh(lib::AppState& state, AuthCoordinator& auth);
std::expected<AiRoute, std::string> resolve_ai_route_fresh(lib::AppState& state);

// The same refresh with the route dropped, for an operation that calls the
// model later: taken before its account stamp, so that the session a refresh
// restores right after start is the account the operation began with, not a
// change of account under it. A session it restores also becomes the store's
// account owner when none is bound yet (start-up clears it), so the
// operation's commit is not refused.
void refresh_ai_session(lib::AppState& state, AuthCoordinator& auth);

// The OpenRouter API's version-1 root: VANTU_OPENROUTER_URL or the built-in
// one, https or loopback http only; none when refused.
std::optional<std::string> openrouter_base_url();
// The sync service's built-in address (never the sync_url setting nor
// VANTU_SYNC_URL) followed by "/ai"; none in a build without one.
std::optional<std::string> ai_gateway_base_url();

// The client headers of a route, in order: none for the own key; for the
// service "x-vantu-client" (platform/version, once the version is recorded)
// and "x-vantu-capture" (when tagged). A value that is not a valid header
// value is left out quietly.
std::vector<Header> add_client_headers(const AiRoute& route);

// An unsent POST to the route's base followed by `path` (plain
// concatenation), with "Authorization: Bearer ...", the client headers and
// the model's stall limit.
// Fails, for the sender to word, when the route's base is not configured or
// the credential cannot travel in a header.
std::expected<HttpRequest, std::string> build_ai_request(const AiRoute& route, std::string_view path);

// Whether `value` may stand in a header: no byte below 0x20 but the tab, no
// 0x7F, so nothing can end the header early or smuggle in another.
bool is_valid_header_value(std::string_view value);

}  // namespace vantu::net
