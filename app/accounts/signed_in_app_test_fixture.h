// A headless program whose process-wide session is signed in as "u1" against
// the HTTP fake of the sync service, with its store bound to that account
// and a real HTTP client, for tests of the account-scoped work.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/accounts/coordinator.h"
#include "app/net/http_client.h"
#include "app/shell/test_app.h"
#include "app/sync/test_background.h"
#include "core/permissions/permissions.h"
#include "core/store/store.h"
#include "testing/fake_sync_http.h"
#include "testing/scoped_env.h"

namespace vantu::accounts_test {

class SignedInApp : public ::testing::Test {
 protected:
  testing::ScopedEnv api_key{"VANTU_FIREBASE_API_KEY", "test-key"};
  testing::FakeSyncService service;
  testing::FakeSyncHttp http{service};
  std::unique_ptr<lib::test_support::TestApp> app;

  void SetUp() override {
    http.add_account("token-u1", "u1");
    settings::Settings initial;
    initial.sync_url = http.base_url() + "///";
    app = std::make_unique<lib::test_support::TestApp>(initial, std::make_shared<net::HttpClient>());
    sign_in("u1");
  }
  void TearDown() override {
    sync_loop::test_support::await_background_syncs();
    (void)firebase_auth::clear_session(process_auth());
  }

  // Installs `uid`'s session as a browser sign-in would and binds the store.
  void sign_in(const std::string& uid) {
    AuthCoordinator& auth = process_auth();
    auto installed = firebase_auth::install_session(
        auth, auth.generation.load(),
        AuthSession{"token-" + uid, uid, std::nullopt, auth.clock() + std::chrono::hours(1)}, "refresh-" + uid);
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_TRUE(permissions::set_owner_uid(*app->state().store.lock(), uid));
  }
  void sign_out() { ASSERT_TRUE(firebase_auth::clear_session(process_auth())); }
  AccountStamp stamp() { return auth_coordinator::take_stamp(process_auth()); }

  template <class... Args>
  void sql(std::string_view text, const Args&... args) {
    auto done = store::execute(*app->state().store.lock(), text, args...);
    ASSERT_TRUE(done) << text << ": " << done.error().message;
  }
  template <class... Args>
  std::int64_t count(std::string_view text, const Args&... args) {
    auto n = store::query_row(*app->state().store.lock(), text, store::read_int64, args...);
    return n.value_or(-1);
  }
  std::vector<std::pair<std::string, std::string>> events() { return app->desktop.windows->events(); }
};

}  // namespace vantu::accounts_test
