/*
 * Checks which credential and address a model request gets, and when the id token is renewed on
 * the way. The route tests put a key or a session in place, resolve a route, build a request from
 * it and compare the address and the whole header list, so a surplus header fails too. The key
 * tests run over a fake keychain, and the refresh tests count the requests that reach a fake
 * identity server. Environment variables and the built-in address are overridden by scoped
 * objects, which have to exist before the code that reads them runs.
 */
#include "app/model/request_route.h"

#include <gtest/gtest.h>

#include "app/accounts/coordinator.h"
#include "app/accounts/test_support.h"
#include "app/ipc/model_bodies.h"
#include "app/net/client.h"
#include "app/model/key.h"
#include "app/settings/test_support.h"
#include "app/base/app_context.h"
#include "app/shell/test_app.h"
#include "testing/fake_identity.h"
#include "testing/scoped_builtin.h"
#include "testing/scoped_env.h"

namespace vantu::net {
namespace route_test {

using vantu::testing::ScopedEnv;

// The configured addresses of both routes, nothing else in the way.
struct Addresses {
  ScopedEnv openrouter{"VANTU_OPENROUTER_URL", nullptr};
  ScopedEnv old_openrouter{"QSTRAND_OPENROUTER_URL", nullptr};
  vantu::testing::ScopedBuiltinValue builtin{"VANTU_BUILTIN_SYNC_URL", "https://sync.example/"};
  // Differs from the built-in address, so a gateway address taken from this variable would show up
  // in the compared URL.
  ScopedEnv chosen{"VANTU_SYNC_URL", "https://elsewhere.example"};
};

// Members are constructed in the order they stand, so the addresses are in place before the app
// exists and are released only after it is gone.
struct RouteFixture : ::testing::Test {
  Addresses addresses;
  lib::test_support::TestApp app;
  AuthCoordinator auth;

  // Runs for each test, but only the first call in the process records a version; later ones leave
  // it alone. Without a recorded version the x-vantu-client header would be missing.
  RouteFixture() { set_client_version(std::string(shell::kAppVersion)); }
  // Puts the session in memory directly, with no identity server involved, so the token is exactly
  // what the test names.
  void sign_in(std::string token) { auth.session = AuthSession{std::move(token), "uid-1", std::nullopt, {}}; }
};

TEST_F(RouteFixture, OwnKeyWinsAndCarriesNoClientHeaders) {
  app.state().api_key.set("sk-own");
  // Both credentials are present from here on, so the result shows which one wins and not merely
  // which one exists.
  sign_in("id-token");
  auto route = resolve_ai_route(app.state(), auth);
  ASSERT_TRUE(route);
  EXPECT_EQ(*route, AiRoute{AiRoute::OwnKey{"sk-own"}});

  auto request = build_ai_request(*route, "/chat/completions");
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->method, "POST");
  // A model is silent until its answer is whole: the client's 30 s stall
  // limit would cut the service's 50 s race short.
  EXPECT_EQ(request->stall_timeout, kModelStallLimit);
  EXPECT_GT(kModelStallLimit, std::chrono::seconds(50));
  EXPECT_EQ(request->url, "https://openrouter.ai/api/v1/chat/completions");
  EXPECT_EQ(request->headers, (std::vector<Header>{{"Authorization", "Bearer sk-own"}}));
}

TEST_F(RouteFixture, SessionGivesTheServiceRouteWithClientAndCaptureHeaders) {
  sign_in("id-token");
  auto route = resolve_ai_route(app.state(), auth);
  ASSERT_TRUE(route);
  EXPECT_EQ(*route, (AiRoute{AiRoute::Service{"id-token", std::nullopt}}));

  auto plain = build_ai_request(*route, "/audio/transcriptions");
  ASSERT_TRUE(plain) << plain.error();
  // The gateway follows the built-in address, not the chosen sync service.
  EXPECT_EQ(plain->url, "https://sync.example/ai/audio/transcriptions");
  // Only the client header follows the credential: capture_id is still empty, so no
  // x-vantu-capture is expected.
  EXPECT_EQ(plain->headers, (std::vector<Header>{{"Authorization", "Bearer id-token"},
                                                 {"x-vantu-client", "linux/1.0.74"}}));

  // Tagging a route after it was resolved is enough, because the client headers are worked out
  // again for each request built on it.
  std::get<AiRoute::Service>(route->way).capture_id = "cap-01";
  auto tagged = build_ai_request(*route, "/chat/completions");
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->headers.back(), (Header{"x-vantu-capture", "cap-01"}));

