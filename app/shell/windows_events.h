// The dashboard, the widget and the tray while the program runs: the
// window-event handler remembers where the user put the widget and how
// large the dashboard is, and turns closing the dashboard into hiding it;
// the tray menu opens the dashboard or quits; show_dashboard (in
// base/program_requests.h, which any module may call) brings the
// dashboard to the front. All run on the main thread.
#pragma once

#include <chrono>
#include <string_view>

#include "app/base/program_requests.h"
#include "app/shell/desktop_shell.h"

namespace vantu::lib {

class AppHandle;

// A widget move reported this soon after the program's own move (the stamp
// AppState::widget_moved_ms) is the program's, not the user's.
inline constexpr std::uint64_t kOwnWidgetMoveMs = 500;

// Handles the widget's moves, the dashboard's resizes and its close
// request (prevented: the dashboard hides and settings.json is saved);
// every other event is ignored. Positions and sizes are stored in logical
// pixels, in memory only.
void on_window_event(const AppHandle& app, shell::WindowEvent& event);
// The same at the wall-clock time `now`.
void on_window_event_at(const AppHandle& app, shell::WindowEvent& event, std::chrono::system_clock::time_point now);

// "open-dashboard" shows the dashboard; "quit" saves settings.json and asks
// the application to exit with code 0; any other id does nothing.
void on_tray_menu_event(const AppHandle& app, std::string_view id);

}  // namespace vantu::lib
