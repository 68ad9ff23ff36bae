// The JSON forms of the rows the page gets that no store module writes:
// a calendar event of the day view and a transcript-history sync error.
// Like every row form: compact, every key every time, none as null.
#pragma once

#include <optional>
#include <string>

#include "core/history/meta.h"
#include "shared/base/json.h"

namespace vantu::ipc {

// One event of the user's primary calendar on a given day.
struct CalendarEvent {
  std::string id;                    // the calendar's id of the event
  std::optional<std::string> title;  // none: the event has no title
  std::optional<std::string> start;  // HH:MM; none for an all-day event
  bool operator==(const CalendarEvent&) const = default;
};

// {"id", "title", "start"}; an untitled event is "(untitled)".
json::Value to_json(const CalendarEvent& event);

// One transcript-history row whose last sync failed; its form,
// {"id", "message"}, is the history module's own `to_json`.
using HistorySyncError = capture_history::HistoryErrorEntry;
using capture_history::to_json;

}  // namespace vantu::ipc
