#include "app/shell/setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/diagnostics/monitoring.h"
#include "app/model/request_route.h"
#include "app/platform/fake/desktop.h"
#include "app/settings/keychain.h"
#include "app/settings/test_support.h"
#include "app/shell/plugin_check.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/shell/test_app.h"
#include "core/store/store.h"
#include "core/compose/open.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace vantu::lib {
namespace setup_test {

// A program before start-up: fake desktop, no state, the data folder in a
// temporary XDG_DATA_HOME.
struct Startup {
  testing::TempDir dir;
  testing::ScopedEnv data_home{"XDG_DATA_HOME", dir.path().c_str()};
  settings::test_support::ClearedSettingsEnv env;
  platform::fake::Desktop desktop;
  AppHandle app{desktop.services(), std::make_shared<Runtime>(2, 8)};
  std::vector<int> exit_codes;
  logging::LogCapture log;

  Startup() {
    desktop.windows->add("dashboard", {.visible = true});
    desktop.windows->add("widget");
    net::use_credential_store(desktop.credentials);
  }
  ~Startup() {
    if (app.has_state()) app.state().background.stop(app);
    net::use_credential_store(nullptr);
  }

  std::filesystem::path data_dir() const { return dir.path() / "com.pelorinworks.vantu"; }
  std::expected<void, shell::SetupFailure> start() {
    return setup(app, [this](int code) { exit_codes.push_back(code); });
  }
  bool logged(std::string_view text) const { return log.count(text) > 0; }
};

// Waits (generously: loaded machines) until `done` holds.
template <class Condition>
bool eventually(Condition done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

constexpr std::string_view kNoKeyLine =
    "no OpenRouter key (Missing) - speech, the organiser and text-to-speech are off until one is set in Settings";

TEST(Setup, FreshStartHandsOverTheStateAndStartsEverything) {
  Startup s;
  ASSERT_TRUE(s.start());
  ASSERT_TRUE(s.app.has_state());
  AppState& state = s.app.state();
  EXPECT_EQ(state.data_dir, s.data_dir());
  EXPECT_TRUE(std::filesystem::exists(s.data_dir() / "vantu.db"));
  EXPECT_TRUE(state.warnings.copy().empty());
  // Set once per process: by this start, or by one before it.
  ASSERT_TRUE(monitoring::store_path());
  EXPECT_EQ(monitoring::store_path()->filename(), "vantu.db");

  EXPECT_EQ(s.desktop.shortcut->registered(), std::set<std::string>{"Ctrl+Alt+Space"});
  EXPECT_TRUE(s.logged("hotkey registered: Ctrl+Alt+Space"));
  // Logged by the secret loader, which runs once the state exists.
  EXPECT_TRUE(eventually([&] { return s.logged(kNoKeyLine); }));
  // This build names no update feed.
  EXPECT_TRUE(s.logged("updates unavailable: Updater does not have any endpoints set."));
  // Linux trays report no place for their icon.
  EXPECT_TRUE(s.logged("tray: the system reports no position for the tray icon - it is in the hidden-icons "
                       "overflow, or not showing at all"));

  auto icon = s.desktop.tray->icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->tooltip, "Vantu");
  EXPECT_TRUE(icon->menu_on_left_click);
  ASSERT_EQ(icon->menu.size(), 2u);
  EXPECT_EQ(icon->menu[0].id, "open-dashboard");
  EXPECT_EQ(icon->menu[0].label, "Open Dashboard");
  EXPECT_EQ(icon->menu[1].id, "quit");
  EXPECT_EQ(icon->menu[1].label, "Quit Vantu");

  // The secret loader, referent report, daily plan, sync loop, reminder
  // loop and watcher.
  EXPECT_EQ(state.background.loop_count(), 6u);
  s.desktop.tray->choose("quit");
  EXPECT_EQ(s.exit_codes, std::vector<int>{0});
  EXPECT_TRUE(std::filesystem::exists(s.data_dir() / "settings.json"));
}

TEST(Setup, CarriesTheFormerIdentitysDataOverBeforeOpeningTheStore) {
  Startup s;
  const auto legacy = s.dir.path() / "com.corvanelle.quillstrand";
  std::filesystem::create_directories(legacy);
  {
    auto old = store::open((legacy / "quillstrand.db").string());
    ASSERT_TRUE(old);
    ASSERT_TRUE(old->execute_batch("CREATE TABLE carried(x); INSERT INTO carried VALUES (42)"));
  }
  s.desktop.credentials->put("com.corvanelle.quillstrand", "slack-bot-token", "xoxb");
  ASSERT_TRUE(s.start());
  // The database, and whatever companion files its engine left beside it.
  bool carried_logged = false;
  for (const auto& line : s.log.texts(logging::kLibTarget)) {
    carried_logged |= line.starts_with("rename: carried ") && line.ends_with(" file(s) over from " + legacy.string());
  }
  EXPECT_TRUE(carried_logged);
  EXPECT_TRUE(s.logged("rename: moved 1 saved credential(s) across"));
  EXPECT_EQ(s.desktop.credentials->stored("com.pelorinworks.vantu", "slack-bot-token"), "xoxb");
  auto carried = s.app.state().store.with([](store::Store& st) -> store::DbResult<bool> {
    auto statement = st.prepare("SELECT x FROM carried");
    if (!statement) return std::unexpected(statement.error());
    return statement->step();
  });
  ASSERT_TRUE(carried);
  EXPECT_TRUE(*carried);
}

// A start that goes on after a carry-over could not finish leaves the store
// it made to be replaced at the next start while nothing was written to it,
// and kept once something was.
TEST(Setup, AStoreMadeWhileAFormerOneWaitedIsReplacedOnlyWhileNothingWasWrittenToIt) {
  namespace fs = std::filesystem;
  for (bool written : {false, true}) {
    SCOPED_TRACE(written ? "a project added between the starts" : "nothing written between the starts");
    testing::TempDir dir;
    const fs::path legacy = dir.path() / "com.corvanelle.quillstrand";
    fs::create_directories(legacy);
    {
      auto old = store::open((legacy / "quillstrand.db").string());
      ASSERT_TRUE(old);
      ASSERT_TRUE(old->execute_batch("INSERT INTO projects (id, name, order_key) VALUES ('f', 'Former', 'a')"));
    }
    ASSERT_EQ(::symlink("/dev/zero", (legacy / "quillstrand.db-shm").c_str()), 0);
    auto projects = [](store::Store& st) {
      return store::query_rows(st, "SELECT name FROM projects ORDER BY name", store::read_text);
    };
    {
      Startup first;
      testing::ScopedEnv same_home("XDG_DATA_HOME", dir.path().c_str());
      ASSERT_TRUE(first.start());
      EXPECT_EQ(first.app.state().store.with(projects), std::vector<std::string>{});
      if (written) {
        ASSERT_TRUE(first.app.state().store.with([](store::Store& st) {
          return store::execute(st, "INSERT INTO projects (id, name, order_key) VALUES ('m', 'Mine', 'b')");
        }));
      }
      first.app.state().background.stop(first.app);
    }
    fs::remove(legacy / "quillstrand.db-shm");
    Startup second;
    testing::ScopedEnv same_home("XDG_DATA_HOME", dir.path().c_str());
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.app.state().store.with(projects),
              written ? std::vector<std::string>{"Mine"} : std::vector<std::string>{"Former"});
  }
}

