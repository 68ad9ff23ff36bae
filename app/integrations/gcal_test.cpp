/*
 * Runs the Google sign-in against a fake token endpoint, from the opened consent address to the
 * stored refresh token, and then the trade of that token for access tokens. The calls share state:
 * the client in the settings or the environment, the refresh token in the credential store, the
 * access token cache and the flag that admits one connect at a time. The failure tests also check
 * that stored tokens are left as they were.
 */
#include "app/integrations/gcal.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/integrations/gcal_calendar.h"
#include "app/integrations/gcal_test_fixture.h"
#include "app/net/http_client.h"

namespace vantu::gcal {
namespace gcal_test {

using gcal_test_support::GcalApp;
using vantu::testing::FakeGcal;
using Endpoint = testing::FakeGcal::Endpoint;

// The (key, raw value) pairs of a query text, in order.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  // Values stay percent-encoded. For "a=1&b=2" the first round cuts at index 3 and leaves "b=2";
  // the second finds no & and ends the loop.
  while (!query.empty()) {
    auto amp = query.find('&');
    auto piece = query.substr(0, amp);
    auto eq = piece.find('=');
    out.emplace_back(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

class GcalConnect : public GcalApp {
 protected:
  GcalConnect() { app.desktop.opener->on_open_url([this](std::string_view url) { browser.open(url); }); }
  // The handler holds this, so it is taken off here, before the base class destroys the browser it
  // calls.
  ~GcalConnect() override { app.desktop.opener->on_open_url(nullptr); }

  // connect waits for the redirect, so it needs a thread of its own while the test plays the
  // browser. The future's destructor joins that thread, so a test that returns early still waits
  // for the flow, which uses this fixture.
  std::future<std::expected<void, std::string>> start_connect() {
    return std::async(std::launch::async, [this] { return connect(app.app, {std::chrono::seconds(20)}); });
  }
};

TEST_F(GcalConnect, ConsentEndToEndStoresTheRefreshTokenAndAdmitsOneFlowAtATime) {
  // This token never expires by the clock, so only the new sign-in can empty the cache, as checked
  // at the end.
  state().gcal_access.set(std::make_shared<AccessToken>(AccessToken{"old", std::chrono::steady_clock::time_point::max()}));
  browser.set_visiting(false);
  gcal.script(Endpoint::Token, {200, R"({"access_token":"a","expires_in":3599,"refresh_token":"refresh-c1"})"});
  auto first = start_connect();
  const std::string url = browser.wait_for_url();

  // An address has been opened, so the first flow is surely under way. The refused second call
  // must not clear the flag, which belongs to the first.
  EXPECT_EQ(connect(app.app).error(), kConnectBusy);
  EXPECT_TRUE(state().gcal_connecting.load());

  ASSERT_TRUE(url.starts_with("https://accounts.example/o/oauth2/v2/auth?")) << url;
  auto pairs = query_pairs(std::string_view(url).substr(url.find('?') + 1));
  std::vector<std::string> keys;
  for (const auto& [key, value] : pairs) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                            "code_challenge_method", "state", "access_type", "prompt"}));
  ASSERT_EQ(pairs.size(), 9u);
  EXPECT_EQ(pairs[0].second, "cal%20client");  // as stored in the settings, blank encoded
  ASSERT_TRUE(pairs[1].second.starts_with("http%3A%2F%2F127.0.0.1%3A")) << pairs[1].second;
  // The test cannot know the port beforehand. It needs it to send the redirects and to check that
  // the exchange repeats the same redirect address.
  const std::string port = pairs[1].second.substr(std::string_view("http%3A%2F%2F127.0.0.1%3A").size());
  EXPECT_EQ(pairs[2].second, "code");
  EXPECT_EQ(pairs[3].second, "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fcalendar.events");
  // An S256 challenge is a SHA-256 hash of 32 bytes, which unpadded base64url writes in 43
  // characters.
  EXPECT_EQ(pairs[4].second.size(), 43u);
  EXPECT_EQ(pairs[5].second, "S256");
  EXPECT_EQ(pairs[6].second.size(), 26u);
  EXPECT_EQ(pairs[7].second, "offline");
  EXPECT_EQ(pairs[8].second, "consent");

