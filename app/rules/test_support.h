// A headless program signed in (or not) against the HTTP fake of the sync
// service, for the tests of the rules in the app: the process's own sign-in
// state, the rules routes of the fake, and the events the pages received.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/accounts/coordinator.h"
#include "app/rules/owner.h"
#include "app/shell/test_app.h"
#include "core/rules/test_support.h"
#include "testing/fake_sync_http.h"
#include "testing/scoped_env.h"

namespace vantu::rules::app_test {

// The owner key of the account the tests sign in.
inline const std::string kOwner = "user:u1";

inline settings::Settings synced_to(std::string url) {
  settings::Settings s;
  s.sync_url = std::move(url);
  return s;
}

struct RulesApp {
  testing::ScopedEnv api_key{"VANTU_FIREBASE_API_KEY", "test-key"};
  testing::FakeSyncService service;
  testing::FakeSyncHttp http{service};
  lib::test_support::TestApp test{synced_to(http.base_url())};
  const lib::AppHandle& app = test.app;

  ~RulesApp() { sign_out(); }

  // Installs a session for `uid` directly, its token known to the fake.
  void sign_in(const std::string& uid) {
    AuthCoordinator& auth = process_auth();
    http.add_account("token-" + uid, uid);
    auto installed = firebase_auth::install_session(
        auth, auth.generation.load(), AuthSession{"token-" + uid, uid, std::nullopt, auth.clock() + std::chrono::hours(1)},
        "refresh-" + uid);
    ASSERT_TRUE(installed) << installed.error();
  }
  void sign_out() { (void)firebase_auth::clear_session(process_auth()); }

  // A user's change written straight to the store, as the command writes it.
  std::vector<Rule> change(std::string_view owner, const RuleMutation& mutation) {
    auto store = test.state().store.lock();
    auto written = write_mutation(*store, owner, mutation);
    EXPECT_TRUE(written) << written.error();
    return written.value_or(std::vector<Rule>{});
  }

  // The rules events the pages received since the last forget_events(), as
  // "event payload" lines.
  std::vector<std::string> rule_events() const {
    std::vector<std::string> lines;
    for (const auto& [event, payload] : test.desktop.windows->events()) {
      if (event.starts_with("rules-")) lines.push_back(event + " " + payload);
    }
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(seen, lines.size())));
    return lines;
  }
  void forget_events() { seen += rule_events().size(); }
  std::size_t seen = 0;
};

// The "rules-sync-status" line the pages receive.
inline std::string status_line(std::string_view owner, bool syncing, std::string_view error_json = "null") {
  return fmt::format(R"(rules-sync-status {{"owner":"{}","syncing":{},"error":{}}})", owner, syncing, error_json);
}
inline std::string changed_line(std::string_view owner) {
  return fmt::format(R"(rules-changed {{"owner":"{}"}})", owner);
}

}  // namespace vantu::rules::app_test
