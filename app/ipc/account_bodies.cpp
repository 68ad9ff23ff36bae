#include "app/ipc/account_bodies.h"

#include "app/shell/google_sign_in.h"
#include "app/shell/sign_out_status.h"
#include "app/ipc/outcome.h"

namespace vantu::ipc {

Outcome firebase_sign_in(const CallContext& ctx) {
  return to_outcome(firebase_auth::sign_in(*ctx.app, process_auth()));
}

Outcome firebase_sign_out(const CallContext& ctx) {
  return to_outcome(firebase_auth::sign_out_of_app(*ctx.app, process_auth()));
}

Outcome firebase_status(const CallContext& ctx) {
  (void)ctx;
  return to_json(firebase_auth::sign_in_status(process_auth()));
}

}  // namespace vantu::ipc
