/*
 * Runs the whole Google sign-in against a fake identity service and a scripted browser, then
 * checks what it leaves behind: the stored refresh token, the owner, the session, the events, the
 * log and the signing_in flag. Tests call sign_in directly when the browser may answer by itself.
 * Those that act during the wait use start_sign_in, then either play the visit with the URL from
 * wait_for_url or let the deadline pass. Failure tests compare the user's sentence exactly and
 * check that earlier state is untouched. The last test needs no app and feeds texts straight to
 * sign_in_error_message.
 */
#include "app/shell/google_sign_in.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/accounts/sharing_links.h"
#include "app/accounts/sign_in_test_support.h"
#include "app/shell/sign_out_status.h"
#include "app/base/logging.h"
#include "core/permissions/permissions.h"

namespace vantu::firebase_auth {
namespace google_sign_in_test {

using namespace std::chrono_literals;
using testing::FakeIdentity;

class GoogleSignIn : public accounts_test::SignInApp {
 protected:
  std::expected<SignInResult, std::string> sign_in(SignInOptions options = {}) {
    return firebase_auth::sign_in(app.app, process_auth(), options);
  }
  // Runs a sign-in on a thread of its own while the test plays the browser.
  std::future<std::expected<SignInResult, std::string>> start_sign_in(SignInOptions options = {}) {
    // With visiting on, the browser would follow the URL by itself and the test would have no
    // moment to act during the wait. The future comes from std::async, so its destructor joins the
    // thread: a test that leaves early still waits until the flow ends or reaches its deadline.
    browser.set_visiting(false);
    return std::async(std::launch::async, [this, options] { return sign_in(options); });
  }
  std::size_t widget_dismissals() {
    std::size_t n = 0;
    // Each payload adds 0 or 1, so the sum counts the events that hide the widget and passes over
    // other widget states.
    for (const auto& payload : events("widget-state")) n += payload.find("\"hidden\"") != std::string::npos;
    return n;
  }
};

TEST_F(GoogleSignIn, FullSignInBindsTheStoreAndTellsThePages) {
  auto result = sign_in();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(json::dump(to_json(*result)), R"({"uid":"u1","switched":false})");
  EXPECT_TRUE(identity.problems().empty()) << identity.problems().front();

  EXPECT_EQ(events("auth-changed"), std::vector<std::string>{R"({"uid":"u1"})"});
  EXPECT_EQ(stored_refresh_token(), "fake-refresh-u1");
  EXPECT_EQ(owner(), "u1");
  EXPECT_EQ(session_email(process_auth()), "u1@example.com");
  EXPECT_FALSE(app.state().signing_in.load());
  EXPECT_EQ(widget_dismissals(), 2u);  // at the start, and for the new account

  std::string page = browser.wait_for_page();
  EXPECT_NE(page.find("<p>Signed in. You can close this tab and return to Vantu.</p>"), std::string::npos) << page;
  // The page must carry no Content-Length header; wait_for_page returns the raw answer, so headers
  // can be searched as well as the body.
  EXPECT_EQ(page.find("Content-Length"), std::string::npos);
  auto calls = app.desktop.windows->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "show dashboard"), calls.end());

  auto queries = identity.auth_queries();
  ASSERT_EQ(queries.size(), 1u);
  // The port is chosen at run time, so the match stops right after the encoded colon (%3A) that
  // precedes it. The checks below cover the fixed stretches around the challenge and the state,
  // which differ for each flow.
  EXPECT_TRUE(queries[0].starts_with("client_id=test-client.apps.example&redirect_uri=http%3A%2F%2F127.0.0.1%3A"))
      << queries[0];
  EXPECT_NE(queries[0].find("&response_type=code&scope=openid%20email%20profile&code_challenge="), std::string::npos);
  EXPECT_NE(queries[0].find("&code_challenge_method=S256&state="), std::string::npos);
  EXPECT_TRUE(queries[0].ends_with("&prompt=select_account"));
}

TEST_F(GoogleSignIn, SwitchedOnlyForAnotherAccount) {
  ASSERT_TRUE(sign_in());
  auto again = sign_in();
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->switched);
  // The first sign-in gives two dismissals, at its start and for the new account; the repeat with
  // u1 adds only the one at its start, hence 2 + 1 = 3.
  EXPECT_EQ(widget_dismissals(), 3u);  // the same account is dismissed once

  identity.set_account({"u2", "u2@example.com", "fake-refresh-u2"});
  auto other = sign_in();
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(other->switched);
  EXPECT_EQ(owner(), "u2");
  EXPECT_EQ(stored_refresh_token(), "fake-refresh-u2");
  EXPECT_EQ(events("auth-changed").back(), R"({"uid":"u2"})");
}

