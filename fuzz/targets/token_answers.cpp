// The answers that hand the program a token: Google's code exchange for the
// sign-in and for the calendar, the calendar's access-token refresh, the
// identity service's session, the secure-token refresh, Slack's
// oauth.v2.access, and the update feed's served version. The first byte
// picks the status ('0' to '7': 200 201 299 199 300 400 401 503), and from
// '8' on the calendar's body could not be read; the rest is the body, fed to
// every reader. A refusal says why, only a 2xx answer gives a token, a
// lifetime is never negative, and what reads is written back as the
// service's JSON and reads again to the same value.
#include "app/shell/google_sign_in.h"
#include "app/accounts/refresh.h"
#include "app/feedback/updates.h"
#include "app/integrations/gcal.h"
#include "app/integrations/slack.h"
#include "app/integrations/slack_connect.h"
#include "app/net/http_client.h"
#include "fuzz/fuzz.h"
#include "shared/base/json.h"

using namespace vantu;

namespace {

constexpr long kStatuses[] = {200, 201, 299, 199, 300, 400, 401, 503};

net::HttpResponse response(long status, std::string body) {
  net::HttpResponse answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

void sign_in_answers(long status, std::string_view body) {
  if (auto token = firebase_auth::read_token_answer(status, body)) {
    fuzz::require(gcal::is_success(status));
    fuzz::require(firebase_auth::read_token_answer(200, json::dump(json::Value{{"id_token", *token}})) == token);
  } else {
    fuzz::require(!token.error().empty());
  }
  if (auto idp = firebase_auth::read_idp_response(body)) {
    const json::Value written{{"idToken", idp->id_token},
                              {"refreshToken", idp->refresh_token},
                              {"expiresIn", idp->expires_in},
                              {"localId", idp->local_id}};
    fuzz::require(firebase_auth::read_idp_response(json::dump(written)) == idp);
  } else {
    fuzz::require(!idp.error().empty());
  }
  if (auto refreshed = auth_coordinator::read_refresh_answer(body)) {
    const json::Value written{{"id_token", refreshed->id_token},
                              {"refresh_token", refreshed->refresh_token},
                              {"expires_in", refreshed->expires_in},
                              {"user_id", refreshed->user_id}};
    fuzz::require(auth_coordinator::read_refresh_answer(json::dump(written)) == refreshed);
  }
}

void calendar_answers(const net::HttpResponse& answer) {
  if (auto refresh = gcal::read_exchange_answer(answer)) {
    fuzz::require(gcal::is_success(answer.status) && !answer.body_fault);
    const auto written = response(200, json::dump(json::Value{{"refresh_token", *refresh}}));
    fuzz::require(gcal::read_exchange_answer(written) == refresh);
  } else {
    fuzz::require(!refresh.error().empty());
    fuzz::require(!answer.body_fault || refresh.error().starts_with("token exchange body: "));
  }
  if (auto access = gcal::read_refresh_answer(answer)) {
    fuzz::require(gcal::is_success(answer.status) && !answer.body_fault && access->lifetime >= 0);
    const auto written =
        response(200, json::dump(json::Value{{"access_token", access->token}, {"expires_in", access->lifetime}}));
    fuzz::require(gcal::read_refresh_answer(written) == access);
  } else {
    fuzz::require(!access.error().empty());
    fuzz::require(!answer.body_fault || access.error().starts_with("token refresh body: "));
  }
}

void slack_answer(std::string_view body) {
  auto grant = slack::read_oauth_answer(body);
  if (!grant) {
    fuzz::require(!grant.error().empty());
    return;
  }
  fuzz::require(grant->token.starts_with(slack::kBotTokenPrefix));
  const json::Value written{{"ok", true}, {"access_token", grant->token}, {"team", {{"name", grant->team}}}};
  fuzz::require(slack::read_oauth_answer(json::dump(written)) == grant);
}

void feed_answer(std::string_view body) {
  auto version = lib::read_served_version(body);
  if (!version) return;
  fuzz::require(!version->empty());
  fuzz::require(lib::read_served_version(json::dump(json::Value{{"version", *version}})) == version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const long status = kStatuses[data[0] % 8];
  const std::string_view body = fuzz::as_text(data + 1, size - 1);

  sign_in_answers(status, body);
  auto answer = response(status, std::string(body));
  if (data[0] & 8) {
    answer.body.clear();
    answer.body_fault = "the answer was cut off";
  }
  calendar_answers(answer);
  slack_answer(body);
  feed_answer(body);
  return 0;
}
