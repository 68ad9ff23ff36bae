// The referent service for tests: the sync-service fake on 127.0.0.1 as the
// built-in address, an identity API key, and "u1" signed in on the process
// session; the outcome counts kept in `counts_dir`, with a report attempt
// recorded just now so that no background report lowers them mid-test.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "app/accounts/coordinator.h"
#include "app/capture/checks/referent_outcomes.h"
#include "testing/fake_sync_http.h"
#include "testing/scoped_builtin.h"
#include "testing/scoped_env.h"

namespace vantu::referent_test_support {

struct ReferentService {
  testing::ScopedEnv key{"VANTU_FIREBASE_API_KEY", "test-key"};
  testing::FakeSyncService service;
  testing::FakeSyncHttp fake{service};
  testing::ScopedBuiltinValue builtin{"VANTU_BUILTIN_SYNC_URL", fake.base_url().c_str()};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool holding = false;

  ~ReferentService() {
    let_go();
    referent_outcomes::forget_counts();
    (void)firebase_auth::clear_session(process_auth());
  }

  // Call once the credential store for the session is in place.
  void sign_in() {
    fake.add_account("token-u1", "u1");
    AuthCoordinator& auth = process_auth();
    auto installed = firebase_auth::install_session(
        auth, auth.generation.load(), AuthSession{"token-u1", "u1", std::nullopt, auth.clock() + std::chrono::hours(1)},
        "refresh-u1");
    ASSERT_TRUE(installed) << installed.error();
  }
  void keep_counts_in(const std::filesystem::path& dir) {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    referent_outcomes::save(dir / referent_outcomes::kFileName, {{}, static_cast<std::uint64_t>(now.count())});
    referent_outcomes::load_counts(dir);
  }
  // The next /ai/referent answer (status 200 unless given).
  void answer(std::string body, int status = 200) { fake.fail("POST /ai/referent", status, std::move(body)); }
  // The next /ai/referent answer waits until let_go().
  void hold() {
    holding = true;
    fake.before_answer("POST /ai/referent", [f = released] { f.wait(); });
  }
  void let_go() {
    if (holding) release.set_value();
    holding = false;
  }
  std::size_t asked() const { return fake.requests("POST /ai/referent").size(); }
};

}  // namespace vantu::referent_test_support