TEST_F(GoogleSignIn, ASecondSignInDuringTheWaitIsRefused) {
  auto first = start_sign_in();
  // Returns once the first flow has opened the browser, so that flow is surely under way when the
  // second begins. Without this wait either of the two could come first.
  std::string url = browser.wait_for_url();
  auto second = sign_in();
  EXPECT_EQ(second, std::unexpected(std::string(kSignInBusy)));
  // The refused call must leave the flag alone: it belongs to the first flow, which is still
  // waiting for its redirect.
  EXPECT_TRUE(app.state().signing_in.load());
  browser.visit(url);
  auto done = first.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->uid, "u1");
  EXPECT_FALSE(app.state().signing_in.load());
}

TEST_F(GoogleSignIn, ASignOutWhileTheBrowserIsOpenWins) {
  // An owner is recorded beforehand so that the check below can tell the two outcomes apart:
  // restoring the owner from the start of the flow would give "earlier", restoring the one read at
  // adoption gives none.
  ASSERT_TRUE(permissions::set_owner_uid(*app.state().store.lock(), "earlier"));
  auto pending = start_sign_in();
  std::string url = browser.wait_for_url();
  // The sign-out moves the session generation after the flow noted it, so the install at the end
  // refuses even though the browser and both exchanges succeed.
  ASSERT_TRUE(sign_out_of_app(app.app, process_auth()));
  browser.visit(url);
  EXPECT_EQ(pending.get(), std::unexpected(std::string(kSignInChanged)));
  EXPECT_EQ(owner(), std::nullopt);  // the owner read just before the install: none after the sign-out
  EXPECT_EQ(stored_refresh_token(), std::nullopt);
  EXPECT_EQ(session_uid(process_auth()), std::nullopt);
  // The one event is the sign-out's own; the refused sign-in announces nothing.
  EXPECT_EQ(events("auth-changed"), std::vector<std::string>{R"({"uid":null})"});
}

TEST_F(GoogleSignIn, NoRedirectBeforeTheDeadline) {
  logging::LogCapture log;
  // The option shortens the real wait to one second. Both the sentence and the log line are fixed
  // texts that name three minutes whatever deadline was passed.
  auto pending = start_sign_in({1s});
  EXPECT_EQ(pending.get(), std::unexpected(std::string("Sign-in timed out waiting for your browser. Try again, and "
                                                       "finish in the browser within 3 minutes.")));
  EXPECT_EQ(log.count("firebase sign-in failed: consent timed out - no browser redirect within 3 minutes"), 1u);
  EXPECT_FALSE(app.state().signing_in.load());
  EXPECT_TRUE(events("auth-changed").empty());
}

TEST_F(GoogleSignIn, RefusedAndUnreadableAnswersChangeNothing) {
  ASSERT_TRUE(permissions::set_owner_uid(*app.state().store.lock(), "earlier"));
  struct Case {
    std::optional<FakeIdentity::Answer> token, idp;
    std::string_view sentence;
  };
  // Token rows come first, then identity rows, whose token step succeeds. The body is parsed
  // before the status is weighed: 503 with JSON counts as trouble at Google, while 502 with plain
  // text counts as an unreadable answer. The last two rows break the record rules, one lacking
  // localId and one giving idToken twice.
  const Case cases[] = {
      {FakeIdentity::Answer{503, R"({"error":"backend"})"}, {},
       "Google is having trouble signing you in right now. Try again in a minute."},
      {FakeIdentity::Answer{400, R"({"error":"invalid_grant"})"}, {}, "Google didn't accept the sign-in. Try again."},
      {FakeIdentity::Answer{200, "<html>oops</html>"}, {}, "Google sent back an answer Vantu couldn't read. Try again."},
      {FakeIdentity::Answer{502, "Bad gateway"}, {}, "Google sent back an answer Vantu couldn't read. Try again."},
      {FakeIdentity::Answer{200, R"({"access_token":"a"})"}, {}, "Sign-in couldn't finish on this computer. Try again."},
      {{}, FakeIdentity::Answer{500, "{}"}, "Google is having trouble signing you in right now. Try again in a minute."},
      {{}, FakeIdentity::Answer{200, R"({"idToken":"t","refreshToken":"r","expiresIn":"3600"})"},
       "Google sent back an answer Vantu couldn't read. Try again."},
      {{}, FakeIdentity::Answer{200, R"({"idToken":"t","idToken":"t","refreshToken":"r","expiresIn":"1","localId":"x"})"},
       "Google sent back an answer Vantu couldn't read. Try again."},
  };
  for (const auto& c : cases) {
    // A scripted answer has to serve one request only: the rows that script just the identity
    // service reach it only if the token answer of the fifth row is spent by then.
    if (c.token) identity.script_google_token(*c.token);
    if (c.idp) identity.script_sign_in_with_idp(*c.idp);
    EXPECT_EQ(sign_in(), std::unexpected(std::string(c.sentence))) << c.sentence;
  }
  // Checked once after all the rows, so a change made by any of the failed flows and not undone
  // would show here.
  EXPECT_EQ(owner(), "earlier");
  EXPECT_EQ(stored_refresh_token(), std::nullopt);
  EXPECT_EQ(session_uid(process_auth()), std::nullopt);
  EXPECT_TRUE(events("auth-changed").empty());
  EXPECT_FALSE(app.state().signing_in.load());
}

