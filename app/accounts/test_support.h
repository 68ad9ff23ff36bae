// A coordinator on a hand-moved monotonic clock, over a fake credential
// store installed for the test's lifetime.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "app/accounts/coordinator.h"
#include "app/platform/fake/credential_store.h"
#include "app/settings/keychain.h"

namespace vantu::accounts_test {

// Time stands still unless advance() is called, so expiry can be tested without waiting. Member
// order matters: the clock given to the coordinator copies `ticks`, which must exist before `auth`
// is built.
struct AuthFixture {
  using Clock = std::chrono::steady_clock;
  std::shared_ptr<std::atomic<Clock::rep>> ticks = std::make_shared<std::atomic<Clock::rep>>(1'000'000'000'000);
  std::shared_ptr<platform::fake::CredentialStore> credentials = std::make_shared<platform::fake::CredentialStore>();
  AuthCoordinator auth{[t = ticks] { return Clock::time_point(Clock::duration(t->load())); }};

  AuthFixture() { net::use_credential_store(credentials); }
  // Puts back nullptr and not the store that was installed before, so lifetimes of two fixtures
  // should not overlap.
  ~AuthFixture() { net::use_credential_store(nullptr); }

  Clock::time_point now() const { return auth.clock(); }
  void advance(Clock::duration d) { ticks->fetch_add(d.count()); }

  std::optional<std::string> stored_refresh_token() const {
    return credentials->stored(net::kKeychainService, "firebase-refresh-token");
  }
  void store_refresh_token(std::string token) {
    credentials->put(net::kKeychainService, "firebase-refresh-token", std::move(token));
  }
  // Signs `uid` in as a browser sign-in would.
  void sign_in(const std::string& uid, std::chrono::seconds lifetime = std::chrono::hours(1)) {
    // Expiry is counted on the fake clock. With the default hour, advancing 59 minutes leaves
    // exactly 60 seconds, and session_is_fresh() already says no.
    auto installed = firebase_auth::install_session(
        auth, auth.generation.load(), AuthSession{"token-" + uid, uid, std::nullopt, now() + lifetime},
        "refresh-" + uid);
    if (!installed) throw std::runtime_error(installed.error());
  }
};

}  // namespace vantu::accounts_test