  // A value that cannot stand in a header is left out; the other stays.
  std::get<AiRoute::Service>(route->way).capture_id = "cap\r\nx-evil: 1";
  // A bad capture id costs only its own header, whereas a bad credential makes build_ai_request
  // fail as a whole.
  EXPECT_EQ(add_client_headers(*route), (std::vector<Header>{{"x-vantu-client", "linux/1.0.74"}}));
}

TEST_F(RouteFixture, NeitherKeyNorSessionIsTheRouteError) {
  EXPECT_EQ(resolve_ai_route(app.state(), auth).error(),
            "No OpenRouter key is set. Add one in Settings - speech, the organiser and reading answers aloud all "
            "need it.");
  // The token is there, but session_unusable alone must keep it from becoming a route.
  auth.session = AuthSession{"token", "uid", std::nullopt, {}};
  auth.session_unusable = true;
  EXPECT_FALSE(resolve_ai_route(app.state(), auth));
}

TEST_F(RouteFixture, RequestsThatCannotBeBuiltSaySo) {
  // A credential with a line break would end the header early.
  EXPECT_FALSE(build_ai_request(AiRoute{AiRoute::OwnKey{"sk\r\nHost: evil"}}, "/chat/completions"));
  // A lone line feed is enough for a refusal, without the carriage return of the case above.
  EXPECT_FALSE(build_ai_request(AiRoute{AiRoute::Service{"tok\n", std::nullopt}}, "/chat/completions"));

  addresses.openrouter.set("http://openrouter.example/api/v1");
  EXPECT_FALSE(build_ai_request(AiRoute{AiRoute::OwnKey{"sk"}}, "/chat/completions"));
  addresses.openrouter.set("http://127.0.0.1:9/v1");
  EXPECT_EQ(build_ai_request(AiRoute{AiRoute::OwnKey{"sk"}}, "/speech")->url, "http://127.0.0.1:9/v1/speech");

  // VANTU_SYNC_URL still holds its address at this point, so the empty result also shows that the
  // gateway does not fall back to it.
  addresses.builtin.set(nullptr);
  EXPECT_EQ(ai_gateway_base_url(), std::nullopt);
  EXPECT_FALSE(build_ai_request(AiRoute{AiRoute::Service{"tok", std::nullopt}}, "/chat/completions"));
}

TEST(OpenRouterKey, SavingTrimsAndRefusesPlaceholders) {
  settings::test_support::FakeKeychain keychain;
  ASSERT_TRUE(save_openrouter_key("  sk-or-abc \n"));
  EXPECT_EQ(keychain.store->stored(kKeychainService, "openrouter-api-key"), "sk-or-abc");
  for (std::string_view bad : {"   ", "", "sk-{{KEY}}"}) {
    EXPECT_EQ(save_openrouter_key(bad).error(), "That does not look like a key.") << bad;
  }
  // The refused saves must leave the earlier entry as it was, neither cleared nor overwritten.
  EXPECT_EQ(keychain.store->stored(kKeychainService, "openrouter-api-key"), "sk-or-abc");
}

TEST(OpenRouterKey, StoredKeyKeepsItsBlanksAndUnusableOnesAreMissing) {
  settings::test_support::FakeKeychain keychain;
  // Written straight into the fake store, past the trimming in save_openrouter_key, so the blanks
  // really reach the reader.
  keychain.store->put(kKeychainService, "openrouter-api-key", "  sk-or-abc  ");
  ApiKey key = openrouter_api_key();
  EXPECT_EQ(key.key, "  sk-or-abc  ");
  EXPECT_EQ(key.source, KeySource::Keychain);

  for (std::string stored : {"   ", "{{OPENROUTER_KEY}}"}) {
    // A keychain of its own for each value keeps the previous turn's entry out of the result.
    settings::test_support::FakeKeychain fresh;
    fresh.store->put(kKeychainService, "openrouter-api-key", stored);
    EXPECT_EQ(openrouter_api_key().key, std::nullopt) << stored;
    EXPECT_EQ(openrouter_api_key().source, KeySource::Missing);
    // The status reports what is stored, usable or not.
    EXPECT_EQ(json::dump(lib::to_json(lib::api_key_status())),
              R"({"configured":true,"source":"keychain","stored":true})");
  }
}

TEST(OpenRouterKey, StatusWithoutAnEntryAndThroughItsCommand) {
  lib::test_support::TestApp app;
  app.state().api_key.set("sk-in-use");  // the status never looks at the key in use
  ipc::CallContext ctx{"api_key_status", "dashboard", &app.app};
  auto answer = ipc::api_key_status(ctx);
  ASSERT_TRUE(answer);
  EXPECT_EQ(json::dump(*answer), R"({"configured":false,"source":"missing","stored":false})");
}