// Only the user may read the data folder and the database, whatever the
// umask: fresh ones are made so, and ones an older version left wider are
// tightened before the store opens.
TEST(Setup, TheDataIsTheUsersAlone) {
  namespace fs = std::filesystem;
  const mode_t old_mask = ::umask(0022);
  auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
  {
    Startup fresh;
    ASSERT_TRUE(fresh.start());
    EXPECT_EQ(mode(fresh.data_dir()), fs::perms(0700));
    for (const char* name : {"vantu.db", "vantu.db-wal", "vantu.db-shm"}) {
      ASSERT_TRUE(fs::exists(fresh.data_dir() / name)) << name;
      EXPECT_EQ(mode(fresh.data_dir() / name), fs::perms(0600)) << name;
    }
  }
  Startup older;
  fs::create_directories(older.data_dir());
  ASSERT_TRUE(store::open((older.data_dir() / "vantu.db").string()));
  fs::permissions(older.data_dir(), fs::perms(0755));
  for (const char* name : {"vantu.db", "vantu.db-wal", "vantu.db-shm"}) {
    std::ofstream(older.data_dir() / name, std::ios::app).close();
    fs::permissions(older.data_dir() / name, fs::perms(0644));
  }
  ASSERT_TRUE(older.start());
  EXPECT_EQ(mode(older.data_dir()), fs::perms(0700));
  for (const char* name : {"vantu.db", "vantu.db-wal", "vantu.db-shm"}) {
    EXPECT_EQ(mode(older.data_dir() / name), fs::perms(0600)) << name;
  }
  ::umask(old_mask);
}

