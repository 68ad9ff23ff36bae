/*
 * Hands small shell commands to the app's own functions and wraps what comes back, or a fixed null
 * or true, as the call's JSON answer.
 */
#include "app/ipc/bodies.h"

#include "app/diagnostics/crash_state.h"
#include "app/base/app_info.h"

namespace vantu::ipc {

std::string not_available_text(std::string_view command) { return fmt::format("Not available yet: {}", command); }

// Null is a success value, so the call resolves.
Outcome touched(const CallContext& ctx) {
  lib::touched(*ctx.app);
  return json::Value(nullptr);
}

Outcome app_info(const CallContext& ctx) { return lib::app_info(*ctx.app); }

Outcome log_frontend(const CallContext&, std::string msg) {
  lib::log_frontend(msg);
  return json::Value(nullptr);
}

Outcome request_screen_access(const CallContext&) { return json::Value(true); }

Outcome sentry_test_requested(const CallContext&) { return json::Value(monitoring::take_self_test_request()); }

}  // namespace vantu::ipc
