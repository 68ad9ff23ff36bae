// The bodies of the Google Calendar commands: the connection (consent,
// status, disconnect), a day's events and taking an event off the calendar.
// The consent waits for the browser on the blocking pool; the others are one
// request each on the shared HTTP client.
#pragma once

#include <optional>
#include <string>

#include "app/ipc/route.h"

namespace vantu::ipc {

// Null once a refresh token is stored, else the one failure sentence.
Outcome gcal_connect(const CallContext& ctx);
// Null, or the credential store's text.
Outcome gcal_disconnect(const CallContext& ctx);
// {"configured", "connected"}; never refuses.
Outcome gcal_status(const CallContext& ctx);
// [{"id", "title", "start"}] of the day `date` (YYYY-MM-DD) in the user's zone.
Outcome calendar_events_on(const CallContext& ctx, std::string date);
// Null once the event is gone from the calendar (and the task's link with it).
Outcome delete_calendar_event(const CallContext& ctx, std::string event_id, std::optional<std::string> task_id);

}  // namespace vantu::ipc
