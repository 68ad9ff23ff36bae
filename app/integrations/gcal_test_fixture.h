// A headless program wired to the fake Google token endpoint and Calendar
// API: the calendar client in the settings, the addresses in the
// environment, a fake browser for the consent, the fake credential store.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/net/http_client.h"
#include "app/settings/keychain.h"
#include "app/shell/test_app.h"
#include "testing/fake_gcal.h"
#include "testing/fake_identity.h"
#include "testing/scoped_builtin.h"
#include "testing/scoped_env.h"

namespace vantu::gcal_test_support {

inline settings::Settings calendar_settings() {
  settings::Settings s;
  s.google_client_id = "cal client";
  s.google_client_secret = "cal-secret";
  s.timezone = "Europe/Lisbon";
  return s;
}

class GcalApp : public ::testing::Test {
 protected:
  testing::FakeGcal gcal;
  testing::ScopedEnv token_url{"VANTU_GOOGLE_TOKEN_URL", gcal.token_url().c_str()};
  testing::ScopedEnv calendar_url{"VANTU_GCAL_URL", gcal.calendar_url().c_str()};
  testing::ScopedEnv auth_url{"VANTU_GOOGLE_AUTH_URL", "https://accounts.example/o/oauth2/v2/auth"};
  testing::ScopedBuiltinValue web_url{"VANTU_WEB_URL", "https://vantu.example"};
  testing::ScopedEnv env_id{"VANTU_GOOGLE_CLIENT_ID", nullptr};
  testing::ScopedEnv env_secret{"VANTU_GOOGLE_CLIENT_SECRET", nullptr};
  lib::test_support::TestApp app{calendar_settings(), std::make_shared<net::HttpClient>()};
  // Declared after the app, so its visits end before the app goes.
  testing::FakeBrowser browser;

  lib::AppState& state() { return app.state(); }
  void connect_stored() { ASSERT_TRUE(net::keychain_set(net::gcal_refresh_entry(), "refresh/1")); }
  std::optional<std::string> stored_refresh_token() {
    return app.desktop.credentials->stored(net::kKeychainService, "google-calendar-refresh-token");
  }
  // The events sent to the pages, payloads as JSON text.
  std::vector<std::pair<std::string, std::string>> events() { return app.desktop.windows->events(); }
};

}  // namespace vantu::gcal_test_support