// What saves left when their program died goes at the next start, from the
// data and the state folder; a save of a running program (1 is always
// there) stays. A process id past the largest the kernel gives is surely
// gone.
TEST(Setup, TemporariesLeftByADeadSaveAreRemoved) {
  namespace fs = std::filesystem;
  Startup s;
  testing::ScopedEnv state_home{"XDG_STATE_HOME", (s.dir.path() / "state").c_str()};
  const fs::path state_dir = s.dir.path() / "state" / "com.pelorinworks.vantu";
  fs::create_directories(s.data_dir());
  fs::create_directories(state_dir);
  const fs::path left[] = {s.data_dir() / "settings.vantu-tmp.999999999.4", state_dir / "crash-record.vantu-tmp.999999999.0"};
  const fs::path running = s.data_dir() / "settings.vantu-tmp.1.9";
  const timespec hour_ago{.tv_sec = ::time(nullptr) - 3600, .tv_nsec = 0};
  const timespec times[2] = {hour_ago, hour_ago};
  for (const fs::path& file : {left[0], left[1], running}) {
    std::ofstream(file) << "{";
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  ASSERT_TRUE(s.start());
  for (const fs::path& file : left) {
    EXPECT_TRUE(eventually([&] { return s.logged("removed " + file.string() + ", left by a save that never finished"); }))
        << file;
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_TRUE(fs::exists(running));
}

TEST(Setup, TakenHotkeyIsAWarningNotAFailure) {
  Startup s;
  s.desktop.shortcut->take("Ctrl+Alt+Space");
  ASSERT_TRUE(s.start());
  EXPECT_TRUE(s.desktop.shortcut->registered().empty());
  EXPECT_TRUE(s.logged("hotkey 'Ctrl+Alt+Space' could not be registered: Ctrl+Alt+Space is already registered by "
                       "another program"));
  EXPECT_EQ(s.app.state().warnings.copy(),
            std::vector<std::string>{
                "The keyboard shortcut Ctrl+Alt+Space could not be registered (Ctrl+Alt+Space is already registered "
                "by another program) - another app is probably using it. Starting a capture from the keyboard is "
                "off until you choose a different one here. Everything else works normally."});
  // The tray still comes up after the warning.
  EXPECT_TRUE(s.desktop.tray->icon());
}

TEST(Setup, SettingsWarningComesBeforeTheHotkeyWarning) {
  Startup s;
  std::filesystem::create_directories(s.data_dir());
  std::ofstream(s.data_dir() / "settings.json") << "{not json";
  s.desktop.shortcut->take("Ctrl+Alt+Space");
  ASSERT_TRUE(s.start());
  auto warnings = s.app.state().warnings.copy();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].starts_with("Your settings file could not be read")) << warnings[0];
  EXPECT_TRUE(warnings[1].starts_with("The keyboard shortcut Ctrl+Alt+Space")) << warnings[1];
}

// Each failure carries one sentence for the user that names what failed.
TEST(Setup, FailuresThatEndStartUp) {
  {  // The data folder cannot be made: its parent is a file.
    Startup s;
    std::ofstream(s.dir.path() / "file") << "x";
    testing::ScopedEnv blocked("XDG_DATA_HOME", (s.dir.path() / "file").c_str());
    auto done = s.start();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, "Not a directory");
    EXPECT_EQ(done.error().notice, "Vantu could not start because its data folder " +
                                       (s.dir.path() / "file/com.pelorinworks.vantu").string() +
                                       " could not be made (Not a directory).");
    EXPECT_FALSE(s.app.has_state());
    EXPECT_FALSE(s.desktop.tray->icon());
  }
  {  // The store cannot be opened: a folder in its place.
    Startup s;
    std::filesystem::create_directories(s.data_dir() / "vantu.db");
    auto done = s.start();
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().notice.starts_with("Vantu could not start because its database " +
                                                (s.data_dir() / "vantu.db").string() + " could not be opened ("))
        << done.error().notice;
    EXPECT_FALSE(s.app.has_state());
    EXPECT_TRUE(s.desktop.shortcut->registered().empty());
    EXPECT_FALSE(s.desktop.tray->icon());
    // Nothing after the failing step ran: no secret was asked for.
    EXPECT_EQ(s.desktop.credentials->calls(platform::fake::CredentialOp::Read), 0u);
  }
  {  // A text file in the store's place is named, and left as it was.
    Startup s;
    std::filesystem::create_directories(s.data_dir());
    const std::string notes = "my notes, not a database\n";
    std::ofstream(s.data_dir() / "vantu.db", std::ios::binary) << notes;
    auto done = s.start();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, "file is not a database");
    EXPECT_EQ(done.error().notice, "Vantu could not start because its database " +
                                       (s.data_dir() / "vantu.db").string() +
                                       " could not be opened (file is not a database).");
    EXPECT_EQ(testing::slurp(s.data_dir() / "vantu.db"), notes);
    EXPECT_FALSE(std::filesystem::exists(s.data_dir() / "vantu.db-wal"));
    EXPECT_FALSE(std::filesystem::exists(s.data_dir() / "vantu.db-journal"));
  }
  {  // The tray cannot be made: the last step, after the state exists.
    Startup s;
    s.desktop.tray->fail("create", "no tray host");
    auto done = s.start();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, "no tray host");
    EXPECT_EQ(done.error().notice, "Vantu could not start because its tray icon could not be made (no tray host).");
  }
}

