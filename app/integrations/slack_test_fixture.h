// A headless program wired to the fake Slack Web API: the address in the
// environment, no one-click configuration unless a test sets it, a fake
// browser for the consent, the fake credential store.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/net/http_client.h"
#include "app/settings/keychain.h"
#include "app/shell/test_app.h"
#include "testing/fake_identity.h"
#include "testing/fake_slack.h"
#include "testing/scoped_env.h"

namespace vantu::slack_test_support {

// The error text of a result, "" for a success.
template <class R>
std::string error_of(const R& result) {
  return result ? std::string() : result.error();
}

class SlackApp : public ::testing::Test {
 protected:
  using Method = testing::FakeSlack::Method;

  testing::FakeSlack slack;
  testing::ScopedEnv api_url{"VANTU_SLACK_API_URL", slack.api_url().c_str()};
  testing::ScopedEnv auth_url{"VANTU_SLACK_AUTH_URL", "https://slack.example/oauth/v2/authorize"};
  testing::ScopedEnv env_id{"VANTU_SLACK_CLIENT_ID", nullptr};
  testing::ScopedEnv env_secret{"VANTU_SLACK_CLIENT_SECRET", nullptr};
  testing::ScopedEnv env_redirect{"VANTU_SLACK_REDIRECT_URL", nullptr};
  lib::test_support::TestApp app{settings::Settings{}, std::make_shared<net::HttpClient>()};
  // Declared after the app, so its visits end before the app goes.
  testing::FakeBrowser browser;

  lib::AppState& state() { return app.state(); }
  std::optional<std::string> stored_token() {
    return app.desktop.credentials->stored(net::kKeychainService, "slack-bot-token");
  }
  std::optional<std::string> team() {
    return state().settings.with([](const settings::Settings& s) { return s.slack_team; });
  }
  std::string settings_file() {
    std::ifstream in(state().data_dir / "settings.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

}  // namespace vantu::slack_test_support
