#include "app/shell/run.h"

#include <pthread.h>

#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/settings/keychain.h"
#include "app/settings/test_support.h"
#include "app/shell/headless_shell.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace vantu::lib {
namespace run_test {

const assets::AssetTable kNoAssets{};

shell::AppContext test_context() { return shell::build_app_context(assets::AssetProvider(kNoAssets)); }

// The whole program on the headless shell, in a temporary data folder; the
// loop runs on a thread of its own.
struct Program {
  testing::TempDir dir;
  testing::ScopedEnv data_home{"XDG_DATA_HOME", dir.path().c_str()};
  settings::test_support::ClearedSettingsEnv env;
  shell::HeadlessShell desktop;
  std::future<int> exit_code;

  Program() { net::use_credential_store(desktop.desktop().credentials); }
  ~Program() {
    if (exit_code.valid()) {
      desktop.end_loop(0);
      exit_code.wait();
    }
    net::use_credential_store(nullptr);
  }

  RunOptions options() {
    RunOptions options;
    options.make_context = test_context;
    options.runtime = std::make_shared<Runtime>(2, 8);
    return options;
  }
  void start() {
    exit_code = std::async(std::launch::async, [this] { return run(desktop, options()); });
    desktop.wait_idle();
  }
  std::filesystem::path data_dir() const { return dir.path() / "com.pelorinworks.vantu"; }
};

TEST(Run, QuitFromTheTrayWritesSettingsAndExitsZero) {
  Program p;
  p.start();
  ASSERT_TRUE(p.desktop.desktop().tray->icon());
  p.desktop.desktop().tray->choose("quit");
  ASSERT_EQ(p.exit_code.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(p.exit_code.get(), 0);
  EXPECT_TRUE(std::filesystem::exists(p.data_dir() / "settings.json"));
  EXPECT_TRUE(p.desktop.desktop().dialogs->messages().empty());
}

TEST(Run, WindowsComeFromTheContextAndTheirEventsReachTheProgram) {
  Program p;
  p.start();
  auto& windows = *p.desktop.desktop().windows;
  ASSERT_TRUE(windows.exists("dashboard"));
  ASSERT_TRUE(windows.exists("widget"));
  p.desktop.send_window_event({"dashboard", shell::WindowEventKind::CloseRequested});
  p.desktop.wait_idle();
  EXPECT_FALSE(windows.window("dashboard").visible);
  EXPECT_TRUE(std::filesystem::exists(p.data_dir() / "settings.json"));

  // A second start hands over: the dashboard comes back to the front.
  windows.clear_calls();
  p.desktop.desktop().single_instance->second_start();
  p.desktop.wait_idle();
  auto calls = windows.calls();
  EXPECT_EQ(calls, (std::vector<std::string>{"show dashboard", "unminimize dashboard", "focus dashboard"}));

  // Only a key press toggles the recording; the shortcut is live.
  EXPECT_EQ(p.desktop.desktop().shortcut->registered(), std::set<std::string>{"Ctrl+Alt+Space"});
  p.desktop.desktop().shortcut->press("Ctrl+Alt+Space");
}

TEST(Run, ASecondInstanceEndsAtOnceWithZero) {
  Program p;
  p.desktop.desktop().single_instance->set_other_running(true);
  EXPECT_EQ(run(p.desktop, p.options()), 0);
  EXPECT_FALSE(std::filesystem::exists(p.data_dir()));
  EXPECT_FALSE(p.desktop.desktop().tray->icon());
}

TEST(Run, AFailedStartUpEndsTheProgramWithItsMessage) {
  Program p;
  p.desktop.desktop().tray->fail("create", "no tray host");
  ::testing::internal::CaptureStderr();
  int code = run(p.desktop, p.options());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("Failed to setup app: error encountered during setup hook: no tray host\n"), std::string::npos)
      << err;
}

// The user is told before the program ends, in an error dialog that names
// the file; the file itself is left as it was.
TEST(Run, AStoreThatIsNoDatabaseIsExplainedBeforeTheEnd) {
  Program p;
  std::filesystem::create_directories(p.data_dir());
  const auto db = p.data_dir() / "vantu.db";
  std::ofstream(db, std::ios::binary) << "groceries\nmilk\n";
  ::testing::internal::CaptureStderr();
  int code = run(p.desktop, p.options());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("Failed to setup app: error encountered during setup hook: file is not a database\n"),
            std::string::npos)
      << err;
  auto messages = p.desktop.desktop().dialogs->messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "Vantu");
  EXPECT_EQ(messages[0].kind, platform::MessageKind::Error);
  EXPECT_EQ(messages[0].buttons, platform::MessageButtons::Ok);
  EXPECT_EQ(messages[0].message, "Vantu could not start because its database " + db.string() +
                                     " could not be opened (file is not a database).");
  EXPECT_EQ(testing::slurp(db), "groceries\nmilk\n");
}

TEST(Run, TheContextIsBuiltOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  auto context = build_context_on_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return test_context();
  });
  ASSERT_TRUE(context);
  EXPECT_EQ(stack, kContextStackBytes);
  EXPECT_EQ(context->windows.size(), 2u);
}

TEST(Run, AFailedContextWritesOneLineAndExits101) {
  Program p;
  RunOptions options = p.options();
  options.make_context = []() -> shell::AppContext { throw std::runtime_error("boom"); };
  ::testing::internal::CaptureStderr();
  int code = run(p.desktop, std::move(options));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(err, "the generated context failed during its creation: boom\n");
  EXPECT_FALSE(p.desktop.desktop().tray->icon());
}

}  // namespace run_test
}  // namespace vantu::lib
