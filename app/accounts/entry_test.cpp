#include "app/accounts/entry.h"

#include <gtest/gtest.h>

#include "app/accounts/test_support.h"
#include "app/shell/test_app.h"
#include "testing/fake_identity.h"
#include "testing/scoped_builtin.h"
#include "testing/scoped_env.h"

namespace vantu::firebase_auth {
namespace {

using namespace std::chrono_literals;
using testing::FakeIdentity;

TEST(ServiceClientBlocking, NeedsAnAddressThenASignIn) {
  FakeIdentity identity;
  testing::ScopedEnv url("VANTU_SECURE_TOKEN_URL", identity.base_url().c_str());
  testing::ScopedEnv key("VANTU_FIREBASE_API_KEY", "k");
  testing::ScopedEnv sync("VANTU_SYNC_URL", nullptr);
  testing::ScopedBuiltinValue builtin("VANTU_BUILTIN_SYNC_URL", nullptr);
  lib::test_support::TestApp app;
  accounts_test::AuthFixture f;  // installs its own credential store over the app's
  f.sign_in("u1", 30s);          // stale: a token request would refresh

  auto off = service_client_blocking(app.app, f.auth);
  ASSERT_FALSE(off.has_value());
  EXPECT_EQ(off.error(), "Sharing is off - there is no sync service to ask");
  EXPECT_EQ(identity.token_request_count(), 0u);

  app.state().settings.with([](settings::Settings& s) { s.sync_url = "http://127.0.0.1:9/"; });
  ASSERT_TRUE(clear_session(f.auth).has_value());
  auto signed_out = service_client_blocking(app.app, f.auth);
  ASSERT_FALSE(signed_out.has_value());
  EXPECT_EQ(signed_out.error(), "Sign in first");
  EXPECT_EQ(identity.token_request_count(), 0u);

  f.sign_in("u2");
  auto client = service_client_blocking(app.app, f.auth);
  ASSERT_TRUE(client.has_value()) << client.error();
  EXPECT_EQ(client->base_url, "http://127.0.0.1:9/");
  EXPECT_EQ(client->id_token, "token-u2");
  EXPECT_EQ(client->stamp(), auth_coordinator::take_stamp(f.auth));
  EXPECT_TRUE(sync_loop::account_unchanged(f.auth, *client));
  ASSERT_TRUE(clear_session(f.auth).has_value());
  EXPECT_FALSE(sync_loop::account_unchanged(f.auth, *client));
}

TEST(IdTokenBlocking, NoKeyLeavesTheSessionAlone) {
  testing::ScopedEnv key("VANTU_FIREBASE_API_KEY", nullptr);
  testing::ScopedEnv legacy("QSTRAND_FIREBASE_API_KEY", nullptr);
  accounts_test::AuthFixture f;
  f.store_refresh_token("saved");
  EXPECT_FALSE(id_token_blocking(f.auth).has_value());
  EXPECT_FALSE(f.auth.session.has_value());
}

}  // namespace
}  // namespace vantu::firebase_auth