// However long the credential store takes to answer (a locked keyring's
// prompt, a slow Secret Service), start-up finishes without it; the key is
// taken once the store answers.
TEST(Setup, StartUpDoesNotWaitForTheCredentialStore) {
  Startup s;
  std::filesystem::create_directories(s.data_dir());
  // A secret in the file, so the settings load has nothing to ask for.
  std::ofstream(s.data_dir() / "settings.json") << R"({"google_client_secret":"from-file"})";
  s.desktop.credentials->put(net::kKeychainService, "openrouter-api-key", "sk-or-1");
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  s.desktop.credentials->on_read([answered] { answered.wait(); });
  auto started = std::async(std::launch::async, [&] { return s.start(); });
  bool finished = started.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  answer.set_value();
  ASSERT_TRUE(finished) << "start-up waited for the credential store";
  ASSERT_TRUE(started.get());
  EXPECT_TRUE(s.desktop.tray->icon());
  EXPECT_TRUE(eventually([&] { return s.app.state().api_key.copy() == "sk-or-1"; }));
  EXPECT_FALSE(s.logged(kNoKeyLine));
}

// A key in a locked keyring: the program runs without it, asks once for an
// unlock, and uses the key from the unlock on; or, unlocked some other way,
// from the first time a key is needed.
TEST(Setup, AKeyInALockedKeyringIsTakenOnceUnlocked) {
  using platform::CredentialError;
  using platform::CredentialFailure;
  using platform::fake::CredentialOp;
  for (bool through_the_request : {true, false}) {
    SCOPED_TRACE(through_the_request ? "unlocked at the request" : "unlocked elsewhere");
    Startup s;
    auto& store = *s.desktop.credentials;
    store.put(net::kKeychainService, "openrouter-api-key", "sk-or-1");
    store.fail(CredentialOp::Read, CredentialError::of(CredentialFailure::Locked, "the keyring is locked"));
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(eventually([&] { return store.unlock_requests() == 1u; }));
    AppState& state = s.app.state();
    EXPECT_EQ(state.api_key.copy(), std::nullopt);
    EXPECT_TRUE(s.logged(kNoKeyLine));
    store.clear_failure(CredentialOp::Read);
    if (through_the_request) {
      store.unlock();
      EXPECT_TRUE(eventually([&] { return state.api_key.copy() == "sk-or-1"; }));
    } else {
      auto route = net::resolve_ai_route(state);
      ASSERT_TRUE(route);
      EXPECT_EQ(*route, net::AiRoute{net::AiRoute::OwnKey{"sk-or-1"}});
      EXPECT_EQ(state.api_key.copy(), "sk-or-1");
    }
    EXPECT_EQ(store.unlock_requests(), 1u);
  }
}

TEST(Setup, TrayPlaceLines) {
  {
    Startup s;
    s.desktop.tray->set_icon_rect(std::unexpected(std::string("the indicator cannot tell")));
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.logged("tray: could not ask where the icon is: the indicator cannot tell"));
  }
  {
    Startup s;
    s.desktop.tray->set_icon_rect(platform::TrayRect{{10, 20}, {24, 24}});
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.logged("tray: icon placed at (10, 20) 24x24"));
  }
}

TEST(Setup, CrashReportsAllowedOnlyUnlessExplicitlyFalse) {
  testing::TempDir dir;
  struct Case {
    const char* content;  // null: no file
    bool allowed;
  };
  const Case cases[] = {
      {R"({"crash_reports":false})", false},
      {R"({"theme":"dark","crash_reports":false})", false},
      {R"({"crash_reports":true})", true},
      {R"({"crash_reports":"false"})", true},
      {R"({"crash_reports":0})", true},
      {R"({"theme":"dark"})", true},
      {"{crash_reports:false", true},
      {"[false]", true},
      {nullptr, true},
  };
  for (const Case& c : cases) {
    auto path = dir.path() / "settings.json";
    std::filesystem::remove(path);
    if (c.content) std::ofstream(path) << c.content;
    EXPECT_EQ(monitoring::crash_reports_allowed(path), c.allowed) << (c.content ? c.content : "(no file)");
  }
}

