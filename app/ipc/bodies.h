// The bodies the dispatcher answers itself.
#pragma once

#include "app/ipc/route.h"

namespace vantu::ipc {

// The shell's own small bodies (touch time, program information, a page's
// log line), answered on the dispatcher's thread.
Outcome touched(const CallContext& ctx);
Outcome app_info(const CallContext& ctx);
Outcome log_frontend(const CallContext& ctx, std::string msg);

// True: nothing on this platform needs asking for screen access.
Outcome request_screen_access(const CallContext& ctx);

// The crash-report test flag's value, taken and cleared in one atomic
// exchange, so a second call answers false until the flag is set again.
Outcome sentry_test_requested(const CallContext& ctx);

}  // namespace vantu::ipc