// A model request signed in without an own key: the token it carries is
// fresh, whatever the session held when the request began.
TEST(FreshRoute, TheServiceRouteRefreshesAStaleOrMissingToken) {
  using namespace std::chrono_literals;
  using vantu::testing::FakeIdentity;
  struct Case {
    std::string_view name;
    std::optional<std::chrono::seconds> session;  // the session's lifetime left; none: right after start
    std::string route_before;                     // what resolve_ai_route answers
  };
  const Case cases[] = {
      {"an idle hour left the token stale", 30s, "token-u1"},
      {"right after start only the refresh token is kept", std::nullopt, std::string(kNoRouteText)},
  };
  for (const auto& c : cases) {
    // Everything is rebuilt for each case, so the session, the stored token and the request count
    // of one case cannot leak into the next.
    Addresses addresses;
    FakeIdentity identity;
    // Points the token refresh at the fake server, so it has to be set before the first refresh.
    ScopedEnv url("VANTU_SECURE_TOKEN_URL", identity.base_url().c_str());
    ScopedEnv key("VANTU_FIREBASE_API_KEY", FakeIdentity::kApiKey.data());
    lib::test_support::TestApp app;
    accounts_test::AuthFixture f;
    if (c.session) {
      // A token with 30 s left is still handed out by resolve_ai_route, but resolve_ai_route_fresh
      // counts it as stale and renews it.
      f.sign_in("u1", *c.session);
    } else {
      // No session is in memory in this case, so the plain resolution finds nothing until a
      // refresh has restored one.
      f.store_refresh_token("refresh-u1");
    }
    identity.script({.body = FakeIdentity::token_answer("fresh-u1", "refresh-u1b", "3600", "u1")});

    auto before = resolve_ai_route(app.state(), f.auth);
    // Folds both outcomes into one text, the token or the error, so that a single column of the
    // table covers them.
    const std::string seen = before ? std::get<AiRoute::Service>(before->way).token : before.error();
    EXPECT_EQ(seen, c.route_before) << c.name;
    EXPECT_EQ(identity.token_request_count(), 0u) << c.name;  // resolving never reaches the network

    auto fresh = resolve_ai_route_fresh(app.state(), f.auth);
    ASSERT_TRUE(fresh) << c.name << ": " << fresh.error();
    EXPECT_EQ(*fresh, (AiRoute{AiRoute::Service{"fresh-u1", std::nullopt}})) << c.name;
    EXPECT_EQ(identity.token_request_count(), 1u) << c.name;
    // Once fresh, the plain resolution carries the same token without asking again.
    EXPECT_EQ(resolve_ai_route(app.state(), f.auth), fresh) << c.name;
    // The refreshed token was kept in the session, so this second call finds it fresh and the
    // count stays at 1.
    EXPECT_EQ(resolve_ai_route_fresh(app.state(), f.auth), fresh) << c.name;
    EXPECT_EQ(identity.token_request_count(), 1u) << c.name;
  }
}

// One stale session serves both halves: with a key no refresh may be tried, and without one a
// failing refresh must fall back to the token at hand.
TEST(FreshRoute, AnOwnKeyNeverRefreshesAndAFailedRefreshLeavesThePlainRoute) {
  using namespace std::chrono_literals;
  using vantu::testing::FakeIdentity;
  Addresses addresses;
  FakeIdentity identity;
  ScopedEnv url("VANTU_SECURE_TOKEN_URL", identity.base_url().c_str());
  ScopedEnv key("VANTU_FIREBASE_API_KEY", FakeIdentity::kApiKey.data());
  lib::test_support::TestApp app;
  accounts_test::AuthFixture f;
  f.sign_in("u1", 30s);

  app.state().api_key.set("sk-own");
  EXPECT_EQ(resolve_ai_route_fresh(app.state(), f.auth), (AiRoute{AiRoute::OwnKey{"sk-own"}}));
  EXPECT_EQ(identity.token_request_count(), 0u);

  // Without the key the service route is taken, and its session is still the stale one because
  // nothing has refreshed it so far.
  app.state().api_key.set(std::nullopt);
  identity.script({.status = 503, .body = "busy"});
  EXPECT_EQ(resolve_ai_route_fresh(app.state(), f.auth), (AiRoute{AiRoute::Service{"token-u1", std::nullopt}}));
  // Exactly one try: the 503 is not followed by another request within the same call.
  EXPECT_EQ(identity.token_request_count(), 1u);
}

}  // namespace route_test
}  // namespace vantu::net