TEST(Setup, PluginMarkerComparesByteForByte) {
  testing::TempDir dir;
  auto marker = dir.path() / "claude-plugin-checked";
  EXPECT_TRUE(plugin_check_needed(marker, "1.0.74"));  // no marker yet
  struct Case {
    const char* content;
    bool needed;
  };
  for (const Case& c : {Case{"1.0.74", false}, Case{"1.0.74\n", true}, Case{" 1.0.74", true}, Case{"1.0.73", true},
                        Case{"", true}}) {
    std::ofstream(marker, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(plugin_check_needed(marker, "1.0.74"), c.needed) << '"' << c.content << '"';
  }
}

TEST(Setup, StorePathAndReportAddressAreSetOnce) {
  // Start-up ran in earlier tests of this process, or runs now: either way a
  // later value never replaces the first.
  monitoring::set_store_path("/first/vantu.db");
  auto first = monitoring::store_path();
  monitoring::set_store_path("/second/vantu.db");
  EXPECT_EQ(monitoring::store_path(), first);
  monitoring::set_report_address(std::string("https://a.example/1"));
  auto address = monitoring::report_address();
  monitoring::set_report_address(std::string("https://b.example/2"));
  EXPECT_EQ(monitoring::report_address(), address);
}

// The dashboard restore, on the fake windows: what it sets, in order.
struct RestoreCase {
  const char* name;
  std::optional<settings::Pair> stored;
  bool maximized;
  std::optional<platform::Monitor> current;
  std::optional<platform::Monitor> primary;
  std::vector<std::string> calls;
};

TEST(Setup, DashboardRestoreTable) {
  const platform::Monitor wide{"wide", {0, 0}, {2880, 1620}, 1.5};
  const platform::Monitor plain{"plain", {0, 0}, {1920, 1080}, 1.0};
  const RestoreCase cases[] = {
      {"limited to the monitor", settings::Pair{3000, 2000}, false, wide, std::nullopt,
       {"set_size dashboard 1904x1032", "center dashboard"}},
      {"raised to the least size", settings::Pair{200, 100}, false, wide, std::nullopt,
       {"set_size dashboard 400x300", "center dashboard"}},
      {"primary monitor when none holds it", settings::Pair{3000, 2000}, false, std::nullopt, plain,
       {"set_size dashboard 1904x1032", "center dashboard"}},
      {"no monitor: as stored", settings::Pair{3000, 2000}, false, std::nullopt, std::nullopt,
       {"set_size dashboard 3000x2000", "center dashboard"}},
      {"maximised without a size", std::nullopt, true, wide, std::nullopt, {"maximize dashboard"}},
      {"maximised with a size", settings::Pair{1000, 700}, true, wide, std::nullopt,
       {"set_size dashboard 1000x700", "center dashboard", "maximize dashboard"}},
      {"a zero size is not restored", settings::Pair{0, 700}, false, wide, std::nullopt, {}},
      {"nothing stored", std::nullopt, false, wide, std::nullopt, {}},
  };
  for (const RestoreCase& c : cases) {
    test_support::TestApp t;
    t.desktop.windows->add("dashboard", {.monitor = c.current});
    t.desktop.windows->set_primary_monitor(c.primary);
    t.state().settings.with([&](settings::Settings& s) {
      s.dashboard_size = c.stored;
      s.dashboard_maximized = c.maximized;
    });
    restore_dashboard(t.app);
    std::vector<std::string> changes;
    for (const auto& call : t.desktop.windows->calls()) {
      if (call.starts_with("set_size") || call.starts_with("center") || call.starts_with("maximize")) {
        changes.push_back(call);
      }
    }
    EXPECT_EQ(changes, c.calls) << c.name;
  }
}

TEST(Setup, DashboardRestoreIgnoresWindowErrors) {
  test_support::TestApp t;
  t.desktop.windows->fail("set_size", "gone");
  t.desktop.windows->fail("current_monitor", "gone");
  t.state().settings.with([](settings::Settings& s) {
    s.dashboard_size = settings::Pair{800, 600};
    s.dashboard_maximized = true;
  });
  restore_dashboard(t.app);
  auto calls = t.desktop.windows->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "center dashboard"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "maximize dashboard"), calls.end());
}

}  // namespace setup_test
}  // namespace vantu::lib
