#include "app/model/request_route.h"

#include "app/accounts/coordinator.h"
#include "app/accounts/entry.h"
#include "app/base/config.h"
#include "app/base/state.h"
#include "app/model/key.h"
#include "app/net/client.h"
#include "app/settings/keychain.h"
#include "core/compose/capture_commit.h"
#include "core/permissions/permissions.h"
#include "shared/platform_name.h"

namespace vantu::net {

namespace {

std::optional<std::string> session_token(AuthCoordinator& auth) {
  SessionLock lock(auth);
  if (auth.session_unusable || !auth.session) return std::nullopt;
  return auth.session->id_token;
}

// The key in use. With none, a keyring that was locked when the key was
// last read is asked again: the user may have unlocked it since.
std::optional<std::string> key_in_use(lib::AppState& state) {
  if (auto key = state.api_key.copy()) return key;
  if (!keychain_locked(openrouter_key_entry())) return std::nullopt;
  auto key = openrouter_api_key().key;
  if (key) {
    state.api_key.with([&](std::optional<std::string>& in_use) {
      if (!in_use) in_use = key;
    });
  }
  return key;
}

}  // namespace

std::expected<AiRoute, std::string> resolve_ai_route(lib::AppState& state, AuthCoordinator& auth) {
  if (auto key = key_in_use(state)) return AiRoute{AiRoute::OwnKey{std::move(*key)}};
  if (auto token = session_token(auth)) return AiRoute{AiRoute::Service{std::move(*token), std::nullopt}};
  return std::unexpected(std::string(kNoRouteText));
}

std::expected<AiRoute, std::string> resolve_ai_route(lib::AppState& state) {
  return resolve_ai_route(state, process_auth());
}

std::expected<AiRoute, std::string> resolve_ai_route_fresh(lib::AppState& state, AuthCoordinator& auth) {
  if (auto key = key_in_use(state)) return AiRoute{AiRoute::OwnKey{std::move(*key)}};
  if (auto token = firebase_auth::id_token_blocking(auth)) return AiRoute{AiRoute::Service{std::move(*token), std::nullopt}};
  return resolve_ai_route(state, auth);
}

std::expected<AiRoute, std::string> resolve_ai_route_fresh(lib::AppState& state) {
  return resolve_ai_route_fresh(state, process_auth());
}

void refresh_ai_session(lib::AppState& state, AuthCoordinator& auth) {
  const std::uint64_t generation = auth.generation.load();
  (void)resolve_ai_route_fresh(state, auth);
  // Start-up leaves the store without an account owner until the first sync
  // pass binds one, and a commit refuses work whose account is not the
  // owner: bind the restored session's account here, as that pass would,
  // only where no owner is bound and no sign-in or sign-out came between.
  auto uid = firebase_auth::session_uid(auth);
  if (!uid) return;
  auto store = state.store.lock();
  if (auth.generation.load() != generation || firebase_auth::session_uid(auth) != uid) return;
  auto owner = store::read_owner_uid(*store);
  if (owner && !*owner) (void)permissions::set_owner_uid(*store, *uid);
}

std::optional<std::string> openrouter_base_url() {
  return lib::configured_base_url(kOpenRouterUrlVariable, kOpenRouterDefaultUrl);
}

std::optional<std::string> ai_gateway_base_url() {
  auto builtin = lib::builtin_sync_url();
  if (!builtin) return std::nullopt;
  auto base = lib::secure_transport_url(*builtin);
  if (!base) return std::nullopt;
  // The gateway sits at "/ai" under the service root however the root ends.
  while (base->ends_with('/')) base->pop_back();
  return *base + "/ai";
}

bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

std::vector<Header> add_client_headers(const AiRoute& route) {
  std::vector<Header> headers;
  const auto* service = std::get_if<AiRoute::Service>(&route.way);
  if (service == nullptr) return headers;
  if (auto version = client_version()) {
    std::string value = std::string(kPlatformName) + "/" + *version;
    if (is_valid_header_value(value)) headers.emplace_back(kClientHeader, std::move(value));
  }
  if (service->capture_id && is_valid_header_value(*service->capture_id)) {
    headers.emplace_back(kCaptureHeader, *service->capture_id);
  }
  return headers;
}

std::expected<HttpRequest, std::string> build_ai_request(const AiRoute& route, std::string_view path) {
  const bool own = route.own_key();
  auto base = own ? openrouter_base_url() : ai_gateway_base_url();
  if (!base) {
    return std::unexpected(std::string(own ? "the OpenRouter address is not an https address"
                                           : "the AI gateway is not configured in this build"));
  }
  const std::string& credential =
      own ? std::get<AiRoute::OwnKey>(route.way).key : std::get<AiRoute::Service>(route.way).token;
  if (!is_valid_header_value(credential)) {
    return std::unexpected(std::string(own ? "the OpenRouter key cannot be sent: it holds a control character"
                                           : "the sign-in token cannot be sent: it holds a control character"));
  }
  HttpRequest request;
  request.method = "POST";
  request.url = *base + std::string(path);
  request.stall_timeout = kModelStallLimit;
  request.headers.emplace_back("Authorization", "Bearer " + credential);
  for (auto& header : add_client_headers(route)) request.headers.push_back(std::move(header));
  return request;
}

}  // namespace vantu::net
