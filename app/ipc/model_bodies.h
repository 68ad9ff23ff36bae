// The bodies of the model-access commands.
#pragma once

#include "app/ipc/route.h"

namespace vantu::ipc {

// {"configured", "source", "stored"} of the OpenRouter key's entry in the
// credential store; never refuses.
Outcome api_key_status(const CallContext& ctx);

}  // namespace vantu::ipc