  // A foreign state first: the page says so and the flow goes on.
  const auto p = static_cast<std::uint16_t>(std::stoi(port));
  EXPECT_NE(vantu::testing::FakeBrowser::send_raw(p, "GET /?state=other&code=x HTTP/1.1\r\n\r\n")
                .find("redirect did not carry this flow"),
            std::string::npos);
  vantu::testing::FakeBrowser::send_raw(p, "GET /?state=" + pairs[6].second + "&code=c1 HTTP/1.1\r\n\r\n");
  auto done = first.get();
  ASSERT_TRUE(done) << done.error();

  auto exchanges = gcal.requests(Endpoint::Token);
  // A single exchange shows that the code from the foreign redirect was not sent on.
  ASSERT_EQ(exchanges.size(), 1u);
  const std::string& body = exchanges[0].body;
  // The verifier is not known here, so the body is checked by what stands before and after it and
  // by its total length, with 78 characters for the verifier.
  const std::string head = "code=c1&client_id=cal%20client&client_secret=cal-secret&code_verifier=";
  const std::string tail = "&grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + port;
  ASSERT_EQ(body.size(), head.size() + 78 + tail.size()) << body;
  EXPECT_TRUE(body.starts_with(head)) << body;
  EXPECT_TRUE(body.ends_with(tail)) << body;
  EXPECT_EQ(exchanges[0].content_type, "application/x-www-form-urlencoded");

  EXPECT_EQ(stored_refresh_token(), "refresh-c1");
  EXPECT_EQ(state().gcal_access.copy(), nullptr);
  EXPECT_FALSE(state().gcal_connecting.load());
  EXPECT_EQ(json::dump(to_json(status(state()))), R"({"configured":true,"connected":true})");
}

TEST_F(GcalApp, WithoutCredentialsConnectingIsOffAndTheFlagStaysClear) {
  state().settings.with([](settings::Settings& s) { s.google_client_id.reset(); });
  // A template placeholder that was never filled in does not count as a client id, though the
  // variable is set.
  vantu::testing::ScopedEnv templated{"VANTU_GOOGLE_CLIENT_ID", "{{ client id }}"};
  const std::string off =
      "This copy of Vantu was built without the Google Calendar configuration, so connecting is off here. "
      "Reinstall from https://vantu.example to get one that has it.";
  EXPECT_EQ(connect(app.app).error(), off);
  // Getting the same answer again, and not kConnectBusy, shows that a refused call does not leave
  // the flag set.
  EXPECT_EQ(connect(app.app).error(), off);
  EXPECT_FALSE(state().gcal_connecting.load());
  EXPECT_EQ(json::dump(to_json(status(state()))), R"({"configured":false,"connected":false})");
}

TEST_F(GcalApp, CredentialsComeFromSettingsAsStoredElseTheTrimmedEnvironment) {
  vantu::testing::ScopedEnv id{"VANTU_GOOGLE_CLIENT_ID", "  env-id \n"};
  vantu::testing::ScopedEnv secret{"VANTU_GOOGLE_CLIENT_SECRET", " env-secret "};
  auto both = client_credentials(state());
  ASSERT_TRUE(both);
  EXPECT_EQ(both->client_id, "cal client");
  EXPECT_EQ(both->client_secret, "cal-secret");
  // Each field is looked up by itself: the absent id falls through to the environment, while the
  // empty secret is present and so hides "env-secret".
  state().settings.with([](settings::Settings& s) {
    s.google_client_id.reset();
    s.google_client_secret = "";  // empty but present
  });
  both = client_credentials(state());
  ASSERT_TRUE(both);
  EXPECT_EQ(both->client_id, "env-id");
  EXPECT_EQ(both->client_secret, "");
}

TEST_F(GcalApp, ExchangeFailuresStoreNothing) {
  const ClientCredentials credentials{"id", "secret"};
  // An answer that is not JSON is reported as a body error, and the 503 is not mentioned first.
  gcal.script(Endpoint::Token, {503, "<html>busy</html>", "text/html"});
  auto html = exchange_code(*state().http, credentials, "c1", "v", 4000);
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().starts_with("token exchange body: ")) << html.error();

