// A headless program signed in as "u1" against the HTTP fake of the sync
// service, its store bound to that account, for the spelling tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/accounts/coordinator.h"
#include "app/shell/test_app.h"
#include "core/permissions/permissions.h"
#include "core/spellings/spellings.h"
#include "core/store/store.h"
#include "shared/spelling_records.h"
#include "testing/fake_sync_http.h"
#include "testing/scoped_env.h"

namespace vantu::spellings::test {

class SignedInSpellings : public ::testing::Test {
 protected:
  testing::ScopedEnv api_key{"VANTU_FIREBASE_API_KEY", "test-key"};
  testing::FakeSyncService service;
  testing::FakeSyncHttp http{service};
  std::unique_ptr<lib::test_support::TestApp> app;

  void SetUp() override {
    http.add_account("token-u1", "u1");
    settings::Settings initial;
    initial.sync_url = http.base_url() + "///";
    app = std::make_unique<lib::test_support::TestApp>(initial);
    sign_in("u1");
  }
  void TearDown() override { (void)firebase_auth::clear_session(process_auth()); }

  void sign_in(const std::string& uid) {
    AuthCoordinator& auth = process_auth();
    auto installed = firebase_auth::install_session(
        auth, auth.generation.load(),
        AuthSession{"token-" + uid, uid, std::nullopt, auth.clock() + std::chrono::hours(1)}, "refresh-" + uid);
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_TRUE(permissions::set_owner_uid(*app->state().store.lock(), uid));
  }
  AccountStamp stamp() { return auth_coordinator::take_stamp(process_auth()); }

  template <class... Args>
  void sql(std::string_view text, const Args&... args) {
    auto done = store::execute(*app->state().store.lock(), text, args...);
    ASSERT_TRUE(done) << text << ": " << done.error().message;
  }
  std::int64_t count(std::string_view text) {
    auto n = store::query_row(*app->state().store.lock(), text, store::read_int64);
    return n.value_or(-1);
  }

  static Hint hint(std::string heard, std::string written, std::string created_at = "2026-03-01T10:00:00Z") {
    return Hint{heard, written, "Call " + written, "t1", "c1", "p1", std::move(created_at)};
  }
  void queue(const Hint& h) {
    auto queued = queue_operation(*app->state().store.lock(), "u1", spelling_id(h.heard, h.written),
                                  serialize_hint(h));
    ASSERT_TRUE(queued) << queued.error();
  }
  void queue_forget(const std::string& id) {
    auto queued = queue_operation(*app->state().store.lock(), "u1", id, std::nullopt);
    ASSERT_TRUE(queued) << queued.error();
  }
  LearnedSpellingList list() {
    auto listed = list_spellings(*app->state().store.lock(), std::string_view("u1"));
    EXPECT_TRUE(listed) << listed.error();
    return listed.value_or(LearnedSpellingList{});
  }
  std::vector<std::pair<std::string, std::string>> events() { return app->desktop.windows->events(); }
};

}  // namespace vantu::spellings::test
