/*
 * Hands the capture id to the pipeline along with ctx.app, which must not be null here.
 */
#include "app/ipc/rerun_bodies.h"

#include "app/capture/commands/rerun.h"
#include "app/ipc/outcome.h"

namespace vantu::ipc {

Outcome rerun_capture_ai(const CallContext& ctx, std::string capture_id) {
  return to_outcome(pipeline::rerun_capture(*ctx.app, capture_id));
}

}  // namespace vantu::ipc
