/*
 * Passes exit and dashboard requests on to what the app handle holds.
 */
#include "app/base/program_requests.h"

#include "app/base/handle.h"

namespace vantu::lib {

void request_exit(const AppHandle& app, int code) {
  // Empty when no requester is installed; the exit request then does nothing.
  auto requester = app.state().exit_requester.copy();
  if (requester) requester(code);
}

void show_dashboard(const AppHandle& app) {
  auto& windows = *app.platform().windows;
  if (!windows.exists(kDashboardLabel)) return;
  (void)windows.show(kDashboardLabel);
  (void)windows.unminimize(kDashboardLabel);
  (void)windows.focus(kDashboardLabel);
}

}  // namespace vantu::lib
