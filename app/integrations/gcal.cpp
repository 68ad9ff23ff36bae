#include "app/integrations/gcal.h"

#include <algorithm>
#include <utility>

#include "app/net/forms.h"
#include "app/net/http_client.h"
#include "app/settings/keychain.h"
#include "app/base/config.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/accounts/service_client.h"
#include "core/base/ids.h"
#include "shared/base/unicode.h"

namespace vantu::gcal {

namespace {

std::string not_configured_sentence() {
  auto site = lib::web_site_url();
  std::string where = site ? *site : std::string("the Vantu website");
  return "This copy of Vantu was built without the Google Calendar configuration, so connecting is off here. "
         "Reinstall from " +
         where + " to get one that has it.";
}

net::HttpRequest token_request(std::string url, std::string body, std::chrono::seconds timeout) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = std::move(body);
  request.timeout = timeout;
  request.max_body_bytes = kTokenAnswerCap;
  request.answer_broken_bodies = true;
  return request;
}

std::expected<void, std::string> run_connect(const lib::AppHandle& app, const ConnectOptions& options) {
  lib::AppState& state = app.state();
  auto credentials = client_credentials(state);
  if (!credentials) {
    logging::logger(logging::kLibTarget)->warn("gcal: connecting needs VANTU_GOOGLE_CLIENT_ID / _SECRET");
    return std::unexpected(not_configured_sentence());
  }
  auto consent = build_authorize_url(credentials->client_id);
  if (!consent) return std::unexpected(std::move(consent.error()));
  auto code = oauth_loopback::open_and_wait_for_code(app, consent->url, std::move(consent->listener), consent->state,
                                                     oauth_loopback::kConnectedPage, options.redirect_deadline,
                                                     "open browser: ");
  if (!code) return std::unexpected(std::move(code.error()));
  if (!state.http) return std::unexpected(std::string("token exchange: no HTTP client"));
  auto exchanged = exchange_code(*state.http, *credentials, *code, consent->verifier, consent->port);
  if (!exchanged) return exchanged;
  state.gcal_access.set(nullptr);
  return {};
}

}  // namespace

std::optional<ClientCredentials> client_credentials(lib::AppState& state) {
  auto [id, secret] = state.settings.with([](const settings::Settings& s) {
    return std::pair{s.google_client_id, s.google_client_secret};
  });
  if (!id) id = lib::read_filled_config_var(kClientIdVariable);
  if (!secret) secret = lib::read_filled_config_var(kClientSecretVariable);
  if (!id || !secret) return std::nullopt;
  return ClientCredentials{std::move(*id), std::move(*secret)};
}

std::expected<std::string, std::string> endpoint(std::string_view variable, std::string_view builtin_default) {
  auto url = lib::configured_base_url(variable, builtin_default);
  if (!url) {
    return std::unexpected(std::string(variable) +
                           " must be an https address (plain http only to 127.0.0.1, localhost or [::1])");
  }
  return std::move(*url);
}

std::expected<json::Node, std::string> parse_answer(const net::HttpResponse& response) {
  if (response.body_fault) return std::unexpected(*response.body_fault);
  auto node = json::parse_node(response.body);
  if (!node) return std::unexpected(node.error().text(response.body));
  return std::move(*node);
}

std::string readable_body(const net::HttpResponse& response) {
  return response.body_fault ? std::string() : response.body;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

std::expected<PendingConsent, std::string> build_authorize_url(std::string_view client_id) {
  auto auth_url = endpoint(kAuthUrlVariable, kAuthUrlDefault);
  if (!auth_url) return std::unexpected(std::move(auth_url.error()));
  auto listening = oauth_loopback::listen_for_redirect();
  if (!listening) return std::unexpected(std::move(listening.error()));
  auto pkce = oauth_loopback::pkce_pair();
  std::string state = ids::new_ulid();
  std::string redirect = oauth_loopback::redirect_uri(listening->port);
  std::string url = *auth_url + "?" +
                    net::form_encode({{"client_id", client_id},
                                      {"redirect_uri", redirect},
                                      {"response_type", "code"},
                                      {"scope", kScope},
                                      {"code_challenge", pkce.challenge},
                                      {"code_challenge_method", "S256"},
                                      {"state", state},
                                      {"access_type", "offline"},
                                      {"prompt", "consent"}});
  return PendingConsent{std::move(url), std::move(pkce.verifier), std::move(state), std::move(listening->listener),
                        listening->port};
}

std::expected<void, std::string> exchange_code(const net::HttpClient& http, const ClientCredentials& credentials,
                                               std::string_view code, std::string_view verifier,
                                               std::uint16_t port) {
  auto token_url = endpoint(kTokenUrlVariable, kTokenUrlDefault);
  if (!token_url) return std::unexpected("token exchange: " + token_url.error());
  std::string redirect = oauth_loopback::redirect_uri(port);
  auto request = token_request(std::move(*token_url),
                               net::form_encode({{"code", code},
                                                 {"client_id", credentials.client_id},
                                                 {"client_secret", credentials.client_secret},
                                                 {"code_verifier", verifier},
                                                 {"grant_type", "authorization_code"},
                                                 {"redirect_uri", redirect}}),
                               kExchangeTimeout);
  auto answer = http.send(request);
  if (!answer) return std::unexpected("token exchange: " + answer.error());
  auto refresh = read_exchange_answer(*answer);
  if (!refresh) return std::unexpected(std::move(refresh.error()));
  return net::keychain_set(net::gcal_refresh_entry(), *refresh);
}

std::expected<std::string, std::string> read_exchange_answer(const net::HttpResponse& answer) {
  auto body = parse_answer(answer);
  if (!body) return std::unexpected("token exchange body: " + body.error());
  if (!is_success(answer.status)) {
    return std::unexpected("token exchange http " + sync_loop::status_text(answer.status) + ": " +
                           json::dump(json::to_value(*body)));
  }
  const json::Node* refresh = body->is_object() ? body->find("refresh_token") : nullptr;
  if (!refresh || !refresh->is_string()) {
    return std::unexpected("Google returned no refresh token (revoke the app's access at " +
                           std::string(kAccountPermissionsPage) + " and reconnect)");
  }
  return refresh->as_string();
}

std::expected<void, std::string> connect(const lib::AppHandle& app, const ConnectOptions& options) {
  lib::AppState& state = app.state();
  if (!lib::claim_flag(state.gcal_connecting)) return std::unexpected(std::string(kConnectBusy));
  lib::FlagRelease release(state.gcal_connecting);
  try {
    return run_connect(app, options);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("gcal connect failed unexpectedly: ") + e.what());
  }
}

