// A headless program signed in as "u1" on its own coordinator, against the
// HTTP fake of the sync service (sharing routes included), a fake identity
// service for token refreshes and a fake web site for invitation codes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/accounts/sharing_commands.h"
#include "app/accounts/test_support.h"
#include "app/net/http_client.h"
#include "app/shell/test_app.h"
#include "core/store/folders.h"
#include "core/store/projects.h"
#include "testing/fake_identity.h"
#include "testing/fake_sharing.h"
#include "testing/fake_sync_http.h"
#include "testing/scoped_env.h"

namespace vantu::sharing_test {

inline settings::Settings with_sync_url(const std::string& url) {
  settings::Settings s;
  s.sync_url = url;
  return s;
}

class SharingFixture : public ::testing::Test {
 protected:
  testing::ScopedEnv api_key{"VANTU_FIREBASE_API_KEY", "test-key"};
  testing::FakeIdentity identity;
  testing::ScopedEnv token_url{"VANTU_SECURE_TOKEN_URL", identity.base_url().c_str()};
  testing::FakeSyncService service;
  testing::FakeSyncHttp http{service};
  testing::FakeInviteSite site;
  lib::test_support::TestApp app{with_sync_url(http.base_url() + "/"), std::make_shared<net::HttpClient>()};
  accounts_test::AuthFixture f;  // after the app: its credential store wins
  sharing::SharingContext ctx{app.app, f.auth, sharing::kTokenWait,
                              sharing::InviteSite{"https://vantu.test/accept", site.base_url(),
                                                  "https://vantu.test/account"}};

  void SetUp() override {
    http.add_account("token-u1", "u1");
    http.add_account("token-u2", "u2");
    f.sign_in("u1");
  }

  std::string project(std::string_view name) {
    std::vector<std::string> created;
    auto id = app.state().store.with([&](store::Store& s) { return store::create_project(s, name, created); });
    EXPECT_TRUE(id && *id);
    return id && *id ? **id : "";
  }
  void no_service() { app.state().settings.with([](settings::Settings& s) { s.sync_url.reset(); }); }
  std::vector<std::pair<std::string, std::string>> events() { return app.desktop.windows->events(); }
};

}  // namespace vantu::sharing_test
