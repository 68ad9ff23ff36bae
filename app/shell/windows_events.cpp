/*
 * Sorts window events by label and kind, and keeps the widget's position and the dashboard's size
 * current in the shared in-memory settings. Only the dashboard's close request and the tray's quit
 * reach save_settings, which gets a copy of those settings. Widget moves are first held against
 * the stamp in AppState, so that a move made by the program does not overwrite the place the user
 * chose.
 */
#include "app/shell/windows_events.h"

#include "app/settings/file.h"
#include "app/base/handle.h"
#include "app/base/program_requests.h"
#include "app/shell/quit.h"

namespace vantu::lib {

namespace {

constexpr std::string_view kWidgetLabel = "widget";

void on_widget_moved(const AppHandle& app, const shell::WindowEvent& event,
                     std::chrono::system_clock::time_point now) {
  AppState& state = app.state();
  auto& windows = *app.platform().windows;
  if (!platform::window_visible(windows, kWidgetLabel)) return;
  auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // time, so such a move is dropped.
  if (since_epoch < 0) return;
  auto now_ms = static_cast<std::uint64_t>(since_epoch);
  std::uint64_t stamp = state.widget_moved_ms.load();
  // Unsigned subtraction would wrap if the stamp lay ahead of the clock, so that case counts as 0
  // ms. With a stamp of 1000, a move at 1499 has 499 ms elapsed and is ignored, while one at 1500
  // has 500 and is recorded.
  std::uint64_t elapsed = stamp > now_ms ? 0 : now_ms - stamp;
  if (elapsed < kOwnWidgetMoveMs) return;
  double scale = platform::window_scale_factor(windows, kWidgetLabel);
  settings::Pair position{event.position.x / scale, event.position.y / scale};
  state.settings.with([&](settings::Settings& s) { s.widget_pos = position; });
}

void on_dashboard_resized(const AppHandle& app, const shell::WindowEvent& event) {
  if (event.size.width == 0 || event.size.height == 0) return;  // minimised
  AppState& state = app.state();
  auto& windows = *app.platform().windows;
  bool maximized = platform::window_maximized(windows, kDashboardLabel);
  // Asked before the lock: no window call runs under the settings lock.
  double scale = maximized ? 1.0 : platform::window_scale_factor(windows, kDashboardLabel);
  state.settings.with([&](settings::Settings& s) {
    s.dashboard_maximized = maximized;
    // A maximised dashboard keeps the size it had before, to return to.
    if (!maximized) s.dashboard_size = settings::Pair{event.size.width / scale, event.size.height / scale};
  });
}

void save_settings_copy(const AppHandle& app) {
  AppState& state = app.state();
  settings::Settings copy = state.settings.copy();
  save_settings(state.data_dir, copy);
}

}  // namespace

void on_window_event(const AppHandle& app, shell::WindowEvent& event) {
  on_window_event_at(app, event, std::chrono::system_clock::now());
}

void on_window_event_at(const AppHandle& app, shell::WindowEvent& event, std::chrono::system_clock::time_point now) {
  if (event.label == kWidgetLabel && event.kind == shell::WindowEventKind::Moved) {
    on_widget_moved(app, event, now);
  } else if (event.label == kDashboardLabel && event.kind == shell::WindowEventKind::Resized) {
    on_dashboard_resized(app, event);
  } else if (event.label == kDashboardLabel && event.kind == shell::WindowEventKind::CloseRequested) {
    // Prevented before the hide, whose result is dropped: a failed hide neither lets the window
    // close nor stops the save.
    event.prevent_close();
    (void)app.platform().windows->hide(kDashboardLabel);
    save_settings_copy(app);
  }
}

void on_tray_menu_event(const AppHandle& app, std::string_view id) {
  if (id == "open-dashboard") {
    show_dashboard(app);
  } else if (id == "quit") {
    // Saved before the quit check, so the file is current even when the
    // user then chooses to keep going.
    save_settings_copy(app);
    request_exit(app, 0);
  }
}

}  // namespace vantu::lib
