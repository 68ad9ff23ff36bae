// The settings changes that reach the sync service: every update's synced
// keys and the own-key flag, through the ordered push worker.
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "app/accounts/coordinator.h"
#include "app/accounts/entry.h"
#include "app/settings/json.h"
#include "app/settings/keychain.h"
#include "app/settings/synced.h"
#include "app/shell/settings_commands.h"
#include "app/sync/settings_update.h"
#include "app/shell/test_app.h"
#include "app/sync/settings_push_sender.h"
#include "testing/fake_identity.h"
#include "testing/fake_sync_http.h"
#include "testing/scoped_env.h"

namespace vantu::lib {
namespace {

// The process's own account signed in against the HTTP fake of the service,
// with the push worker running as start-up runs it.
struct SignedInPushes : ::testing::Test {
  testing::ScopedEnv api_key{"VANTU_FIREBASE_API_KEY", "test-key"};
  testing::FakeSyncService service;
  testing::FakeSyncHttp http{service};
  std::unique_ptr<test_support::TestApp> app;

  void SetUp() override {
    http.add_account("token-uid-ann", "uid-ann");
    settings::Settings initial;
    initial.sync_url = http.base_url();
    app = std::make_unique<test_support::TestApp>(initial);
    AuthCoordinator& auth = process_auth();
    auto installed = firebase_auth::install_session(
        auth, auth.generation.load(),
        AuthSession{"token-uid-ann", "uid-ann", std::nullopt, auth.clock() + std::chrono::hours(1)}, "refresh-ann");
    ASSERT_TRUE(installed) << installed.error();
    app->state().pushes.start(app->app.runtime().blocking, sync_loop::service_push_sender(&app->app));
  }
  void TearDown() override {
    app->state().pushes.stop();
    (void)firebase_auth::clear_session(process_auth());
  }
  std::vector<json::Value> pushed() {
    app->state().pushes.wait_idle();
    std::vector<json::Value> bodies;
    for (const auto& request : http.requests("POST /settings")) {
      EXPECT_EQ(request.header("authorization"), "Bearer token-uid-ann");
      EXPECT_EQ(request.header("x-vantu-sync-version"), "4");
      bodies.push_back(json::parse(request.body).value());
    }
    return bodies;
  }
};

TEST_F(SignedInPushes, EveryUpdatePushesTheSyncedObject) {
  settings::Settings next = app->state().settings.copy();
  ASSERT_TRUE(update_settings(app->app, next));
  auto bodies = pushed();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], settings::synced_settings_object(settings::serialize_settings(app->state().settings.copy())));
  EXPECT_FALSE(bodies[0].contains("sync_url"));
}

TEST_F(SignedInPushes, StoringAndClearingTheKeyTellTheServiceInOrder) {
  // The first push is slow to be answered, so the later ones queue behind it.
  http.before_answer("POST /settings", [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
  auto stored = set_api_key(app->app, "  sk-x  ");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(json::dump(*stored), R"({"configured":true,"source":"keychain","stored":true})");
  EXPECT_EQ(app->desktop.credentials->stored(net::kKeychainService, "openrouter-api-key"), "sk-x");
  EXPECT_EQ(app->state().api_key.copy(), "sk-x");

  EXPECT_EQ(set_api_key(app->app, "a{{b").error(), "That does not look like a key.");
  EXPECT_EQ(app->state().api_key.copy(), "sk-x");

  auto cleared = clear_api_key(app->app);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(json::dump(*cleared), R"({"configured":false,"source":"missing","stored":false})");
  EXPECT_EQ(app->state().api_key.copy(), std::nullopt);
  // Clearing again finds no entry, which counts as cleared.
  ASSERT_TRUE(clear_api_key(app->app));

  std::vector<json::Value> flags;
  for (const auto& body : pushed()) flags.push_back(body["plan_uses_own_key"]);
  // A push still waiting when a newer one comes is replaced by it, so the
  // service may see fewer; never a true after a false, and false last.
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(flags.back(), false);
  EXPECT_TRUE(std::is_sorted(flags.begin(), flags.end(),
                             [](const json::Value& a, const json::Value& b) { return a == true && b == false; }));
}

// Right after start only the stored refresh token is held: a change made
// then carries no uid, and the push restores the session on its way out.
struct StoredSignInPushes : ::testing::Test {
  testing::ScopedEnv api_key{"VANTU_FIREBASE_API_KEY", "test-key"};
  testing::FakeIdentity identity;
  testing::ScopedEnv token_url{"VANTU_SECURE_TOKEN_URL", identity.base_url().c_str()};
  testing::FakeSyncService service;
  testing::FakeSyncHttp http{service};
  std::unique_ptr<test_support::TestApp> app;

  void SetUp() override {
    http.add_account("token-uid-ann", "uid-ann");
    http.add_account("token-uid-bob", "uid-bob");
    identity.set_default({200, testing::FakeIdentity::token_answer("token-uid-ann", "refresh-ann-2", "3600", "uid-ann")});
  }
  void TearDown() override { end(); }
  // A new program whose credential store holds only Ann's refresh token.
  void start() {
    end();
    http.clear_requests();
    settings::Settings initial;
    initial.sync_url = http.base_url();
    app = std::make_unique<test_support::TestApp>(initial);
    ASSERT_TRUE(firebase_auth::clear_session(process_auth()));
    ASSERT_TRUE(net::keychain_set(net::firebase_refresh_entry(), "refresh-ann"));
    ASSERT_EQ(firebase_auth::session_uid(process_auth()), std::nullopt);
  }
  void end() {
    if (!app) return;
    app->state().pushes.stop();
    (void)firebase_auth::clear_session(process_auth());
    app.reset();
  }
};

TEST_F(StoredSignInPushes, AChangeMadeBeforeTheSessionIsRestoredReachesThatAccount) {
  struct Case {
    const char* what;
    // Runs after the change is queued and before the worker sends it.
    std::function<void()> between;
    const char* token;  // the push's bearer, or none when nothing may be sent
  } cases[] = {
      {"the push itself restores the session", [] {}, "token-uid-ann"},
      {"another caller restored it first",
       [] { ASSERT_EQ(firebase_auth::id_token_blocking(process_auth()), "token-uid-ann"); }, "token-uid-ann"},
      {"another account signed in by browser",
       [] {
         AuthCoordinator& auth = process_auth();
         ASSERT_TRUE(firebase_auth::install_session(
             auth, auth.generation.load(),
             AuthSession{"token-uid-bob", "uid-bob", std::nullopt, auth.clock() + std::chrono::hours(1)},
             "refresh-bob"));
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    settings::Settings next = app->state().settings.copy();
    next.theme = "dark";
    ASSERT_TRUE(update_settings(app->app, next));
    c.between();
    app->state().pushes.start(app->app.runtime().blocking, sync_loop::service_push_sender(&app->app));
    app->state().pushes.wait_idle();
    auto posts = http.requests("POST /settings");
    if (!c.token) {
      EXPECT_TRUE(posts.empty());
      continue;
    }
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].header("authorization"), std::string("Bearer ") + c.token);
    EXPECT_EQ(json::parse(posts[0].body).value()["theme"], "dark");
    EXPECT_EQ(http.settings("uid-ann")["theme"], "dark");
  }
}

}  // namespace
}  // namespace vantu::lib
