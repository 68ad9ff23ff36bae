/*
 * Links and unlinks a Slack workspace along two routes that end alike: a token is stored in the
 * credential store, then remember_workspace saves the team name and empties the channel cache.
 * connect_with_token has a pasted token checked by auth.test. connect_with_consent admits one flow
 * at a time into run_consent, which opens the browser, waits for the code on a loopback listener
 * and trades it for a token in exchange_code. The store is written before settings and cache, so
 * an error up to that point leaves both as they were.
 */
#include "app/integrations/slack_connect.h"

#include <utility>

#include "app/integrations/slack.h"
#include "app/net/forms.h"
#include "app/net/http_client.h"
#include "app/settings/keychain.h"
#include "app/base/config.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/settings/state_helpers.h"
#include "core/base/ids.h"
#include "shared/base/unicode.h"

namespace vantu::slack {

namespace {

// Null and non-string values both fall back to the default name; an empty string is kept as it is.
std::string team_name(const json::Node* team) {
  return team && team->is_string() ? team->as_string() : std::string(kDefaultTeam);
}

// The token is in the credential store: record the workspace and forget the
// old workspace's channels.
void remember_workspace(const lib::AppHandle& app, const std::string& team) {
  lib::change_settings(app, [&](settings::Settings& s) { s.slack_team = team; });
  // The cached list does not say which workspace it belongs to, so without this list_channels
  // could serve the former one's channels for up to 300 seconds.
  app.state().slack_channels.set(nullptr);
}

// Sends directly instead of through call_api: the client identifies itself by form fields, so
// there is no Bearer header, and a 429 is judged by its body like any other status.
std::expected<std::string, std::string> exchange_code(const net::HttpClient& http, const ClientConfig& config,
                                                      std::string_view code) {
  auto base = web_api_base();
  if (!base) return std::unexpected("slack token exchange: " + base.error());
  net::HttpRequest request;
  request.method = "POST";
  request.url = *base + "/oauth.v2.access";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = net::form_encode({{"code", code},
                                   {"client_id", config.client_id},
                                   {"client_secret", config.client_secret},
                                   {"redirect_uri", config.redirect_url}});
  request.timeout = kExchangeTimeout;
  request.max_body_bytes = kAnswerCap;
  request.answer_broken_bodies = true;
  auto answer = http.send(request);
  if (!answer) return std::unexpected("slack token exchange: " + answer.error());
  if (answer->body_fault) return std::unexpected("slack token exchange body: " + *answer->body_fault);
  auto grant = read_oauth_answer(answer->body);
  if (!grant) return std::unexpected(std::move(grant.error()));
  // Reached only after read_oauth_answer has accepted the token, so one without the bot prefix is
  // not stored. The team name is answered only once the write has succeeded.
  if (auto stored = net::keychain_set(net::slack_bot_entry(), grant->token); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return std::move(grant->team);
}

// Runs with slack_connecting claimed by the caller. The configuration is read first, so that an
// unconfigured program binds no port and opens no browser; the log names the variables, while the
// returned sentence points the user to pasting a token.
std::expected<std::string, std::string> run_consent(const lib::AppHandle& app, const ConsentOptions& options) {
  auto config = client_config();
  if (!config) {
    logging::logger(logging::kLibTarget)->warn("slack: one-click needs VANTU_SLACK_CLIENT_ID / _SECRET / _REDIRECT_URL");
    return std::unexpected(std::string(kNoOneClick));
  }
  auto consent = build_authorize_url(config->client_id, config->redirect_url);
  if (!consent) return std::unexpected(std::move(consent.error()));
  auto code = oauth_loopback::open_and_wait_for_code(app, consent->url, std::move(consent->listener), consent->state,
                                                     oauth_loopback::kConnectedPage, options.redirect_deadline,
                                                     "open browser: ");
  if (!code) return std::unexpected(std::move(code.error()));
  if (!app.state().http) return std::unexpected(std::string("slack token exchange: no HTTP client"));
  auto team = exchange_code(*app.state().http, *config, *code);
  if (!team) return team;
  remember_workspace(app, *team);
  return team;
}

}  // namespace

std::optional<ClientConfig> client_config() {
  auto id = lib::read_filled_config_var(kClientIdVariable);
  if (!id) return std::nullopt;
  auto secret = lib::read_filled_config_var(kClientSecretVariable);
  if (!secret) return std::nullopt;
  auto redirect = lib::read_filled_config_var(kRedirectUrlVariable);
  if (!redirect) return std::nullopt;
  return ClientConfig{std::move(*id), std::move(*secret), std::move(*redirect)};
}

std::expected<BotGrant, std::string> read_oauth_answer(std::string_view body) {
  auto node = json::parse_node(body);
  if (!node) return std::unexpected("slack token exchange body: " + node.error().text(body));
  if (auto checked = check_response(*node); !checked) return std::unexpected(std::move(checked.error()));
  // check_response succeeds only for an object with "ok" true, so the node is known to be an
  // object from here on.
  const json::Node* token = node->find("access_token");
  // The prefix includes its dash: "xoxb-77" passes, while "xoxb" and "xoxp-1" are refused.
  if (!token || !token->is_string() || !token->as_string().starts_with(kBotTokenPrefix)) {
    return std::unexpected(std::string(kNoBotToken));
  }
  const json::Node* team = node->find("team");
  return BotGrant{token->as_string(), team_name(team && team->is_object() ? team->find("name") : nullptr)};
}

std::expected<PendingConsent, std::string> build_authorize_url(std::string_view client_id,
                                                               std::string_view redirect_url) {
  auto auth_url = lib::configured_base_url(kAuthUrlVariable, kAuthUrlDefault);
  if (!auth_url) {
    return std::unexpected(std::string(kAuthUrlVariable) +
                           " must be an https address (plain http only to 127.0.0.1, localhost or [::1])");
  }
  // The listener is bound before the URL is built, because the state needs its port and the port
  // must be listening when the browser comes back.
  auto listening = oauth_loopback::listen_for_redirect();
  if (!listening) return std::unexpected(std::move(listening.error()));
  // The redirect address is fixed by configuration while the port is new for each flow, so the
  // port travels in the state: a 26-character ULID, a dot and, say, 49152. Whoever handles the
  // redirect finds the port after the last dot.
  std::string state = ids::new_ulid() + "." + std::to_string(listening->port);
  std::string url = *auth_url + "?" +
                    net::form_encode({{"client_id", client_id},
                                      {"scope", kScope},
                                      {"redirect_uri", redirect_url},
                                      {"state", state}});
  return PendingConsent{std::move(url), std::move(state), std::move(listening->listener)};
}

std::expected<std::string, std::string> connect_with_token(const lib::AppHandle& app, std::string_view token) {
  std::string_view trimmed = unicode::trim(token);
  if (trimmed.empty()) return std::unexpected(std::string(kPasteFirst));
  auto base = web_api_base();
  if (!base) return std::unexpected("slack request: " + base.error());
  if (!app.state().http) return std::unexpected(std::string("slack request: no HTTP client"));
  net::HttpRequest request;
  request.method = "POST";
  request.url = *base + "/auth.test";
  // The request has no body: the token under test travels in the Bearer header that call_api adds.
  auto answer = call_api(*app.state().http, std::move(request), trimmed);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Here "team" is itself the name, whereas the OAuth answer has an object with a "name" in it.
  std::string team = team_name(answer->find("team"));
  // Stores the trimmed form, the same bytes that auth.test accepted. Unlike the consent route this
  // one asks for no bot prefix, so an accepted "xoxp-" token is stored too.
  if (auto stored = net::keychain_set(net::slack_bot_entry(), trimmed); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  remember_workspace(app, team);
  return team;
}

std::expected<std::string, std::string> connect_with_consent(const lib::AppHandle& app,
                                                             const ConsentOptions& options) {
  lib::AppState& state = app.state();
  // The claim must succeed before the FlagRelease exists: a guard built earlier would, for a
  // refused caller, clear the flag of the flow still running.
  if (!lib::claim_flag(state.slack_connecting)) return std::unexpected(std::string(kConnectBusy));
  lib::FlagRelease release(state.slack_connecting);
  // The guard stands outside the try block, so the flag is cleared after a normal return, an error
  // and a caught exception alike.
  try {
    return run_consent(app, options);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("slack connect failed unexpectedly: ") + e.what());
  }
}

json::Value status(lib::AppState& state) {
  // The name is copied out first, so the credential store is asked outside the settings access.
  auto team = state.settings.with([](const settings::Settings& s) { return s.slack_team; });
  json::Value out = json::Value::object();
  out["connected"] = net::keychain_get(net::slack_bot_entry()).has_value();
  out["team"] = team ? json::Value(*team) : json::Value(nullptr);
  out["oauth"] = client_config().has_value();
  return out;
}

std::expected<void, std::string> disconnect(const lib::AppHandle& app) {
  // Deletion goes first: if it fails, the team name and the channels stay and still match the
  // token that is stored.
  if (auto deleted = net::keychain_delete(net::slack_bot_entry()); !deleted) return deleted;
  app.state().slack_channels.set(nullptr);
  lib::change_settings(app, [](settings::Settings& s) { s.slack_team.reset(); });
  return {};
}

}  // namespace vantu::slack
