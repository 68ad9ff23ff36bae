/*
 * Sends made-up window and tray events to the handlers over a fake desktop, then checks the
 * in-memory settings, the saved settings.json and the calls the windows received. TestApp has
 * already added both windows, so a test adds a label again to give that window other properties.
 * The test of the program's own moves passes its own times to on_window_event_at; the others use
 * the real clock.
 */
#include "app/shell/windows_events.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "app/settings/file.h"
#include "app/shell/stored_secrets.h"
#include "app/shell/test_app.h"

namespace vantu::lib {
namespace windows_events_test {

using std::chrono::milliseconds;
using test_support::TestApp;

shell::WindowEvent moved(std::string label, int x, int y) {
  shell::WindowEvent event{std::move(label), shell::WindowEventKind::Moved};
  event.position = {x, y};
  return event;
}

shell::WindowEvent resized(std::string label, unsigned width, unsigned height) {
  shell::WindowEvent event{std::move(label), shell::WindowEventKind::Resized};
  event.size = {width, height};
  return event;
}

TEST(WindowEvents, WidgetMovesOfTheProgramItselfAreNotRecorded) {
  TestApp t;
  t.desktop.windows->add("widget", {.visible = true, .scale_factor = 1.5});
  const std::chrono::system_clock::time_point stamp(milliseconds(1'700'000'000'000));
  // The stamp equals the base time, so each offset added below is the elapsed time in
  // milliseconds.
  t.state().widget_moved_ms = 1'700'000'000'000;

  auto early = moved("widget", 300, 150);
  on_window_event_at(t.app, early, stamp + milliseconds(120));
  EXPECT_FALSE(t.state().settings.copy().widget_pos);
  // 499 ms is the last value below kOwnWidgetMoveMs, so the move still counts as the program's.
  on_window_event_at(t.app, early, stamp + milliseconds(499));
  EXPECT_FALSE(t.state().settings.copy().widget_pos);

  auto late = moved("widget", 300, 150);
  // 600 ms is past the limit. The position is divided by the scale of 1.5, so 300 by 150 is stored
  // as 200 by 100.
  on_window_event_at(t.app, late, stamp + milliseconds(600));
  EXPECT_EQ(t.state().settings.copy().widget_pos, (settings::Pair{200, 100}));

  // A stamp in the future counts as just now.
  t.state().widget_moved_ms = 1'700'000'010'000;
  auto after = moved("widget", 30, 15);
  // The stamp is 10,000 ms after the base and the event 5,000 ms after it, so the elapsed time is
  // held at 0 and the old position stays. A wrapped subtraction would have let 20 by 10 be
  // recorded.
  on_window_event_at(t.app, after, stamp + milliseconds(5000));
  EXPECT_EQ(t.state().settings.copy().widget_pos, (settings::Pair{200, 100}));
}

TEST(WindowEvents, MovesOfAHiddenWidgetOrOtherWindowsAreIgnored) {
  TestApp t;  // the widget starts hidden
  auto event = moved("widget", 300, 150);
  on_window_event(t.app, event);
  auto dashboard = moved("dashboard", 300, 150);
  // Made visible, so that the label alone, not a hidden window, is the reason its move is ignored.
  t.desktop.windows->add("dashboard", {.visible = true});
  on_window_event(t.app, dashboard);
  EXPECT_FALSE(t.state().settings.copy().widget_pos);

  // A widget whose visibility cannot be asked counts as hidden.
  t.desktop.windows->add("widget", {.visible = true});
  // The widget is visible by now, so only the failing query can keep the position from being
  // recorded.
  t.desktop.windows->fail("is_visible", "gone");
  on_window_event(t.app, event);
  EXPECT_FALSE(t.state().settings.copy().widget_pos);
}

TEST(WindowEvents, DashboardSizeAndMaximisedState) {
  TestApp t;
  t.desktop.windows->add("dashboard", {.visible = true, .scale_factor = 2.0});
  auto restored = resized("dashboard", 2000, 1400);
  // At scale 2.0 the 2000 by 1400 physical pixels become 1000 by 700 logical ones.
  on_window_event(t.app, restored);
  auto s = t.state().settings.copy();
  EXPECT_EQ(s.dashboard_size, (settings::Pair{1000, 700}));
  EXPECT_FALSE(s.dashboard_maximized);

  // Minimised: reported as 0 by 0, nothing changes.
  auto minimised = resized("dashboard", 0, 0);
  on_window_event(t.app, minimised);
  // The whole settings are compared, so a change to the maximised flag would fail here as well as
  // a lost size.
  EXPECT_EQ(t.state().settings.copy(), s);

  // Maximised: the flag, and the size from before stays.
  t.desktop.windows->add("dashboard", {.visible = true, .maximized = true, .scale_factor = 2.0});
  auto maximised = resized("dashboard", 5120, 2880);
  // Had the size been stored, it would read 2560 by 1440 instead of the earlier 1000 by 700.
  on_window_event(t.app, maximised);
  s = t.state().settings.copy();
  EXPECT_TRUE(s.dashboard_maximized);
  EXPECT_EQ(s.dashboard_size, (settings::Pair{1000, 700}));

  // Restored again at a scale that cannot be asked: 1.0.
  t.desktop.windows->add("dashboard", {.visible = true});
  t.desktop.windows->fail("scale_factor", "gone");
  auto back = resized("dashboard", 900, 600);
  on_window_event(t.app, back);
  s = t.state().settings.copy();
  EXPECT_FALSE(s.dashboard_maximized);
  EXPECT_EQ(s.dashboard_size, (settings::Pair{900, 600}));
}

TEST(WindowEvents, ClosingTheDashboardHidesItAndSavesTheSettings) {
  TestApp t;
  t.desktop.windows->add("dashboard", {.visible = true});
  // Set in memory only, so finding it in the loaded file below proves that the close request wrote
  // the settings.
  t.state().settings.with([](settings::Settings& s) { s.widget_pos = settings::Pair{12, 34}; });
  shell::WindowEvent close{"dashboard", shell::WindowEventKind::CloseRequested};
  on_window_event(t.app, close);
  EXPECT_TRUE(close.close_prevented);
  EXPECT_FALSE(t.desktop.windows->window("dashboard").visible);
  auto saved = settings::load_settings(t.dir.path());
  EXPECT_EQ(saved.settings.widget_pos, (settings::Pair{12, 34}));

  // A hide that fails still saves, and the close stays prevented.
  std::filesystem::remove(t.dir.path() / "settings.json");
  // The file from the first close was just removed, so its presence after this second close can
  // only come from a new save.
  t.desktop.windows->fail("hide", "gone");
  shell::WindowEvent again{"dashboard", shell::WindowEventKind::CloseRequested};
  on_window_event(t.app, again);
  EXPECT_TRUE(again.close_prevented);
  EXPECT_TRUE(std::filesystem::exists(t.dir.path() / "settings.json"));

  // The widget's close request is not the dashboard's.
  shell::WindowEvent widget{"widget", shell::WindowEventKind::CloseRequested};
  on_window_event(t.app, widget);
  EXPECT_FALSE(widget.close_prevented);
}

// An older settings.json still holds the client secret, and the keyring's
// prompt holds the write that moves it: neither the close nor the quit waits.
TEST(WindowEvents, ClosingTheDashboardAndQuittingWaitForNoKeyringPrompt) {
  // Both ways of saving run against the same blocked write, each with a fresh program and data
  // folder.
  for (bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit" : "close");
    TestApp t;
    t.desktop.windows->add("dashboard", {.visible = true});
    std::ofstream(t.dir.path() / "settings.json") << R"({"google_client_secret":"from-file"})";
    // Loading the hand-written file puts the secret into the live settings, from which the close
    // or quit takes the copy it saves.
    t.state().settings.set(settings::load_settings(t.dir.path()).settings);
    std::promise<void> answered;
    // A shared future, because the write hook keeps its own copy and may wait on it more than
    // once, which a plain future does not allow.
    std::shared_future<void> answer = answered.get_future().share();
    // Stands in for the prompt: a write to the credential store blocks here until the promise is
    // fulfilled.
    t.desktop.credentials->on_write([answer] { answer.wait(); });
    start_secret_loader(t.app);

    // Run on another thread, so that a save stuck behind the prompt shows up as a timeout of
    // wait_for instead of hanging the test.
    auto closing = std::async(std::launch::async, [&] {
      if (quit) {
        on_tray_menu_event(t.app, "quit");
      } else {
        shell::WindowEvent close{"dashboard", shell::WindowEventKind::CloseRequested};
        on_window_event(t.app, close);
      }
    });
    bool returned = closing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    auto file = [&] { return testing::slurp(t.dir.path() / "settings.json"); };
    // Until the store holds the secret, the file keeps it.
    std::string while_prompted = returned ? file() : "";
    // Released before the assertions: a failed ASSERT_TRUE leaves the test body at once, and the
    // blocked write would otherwise have nobody to let it go.
    answered.set_value();
    closing.wait();
    ASSERT_TRUE(returned) << "the save waited for the prompt";
    // The text searched for has a space after the colon and the hand-written file has none, so a
    // match also shows that the file was rewritten while the prompt was open.
    EXPECT_NE(while_prompted.find(R"("google_client_secret": "from-file")"), std::string::npos);
    auto moved = [&] { return file().find(R"("google_client_secret": null)") != std::string::npos; };
    // The secret is moved in the background after the prompt is answered, so the file is polled,
    // for about 20 seconds at most (2000 rounds of 10 ms).
    for (int i = 0; i < 2000 && !moved(); ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_TRUE(moved());
    EXPECT_EQ(t.desktop.credentials->stored(net::kKeychainService, "google-client-secret"), "from-file");
  }
}

// The failing "show" comes first in the sequence, so the later steps are reached only if its error
// does not end the call.
TEST(WindowEvents, OpenDashboardShowsUnminimisesAndFocusesEvenPastFailures) {
  TestApp t;
  t.desktop.windows->add("dashboard", {.minimized = true});
  t.desktop.windows->fail("show", "refused");
  on_tray_menu_event(t.app, "open-dashboard");
  std::vector<std::string> steps;
  // Keeps the dashboard's own steps in order; "exists" queries and calls for other windows are
  // left out, so they may change without breaking the test.
  for (const auto& call : t.desktop.windows->calls()) {
    if (call.ends_with(" dashboard") && !call.starts_with("exists")) steps.push_back(call);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"show dashboard", "unminimize dashboard", "focus dashboard"}));
  auto window = t.desktop.windows->window("dashboard");
  EXPECT_FALSE(window.minimized);
  EXPECT_TRUE(window.focused);

  t.desktop.windows->clear_calls();
  on_tray_menu_event(t.app, "something-else");
  // The earlier calls were cleared, so an empty list means that an unknown id does not even query
  // a window.
  EXPECT_TRUE(t.desktop.windows->calls().empty());
}

TEST(WindowEvents, ShowDashboardWithoutADashboardDoesNothing) {
  platform::fake::Desktop bare;  // no windows at all
  // No AppState is handed to this handle, so show_dashboard also has to manage without one here.
  AppHandle app(bare.services(), std::make_shared<Runtime>(1, 2));
  show_dashboard(app);
  for (const auto& call : bare.windows->calls()) EXPECT_FALSE(call.starts_with("show")) << call;
}

}  // namespace windows_events_test
}  // namespace vantu::lib
