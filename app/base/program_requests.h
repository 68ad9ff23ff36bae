// What any module may ask of the running program: to exit with a code, and
// to bring the dashboard to the front. Both go through the handle (the
// desktop's exit request that start-up installs, the platform's windows).
#pragma once

#include <string_view>

namespace vantu::lib {

class AppHandle;

// The dashboard window's label.
inline constexpr std::string_view kDashboardLabel = "dashboard";

// Asks the application to exit with `code` through the shell's exit request
// (AppState::exit_requester); the request passes the quit check like any other.
void request_exit(const AppHandle& app, int code);

// Shows the dashboard, unminimises it and gives it the focus, each step
// tried even when the one before failed; nothing without a dashboard.
void show_dashboard(const AppHandle& app);

}  // namespace vantu::lib
