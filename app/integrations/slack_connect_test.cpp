/*
 * Tests both connect routes, disconnect, status and client_config against scripted Slack answers.
 * SlackConsent adds the client configuration and hooks a fake browser to the opener: start runs
 * the blocking connect on another thread, the test waits for the opened URL, and redirect_back
 * plays the redirect page by sending a code to the port named in the state. An answer has to be
 * scripted before redirect_back, since the exchange can begin as soon as the code arrives.
 */
#include "app/integrations/slack_connect.h"

#include <gtest/gtest.h>

#include <future>

#include "app/integrations/slack.h"
#include "app/integrations/slack_test_fixture.h"
#include "app/base/logging.h"

namespace vantu::slack {
namespace slack_connect_test {

using slack_test_support::SlackApp;

// The list is empty but the pointer is not null, which is enough to tell a cache left alone from
// one that was emptied.
void fill_cache(lib::AppState& state) {
  state.slack_channels.set(std::make_shared<ChannelCache>(ChannelCache{std::chrono::steady_clock::now(), {}}));
}

TEST_F(SlackApp, PastedTokenIsTrimmedCheckedAndStoredWithTheWorkspace) {
  fill_cache(state());
  // The answer has no "team", so the default name "workspace" is expected.
  slack.script(Method::AuthTest, {200, R"({"ok":true})"});
  EXPECT_EQ(connect_with_token(app.app, " xoxb-1-abc \n"), "workspace");
  auto checks = slack.requests(Method::AuthTest);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].authorization, "Bearer xoxb-1-abc");
  EXPECT_EQ(checks[0].body, "");
  EXPECT_EQ(stored_token(), "xoxb-1-abc");
  EXPECT_NE(settings_file().find(R"("slack_team": "workspace")"), std::string::npos) << settings_file();
  EXPECT_EQ(state().slack_channels.copy(), nullptr);
  EXPECT_EQ(json::dump(status(state())), R"({"connected":true,"team":"workspace","oauth":false})");

  slack.script(Method::AuthTest, {200, R"({"ok":true,"team":"Acme Co"})"});
  EXPECT_EQ(connect_with_token(app.app, "xoxp-user"), "Acme Co");  // any kind auth.test accepts
  EXPECT_EQ(stored_token(), "xoxp-user");
  EXPECT_EQ(team(), "Acme Co");
}

TEST_F(SlackApp, APastedTokenThatFailsChangesNothing) {
  // No answer is scripted here; the fake's own one names the workspace "Acme", which the check at
  // the end expects to find unchanged.
  ASSERT_TRUE(connect_with_token(app.app, "xoxb-good"));
  fill_cache(state());
  EXPECT_EQ(connect_with_token(app.app, " \t\n ").error(), kPasteFirst);
  // Still only the request of the good connect: the blank token was refused before anything was
  // sent.
  EXPECT_EQ(slack.requests().size(), 1u);
  struct Case {
    testing::FakeSlack::Answer answer;
    std::string_view error;
  };
  const Case cases[] = {
      {{200, R"({"ok":false,"error":"invalid_auth"})"}, kTokenRejected},
      {{429, ""}, kRateLimited},
      {{200, R"({"ok":false})"}, kMalformed},
      {{200, R"({"ok":false,"error":"no_permission"})"}, kNotInChannel},
  };
  for (const auto& c : cases) {
    slack.script(Method::AuthTest, c.answer);
    EXPECT_EQ(slack_test_support::error_of(connect_with_token(app.app, "xoxb-new")), c.error);
  }
  // Only a 429 is judged by its status, so this HTML page gets as far as the JSON reader and fails
  // there.
  slack.script(Method::AuthTest, {502, "<html>bad gateway</html>", "text/html"});
  EXPECT_TRUE(connect_with_token(app.app, "xoxb-new").error().starts_with("slack body: "));
  EXPECT_EQ(stored_token(), "xoxb-good");
  EXPECT_EQ(team(), "Acme");
  EXPECT_NE(state().slack_channels.copy(), nullptr);
}