json::Value to_json(const GcalStatus& status) {
  json::Value out = json::Value::object();
  out["configured"] = status.configured;
  out["connected"] = status.connected;
  return out;
}

GcalStatus status(lib::AppState& state) {
  return GcalStatus{client_credentials(state).has_value(), net::keychain_get(net::gcal_refresh_entry()).has_value()};
}

std::expected<void, std::string> disconnect(lib::AppState& state) {
  state.gcal_access.set(nullptr);
  return net::keychain_delete(net::gcal_refresh_entry());
}

std::expected<std::string, std::string> access_token(lib::AppState& state, const MonotonicNow& now) {
  if (auto cached = state.gcal_access.copy(); cached && now() < cached->expires_at) return cached->token;
  auto credentials = client_credentials(state);
  if (!credentials) return std::unexpected(std::string(kNotConfigured));
  auto refresh_token = net::keychain_get(net::gcal_refresh_entry());
  if (!refresh_token) return std::unexpected(std::string(kNotConnected));
  if (!state.http) return std::unexpected(std::string("token refresh: no HTTP client"));
  auto token_url = endpoint(kTokenUrlVariable, kTokenUrlDefault);
  if (!token_url) return std::unexpected("token refresh: " + token_url.error());
  auto request = token_request(std::move(*token_url),
                               net::form_encode({{"refresh_token", *refresh_token},
                                                 {"client_id", credentials->client_id},
                                                 {"client_secret", credentials->client_secret},
                                                 {"grant_type", "refresh_token"}}),
                               kRefreshTimeout);
  auto answer = state.http->send(request);
  if (!answer) return std::unexpected("token refresh: " + answer.error());
  auto refreshed = read_refresh_answer(*answer);
  if (!refreshed) return std::unexpected(std::move(refreshed.error()));
  // Far-off lifetimes are held to a year so the instant cannot overflow.
  const std::int64_t reuse =
      std::clamp<std::int64_t>(refreshed->lifetime - kReuseMargin.count(), 0, 366LL * 24 * 3600);
  auto fresh = std::make_shared<AccessToken>(
      AccessToken{std::move(refreshed->token), now() + std::chrono::seconds(reuse)});
  state.gcal_access.set(fresh);
  return fresh->token;
}

std::expected<RefreshedToken, std::string> read_refresh_answer(const net::HttpResponse& answer) {
  auto body = parse_answer(answer);
  if (!body) return std::unexpected("token refresh body: " + body.error());
  if (!is_success(answer.status)) {
    return std::unexpected("token refresh http " + sync_loop::status_text(answer.status) + ": " +
                           net::clip_for_log(json::dump(json::to_value(*body))));
  }
  const json::Node* token = body->is_object() ? body->find("access_token") : nullptr;
  if (!token || !token->is_string()) return std::unexpected(std::string("refresh response carried no access_token"));
  std::int64_t lifetime = kDefaultLifetime;
  if (const json::Node* expires = body->find("expires_in")) {
    if (expires->kind() == json::Node::Kind::Int && expires->as_int() >= 0) {
      lifetime = expires->as_int();
    } else if (expires->kind() == json::Node::Kind::UInt) {
      lifetime = static_cast<std::int64_t>(std::min<std::uint64_t>(expires->as_uint(), INT64_MAX / 2));
    }
  }
  return RefreshedToken{token->as_string(), lifetime};
}

}  // namespace vantu::gcal
