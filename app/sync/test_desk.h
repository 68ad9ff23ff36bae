// Desktops for the sync client's tests: a whole headless program whose
// settings name the HTTP fake of the sync service, with the push worker
// running as start-up runs it, and the process's account signed in.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "app/accounts/coordinator.h"
#include "app/accounts/entry.h"
#include "app/platform/fake/credential_store.h"
#include "app/settings/keychain.h"
#include "app/shell/test_app.h"
#include "app/sync/history_sync.h"
#include "app/sync/settings_push_sender.h"
#include "app/sync/test_background.h"
#include "core/store/store.h"
#include "testing/fake_sync_http.h"
#include "testing/scoped_env.h"

namespace vantu::sync_loop::test_support {

// The credential store the tests' sign-ins keep their refresh tokens in,
// installed again before each (a TestApp installs and removes its own).
inline void use_test_credentials() {
  static auto credentials = std::make_shared<platform::fake::CredentialStore>();
  net::use_credential_store(credentials);
}

// Signs `uid` in on the process's coordinator (token "token-<uid>"), as a
// browser sign-in would.
inline void sign_in(const std::string& uid) {
  use_test_credentials();
  AuthCoordinator& auth = process_auth();
  auto installed = firebase_auth::install_session(
      auth, auth.generation.load(),
      AuthSession{"token-" + uid, uid, std::nullopt, auth.clock() + std::chrono::hours(1)}, "refresh-" + uid);
  ASSERT_TRUE(installed) << installed.error();
}

inline void sign_out() {
  use_test_credentials();
  auto cleared = firebase_auth::clear_session(process_auth());
  ASSERT_TRUE(cleared) << cleared.error();
}

// A small valid history body.
inline captures::Body history_body(std::string transcript) {
  captures::Body b;
  b.transcript = std::move(transcript);
  b.created_at = "2024-05-01T09:30:00Z";
  b.platform = "linux";
  b.input_kind = "voice";
  return b;
}

struct Desk {
  explicit Desk(const std::string& base_url) {
    settings::Settings initial;
    initial.sync_url = base_url;
    initial.timezone = "Europe/Paris";
    app = std::make_unique<lib::test_support::TestApp>(initial);
    app->state().pushes.start(app->app.runtime().blocking, service_push_sender(&app->app));
  }
  ~Desk() {
    await_background_syncs();
    app->state().pushes.stop();
  }

  lib::AppState& state() { return app->state(); }
  const lib::AppHandle& handle() { return app->app; }

  template <class... Args>
  void sql(std::string_view text, const Args&... args) {
    auto done = state().store.with([&](store::Store& s) { return store::execute(s, text, args...); });
    ASSERT_TRUE(done) << text << ": " << done.error().message;
  }
  std::int64_t count(std::string_view query) {
    auto n = state().store.with([&](store::Store& s) { return store::query_row(s, query, store::read_int64); });
    return n ? *n : -1;
  }
  std::string text(std::string_view query) {
    auto t = state().store.with(
        [&](store::Store& s) { return store::query_row(s, query, [](const store::Row& r) { return r.text(0); }); });
    return t ? *t : "<" + t.error().message + ">";
  }
  // How many times the pages were sent `event`.
  std::size_t events(std::string_view event) {
    auto all = app->desktop.windows->events();
    return static_cast<std::size_t>(std::ranges::count_if(all, [&](const auto& e) { return e.first == event; }));
  }

  std::unique_ptr<lib::test_support::TestApp> app;
};

// The fake service on 127.0.0.1 with one account, signed in on this process.
struct SignedInService : ::testing::Test {
  testing::ScopedEnv api_key{"VANTU_FIREBASE_API_KEY", "test-key"};
  testing::ScopedEnv sync_url{"VANTU_SYNC_URL", nullptr};
  testing::FakeSyncService service;
  testing::FakeSyncHttp http{service};

  void SetUp() override {
    http.add_account("token-uid-ann", "uid-ann");
    http.add_account("token-uid-bob", "uid-bob");
    sign_in("uid-ann");
  }
  void TearDown() override {
    await_background_syncs();
    sign_out();
  }
};

}  // namespace vantu::sync_loop::test_support
