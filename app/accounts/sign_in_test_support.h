// A headless program wired for the browser sign-in: the fake Google and
// identity endpoints, the sign-in configuration in the environment, and the
// fake opener handing every URL to a fake browser.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/accounts/coordinator.h"
#include "app/shell/test_app.h"
#include "core/store/store.h"
#include "testing/fake_identity.h"
#include "testing/scoped_builtin.h"
#include "testing/scoped_env.h"

namespace vantu::accounts_test {

class SignInApp : public ::testing::Test {
 protected:
  testing::FakeIdentity identity;
  testing::ScopedEnv client_id{"VANTU_FIREBASE_CLIENT_ID", testing::FakeIdentity::kClientId.data()};
  testing::ScopedEnv client_secret{"VANTU_FIREBASE_CLIENT_SECRET", testing::FakeIdentity::kClientSecret.data()};
  testing::ScopedEnv api_key{"VANTU_FIREBASE_API_KEY", testing::FakeIdentity::kApiKey.data()};
  testing::ScopedEnv auth_url{"VANTU_GOOGLE_AUTH_URL", identity.google_auth_url().c_str()};
  testing::ScopedEnv token_url{"VANTU_GOOGLE_TOKEN_URL", identity.google_token_url().c_str()};
  testing::ScopedEnv identity_url{"VANTU_IDENTITY_URL", identity.base_url().c_str()};
  testing::ScopedBuiltinValue web_url{"VANTU_WEB_URL", "https://vantu.example"};
  lib::test_support::TestApp app;
  // Declared after the app, so its visits end before the app goes.
  testing::FakeBrowser browser;

  void SetUp() override {
    (void)firebase_auth::clear_session(process_auth());
    app.desktop.opener->on_open_url([this](std::string_view url) { browser.open(url); });
  }
  void TearDown() override {
    app.desktop.opener->on_open_url(nullptr);
    (void)firebase_auth::clear_session(process_auth());
  }

  std::optional<std::string> owner() {
    auto row = store::query_row(*app.state().store.lock(), "SELECT (SELECT uid FROM project_access_owner WHERE id=1)",
                                [](const store::Row& r) { return r.opt_text(0); });
    return row.value_or(std::optional<std::string>("<unreadable>"));
  }
  std::optional<std::string> stored_refresh_token() {
    return app.desktop.credentials->stored(net::kKeychainService, "firebase-refresh-token");
  }
  // The events sent to the pages under `name`, payloads as JSON text.
  std::vector<std::string> events(std::string_view name) {
    std::vector<std::string> out;
    for (const auto& [event, payload] : app.desktop.windows->events()) {
      if (event == name) out.push_back(payload);
    }
    return out;
  }
};

}  // namespace vantu::accounts_test
