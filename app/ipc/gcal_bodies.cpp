/*
 * Adapts the calendar commands to the gcal functions and turns each result into the outcome a page
 * receives. Connecting and deleting an event get the whole app handle, the other three only its
 * state.
 */
#include "app/ipc/gcal_bodies.h"

#include "app/integrations/gcal.h"
#include "app/integrations/gcal_calendar.h"
#include "app/ipc/outcome.h"
#include "app/base/handle.h"

namespace vantu::ipc {

Outcome gcal_connect(const CallContext& ctx) { return to_outcome(gcal::connect(*ctx.app)); }

Outcome gcal_disconnect(const CallContext& ctx) { return to_outcome(gcal::disconnect(ctx.app->state())); }

// Status has no error branch, so it skips to_outcome.
Outcome gcal_status(const CallContext& ctx) { return gcal::to_json(gcal::status(ctx.app->state())); }

// The date text is passed on unchecked.
Outcome calendar_events_on(const CallContext& ctx, std::string date) {
  return to_outcome(gcal::events_on(ctx.app->state(), date));
}

Outcome delete_calendar_event(const CallContext& ctx, std::string event_id, std::optional<std::string> task_id) {
  return to_outcome(gcal::delete_calendar_event(*ctx.app, event_id, task_id));
}

}  // namespace vantu::ipc
