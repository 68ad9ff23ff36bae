// The events side of the Google Calendar connection: the timed event a
// capture books for a task (its body, insert, update), taking an event off
// the calendar, and the events of one day for the web interface and the
// organizer's agenda lines.
//
// Every request goes to the primary calendar with the access token of
// gcal.h, waits at most 15 seconds and reads its answer with a byte cap.
// Nothing here retries, logs or keeps state; the task's calendar link is
// removed only after the calendar confirmed the deletion.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>

#include "shared/base/json.h"

namespace vantu::net {
class HttpClient;
struct HttpRequest;
}  // namespace vantu::net
namespace vantu::lib {
class AppHandle;
struct AppState;
}  // namespace vantu::lib
namespace date {
class time_zone;
}

namespace vantu::gcal {

inline constexpr std::string_view kCalendarUrlVariable = "VANTU_GCAL_URL";
inline constexpr std::string_view kCalendarUrlDefault = "https://www.googleapis.com/calendar/v3";
inline constexpr std::chrono::seconds kCalendarTimeout{15};
// An event answer is a few kilobytes; a day's first page a few hundred.
inline constexpr std::size_t kEventAnswerCap = 1u << 20;
inline constexpr std::size_t kListAnswerCap = 8u << 20;

inline constexpr std::string_view kNoEventId =
    "Google accepted the event but did not return an id for it, so Vantu cannot find it again to update or remove "
    "it. The event is most likely ON your calendar - check there before asking for it a second time.";

// The primary calendar's event collection: the configured Calendar API base
// (through the transport check) + "/calendars/primary/events".
std::expected<std::string, std::string> events_url();

// A calendar date written YYYY-MM-DD, or the reason it is not one.
std::expected<date::year_month_day, std::string> parse_date(std::string_view text);

// A wall-clock time as "%Y-%m-%dT%H:%M:%S" (no offset).
std::string format_event_time(date::local_seconds when);

// The event body {"summary", "start": {"dateTime", "timeZone"}, "end": ...}
// of a timed event: the length held to 5..1440 minutes, the end reckoned on
// the wall clock (at most one day later). Fails with "event date '…': …",
// "event time '…': …" (HH:MM, 24-hour, nothing after) or "event span: …"
// past 9999-12-31. Pure.
std::expected<json::Value, std::string> event_span(std::string_view title, std::string_view date,
                                                   std::string_view due_time, std::int64_t length_minutes,
                                                   std::string_view zone);

// What an insert gives back: the id every later change needs, and the
// event's page (empty when the answer had none).
struct CreatedEvent {
  std::string id;
  std::string html_link;
};

// An insert's answer read: a non-empty string "id" (else kNoEventId), the
// "htmlLink" when it is a string. Pure.
std::expected<CreatedEvent, std::string> read_created_event(const json::Node& answer);

// POSTs the body to the collection: "calendar insert: " (no answer),
// "calendar insert body: " (not JSON, whatever the status), "calendar insert
// http S: " with the answer clipped, or read_created_event's verdict.
std::expected<CreatedEvent, std::string> insert_event(const net::HttpClient& http, std::string_view token,
                                                      const json::Value& body);

// PATCHes the body into the event; true when the calendar says the event
// is gone (404, 410). Fails with "calendar update: " or "calendar update
// http S: " and the answer's text clipped.
std::expected<bool, std::string> update_event(const net::HttpClient& http, std::string_view token,
                                              std::string_view event_id, const json::Value& body);

// DELETEs the event; an event already gone (404, 410) counts as deleted.
// Fails with "calendar delete: " or "calendar delete http S: " and the
// answer's text clipped.
std::expected<void, std::string> delete_event(const net::HttpClient& http, std::string_view token,
                                              std::string_view event_id);

// The command: a token, the deletion, then (with a task) the task's link
// removed under the store lock, then "store-changed" {}. A failure at any
// step stops there, the link kept when the calendar did not confirm.
std::expected<void, std::string> delete_calendar_event(const lib::AppHandle& app, std::string_view event_id,
                                                       const std::optional<std::string>& task_id);

// One day in a zone: from its first instant to the next day's first instant
// (23 or 25 hours across a clock change).
struct DayWindow {
  date::sys_seconds start;
  date::sys_seconds end;
};

// The zone named by the setting ("timezone '…': …" when the database has no
// such name), or the machine's zone; null stands for UTC when even that
// cannot be found.
std::expected<const date::time_zone*, std::string> resolve_zone(const std::optional<std::string>& name);

// The window of `day` in `zone` (null: UTC). A midnight that a clock change
// skips is the first instant after the gap; one that occurs twice, the
// earlier. Fails with "day start: …" or "day end: …".
std::expected<DayWindow, std::string> day_window(date::year_month_day day, const date::time_zone* zone);

// "{events}?singleEvents=true&orderBy=startTime&timeMin=…&timeMax=…", both
// instants written YYYY-MM-DDTHH:MM:SSZ and percent-encoded.
std::string list_url(std::string_view events, const DayWindow& window);

// The GET of a day's events with the Bearer token, waiting at most `timeout`.
net::HttpRequest list_request(std::string_view events, const DayWindow& window, std::string_view token,
                              std::chrono::milliseconds timeout = kCalendarTimeout);

// One event as the web interface lists it.
struct AgendaEvent {
  std::string id;
  std::string title;                 // "summary", or "(untitled)"
  std::optional<std::string> start;  // "HH:MM" of the start date-time, else none
  bool operator==(const AgendaEvent&) const = default;
};
// {"id", "title", "start"} ("start" null when none).
json::Value to_json(const AgendaEvent& event);

// The record of one element of "items"; none without a string "id". Pure.
std::optional<AgendaEvent> agenda_event(const json::Node& item);
// "HH:MM-HH:MM summary" for a timed event, "All day: summary" for one with a
// start date, else none; "?" for a time that cannot be cut out. Pure.
std::optional<std::string> agenda_line(const json::Node& item);
// The lines of every element of the answer's "items", in order. Pure.
std::vector<std::string> agenda_lines(const json::Node& answer);
// The records of every element of the answer's "items" that has one. Pure.
std::vector<AgendaEvent> agenda_events(const json::Node& answer);

// The command: the zone copied from the settings, a token, the window of
// `day`, the request, the answer parsed whatever the status ("calendar list
// body: …"), "calendar list http S" for a refusal, then the records.
std::expected<std::vector<AgendaEvent>, std::string> events_on(lib::AppState& state, std::string_view day);

}  // namespace vantu::gcal