TEST_F(SlackApp, DisconnectForgetsTokenTeamAndChannelsEvenWhenNothingIsStored) {
  ASSERT_TRUE(disconnect(app.app));
  ASSERT_TRUE(connect_with_token(app.app, "xoxb-1"));
  fill_cache(state());
  ASSERT_TRUE(disconnect(app.app));
  EXPECT_EQ(stored_token(), std::nullopt);
  EXPECT_EQ(state().slack_channels.copy(), nullptr);
  // The cleared name is saved as an explicit null rather than left out.
  EXPECT_NE(settings_file().find(R"("slack_team": null)"), std::string::npos) << settings_file();
  EXPECT_EQ(json::dump(status(state())), R"({"connected":false,"team":null,"oauth":false})");
}

TEST_F(SlackApp, ClientConfigNeedsAllThreeValuesFilledIn) {
  testing::ScopedEnv id{"VANTU_SLACK_CLIENT_ID", " id-1 "};
  testing::ScopedEnv secret{"VANTU_SLACK_CLIENT_SECRET", "s"};
  // Two of the three values are set at this point, which is not enough.
  EXPECT_FALSE(client_config());
  testing::ScopedEnv redirect{"VANTU_SLACK_REDIRECT_URL", "https://vantu.example/slack\n"};
  auto config = client_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->client_id, "id-1");
  EXPECT_EQ(config->redirect_url, "https://vantu.example/slack");
  // Replaces the good id while the other two stay valid, so the unfilled template alone makes the
  // configuration absent.
  testing::ScopedEnv templated{"VANTU_SLACK_CLIENT_ID", "{{SLACK_ID}}"};
  EXPECT_FALSE(client_config());
  EXPECT_EQ(json::dump(status(state())), R"({"connected":false,"team":null,"oauth":false})");
}

class SlackConsent : public SlackApp {
 protected:
  // The space makes the encoding visible: "id 1" has to appear as "id%201" in the URL and in the
  // form body.
  testing::ScopedEnv id{"VANTU_SLACK_CLIENT_ID", "id 1"};
  testing::ScopedEnv secret{"VANTU_SLACK_CLIENT_SECRET", "shh"};
  testing::ScopedEnv redirect{"VANTU_SLACK_REDIRECT_URL", "https://vantu.example/slack"};

  SlackConsent() { app.desktop.opener->on_open_url([this](std::string_view url) { browser.open(url); }); }
  // The handler captures this, so it is removed before the fixture is torn down.
  ~SlackConsent() override { app.desktop.opener->on_open_url(nullptr); }

  // The future of std::async waits in its destructor, so a test that stops early at a failed
  // assertion still waits for the flow; the 20-second deadline bounds its wait for the redirect.
  std::future<std::expected<std::string, std::string>> start() {
    browser.set_visiting(false);
    return std::async(std::launch::async,
                      [this] { return connect_with_consent(app.app, {std::chrono::seconds(20)}); });
  }
  // Sends the browser back with `code` for the flow the opened URL names.
  void redirect_back(const std::string& url, std::string_view code) {
    // Relies on the state being the last parameter: "...&state=ULID.49152" leaves "ULID.49152",
    // and the digits after the last dot are the port. Neither part contains a character that
    // percent-encoding changes.
    const std::string state = url.substr(url.rfind("state=") + 6);
    const auto port = static_cast<std::uint16_t>(std::stoi(state.substr(state.rfind('.') + 1)));
    testing::FakeBrowser::send_raw(port, "GET /slack?code=" + std::string(code) + "&state=" + state +
                                             " HTTP/1.1\r\n\r\n");
  }
};

