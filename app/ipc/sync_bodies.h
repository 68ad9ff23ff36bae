// The bodies of the sync client's commands.
#pragma once

#include <string>

#include "app/ipc/route.h"

namespace vantu::ipc {

// The service's log statistics of a shared project, or null when there is
// no service, nobody is signed in, or the service has none to show.
Outcome sync_log_stats(const CallContext& ctx, std::string project_id);

}  // namespace vantu::ipc
