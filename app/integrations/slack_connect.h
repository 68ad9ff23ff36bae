// Linking the program to one Slack workspace: a pasted bot token checked
// with auth.test, or a one-click OAuth v2 consent in the browser whose
// outside redirect page hands the code to a loopback listener, followed by
// the code exchange with oauth.v2.access.
//
// "Connected" means exactly that the "slack-bot-token" entry holds a value.
// Every successful connect replaces the token and the workspace name
// (`slack_team`, saved to settings.json outside the settings lock) and
// empties the channel cache; a failed one changes nothing. The token and the
// client secret are never logged; no lock is held across a network call, the
// browser wait or a credential-store call.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/accounts/oauth_loopback.h"
#include "app/net/loopback.h"
#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
struct AppState;
}  // namespace vantu::lib

namespace vantu::slack {

inline constexpr std::string_view kAuthUrlVariable = "VANTU_SLACK_AUTH_URL";
inline constexpr std::string_view kAuthUrlDefault = "https://slack.com/oauth/v2/authorize";
inline constexpr std::string_view kClientIdVariable = "VANTU_SLACK_CLIENT_ID";
inline constexpr std::string_view kClientSecretVariable = "VANTU_SLACK_CLIENT_SECRET";
inline constexpr std::string_view kRedirectUrlVariable = "VANTU_SLACK_REDIRECT_URL";
inline constexpr std::string_view kScope = "chat:write,channels:read";
inline constexpr std::chrono::seconds kExchangeTimeout{20};
inline constexpr std::string_view kDefaultTeam = "workspace";

inline constexpr std::string_view kPasteFirst = "Paste the bot token first (starts with xoxb-)";
inline constexpr std::string_view kConnectBusy =
    "A Slack connection is already in progress - finish the open browser consent (or wait up to 3 minutes)";
inline constexpr std::string_view kNoOneClick =
    "One-click connect is not available in this copy of Vantu, so paste the bot token instead.";
inline constexpr std::string_view kNoBotToken = "Slack returned no bot token";

// The one-click configuration, looked up anew on every use.
struct ClientConfig {
  std::string client_id;
  std::string client_secret;
  std::string redirect_url;
};

// Each of VANTU_SLACK_CLIENT_ID, _SECRET and _REDIRECT_URL trimmed; none as
// soon as one is absent, blank or still holds a template's "{{".
std::optional<ClientConfig> client_config();

// One consent flow: the authorization URL, its state ("ULID.port") and the
// bound non-blocking listener the redirect page sends the browser back to.
struct PendingConsent {
  std::string url;
  std::string state;
  net::TcpListener listener;
};

// Binds 127.0.0.1:0 and builds the authorization URL with client_id, scope,
// redirect_uri and state in this order, each percent-encoded. Fails with the
// listener's "loopback ..." text or a refused authorization address.
std::expected<PendingConsent, std::string> build_authorize_url(std::string_view client_id,
                                                               std::string_view redirect_url);

// The pasted connect: the token trimmed (blank is kPasteFirst, nothing
// sent), checked with auth.test, stored; answers the workspace name
// ("team" when a string, else "workspace").
std::expected<std::string, std::string> connect_with_token(const lib::AppHandle& app, std::string_view token);

struct ConsentOptions {
  std::chrono::milliseconds redirect_deadline = oauth_loopback::kConsentDeadline;
};

// The one-click connect: one at a time (kConnectBusy for a second caller,
// its flag untouched), the flag released on every path. Only a token with
// the bot prefix is stored; answers the workspace name ("team"."name" when
// a string, else "workspace"). Blocks; run it from an asynchronous task.
std::expected<std::string, std::string> connect_with_consent(const lib::AppHandle& app,
                                                             const ConsentOptions& options = {});

// What oauth.v2.access grants: the bot token and the workspace's name.
struct BotGrant {
  std::string token;
  std::string team;
  bool operator==(const BotGrant&) const = default;
};

// An oauth.v2.access answer read whatever its status: JSON ("slack token
// exchange body: " and the reader's text), check_response's verdict, then an
// "access_token" with the bot prefix (else kNoBotToken); the team is
// "team"."name" when a string, else "workspace". Pure.
std::expected<BotGrant, std::string> read_oauth_answer(std::string_view body);

// {"connected", "team", "oauth"}: the three independent of each other.
json::Value status(lib::AppState& state);

// Forgets the stored token (a missing one counts as deleted), then empties
// the channel cache and clears `slack_team`. Nothing is sent to Slack.
std::expected<void, std::string> disconnect(const lib::AppHandle& app);

}  // namespace vantu::slack