TEST_F(SlackConsent, OneClickOpensTheConsentExchangesTheCodeAndAdmitsOneFlowAtATime) {
  fill_cache(state());
  auto first = start();
  const std::string url = browser.wait_for_url();
  // The opened URL shows that the first flow already holds the flag, so this call is sure to be
  // the refused one.
  EXPECT_EQ(connect_with_consent(app.app).error(), kConnectBusy);
  EXPECT_TRUE(state().slack_connecting.load());

  const std::string head =
      "https://slack.example/oauth/v2/authorize?client_id=id%201&scope=chat%3Awrite%2Cchannels%3Aread&"
      "redirect_uri=https%3A%2F%2Fvantu.example%2Fslack&state=";
  ASSERT_TRUE(url.starts_with(head)) << url;
  const std::string flow = url.substr(head.size());
  // The ULID takes 26 characters and the dot one, so more than 27 means that at least one digit of
  // the port follows.
  ASSERT_GT(flow.size(), 27u);
  EXPECT_EQ(flow[26], '.');

  // Status 500 with a good body: the exchange goes by the JSON and not by the status.
  slack.script(Method::OauthAccess,
               {500, R"({"ok":true,"access_token":"xoxb-77","team":{"id":"T1","name":"Acme Two"}})"});
  // The code is decoded to "c/1" on arrival and encoded again for the form, hence "code=c%2F1"
  // below; passed on undecoded it would read "c%252F1".
  redirect_back(url, "c%2F1");
  auto done = first.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, "Acme Two");
  auto exchanges = slack.requests(Method::OauthAccess);
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].body,
            "code=c%2F1&client_id=id%201&client_secret=shh&redirect_uri=https%3A%2F%2Fvantu.example%2Fslack");
  // The client secret travels in the form, so no Bearer header is expected.
  EXPECT_EQ(exchanges[0].authorization, "");
  EXPECT_EQ(exchanges[0].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(stored_token(), "xoxb-77");
  EXPECT_EQ(state().slack_channels.copy(), nullptr);
  EXPECT_FALSE(state().slack_connecting.load());
  EXPECT_EQ(json::dump(status(state())), R"({"connected":true,"team":"Acme Two","oauth":true})");
}

TEST_F(SlackConsent, AnExchangeWithoutABotTokenStoresNothing) {
  struct Case {
    testing::FakeSlack::Answer answer;
    std::string_view error;
  };
  // The first two answers pass check_response and fail at the prefix, "xoxb" for want of its dash;
  // the last two fail in check_response, which shows their codes raw.
  const Case cases[] = {
      {{200, R"({"ok":true,"access_token":"xoxp-1"})"}, kNoBotToken},
      {{200, R"({"ok":true,"access_token":"xoxb"})"}, kNoBotToken},
      {{429, R"({"ok":false,"error":"ratelimited"})"}, "Slack: ratelimited"},  // no rate-limit branch here
      {{200, R"({"ok":false,"error":"invalid_code"})"}, "Slack: invalid_code"},
  };
  for (const auto& c : cases) {
    slack.script(Method::OauthAccess, c.answer);
    auto flow = start();
    // Each finished flow made one exchange and opened one URL, so with two exchanges recorded this
    // waits for the third URL. The current flow cannot have added to the count, as its redirect is
    // not sent yet.
    redirect_back(browser.wait_for_url(slack.requests(Method::OauthAccess).size() + 1), "c1");
    EXPECT_EQ(slack_test_support::error_of(flow.get()), c.error);
    EXPECT_FALSE(state().slack_connecting.load());
  }
  slack.script(Method::OauthAccess, {200, "<html>", "text/html"});
  auto flow = start();
  // The four cases opened one URL each, so this flow's is the fifth and the next one's the sixth.
  redirect_back(browser.wait_for_url(5), "c1");
  EXPECT_TRUE(flow.get().error().starts_with("slack token exchange body: "));
  EXPECT_EQ(stored_token(), std::nullopt);
  EXPECT_EQ(team(), std::nullopt);

  // The team object has no "name", so the token is accepted and the default name is answered.
  slack.script(Method::OauthAccess, {200, R"({"ok":true,"access_token":"xoxb-2","team":{"id":"T"}})"});
  flow = start();
  redirect_back(browser.wait_for_url(6), "c1");
  EXPECT_EQ(flow.get(), "workspace");
}

TEST_F(SlackApp, WithoutAConfigurationOneClickIsRefusedAndTheFlagStaysClear) {
  logging::LogCapture log;
  EXPECT_EQ(connect_with_consent(app.app).error(), kNoOneClick);
  // The same answer again, not kConnectBusy, shows that the first refusal released the flag.
  EXPECT_EQ(connect_with_consent(app.app).error(), kNoOneClick);
  EXPECT_FALSE(state().slack_connecting.load());
  EXPECT_EQ(log.count("slack: one-click needs VANTU_SLACK_CLIENT_ID / _SECRET / _REDIRECT_URL"), 2u);
}

}  // namespace slack_connect_test
}  // namespace vantu::slack