  gcal.script(Endpoint::Token, {400, R"({"error": "invalid_grant"})"});
  EXPECT_EQ(exchange_code(*state().http, credentials, "c1", "v", 4000).error(),
            R"(token exchange http 400 Bad Request: {"error":"invalid_grant"})");

  // An access token alone would stop working once it expires, so a 200 without a refresh token is
  // a failed exchange.
  gcal.script(Endpoint::Token, {200, R"({"access_token":"a","expires_in":3599})"});
  EXPECT_EQ(exchange_code(*state().http, credentials, "c1", "v", 4000).error(),
            "Google returned no refresh token (revoke the app's access at https://myaccount.google.com/permissions "
            "and reconnect)");

  // Read to its end this would be valid JSON. The error shows that the cap applies, as the braces
  // lie beyond it.
  gcal.script(Endpoint::Token, {200, std::string(kTokenAnswerCap + 10, ' ') + "{}"});
  auto huge = exchange_code(*state().http, credentials, "c1", "v", 4000);
  EXPECT_TRUE(huge.error().starts_with("token exchange body: ")) << huge.error();
  EXPECT_EQ(stored_refresh_token(), std::nullopt);
}

TEST_F(GcalApp, AccessTokenIsReusedUntilSixtySecondsBeforeItsExpiry) {
  connect_stored();
  auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
  auto now = t0;
  // The lambda reads now by reference, so setting now moves time without waiting.
  MonotonicNow clock = [&] { return now; };
  gcal.set_default(Endpoint::Token, {200, R"({"access_token":"a1","expires_in":3599})"});
  EXPECT_EQ(access_token(state(), clock), "a1");
  // 3599 seconds less the margin of 60 leaves 3539: at 3538 the cached token serves, at 3539 a new
  // one is fetched. Both answers read "a1", so only the request count tells them apart.
  now = t0 + std::chrono::seconds(3538);
  EXPECT_EQ(access_token(state(), clock), "a1");
  EXPECT_EQ(gcal.requests(Endpoint::Token).size(), 1u);
  now = t0 + std::chrono::seconds(3539);
  EXPECT_EQ(access_token(state(), clock), "a1");
  EXPECT_EQ(gcal.requests(Endpoint::Token).size(), 2u);
  EXPECT_EQ(gcal.requests(Endpoint::Token)[0].body,
            "refresh_token=refresh%2F1&client_id=cal%20client&client_secret=cal-secret&grant_type=refresh_token");
}

TEST_F(GcalApp, AnExpiryThatIsNoNonNegativeIntegerCountsAsAnHour) {
  connect_stored();
  // None of these is taken as a lifetime, so 3600 applies and the token serves until 3540. Reuse
  // at 3539 proves it: the quoted 3599, if accepted, would have ended there.
  for (std::string_view expires : {R"("3599")", "-5", "3599.5", "null"}) {
    // The token left by the round before would still be valid at t0, so the cache is emptied
    // first.
    state().gcal_access.set(nullptr);
    auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    auto now = t0;
    MonotonicNow clock = [&] { return now; };
    const auto before = gcal.requests(Endpoint::Token).size();
    gcal.set_default(Endpoint::Token, {200, R"({"access_token":"a","expires_in":)" + std::string(expires) + "}"});
    ASSERT_TRUE(access_token(state(), clock));
    now = t0 + std::chrono::seconds(3539);
    ASSERT_TRUE(access_token(state(), clock));
    EXPECT_EQ(gcal.requests(Endpoint::Token).size(), before + 1) << expires;
    now = t0 + std::chrono::seconds(3540);
    ASSERT_TRUE(access_token(state(), clock));
    EXPECT_EQ(gcal.requests(Endpoint::Token).size(), before + 2) << expires;
  }
  // Below the margin: answered, never reused.
  state().gcal_access.set(nullptr);
  gcal.set_default(Endpoint::Token, {200, R"({"access_token":"short","expires_in":30})"});
  const auto before = gcal.requests(Endpoint::Token).size();
  EXPECT_EQ(access_token(state()), "short");
  EXPECT_EQ(access_token(state()), "short");
  EXPECT_EQ(gcal.requests(Endpoint::Token).size(), before + 2);
}

