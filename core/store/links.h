// What hangs off a task besides comments and attachments: its links to other
// tasks (one blocks another, or two are related), the calendar event made for
// it, and the events that undoing a capture had to leave in the calendar, so
// that a re-run of that capture adopts them instead of booking twice.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "shared/base/json.h"

namespace vantu::store {

// A link as seen from one task; keys in this order in its JSON form.
struct TaskLink {
  std::string link_id;
  std::string task_id;  // the other task
  std::string title;    // of the other task
  std::string status;   // of the other task
  std::string relation;  // "related", "blocks" (this task blocks the other) or "blocked_by"

  bool operator==(const TaskLink&) const = default;
};

json::Value to_json(const TaskLink& link);

// The calendar event made for a task; keys in this order in its JSON form.
struct CalendarEventLink {
  std::string task_id;
  std::string event_id;
  std::optional<std::string> html_link;
  std::string title;
  std::string date;
  std::string start_time;

  bool operator==(const CalendarEventLink&) const = default;
};

json::Value to_json(const CalendarEventLink& link);

// An event that a re-run of its capture may adopt.
struct AbandonedCalendarEvent {
  std::string event_id;
  std::optional<std::string> html_link;

  bool operator==(const AbandonedCalendarEvent&) const = default;
};

// The task's links, oldest first (links of one second in the order made).
DbResult<std::vector<TaskLink>> list_task_links(Store& store, std::string_view task_id);
// How many links were deleted (0 when there was none).
DbResult<int> delete_task_link(Store& store, std::string_view link_id);

DbResult<std::optional<CalendarEventLink>> get_task_calendar_event(Store& store, std::string_view task_id);
// Records the task's event, replacing an earlier one and stamping it now.
std::expected<void, std::string> upsert_calendar_event(Store& store, const CalendarEventLink& link);
std::expected<void, std::string> delete_calendar_link(Store& store, std::string_view task_id);

// Keeps the task's event (found by title, date and start time while its link
// still exists) for the capture whose undo is removing the task. False when
// no such event is linked; then nothing is written.
DbResult<bool> abandon_calendar_event(Store& store, std::string_view capture_id, std::string_view title,
                                      std::string_view date, std::string_view start_time);
// An abandoned event of that capture with that title and date; the start time
// is not compared, so an event moved within its day is still found.
DbResult<std::optional<AbandonedCalendarEvent>> find_abandoned_calendar_event(Store& store,
                                                                              std::string_view capture_id,
                                                                              std::string_view title,
                                                                              std::string_view date);
DbResult<int> forget_abandoned_calendar_event(Store& store, std::string_view capture_id, std::string_view event_id);

}  // namespace vantu::store
