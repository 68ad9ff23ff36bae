/*
 * Turns dates, zones and event fields into Calendar API requests, sends them and reads the answers
 * into small records or an error text. Two functions take the application state and drive the
 * rest: events_on lists a day, delete_calendar_event removes an event and its task link. Both get
 * an access token before the calendar request; the insert, update and delete calls are handed
 * theirs by the caller. Requests share one builder, so token header, timeout and body cap are set
 * in one place. Errors travel as text that gains a prefix naming the step. Times for a new event
 * stay on the wall clock beside a zone name, while a day's window is converted to UTC instants.
 */
#include "app/integrations/gcal_calendar.h"

#include <date/tz.h>

#include <algorithm>
#include <utility>

#include "app/integrations/gcal.h"
#include "app/net/http_client.h"
#include "app/settings/keychain.h"
#include "app/base/handle.h"
#include "app/accounts/service_client.h"
#include "core/store/links.h"
#include "shared/base/unicode.h"

namespace vantu::gcal {

namespace {

// The last day whose year fits the four digits of YYYY-MM-DD. event_span and day_window refuse
// results beyond it, so no five-digit year is written into a request.
constexpr date::year_month_day kLastDay{date::year{9999}, date::December, date::day{31}};

// A plain range test on ASCII, independent of the locale and well defined for negative char
// values, which bytes of UTF-8 text can be.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Expects digits alone, at most a few of them: callers check with is_digit first and pass no more
// than four, so the int cannot overflow. An empty text gives 0, which is why parse_time refuses
// missing minutes itself.
int digits_value(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// HH:MM on the 24-hour clock, one or two digits each, nothing after.
std::expected<std::chrono::minutes, std::string> parse_time(std::string_view text) {
  // Bounding the colon's position to 1 or 2 also bounds the hour's length, so "930" and "009:30"
  // both stop here.
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2) {
    return std::unexpected(std::string("expected HH:MM on the 24-hour clock"));
  }
  std::string_view hour = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  // Counts up to two leading digits, which lets the later checks tell "12:" (no minutes at all)
  // from "12:345" (minutes followed by more text).
  std::size_t minute_digits = 0;
  while (minute_digits < rest.size() && minute_digits < 2 && is_digit(rest[minute_digits])) ++minute_digits;
  if (!std::ranges::all_of(hour, is_digit) || minute_digits == 0) {
    return std::unexpected(std::string("expected HH:MM on the 24-hour clock"));
  }
  if (minute_digits < rest.size()) return std::unexpected(std::string("unexpected text after the minutes"));
  // "9:05" gives h = 9 and m = 5, hence 545 minutes after midnight. "24:00" parses as digits but
  // fails the range check below.
  const int h = digits_value(hour);
  const int m = digits_value(rest.substr(0, minute_digits));
  if (h > 23) return std::unexpected(std::string("the hour must be 0 to 23"));
  if (m > 59) return std::unexpected(std::string("the minute must be 0 to 59"));
  return std::chrono::hours(h) + std::chrono::minutes(m);
}

// The common base of the calendar calls. Callers adjust the result afterwards: insert and update
// add a JSON body with its content type, list_request replaces the timeout and the cap.
net::HttpRequest calendar_request(std::string method, std::string url, std::string_view token) {
  net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = {{"Authorization", "Bearer " + std::string(token)}};
  request.timeout = kCalendarTimeout;
  request.max_body_bytes = kEventAnswerCap;
  // An answer whose body could not be read whole still comes back as an answer. Update and delete
  // can then decide by its status, and parse_answer reports the body's fault where the body
  // matters.
  request.answer_broken_bodies = true;
  return request;
}

// The id is percent-encoded before it joins the path. A refused base address is passed on without
// a prefix, since the callers add their own.
std::expected<std::string, std::string> event_url(std::string_view event_id) {
  auto events = events_url();
  if (!events) return events;
  return *events + "/" + net::url_encode(event_id);
}

// The instant `local` names in `zone`: a skipped time moves to the end of
// the gap, a repeated one takes the earlier instant.
std::expected<date::sys_seconds, std::string> first_instant(date::local_seconds local, const date::time_zone* zone) {
  // With no zone the local time is taken as UTC, so its count since the epoch is reused unchanged.
  if (!zone) return date::sys_seconds(local.time_since_epoch());
  // The date library reports trouble by throwing; the catch turns that into this file's error text
  // so that no exception reaches the callers.
  try {
    const date::local_info info = zone->get_info(local);
    switch (info.result) {
      case date::local_info::nonexistent:
        // In a gap, `second` describes the period after the change and its begin is the change
        // itself. In São Paulo 2018-11-04 had no 00:00, so the answer is 03:00 UTC, which is 01:00
        // local.
        return info.second.begin;
      case date::local_info::ambiguous:
      case date::local_info::unique:
        // For a repeated time `first` holds the offset in force before the change, which yields
        // the earlier instant. Berlin 02:30 on 2024-10-27 uses +2 h and becomes 00:30 UTC, not
        // 01:30.
        return date::sys_seconds(local.time_since_epoch() - info.first.offset);
    }
    return std::unexpected(std::string("the zone gave no answer for that time"));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The literal Z is correct because the argument is already a UTC instant; second precision keeps
// fractions out of the text.
std::string utc_text(date::sys_seconds instant) { return date::format("%Y-%m-%dT%H:%M:%SZ", instant); }

// The five bytes after the 11th of a date-time ("HH:MM"), when the text is
// long enough and neither cut splits a UTF-8 character.
std::optional<std::string> clock_part(const json::Node* date_time) {
  // "2024-05-01T09:30:00+02:00" yields "09:30", the clock time as the answer writes it, with no
  // conversion to another zone. The bytes are not checked to be digits.
  if (!date_time || !date_time->is_string()) return std::nullopt;
  const std::string& text = date_time->as_string();
  if (text.size() < 16) return std::nullopt;
  auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  if (continuation(static_cast<unsigned char>(text[11]))) return std::nullopt;
  // At exactly 16 bytes the second cut falls on the end of the text, so there is no following byte
  // to test.
  if (text.size() > 16 && continuation(static_cast<unsigned char>(text[16]))) return std::nullopt;
  return text.substr(11, 5);
}

// Accepts null and answers null, which lets lookups be nested, as in start then dateTime, without
// a check at every level. The pointer refers into the parsed answer and must not outlive it.
const json::Node* member(const json::Node* node, std::string_view key) {
  return node && node->is_object() ? node->find(key) : nullptr;
}

// The substitute title covers a summary that is absent or not a string; an empty string is kept as
// it is.
std::string summary_of(const json::Node& item) {
  const json::Node* summary = member(&item, "summary");
  return summary && summary->is_string() ? summary->as_string() : std::string("(untitled)");
}

const json::Node* items_of(const json::Node& answer) {
  const json::Node* items = member(&answer, "items");
  return items && items->is_array() ? items : nullptr;
}

}  // namespace

// The address is resolved again on every call, so nothing is cached here. The transport check's
// error is returned as it came, for the caller to prefix.
std::expected<std::string, std::string> events_url() {
  auto base = endpoint(kCalendarUrlVariable, kCalendarUrlDefault);
  if (!base) return base;
  return std::string(sync_loop::trim_base(*base)) + "/calendars/primary/events";
}

std::expected<date::year_month_day, std::string> parse_date(std::string_view text) {
  // The length test has to come first: it makes the fixed indexes and substrings valid, and &&
  // stops before them on shorter text.
  const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                      std::ranges::all_of(text.substr(0, 4), is_digit) &&
                      std::ranges::all_of(text.substr(5, 2), is_digit) && std::ranges::all_of(text.substr(8, 2), is_digit);
  if (!shaped) return std::unexpected(std::string("expected a date written YYYY-MM-DD"));
  date::year_month_day day{date::year{digits_value(text.substr(0, 4))},
                           date::month{static_cast<unsigned>(digits_value(text.substr(5, 2)))},
                           date::day{static_cast<unsigned>(digits_value(text.substr(8, 2)))}};
  // Digits in the right places may still name no day: 2024-02-29 passes, 2023-02-29 and month 13
  // are refused.
  if (!day.ok()) return std::unexpected(std::string("no such day in the calendar"));
  return day;
}

std::string format_event_time(date::local_seconds when) { return date::format("%Y-%m-%dT%H:%M:%S", when); }

// The zone name is copied into the body unchecked, and nothing here converts with it. Start and
// end are plain wall-clock times, so across a clock change the real duration can differ from the
// requested length.
std::expected<json::Value, std::string> event_span(std::string_view title, std::string_view date_text,
                                                   std::string_view due_time, std::int64_t length_minutes,
                                                   std::string_view zone) {
  auto day = parse_date(date_text);
  if (!day) return std::unexpected("event date '" + std::string(date_text) + "': " + day.error());
  auto time = parse_time(due_time);
  if (!time) return std::unexpected("event time '" + std::string(due_time) + "': " + time.error());
  // A length of 0 or below becomes 5 minutes and 2000 becomes 1440. Clamping before the addition
  // also keeps the sum below from overflowing.
  const std::int64_t length = std::clamp<std::int64_t>(length_minutes, 5, 1440);
  const date::local_seconds start = date::local_days(*day) + *time;
  const date::local_seconds end = start + std::chrono::minutes(length);
  // The check is on the end, since a valid start can still run over: 9999-12-31 at 23:30 plus 60
  // minutes is refused, and so is an end at exactly midnight. Earlier dates may cross midnight
  // freely, 23:50 plus 30 minutes ending at 00:20 the next day.
  if (date::floor<date::days>(end) > date::local_days(kLastDay)) {
    return std::unexpected(std::string("event span: the event would end after 9999-12-31"));
  }
  auto at = [&](date::local_seconds when) {
    json::Value side = json::Value::object();
    side["dateTime"] = format_event_time(when);
    side["timeZone"] = std::string(zone);
    return side;
  };
  json::Value body = json::Value::object();
  body["summary"] = std::string(title);
  body["start"] = at(start);
  body["end"] = at(end);
  return body;
}

// A missing id is an error even though the insert was accepted, because update and delete address
// the event by it. A missing link is tolerated and left empty.
std::expected<CreatedEvent, std::string> read_created_event(const json::Node& answer) {
  const json::Node* id = member(&answer, "id");
  if (!id || !id->is_string() || id->as_string().empty()) return std::unexpected(std::string(kNoEventId));
  const json::Node* link = member(&answer, "htmlLink");
  return CreatedEvent{id->as_string(), link && link->is_string() ? link->as_string() : std::string()};
}

std::expected<CreatedEvent, std::string> insert_event(const net::HttpClient& http, std::string_view token,
                                                      const json::Value& body) {
  auto events = events_url();
  if (!events) return std::unexpected("calendar insert: " + events.error());
  auto request = calendar_request("POST", std::move(*events), token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = json::dump(body);
  auto answer = http.send(request);
  if (!answer) return std::unexpected("calendar insert: " + answer.error());
  // The body is parsed before the status is looked at, so a refusal that is not JSON is reported
  // as a body error and its status does not appear in the message.
  auto node = parse_answer(*answer);
  if (!node) return std::unexpected("calendar insert body: " + node.error());
  if (!is_success(answer->status)) {
    return std::unexpected("calendar insert http " + sync_loop::status_text(answer->status) + ": " +
                           net::clip_for_log(json::dump(json::to_value(*node))));
  }
  return read_created_event(*node);
}

// Three outcomes: false for updated, true for gone, an error for everything else. The caller must
// look at the value, as a returned true means nothing was changed.
std::expected<bool, std::string> update_event(const net::HttpClient& http, std::string_view token,
                                              std::string_view event_id, const json::Value& body) {
  auto url = event_url(event_id);
  if (!url) return std::unexpected("calendar update: " + url.error());
  auto request = calendar_request("PATCH", std::move(*url), token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = json::dump(body);
  auto answer = http.send(request);
  if (!answer) return std::unexpected("calendar update: " + answer.error());
  // The status alone settles success and the body is not parsed, unlike an insert, which needs the
  // id from it.
  if (is_success(answer->status)) return false;
  if (answer->status == 404 || answer->status == 410) return true;
  return std::unexpected("calendar update http " + sync_loop::status_text(answer->status) + ": " +
                         net::clip_for_log(readable_body(*answer)));
}

std::expected<void, std::string> delete_event(const net::HttpClient& http, std::string_view token,
                                              std::string_view event_id) {
  auto url = event_url(event_id);
  if (!url) return std::unexpected("calendar delete: " + url.error());
  auto answer = http.send(calendar_request("DELETE", std::move(*url), token));
  if (!answer) return std::unexpected("calendar delete: " + answer.error());
  // Counting 404 and 410 as success makes the deletion repeatable: a second run for the same event
  // can still go on to the steps that follow it.
  if (is_success(answer->status) || answer->status == 404 || answer->status == 410) return {};
  return std::unexpected("calendar delete http " + sync_loop::status_text(answer->status) + ": " +
                         net::clip_for_log(readable_body(*answer)));
}

// The order matters: the link goes after the calendar confirmed. If removing the link fails, the
// call can be repeated, since an event that is already gone passes the deletion step. The change
// notice is sent last, and its result is ignored because the work is already done.
std::expected<void, std::string> delete_calendar_event(const lib::AppHandle& app, std::string_view event_id,
                                                       const std::optional<std::string>& task_id) {
  lib::AppState& state = app.state();
  if (!state.http) return std::unexpected(std::string("calendar delete: no HTTP client"));
  auto token = access_token(state);
  if (!token) return std::unexpected(std::move(token.error()));
  if (auto deleted = delete_event(*state.http, *token, event_id); !deleted) return deleted;
  if (task_id) {
    // The store lock is a temporary that ends with this statement, so it is held neither during
    // the network calls above nor while the notice is emitted.
    auto unlinked = store::delete_calendar_link(*state.store.lock(), *task_id);
    if (!unlinked) return unlinked;
  }
  (void)app.emit("store-changed", json::Value::object());
  return {};
}

std::expected<const date::time_zone*, std::string> resolve_zone(const std::optional<std::string>& name) {
  // A name that cannot be found is an error and does not fall back to the machine's zone, which
  // would silently shift the day's window.
  if (name) {
    try {
      return date::locate_zone(*name);
    } catch (const std::exception&) {
      return std::unexpected("timezone '" + *name + "': not in the time-zone database");
    }
  }
  // Without a name the choices are tried in turn: the machine's zone, then Etc/UTC from the
  // database, then null, which first_instant treats as UTC. This path returns no error.
  try {
    return date::current_zone();
  } catch (const std::exception&) {
  }
  try {
    return date::locate_zone("Etc/UTC");
  } catch (const std::exception&) {
    return static_cast<const date::time_zone*>(nullptr);
  }
}

// Both midnights are converted separately instead of adding 24 hours to the start. Berlin on
// 2024-03-31 runs from 23:00 UTC the day before to 22:00 UTC, 23 hours.
std::expected<DayWindow, std::string> day_window(date::year_month_day day, const date::time_zone* zone) {
  if (!day.ok()) return std::unexpected(std::string("day start: no such day in the calendar"));
  auto start = first_instant(date::local_days(day), zone);
  if (!start) return std::unexpected("day start: " + start.error());
  // The end is the next day's midnight, so the last day has no end that can be written with a
  // four-digit year.
  if (day == kLastDay) return std::unexpected(std::string("day end: the next day is past 9999-12-31"));
  auto end = first_instant(date::local_days(day) + date::days(1), zone);
  if (!end) return std::unexpected("day end: " + end.error());
  return DayWindow{*start, *end};
}

// The API accepts ordering by start time only when recurring events are expanded into single ones,
// so the first two parameters belong together.
std::string list_url(std::string_view events, const DayWindow& window) {
  return std::string(events) + "?singleEvents=true&orderBy=startTime&timeMin=" + net::url_encode(utc_text(window.start)) +
         "&timeMax=" + net::url_encode(utc_text(window.end));
}

net::HttpRequest list_request(std::string_view events, const DayWindow& window, std::string_view token,
                              std::chrono::milliseconds timeout) {
  auto request = calendar_request("GET", list_url(events, window), token);
  // Replaces the single-event defaults set by calendar_request; a day's list gets a cap of 8 MiB
  // instead of 1 MiB.
  request.timeout = timeout;
  request.max_body_bytes = kListAnswerCap;
  return request;
}

json::Value to_json(const AgendaEvent& event) {
  json::Value out = json::Value::object();
  out["id"] = event.id;
  out["title"] = event.title;
  out["start"] = event.start ? json::Value(*event.start) : json::Value(nullptr);
  return out;
}

// An all-day event has no dateTime, so it keeps its id and title and has no start. An element
// without a string id gives no record, whatever else it holds.
std::optional<AgendaEvent> agenda_event(const json::Node& item) {
  const json::Node* id = member(&item, "id");
  if (!id || !id->is_string()) return std::nullopt;
  return AgendaEvent{id->as_string(), summary_of(item), clock_part(member(member(&item, "start"), "dateTime"))};
}

std::optional<std::string> agenda_line(const json::Node& item) {
  const json::Node* start = member(&item, "start");
  const json::Node* start_time = member(start, "dateTime");
  const json::Node* end_time = member(member(&item, "end"), "dateTime");
  // Both times must be strings for a timed line such as "09:30-10:15 Standup". If either is
  // absent, the element is tried as an all-day event and dropped when it has no start date.
  if (start_time && start_time->is_string() && end_time && end_time->is_string()) {
    return clock_part(start_time).value_or("?") + "-" + clock_part(end_time).value_or("?") + " " + summary_of(item);
  }
  const json::Node* start_date = member(start, "date");
  if (start_date && start_date->is_string()) return "All day: " + summary_of(item);
  return std::nullopt;
}

// Elements that give no line are skipped, so the result may be shorter than the list. An answer
// without an items array gives an empty list, not an error.
std::vector<std::string> agenda_lines(const json::Node& answer) {
  std::vector<std::string> lines;
  if (const json::Node* items = items_of(answer)) {
    for (const json::Node& item : items->elements()) {
      if (auto line = agenda_line(item)) lines.push_back(std::move(*line));
    }
  }
  return lines;
}

std::vector<AgendaEvent> agenda_events(const json::Node& answer) {
  std::vector<AgendaEvent> events;
  if (const json::Node* items = items_of(answer)) {
    for (const json::Node& item : items->elements()) {
      if (auto event = agenda_event(item)) events.push_back(std::move(*event));
    }
  }
  return events;
}

// Checks run in a fixed order and the first failure is returned: client, token, zone, date,
// window, address. A missing connection is therefore reported before a malformed date.
std::expected<std::vector<AgendaEvent>, std::string> events_on(lib::AppState& state, std::string_view day) {
  // The zone name is copied out first, so the settings are not being accessed during the network
  // calls that follow.
  auto zone_name = state.settings.with([](const settings::Settings& s) { return s.timezone; });
  if (!state.http) return std::unexpected(std::string("calendar list: no HTTP client"));
  auto token = access_token(state);
  if (!token) return std::unexpected(std::move(token.error()));
  auto zone = resolve_zone(zone_name);
  if (!zone) return std::unexpected(std::move(zone.error()));
  auto date = parse_date(day);
  if (!date) return std::unexpected("date '" + std::string(day) + "': " + date.error());
  auto window = day_window(*date, *zone);
  if (!window) return std::unexpected(std::move(window.error()));
  auto events = events_url();
  if (!events) return std::unexpected("calendar list: " + events.error());
  auto answer = state.http->send(list_request(*events, *window, *token));
  if (!answer) return std::unexpected("calendar list: " + answer.error());
  auto node = parse_answer(*answer);
  if (!node) return std::unexpected("calendar list body: " + node.error());
  // Reached once the body has parsed as JSON. The message carries the status alone, without the
  // answer's text that the other calls include.
  if (!is_success(answer->status)) return std::unexpected("calendar list http " + sync_loop::status_text(answer->status));
  return agenda_events(*node);
}

}  // namespace vantu::gcal