TEST_F(GoogleSignIn, AnIdentityRefusalLogsTheBodysLengthOnly) {
  logging::LogCapture log;
  identity.script_sign_in_with_idp({400, R"({"error":{"message":"INVALID_IDP_RESPONSE secret-ish"}})"});
  EXPECT_EQ(sign_in(), std::unexpected(std::string("Google didn't accept the sign-in. Try again.")));
  // The body is exactly 55 characters long, and the exact match on the whole list shows that none
  // of its text reaches this log target. The line with the user-facing failure is counted
  // separately below.
  EXPECT_EQ(log.texts("vantu_lib::firebase_auth"),
            std::vector<std::string>{"firebase sign-in refused (400 Bad Request): 55-character body"});
  EXPECT_EQ(log.count("firebase sign-in failed: Google refused the sign-in (400 Bad Request)"), 1u);
}

TEST_F(GoogleSignIn, TheWebSiteIsTheBuildsNeverTheEnvironments) {
  // Both variables are set to other sites, yet the sentence and the invite page must still name
  // the site configured in the build.
  testing::ScopedEnv web{"VANTU_WEB_URL", "https://elsewhere.example"};
  testing::ScopedEnv old_web{"QSTRAND_WEB_URL", "https://older.example"};
  EXPECT_EQ(not_configured_text(),
            "This copy of Vantu was built without the sign-in configuration, so sharing and sync are off here. "
            "Reinstall from https://vantu.example to get one that has it.");
  EXPECT_EQ(sharing::invite_site().accept_page, "https://vantu.example/accept");
}

TEST_F(GoogleSignIn, WithoutConfigurationOrABrowser) {
  {
    // Two spaces are trimmed to nothing, so the secret counts as missing rather than as a value.
    testing::ScopedEnv no_secret{"VANTU_FIREBASE_CLIENT_SECRET", "  "};
    EXPECT_EQ(sign_in(), std::unexpected(std::string(
                             "This copy of Vantu was built without the sign-in configuration, so sharing and sync are "
                             "off here. Reinstall from https://vantu.example to get one that has it.")));
    // Gives the secret a value again, so that only the plain http address on a host other than
    // loopback can make client_config return none. Destructors run in reverse order, so the blank
    // secret set earlier is undone last.
    testing::ScopedEnv plain{"VANTU_FIREBASE_CLIENT_SECRET", "s"};
    testing::ScopedEnv remote{"VANTU_GOOGLE_TOKEN_URL", "http://accounts.example/token"};
    EXPECT_FALSE(client_config());
  }
  // Shows that the overrides ended with the block; otherwise the next failure could come from the
  // configuration instead of the opener.
  ASSERT_TRUE(client_config());
  app.desktop.opener->fail("open_url", "no handler for https");
  EXPECT_EQ(sign_in(), std::unexpected(std::string(
                           "Vantu couldn't open your browser. Check your default browser and try again.")));
  EXPECT_FALSE(app.state().signing_in.load());
  // The opener failed, so no request reached the authorisation endpoint.
  EXPECT_TRUE(identity.auth_queries().empty());
}

TEST(SignInErrorMessage, MapsByHowTheTextBegins) {
  // Matching goes by prefix, but the provider's code after the colon still matters: access_denied
  // means cancelled, server_error does not. The last two texts match no rule and come back
  // unchanged, even though one starts with "redirect" like the mapped text above it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"The provider returned: access_denied", "Sign-in was cancelled in the browser."},
      {"The provider returned: server_error", "Google didn't finish signing you in. Try again."},
      {"could not reach Google: timed out", "Vantu couldn't reach Google. Check your connection and try again."},
      {"token exchange: refused", "Vantu couldn't reach Google. Check your connection and try again."},
      {"Google refused the sign-in (", "Google didn't accept the sign-in. Try again."},
      {"loopback bind: in use", "Sign-in couldn't finish on this computer. Try again."},
      {"consent wait: the job was dropped", "Sign-in couldn't finish on this computer. Try again."},
      {"malformed redirect request", "Sign-in couldn't finish on this computer. Try again."},
      {"redirect carried no auth code", "Sign-in couldn't finish on this computer. Try again."},
      {"redirect did not carry this flow's state - ignored", "redirect did not carry this flow's state - ignored"},
      {"disk I/O error", "disk I/O error"},
  };
  for (auto [internal, sentence] : cases) EXPECT_EQ(sign_in_error_message(internal), sentence) << internal;
}

}  // namespace google_sign_in_test
}  // namespace vantu::firebase_auth
