// A whole headless program for tests: fake desktop services, small pools,
// and an AppState over a fresh store and default settings in a temporary
// data folder, already handed to the handle.
#pragma once

#include <memory>

#include "app/platform/fake/desktop.h"
#include "app/settings/keychain.h"
#include "app/base/handle.h"
#include "testing/temp_dir.h"
#include "testing/temp_store.h"

namespace vantu::lib::test_support {

struct TestApp {
  testing::TempDir dir;
  platform::fake::Desktop desktop;
  AppHandle app{desktop.services(), std::make_shared<Runtime>(2, 16)};

  explicit TestApp(settings::Settings settings = {}, std::shared_ptr<net::HttpClient> http = nullptr) {
    desktop.windows->add("dashboard");
    desktop.windows->add("widget");
    net::use_credential_store(desktop.credentials);
    AppStateInit init{dir.path(), std::nullopt, {}, testing::open_test_store(dir), std::move(settings),
                      std::move(http)};
    app.manage(std::make_unique<AppState>(std::move(init)));
  }
  ~TestApp() { net::use_credential_store(nullptr); }
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  AppState& state() { return app.state(); }
};

}  // namespace vantu::lib::test_support
