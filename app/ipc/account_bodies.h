// The bodies of the sign-in commands: the browser sign-in (an asynchronous
// route: it waits for the browser on the blocking pool), sign-out and the
// sign-in status, all on the process-wide sign-in state.
#pragma once

#include "app/ipc/route.h"

namespace vantu::ipc {

// {"uid", "switched"}, or the user's sentence.
Outcome firebase_sign_in(const CallContext& ctx);
// Null, or the failure text.
Outcome firebase_sign_out(const CallContext& ctx);
// {"signed_in", "configured", "uid", "email"}; never refuses.
Outcome firebase_status(const CallContext& ctx);

}  // namespace vantu::ipc