// The lifetime as read, before the reuse margin hides it: the ends of the
// integer range and an answer without one.
TEST(GcalRefreshAnswer, LifetimeAtTheEndsOfTheRange) {
  struct Case {
    std::string body;
    std::int64_t lifetime;
  };
  // Zero is a real lifetime and is not replaced by the default. The largest unsigned 64-bit value
  // does not fit the signed type; it is read as INT64_MAX / 2 instead of turning negative.
  for (const auto& c : std::vector<Case>{{R"({"access_token":"a"})", kDefaultLifetime},
                                         {R"({"access_token":"a","expires_in":0})", 0},
                                         {R"({"access_token":"a","expires_in":9223372036854775807})", INT64_MAX},
                                         {R"({"access_token":"a","expires_in":18446744073709551615})", INT64_MAX / 2}}) {
    net::HttpResponse answer;
    answer.status = 200;
    answer.body = c.body;
    EXPECT_EQ(read_refresh_answer(answer), (RefreshedToken{"a", c.lifetime})) << c.body;
  }
}

TEST_F(GcalApp, RefreshFailuresLeaveTheCacheAndTheStoredToken) {
  EXPECT_EQ(access_token(state()).error(), kNotConnected);
  state().settings.with([](settings::Settings& s) { s.google_client_id.reset(); });
  // Client id and refresh token are both lacking here, and the client is the one reported.
  EXPECT_EQ(access_token(state()).error(), kNotConfigured);
  state().settings.with([](settings::Settings& s) { s.google_client_id = "cal client"; });
  connect_stored();

  gcal.script(Endpoint::Token, {502, "<html>bad gateway</html>", "text/html"});
  EXPECT_TRUE(access_token(state()).error().starts_with("token refresh body: "));
  const std::string description(400, 'x');
  gcal.script(Endpoint::Token, {400, R"({"error":"invalid_grant","error_description":")" + description + "\"}"});
  auto refused = access_token(state());
  const std::string compact = R"({"error":"invalid_grant","error_description":")" + description + "\"}";
  // The compact text has 46 characters before the description, 400 in it and 2 after it, so the
  // message ends in "[448 characters total]".
  EXPECT_EQ(refused.error(), "token refresh http 400 Bad Request: " + compact.substr(0, 150) + "... [" +
                                 std::to_string(compact.size()) + " characters total]");
  gcal.script(Endpoint::Token, {200, R"({"token_type":"Bearer"})"});
  EXPECT_EQ(access_token(state()).error(), "refresh response carried no access_token");
  EXPECT_EQ(state().gcal_access.copy(), nullptr);
  // Even invalid_grant does not delete the stored token, so a later refresh can still succeed.
  EXPECT_EQ(stored_refresh_token(), "refresh/1");

  // With no scripted answer left, the fake gives its own and the cache fills. disconnect has to
  // empty it, or the next call would hand out the token instead of kNotConnected.
  ASSERT_TRUE(access_token(state()));
  ASSERT_TRUE(disconnect(state()));
  const auto before = gcal.requests().size();
  EXPECT_EQ(access_token(state()).error(), kNotConnected);
  EXPECT_EQ(gcal.requests().size(), before);
  EXPECT_TRUE(disconnect(state()));  // nothing stored: still fine
  EXPECT_EQ(json::dump(to_json(status(state()))), R"({"configured":true,"connected":false})");
}

}  // namespace gcal_test
}  // namespace vantu::gcal
