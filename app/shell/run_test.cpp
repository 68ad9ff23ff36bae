#include "app/shell/run.h"

#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "app/accounts/coordinator.h"
#include "app/capture/run/context_reads.h"
#include "app/rules/sync.h"
#include "app/settings/file.h"
#include "app/settings/keychain.h"
#include "app/settings/test_support.h"
#include "app/base/clock.h"
#include "app/base/logging.h"
#include "app/base/scoped_stop_token.h"
#include "app/feedback/updates.h"
#include "app/shell/headless_shell.h"
#include "app/spellings/sync.h"
#include "app/sync/history_sync.h"
#include "core/store/store.h"
#include "core/compose/open.h"
#include "testing/scoped_builtin.h"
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
  std::shared_ptr<EndBound> end_bound;  // none: no deadline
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
    options.end_bound = end_bound;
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

TEST(Run, AKeyringPromptReachesThePagesUntilTheProgramHasEnded) {
  Program p;
  p.start();
  auto& store = *p.desktop.desktop().credentials;
  store.prompt();
  const auto events = p.desktop.desktop().windows->events();
  EXPECT_TRUE(std::ranges::any_of(events, [](const auto& e) { return e.first == "keychain-prompt"; }));
  p.desktop.desktop().tray->choose("quit");
  ASSERT_EQ(p.exit_code.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(p.exit_code.get(), 0);
  // An unlock thread's prompt may show after the end: nothing is left to tell.
  const std::size_t sent = p.desktop.desktop().windows->events().size();
  store.prompt();
  EXPECT_EQ(p.desktop.desktop().windows->events().size(), sent);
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

// "Quit anyway" while the microphone records: the recording ends with the
// program, its stream let go before run returns.
TEST(Run, QuitAnywayDuringARecordingEndsItBeforeRunReturns) {
  Program p;
  settings::Settings consented;
  consented.ai_consent_at = "2026-01-01T00:00:00Z";
  std::filesystem::create_directories(p.data_dir());
  save_settings(p.data_dir(), consented);
  auto& desktop = p.desktop.desktop();
  desktop.audio_input->set_devices(std::vector<std::optional<std::string>>{"Built-in"});
  desktop.audio_input->set_default_device(0);
  desktop.audio_input->load_samples(std::vector<std::int16_t>(1600, 1000), 16000);
  p.start();
  desktop.shortcut->press("Ctrl+Alt+Space");
  auto recording = [&] {
    return std::ranges::any_of(desktop.windows->events(), [](const auto& e) {
      return e.first == "widget-state" && json::Value::parse(e.second)["state"] == "recording";
    });
  };
  for (int i = 0; i < 2000 && !recording(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(recording());

  desktop.dialogs->answer_message(true);
  desktop.tray->choose("quit");
  ASSERT_EQ(p.exit_code.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(p.exit_code.get(), 0);
  ASSERT_EQ(desktop.dialogs->messages().size(), 1u);
  EXPECT_EQ(desktop.dialogs->messages()[0].message, "Vantu is still recording. Quitting now throws that recording away.");
  // Already let go: no wait.
  EXPECT_TRUE(desktop.audio_input->wait_released(std::chrono::milliseconds(0)));
}

// The end's deadline on a fake clock, with what the end did in order: the
// new release started ("restart") and the process ended ("hard exit N").
struct FakeEnd {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::mutex mutex;
  std::vector<std::string> steps;
  std::promise<int> hard_exit;
  std::shared_ptr<EndBound> bound = std::make_shared<EndBound>(
      kShutdownBound, clock,
      [this](int code) {
        add("hard exit " + std::to_string(code));
        hard_exit.set_value(code);
      },
      [this] { add("restart"); });

  void add(std::string step) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(step));
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return steps;
  }
};

// An end asked for while the loop is held busy (as by a page's reply of a
// hundred thousand tasks): it begins at once, so a pool job waiting on the
// network gives up while the loop is still busy, and when the bound runs out
// with the loop still busy the process is ended with the end's code, the
// new release started first when the code asks for one.
TEST(Run, AnEndWhileTheLoopIsBusyBeginsAtOnceAndTheBoundEndsTheProcess) {
  for (int code : {3, kRestartExitCode}) {
    SCOPED_TRACE(code);
    FakeEnd end;
    Program p;
    p.end_bound = end.bound;
    auto runtime = std::make_shared<Runtime>(2, 8);
    RunOptions options = p.options();
    options.runtime = runtime;
    p.exit_code = std::async(std::launch::async, [&] { return run(p.desktop, options); });
    p.desktop.wait_idle();

    std::promise<void> busy, gave_up;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    struct Release {
      std::promise<void>& release;
      bool done = false;
      void operator()() {
        if (!std::exchange(done, true)) release.set_value();
      }
      ~Release() { (*this)(); }
    } let_go{release};
    p.desktop.post([&busy, released] {
      busy.set_value();
      released.wait();
    });
    busy.get_future().wait();
    runtime->workers.post([&gave_up] {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      never.wait(lock, thread_stop_token(), [] { return false; });
      gave_up.set_value();
    });

    p.desktop.end_loop(code);
    ASSERT_EQ(gave_up.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto exited = end.hard_exit.get_future();
    end.clock->await_sleepers(1);
    end.clock->advance(kShutdownBound - std::chrono::milliseconds(1));
    end.clock->await_sleepers(1);
    EXPECT_EQ(exited.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    end.clock->advance(std::chrono::milliseconds(1));
    ASSERT_EQ(exited.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(exited.get(), code);
    const std::vector<std::string> ended =
        code == kRestartExitCode
            ? std::vector<std::string>{"restart", "hard exit " + std::to_string(kRestartExitCode)}
            : std::vector<std::string>{"hard exit 3"};
    EXPECT_EQ(end.taken(), ended);

    // Let go, the loop ends as it would have: run answers the same code,
    // and the new release is not started twice.
    let_go();
    ASSERT_EQ(p.exit_code.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(p.exit_code.get(), code);
    EXPECT_EQ(end.taken(), ended);
  }
}

// The end of an update install, in time: the new release is started before
// run returns, and nothing ends the process early.
TEST(Run, AnEndWithTheRestartCodeStartsTheNewReleaseBeforeRunReturns) {
  FakeEnd end;
  Program p;
  p.end_bound = end.bound;
  p.start();
  p.desktop.request_exit(kRestartExitCode);
  ASSERT_EQ(p.exit_code.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(p.exit_code.get(), kRestartExitCode);
  EXPECT_EQ(end.taken(), std::vector<std::string>{"restart"});
}

// What runs once run has returned (the state's, the desktop's and the
// statics' destructors) is still bounded: the deadline armed at the end's
// first moment ends a process whose end is held there.
TEST(Run, TheBoundHoldsForAnEndHeldAfterRunReturns) {
  FakeEnd end;
  Program p;
  p.end_bound = end.bound;
  p.start();
  p.desktop.end_loop(3);
  ASSERT_EQ(p.exit_code.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(p.exit_code.get(), 3);
  auto exited = end.hard_exit.get_future();
  EXPECT_EQ(exited.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  end.clock->advance(kShutdownBound);
  ASSERT_EQ(exited.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(exited.get(), 3);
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

// A service on 127.0.0.1 that takes every connection and never answers.
class SilentService {
 public:
  SilentService() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd ready{listener_, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) continue;
        int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.push_back(connection);
      }
    });
  }
  ~SilentService() {
    thread_ = {};
    for (int c : connections_) close(c);
    close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<int> connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // Whether the other end closed `connection` before `deadline` (what it
  // sent is read and dropped).
  static bool closed_by_peer(int connection, std::chrono::steady_clock::time_point deadline) {
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{connection, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      if (recv(connection, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::jthread thread_;
};

// The child of the test below: the whole program, signed in, with an edit
// waiting to be synced and the sync service silent; quit from the tray once
// the service holds a connection. Ends the process with 0 when the program
// came back within the bound with nothing of it still running, else with a
// code that says what failed. The exit runs the statics' destructors, which
// AddressSanitizer watches for anything left behind.
[[noreturn]] void quit_while_a_sync_pass_waits() {
  auto fail = [](int code, const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    std::_Exit(code);
  };
  SilentService service;
  testing::ScopedEnv chosen{"VANTU_SYNC_URL", service.url().c_str()};
  testing::ScopedBuiltinValue builtin{"VANTU_BUILTIN_SYNC_URL", service.url().c_str()};
  // The session's token is fresh, but the passes ask for it only with a key.
  testing::ScopedEnv api_key{"VANTU_FIREBASE_API_KEY", "test-key"};
  auto p = std::make_unique<Program>();
  std::filesystem::create_directories(p->data_dir());
  {
    auto store = store::open((p->data_dir() / "vantu.db").string());
    if (!store) fail(3, "no store");
    if (!store::execute(*store, "INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts) "
                                "VALUES ('o1', 'p1', 'task', 't1', '{}', 1)")) {
      fail(3, "no outbox row");
    }
  }
  AuthCoordinator& auth = process_auth();
  if (!firebase_auth::install_session(
          auth, auth.generation.load(),
          AuthSession{"token-ann", "uid-ann", std::nullopt, auth.clock() + std::chrono::hours(1)}, "refresh-ann")) {
    fail(3, "no session");
  }
  p->start();
  const auto waited = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (service.connections().empty()) {
    if (std::chrono::steady_clock::now() > waited) fail(4, "no sync pass reached the service");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  p->desktop.desktop().tray->choose("quit");
  // An exchange left to its own time-outs takes 30 s and more.
  if (p->exit_code.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    fail(5, "the program did not end within 20 s of the quit");
  }
  if (p->exit_code.get() != 0) fail(6, "the exit code is not 0");
  if (rules::background_sync_running() || capture_history::sync_running() ||
      spellings::background_sync_running()) {
    fail(7, "a background sync outlived the program");
  }
  const auto closing = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int connection : service.connections()) {
    if (!SilentService::closed_by_peer(connection, closing)) fail(8, "a connection to the service is still open");
  }
  p.reset();
  std::exit(0);
}

TEST(RunDeathTest, QuitWhileASyncPassWaitsOnASilentServiceEndsTheProcessCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(quit_while_a_sync_pass_waits(), ::testing::ExitedWithCode(0), "");
}

// The headless shell, keeping what the shell hands every page call: the
// program's handle, which a call's task holds while it runs.
class CallingShell final : public shell::DesktopShell {
 public:
  explicit CallingShell(shell::HeadlessShell& inner) : inner_(inner) {}
  platform::Services services() override { return inner_.services(); }
  std::expected<void, std::string> build(const shell::AppContext& context, shell::ShellHandlers handlers) override {
    app_ = handlers.app;
    return inner_.build(context, std::move(handlers));
  }
  int run() override { return inner_.run(); }
  void request_exit(int code) override { inner_.request_exit(code); }
  // While the loop runs.
  const AppHandle* app() const { return app_(); }

 private:
  shell::HeadlessShell& inner_;
  std::function<const AppHandle*()> app_;
};

// The child of the test below: a page call's task that does not give up
// with the end is still running when the wait for the pools gives up, and
// touches the program's state after that. Ends the process with 0 when
// the end waited for it (the hard exit, a fake here, returns), else with
// a code that says what failed; AddressSanitizer ends it when the task
// met the state destroyed. An end that does not wait for the task comes
// back from run while the task waits: the task then waits for the state
// to be destroyed before it touches it, so that end fails every time.
[[noreturn]] void end_while_a_task_outlives_the_wait() {
  auto fail = [](int code, const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    std::_Exit(code);
  };
  logging::LogCapture log;
  FakeEnd end;
  auto p = std::make_unique<Program>();
  p->end_bound = end.bound;
  CallingShell shell(p->desktop);
  RunOptions options = p->options();
  std::shared_ptr<Runtime> runtime = options.runtime;
  std::shared_future<int> code = std::async(std::launch::async, [&] { return run(shell, options); }).share();
  p->desktop.wait_idle();
  const AppHandle* app = shell.app();
  if (app == nullptr || !app->has_state()) fail(3, "no program state");
  std::promise<void> started, touched;
  std::promise<void> destroyed;
  std::shared_future<void> state_gone = destroyed.get_future().share();
  runtime->workers.post([&state = app->state(), &log, code, &started, &touched, state_gone] {
    started.set_value();
    // Held past the wait, then as long as run takes to come back.
    for (int i = 0; i < 3000 && log.count("background work was still running 5 s after the end") == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (code.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
      state_gone.wait_for(std::chrono::seconds(20));
    }
    state.capture_busy.store(false);
    touched.set_value();
  });
  started.get_future().wait();
  p->desktop.end_loop(3);
  end.clock->advance(kShutdownBound);
  if (code.wait_for(std::chrono::seconds(60)) != std::future_status::ready) fail(4, "run did not come back");
  if (code.get() != 3) fail(5, "the exit code is not 3");
  if (end.taken() != std::vector<std::string>{"hard exit 3"}) fail(6, "the process was not ended at once");
  p.reset();
  destroyed.set_value();
  if (touched.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    fail(7, "the task never came back");
  }
  std::exit(0);
}

TEST(RunDeathTest, AJobOutlivingTheWaitNeverMeetsTheStateDestroyed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(end_while_a_task_outlives_the_wait(), ::testing::ExitedWithCode(0), "");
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

// Holds the store's whole read of the task rows, as a first capture's read
// of a large store holds for seconds: at its first row until the reading
// job's end has begun, then, should the read go on regardless, at row
// kHeldRow until released. A read that heeds the end gives up long before
// that row.
struct LongRead {
  static constexpr int kHeldRow = 1500;
  std::promise<void> reading;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  int rows = 0;
  bool let_go = false;

  void let_it_go() {
    if (!std::exchange(let_go, true)) release.set_value();
  }
  ~LongRead() { let_it_go(); }

  static int on_trace(unsigned type, void* self, void* stmt, void*) {
    auto* hold = static_cast<LongRead*>(self);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (type != SQLITE_TRACE_ROW || sql == nullptr ||
        std::string_view(sql).find("FROM tasks t NOT INDEXED") == std::string_view::npos) {
      return 0;
    }
    if (++hold->rows == 1) {
      hold->reading.set_value();
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      never.wait_for(lock, thread_stop_token(), std::chrono::seconds(20), [] { return false; });
    } else if (hold->rows == kHeldRow) {
      hold->released.wait_for(std::chrono::seconds(60));
    }
    return 0;
  }
};

// An end that begins while a capture's long read of the store holds the
// store lock, with a background loop waiting on that lock as the sync loop
// does: the read gives up with the end, hands back nothing, and the end
// joins the loop and finishes by itself, the bound never reached.
TEST(Run, AnEndDuringACapturesLongStoreReadDoesNotWaitOnIt) {
  FakeEnd end;
  Program p;
  p.end_bound = end.bound;
  CallingShell shell(p.desktop);
  RunOptions options = p.options();
  std::shared_ptr<Runtime> runtime = options.runtime;
  p.exit_code = std::async(std::launch::async, [&] { return run(shell, options); });
  p.desktop.wait_idle();
  const AppHandle* app = shell.app();
  ASSERT_TRUE(app != nullptr && app->has_state());
  AppState& state = app->state();
  LongRead hold;
  state.store.with([&](store::Store& s) {
    ASSERT_TRUE(store::execute(s, "INSERT INTO projects (id, name, order_key) VALUES ('P1', 'Work', 'P1')"));
    ASSERT_TRUE(store::execute(s,
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                               "INSERT INTO tasks (id, project_id, title, created_at) "
                               "SELECT 'T' || i, 'P1', 'Pay invoice ' || i, '2025-03-06 09:00:00' FROM n"));
    sqlite3_trace_v2(s.raw(), SQLITE_TRACE_ROW, &LongRead::on_trace, &hold);
  });
  std::promise<store::DbResult<pipeline::ContextReads>> read;
  runtime->workers.post([&state, &read] {
    read.set_value(pipeline::read_context_rows(state, "2025-03-06 (Thursday) 14:05", "pay the invoice", {}, false));
  });
  ASSERT_EQ(hold.reading.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  std::promise<void> behind;
  state.background.start("behind the read", [&state, &behind](std::stop_token, Clock&) {
    behind.set_value();
    state.store.with([](store::Store&) {});
  });
  behind.get_future().wait();

  p.desktop.end_loop(0);
  const bool ended = p.exit_code.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  hold.let_it_go();
  ASSERT_TRUE(ended) << "the end waited on the read";
  EXPECT_EQ(p.exit_code.get(), 0);
  EXPECT_TRUE(end.taken().empty());
  auto outcome = read.get_future().get();
  ASSERT_FALSE(outcome) << "the read listed " << outcome->shown.listed.size() << " tasks";
  EXPECT_EQ(outcome.error().code, store::read_stopped_error().code);
}

}  // namespace run_test
}  // namespace vantu::lib
