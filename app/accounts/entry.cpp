#include "app/accounts/entry.h"

#include <memory>

#include "app/accounts/refresh.h"
#include "app/base/config.h"
#include "app/base/handle.h"

namespace vantu::firebase_auth {

std::optional<std::string> id_token(AuthCoordinator& auth, std::string_view api_key) {
  net::HttpClientOptions options;
  options.timeout = std::chrono::milliseconds(0);  // the refresh sets its own limit
  return auth_coordinator::fresh_id_token(auth, std::make_unique<net::HttpClient>(std::move(options)), api_key);
}

std::optional<std::string> id_token_blocking(AuthCoordinator& auth) {
  auto key = lib::read_config_var(kApiKeyVariable);
  if (!key) return std::nullopt;
  return id_token(auth, *key);
}

std::optional<std::string> id_token_blocking() { return id_token_blocking(process_auth()); }

std::expected<sync_loop::ServiceClient, std::string> service_client_blocking(const lib::AppHandle& app,
                                                                             AuthCoordinator& auth) {
  auto setting = app.state().settings.with([](const settings::Settings& s) { return s.sync_url; });
  auto address = lib::sync_service_url(setting);
  if (!address) return std::unexpected(std::string(kSharingOff));
  auto token = id_token_blocking(auth);
  if (!token) return std::unexpected(std::string(kSignInFirst));
  return sync_loop::build_sync_client(auth, std::move(*address), std::move(*token));
}

std::expected<sync_loop::ServiceClient, std::string> service_client_blocking(const lib::AppHandle& app) {
  return service_client_blocking(app, process_auth());
}

}  // namespace vantu::firebase_auth
