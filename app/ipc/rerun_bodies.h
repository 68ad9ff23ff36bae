// The body of the command that runs a stored capture through the organizer
// again.
#pragma once

#include <string>

#include "app/ipc/route.h"

namespace vantu::ipc {

// The re-run's summary text as a JSON string, or its refusal or failure
// sentence.
Outcome rerun_capture_ai(const CallContext& ctx, std::string capture_id);

}  // namespace vantu::ipc
