// Booking the calendar events a committed answer asks for, and carrying the
// answer's reminders over to the tasks' events. Both run after the commit,
// outside its transaction, one action at a time, each store statement under
// the store lock on its own and never across a network wait.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/apply/after_commit.h"
#include "core/store/actions.h"
#include "core/store/applied.h"
#include "core/store/store.h"
#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::pipeline {

// (title trimmed and lower-cased, created id) of a create_task in an answer.
using CreatedTaskKeys = std::vector<std::pair<std::string, std::string>>;

// The pairs of every create_task in `actions` that received an id, in order.
CreatedTaskKeys created_task_keys(std::span<const store::Action> actions);

// The id as given when there is one, else the id of the first pair keyed by
// `name` trimmed and lower-cased; none when neither names a task.
std::optional<std::string> resolve_id_or_name(const std::optional<std::string>& id,
                                              const std::optional<std::string>& name,
                                              std::span<const std::pair<std::string, std::string>> created);

// The zone the events are booked in: the setting when set, else the
// computer's IANA zone, else "UTC".
std::string event_zone_name(lib::AppState& state);

// Whether the credential store holds the Google Calendar refresh token.
bool calendar_connected();

// Today's events of the primary calendar as the model's agenda lines, the
// day reckoned in the `timezone` setting (an unknown name skips it rather
// than guessing another zone). None when the calendar is not connected or
// anything failed (logged once as a warning); an empty day is an empty list.
std::optional<std::vector<std::string>> calendar_agenda(lib::AppState& state);

// Books or moves each create_calendar_event of `actions` in order, links it
// to its task, sets its `created` and adds one line per action to
// `applied.calendar_notes`. With `capture_id` (a re-run) an event an undone
// earlier run left behind is adopted instead of booking a second one. Stops
// at the first action the capture may no longer write for. True when the
// list held a create_calendar_event, whatever became of it.
bool calendar_step(const lib::AppHandle& app, std::span<store::Action> actions, store::Applied& applied,
                   const FollowUpCheck& check, std::optional<std::string_view> capture_id);

// The reminders patch of an event for a reminder code: one popup that many
// minutes before when the code has a length in minutes, else the calendar's
// default reminders. Pure.
json::Value calendar_event_reminders(std::string_view code);

// The task's calendar event id; none without a link.
store::DbResult<std::optional<std::string>> query_calendar_event_id(store::Store& store, std::string_view task_id);
// The task's due time; none when it has none or is not stored.
store::DbResult<std::optional<std::string>> query_task_due_time(store::Store& store, std::string_view task_id);

// Gives each applied set_reminder's task event the same reminder (a clock
// time as the nearest offset before the due time). Silent without Google
// Calendar connected; a token failure notes once and ends the step; a failed
// update notes and goes on.
void calendar_reminder_step(const lib::AppHandle& app, std::span<const store::Action> actions,
                            store::Applied& applied, const FollowUpCheck& check);

}  // namespace vantu::pipeline
