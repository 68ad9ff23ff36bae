#include "app/shell/windows_events.h"

#include <gtest/gtest.h>

#include "app/settings/file.h"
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
  t.state().widget_moved_ms = 1'700'000'000'000;

  auto early = moved("widget", 300, 150);
  on_window_event_at(t.app, early, stamp + milliseconds(120));
  EXPECT_FALSE(t.state().settings.copy().widget_pos);
  on_window_event_at(t.app, early, stamp + milliseconds(499));
  EXPECT_FALSE(t.state().settings.copy().widget_pos);

  auto late = moved("widget", 300, 150);
  on_window_event_at(t.app, late, stamp + milliseconds(600));
  EXPECT_EQ(t.state().settings.copy().widget_pos, (settings::Pair{200, 100}));

  // A stamp in the future counts as just now.
  t.state().widget_moved_ms = 1'700'000'010'000;
  auto after = moved("widget", 30, 15);
  on_window_event_at(t.app, after, stamp + milliseconds(5000));
  EXPECT_EQ(t.state().settings.copy().widget_pos, (settings::Pair{200, 100}));
}

TEST(WindowEvents, MovesOfAHiddenWidgetOrOtherWindowsAreIgnored) {
  TestApp t;  // the widget starts hidden
  auto event = moved("widget", 300, 150);
  on_window_event(t.app, event);
  auto dashboard = moved("dashboard", 300, 150);
  t.desktop.windows->add("dashboard", {.visible = true});
  on_window_event(t.app, dashboard);
  EXPECT_FALSE(t.state().settings.copy().widget_pos);

  // A widget whose visibility cannot be asked counts as hidden.
  t.desktop.windows->add("widget", {.visible = true});
  t.desktop.windows->fail("is_visible", "gone");
  on_window_event(t.app, event);
  EXPECT_FALSE(t.state().settings.copy().widget_pos);
}

TEST(WindowEvents, DashboardSizeAndMaximisedState) {
  TestApp t;
  t.desktop.windows->add("dashboard", {.visible = true, .scale_factor = 2.0});
  auto restored = resized("dashboard", 2000, 1400);
  on_window_event(t.app, restored);
  auto s = t.state().settings.copy();
  EXPECT_EQ(s.dashboard_size, (settings::Pair{1000, 700}));
  EXPECT_FALSE(s.dashboard_maximized);

  // Minimised: reported as 0 by 0, nothing changes.
  auto minimised = resized("dashboard", 0, 0);
  on_window_event(t.app, minimised);
  EXPECT_EQ(t.state().settings.copy(), s);

  // Maximised: the flag, and the size from before stays.
  t.desktop.windows->add("dashboard", {.visible = true, .maximized = true, .scale_factor = 2.0});
  auto maximised = resized("dashboard", 5120, 2880);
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
  t.state().settings.with([](settings::Settings& s) { s.widget_pos = settings::Pair{12, 34}; });
  shell::WindowEvent close{"dashboard", shell::WindowEventKind::CloseRequested};
  on_window_event(t.app, close);
  EXPECT_TRUE(close.close_prevented);
  EXPECT_FALSE(t.desktop.windows->window("dashboard").visible);
  auto saved = settings::load_settings(t.dir.path());
  EXPECT_EQ(saved.settings.widget_pos, (settings::Pair{12, 34}));

  // A hide that fails still saves, and the close stays prevented.
  std::filesystem::remove(t.dir.path() / "settings.json");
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

TEST(WindowEvents, OpenDashboardShowsUnminimisesAndFocusesEvenPastFailures) {
  TestApp t;
  t.desktop.windows->add("dashboard", {.minimized = true});
  t.desktop.windows->fail("show", "refused");
  on_tray_menu_event(t.app, "open-dashboard");
  std::vector<std::string> steps;
  for (const auto& call : t.desktop.windows->calls()) {
    if (call.ends_with(" dashboard") && !call.starts_with("exists")) steps.push_back(call);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"show dashboard", "unminimize dashboard", "focus dashboard"}));
  auto window = t.desktop.windows->window("dashboard");
  EXPECT_FALSE(window.minimized);
  EXPECT_TRUE(window.focused);

  t.desktop.windows->clear_calls();
  on_tray_menu_event(t.app, "something-else");
  EXPECT_TRUE(t.desktop.windows->calls().empty());
}

TEST(WindowEvents, ShowDashboardWithoutADashboardDoesNothing) {
  platform::fake::Desktop bare;  // no windows at all
  AppHandle app(bare.services(), std::make_shared<Runtime>(1, 2));
  show_dashboard(app);
  for (const auto& call : bare.windows->calls()) EXPECT_FALSE(call.starts_with("show")) << call;
}

}  // namespace windows_events_test
}  // namespace vantu::lib
