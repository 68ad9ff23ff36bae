/*
 * Carries the calendar side of an already committed answer to Google Calendar, and reads today's
 * events back as agenda lines. For each event it looks for one already made, fetches a token,
 * builds the body, updates or inserts, then writes the outcome back to the store. The reminder
 * step later finds its events through the stored task links, so a task without a link is passed
 * over. Store access sits in small lambdas whose lock ends with them, before any request goes out.
 * Failures end up as calendar notes or log lines, not as errors to the caller.
 */
#include "app/capture/apply/calendar_step.h"

#include <date/tz.h>
#include <fmt/format.h>

#include "app/accounts/captures_savepoint.h"
#include "app/capture/records/log_target.h"
#include "app/integrations/gcal.h"
#include "app/integrations/gcal_calendar.h"
#include "app/net/http_client.h"
#include "app/settings/keychain.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/accounts/service_client.h"
#include "core/text/reminders.h"
#include "core/store/links.h"
#include "shared/base/unicode.h"

namespace vantu::pipeline {

// With no generation in the check, only the account decides. With one, a superseded capture is
// turned away before the account is looked at.
bool follow_up_current(lib::AppState& state, const FollowUpCheck& check) {
  if (check.generation && !is_capture_current(state, *check.generation)) return false;
  return auth_coordinator::check_same_account(process_auth(), check.account).has_value();
}

CreatedTaskKeys created_task_keys(std::span<const store::Action> actions) {
  CreatedTaskKeys keys;
  for (const auto& action : actions) {
    const auto* created = action.get_if<store::Action::CreateTask>();
    // An action without an id has no task to link to, so it yields no pair.
    if (!created || !created->created_id) continue;
    // Titles are normalised here exactly as resolve_id_or_name normalises the name it looks up;
    // changing one side alone would stop them matching. "  Buy Milk " is kept as "buy milk". Equal
    // titles are all kept.
    keys.emplace_back(unicode::to_lower(unicode::trim(created->title)), *created->created_id);
  }
  return keys;
}

std::optional<std::string> resolve_id_or_name(const std::optional<std::string>& id,
                                              const std::optional<std::string>& name,
                                              std::span<const std::pair<std::string, std::string>> created) {
  // A given id wins outright and is not compared with the created tasks.
  if (id) return id;
  if (!name) return std::nullopt;
  auto key = unicode::to_lower(unicode::trim(*name));
  // The scan takes the first match, so of two tasks titled "Call" the earlier one gets the event.
  // Only the pairs passed in are searched: a name outside them gives none, and the event is then
  // booked without a task link.
  for (const auto& [title, created_id] : created) {
    if (title == key) return created_id;
  }
  return std::nullopt;
}

std::string event_zone_name(lib::AppState& state) {
  auto setting = state.settings.with([](const settings::Settings& s) { return s.timezone; });
  if (setting) return *setting;
  auto zone = gcal::resolve_zone(std::nullopt);
  // Two things can be missing: the lookup can fail, or succeed with a null zone. Both fall back to
  // "UTC", so callers get a name either way.
  return zone && *zone ? std::string((*zone)->name()) : std::string("UTC");
}

namespace {

auto pipeline_log() { return logging::logger(kPipelineTarget); }

// What is known about an action's event before it is booked.
struct Existing {
  std::string event_id;
  std::optional<std::string> html_link;
};

// The event already made for the action: the task's link, else (on a
// re-run) what an undone earlier run left. A read failure is noted here and
// skips the action, since guessing could book a duplicate.
std::expected<std::optional<Existing>, std::monostate> find_existing(lib::AppState& state,
                                                                     const store::Action::CreateCalendarEvent& event,
                                                                     const std::optional<std::string>& task_id,
                                                                     std::optional<std::string_view> capture_id,
                                                                     std::vector<std::string>& notes) {
  // Three outcomes matter to the caller: an error means stop, an empty optional means book a new
  // event, and a value means move that event.
  if (task_id) {
    auto link = [&] {
      auto db = state.store.lock();
      return store::get_task_calendar_event(*db, *task_id);
    }();
    if (!link) {
      pipeline_log()->warn("calendar: cannot read the existing link for this task: {}",
                           store::sqlite_error_message(link.error()));
      notes.push_back(fmt::format("Calendar skipped for \"{}\": could not check whether an event already exists, "
                                  "and guessing would risk a duplicate",
                                  event.title));
      return std::unexpected(std::monostate{});
    }
    // A stored link settles the question, and the abandoned-event note is not consulted. A task
    // without a link falls through to it.
    if (*link) return Existing{(*link)->event_id, (*link)->html_link};
  }
  if (!capture_id) return std::nullopt;
  auto left = [&] {
    auto db = state.store.lock();
    // The start time is not part of this lookup, so a re-run that only shifts the hour can still
    // find the earlier event and move it.
    return store::find_abandoned_calendar_event(*db, *capture_id, event.title, event.date);
  }();
  if (!left) {
    pipeline_log()->warn("calendar: cannot read the abandoned-event note: {}",
                         store::sqlite_error_message(left.error()));
    notes.push_back(fmt::format("Calendar skipped for \"{}\": could not check whether an earlier run already booked "
                                "it, and guessing would risk a duplicate",
                                event.title));
    return std::unexpected(std::monostate{});
  }
  if (!*left) return std::nullopt;
  pipeline_log()->info("calendar: reusing the event a previous run of this capture left behind ({})",
                       (*left)->event_id);
  return Existing{(*left)->event_id, (*left)->html_link};
}

// Moves the existing event, or books a new one (also when the existing one
// was deleted elsewhere).
std::expected<Existing, std::string> book_event(lib::AppState& state, std::string_view token, const json::Value& body,
                                          const std::optional<Existing>& existing) {
  if (existing) {
    auto updated = gcal::update_event(*state.http, token, existing->event_id, body);
    // A failed update does not fall through to an insert: the old event may still exist, and a
    // second one would be a duplicate.
    if (!updated) return std::unexpected(std::move(updated.error()));
    // The inner value is true when the event is gone. False means the update went through, and the
    // id and link already known stay valid.
    if (!*updated) return *existing;
    pipeline_log()->info("calendar: event {} was deleted elsewhere - creating a new one", existing->event_id);
  }
  auto inserted = gcal::insert_event(*state.http, token, body);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  std::optional<std::string> link;
  // An empty link is turned into none, so an absent link has one form from here on.
  if (!inserted->html_link.empty()) link = std::move(inserted->html_link);
  return Existing{std::move(inserted->id), std::move(link)};
}

// Takes one event from lookup to note. The lookup comes first because it decides between moving
// and booking; the store is written only after the calendar has accepted the event.
void handle_event(lib::AppState& state, store::Action::CreateCalendarEvent& event,
                  const CreatedTaskKeys& created, std::optional<std::string_view> capture_id,
                  std::vector<std::string>& notes) {
  // An event without a duration gets 30 minutes; the same value goes into the request and into the
  // "(30m)" of the note.
  const std::int64_t length = event.duration_minutes.value_or(30);
  const std::string zone = event_zone_name(state);
  auto task_id = resolve_id_or_name(event.task_id, event.task_title, created);
  auto existing = find_existing(state, event, task_id, capture_id, notes);
  // find_existing has already added the note, so nothing more is said, and `created` keeps the
  // value it had.
  if (!existing) return;

  auto token = gcal::access_token(state);
  if (!token) {
    event.created = false;
    notes.push_back("\nCalendar: " + token.error());
    return;
  }
  auto body = gcal::event_span(event.title, event.date, event.start_time, length, zone);
  if (!body) {
    event.created = false;
    notes.push_back(fmt::format("Calendar skipped '{}': {}", event.title, body.error()));
    return;
  }
  auto booked = book_event(state, *token, *body, *existing);
  if (!booked) {
    pipeline_log()->error("gcal insert failed: {}", booked.error());
    event.created = false;
    notes.push_back(fmt::format("Calendar failed for '{}': {}", event.title, booked.error()));
    return;
  }
  // Set before the store writes below, because the event is on the calendar whatever becomes of
  // them.
  event.created = true;

  // Once the event is booked, the note about it has served its purpose. Failing to clear it is
  // only logged, since the booking itself stands.
  if (capture_id) {
    auto forgotten = [&] {
      auto db = state.store.lock();
      return store::forget_abandoned_calendar_event(*db, *capture_id, booked->event_id);
    }();
    if (!forgotten) {
      pipeline_log()->warn("calendar: could not clear the abandoned-event note: {}",
                           store::sqlite_error_message(forgotten.error()));
    }
  }
  // Stays true when there is no task, as there is then no link that could fail to be written.
  bool recorded = true;
  if (task_id) {
    store::CalendarEventLink link{*task_id, booked->event_id, booked->html_link, event.title, event.date,
                                  event.start_time};
    auto written = [&] {
      auto db = state.store.lock();
      return store::upsert_calendar_event(*db, link);
    }();
    if (!written) {
      pipeline_log()->error("calendar link not recorded for {}: {}", *task_id, written.error());
      recorded = false;
    }
  }
  // Tested first, so a lost link is reported for moved and new events alike; a plain success line
  // would hide the risk of a second booking.
  if (!recorded) {
    notes.push_back(fmt::format("{} is on the calendar, but I could not record it - syncing again may add a second one",
                                event.title));
  } else if (*existing) {
    notes.push_back(fmt::format("Moved {} to {} {}", event.title, event.date, event.start_time));
  } else {
    notes.push_back(fmt::format("Blocked {} {} ({}m): {}", event.date, event.start_time, length, event.title));
  }
}

}  // namespace

bool calendar_step(const lib::AppHandle& app, std::span<store::Action> actions, store::Applied& applied,
                   const FollowUpCheck& check, std::optional<std::string_view> capture_id) {
  auto& state = app.state();
  // Built from the whole list before the loop, so an event can name a task whose create_task comes
  // after it.
  const auto created = created_task_keys(actions);
  bool met = false;
  for (auto& action : actions) {
    auto* event = action.get_if<store::Action::CreateCalendarEvent>();
    if (!event) continue;
    // Set ahead of the check below, so the result is true even when the first event is already
    // superseded.
    met = true;
    // Asked again for each event, because the requests for the previous one take time in which the
    // capture can be superseded or the account can change. Events booked before the break stay
    // booked.
    if (!follow_up_current(state, check)) {
      pipeline_log()->info("calendar: capture superseded - not creating the event");
      break;
    }
    handle_event(state, *event, created, capture_id, applied.calendar_notes);
  }
  return met;
}

// Tests presence only. Whether the token still works shows when access_token is called.
bool calendar_connected() { return net::keychain_get(net::gcal_refresh_entry()).has_value(); }

namespace {

// "day start: …" and "day end: …" as the agenda reports them.
std::string agenda_window_error(std::string_view error) {
  // The prefixes name the part of the day window that failed: "day start: x" becomes "agenda day:
  // x", and "day end: x" becomes "agenda span: x". Other text passes unchanged.
  constexpr std::string_view kStart = "day start: ";
  constexpr std::string_view kEnd = "day end: ";
  if (error.starts_with(kStart)) return "agenda day: " + std::string(error.substr(kStart.size()));
  if (error.starts_with(kEnd)) return "agenda span: " + std::string(error.substr(kEnd.size()));
  return std::string(error);
}

std::expected<std::vector<std::string>, std::string> fetch_agenda(lib::AppState& state, std::string_view token,
                                                                  const std::optional<std::string>& zone_name) {
  auto zone = gcal::resolve_zone(zone_name);
  if (!zone) return std::unexpected(std::move(zone.error()));
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // Without a zone the UTC clock is read as local time. At 23:30 UTC on the 4th, a zone two hours
  // ahead gives 01:30 and so the 5th as today, while the null zone stays on the 4th.
  date::local_seconds local = *zone ? (*zone)->to_local(now) : date::local_seconds(now.time_since_epoch());
  date::year_month_day today{date::floor<date::days>(local)};
  auto window = gcal::day_window(today, *zone);
  if (!window) return std::unexpected(agenda_window_error(window.error()));
  auto events = gcal::events_url();
  if (!events) return std::unexpected("agenda fetch: " + events.error());
  if (!state.http) return std::unexpected(std::string("agenda fetch: no HTTP client"));
  auto answer = state.http->send(gcal::list_request(*events, *window, token, std::chrono::seconds(10)));
  if (!answer) return std::unexpected("agenda fetch: " + answer.error());
  // Parsing comes before the status check, so a reply that parse_answer rejects is reported as
  // "agenda body" whatever its status was.
  auto node = gcal::parse_answer(*answer);
  if (!node) return std::unexpected("agenda body: " + node.error());
  if (!gcal::is_success(answer->status)) {
    return std::unexpected(fmt::format("agenda http {}: {}", sync_loop::status_text(answer->status),
                                       net::clip_for_log(gcal::readable_body(*answer))));
  }
  return gcal::agenda_lines(*node);
}

}  // namespace

std::optional<std::vector<std::string>> calendar_agenda(lib::AppState& state) {
  if (!calendar_connected()) return std::nullopt;
  auto zone_name = state.settings.with([](const settings::Settings& s) { return s.timezone; });
  auto token = gcal::access_token(state);
  if (!token) {
    pipeline_log()->warn("gcal token skipped: {}", token.error());
    return std::nullopt;
  }
  auto lines = fetch_agenda(state, *token, zone_name);
  if (!lines) {
    pipeline_log()->warn("gcal agenda skipped: {}", lines.error());
    return std::nullopt;
  }
  return std::move(*lines);
}

json::Value calendar_event_reminders(std::string_view code) {
  json::Value reminders = json::Value::object();
  // A code worth 10 minutes gives useDefault false and a single popup override with minutes 10.
  // The calendar accepts overrides only with useDefault off.
  if (auto minutes = reminders::offset_minutes(code)) {
    reminders["useDefault"] = false;
    reminders["overrides"] = json::Value::array({json::Value{{"method", "popup"}, {"minutes", *minutes}}});
  } else {
    reminders["useDefault"] = true;
  }
  return json::Value{{"reminders", std::move(reminders)}};
}

store::DbResult<std::optional<std::string>> query_calendar_event_id(store::Store& store, std::string_view task_id) {
  return store::query_optional(
      store, "SELECT event_id FROM calendar_events WHERE task_id = ?1", [](const store::Row& r) { return r.text(0); },
      task_id);
}

store::DbResult<std::optional<std::string>> query_task_due_time(store::Store& store, std::string_view task_id) {
  auto due = store::query_optional(
      store, "SELECT due_time FROM tasks WHERE id = ?1", [](const store::Row& r) { return r.opt_text(0); }, task_id);
  if (!due) return std::unexpected(due.error());
  // The query yields two layers: no such row, or a row whose due_time is NULL. Both collapse to
  // none here, while a failed query has already returned as an error.
  return due->value_or(std::nullopt);
}

namespace {

// The code the calendar is given: a clock time becomes the nearest offset
// before the task's due time ("at" when that cannot be worked out).
std::string reminder_code(lib::AppState& state, const std::string& task_id, const std::string& offset) {
  // Codes that are not clock times pass through untouched, without a store read.
  if (!reminders::parse_clock(offset)) return offset;
  auto due = [&] {
    auto db = state.store.lock();
    return query_task_due_time(*db, task_id);
  }();
  // A failed read counts as no due time, so the reminder still gets a code.
  std::optional<std::string> due_time = due ? *due : std::nullopt;
  std::optional<std::string_view> due_view;
  // The view points into `due_time`, which must stay alive and unchanged until nearest_offset has
  // returned.
  if (due_time) due_view = *due_time;
  auto nearest = reminders::nearest_offset(due_view, offset);
  return nearest ? std::string(*nearest) : std::string("at");
}

}  // namespace

void calendar_reminder_step(const lib::AppHandle& app, std::span<const store::Action> actions,
                            store::Applied& applied, const FollowUpCheck& check) {
  std::vector<std::pair<std::string, std::string>> set;
  for (const auto& action : actions) {
    const auto* reminder = action.get_if<store::Action::SetReminder>();
    // `previous` being filled is what marks a reminder as applied. Collecting these first means
    // the keychain is not asked when there is nothing to do.
    if (reminder && reminder->previous) set.emplace_back(reminder->task_id, reminder->offset);
  }
  if (set.empty()) return;
  if (!net::keychain_get(net::gcal_refresh_entry())) return;

  auto& state = app.state();
  for (const auto& [task_id, offset] : set) {
    // Rechecked per task, since each round may wait on the network. Reminders already sent are
    // kept.
    if (!follow_up_current(state, check)) return;
    auto event_id = [&] {
      auto db = state.store.lock();
      return query_calendar_event_id(*db, task_id);
    }();
    // A failed lookup and a task without an event are both passed over without a note.
    if (!event_id || !*event_id) continue;
    auto token = gcal::access_token(state);
    if (!token) {
      applied.calendar_notes.push_back("Calendar reminder: " + token.error());
      // The next task would need the same token, so going on would only repeat the note.
      return;
    }
    auto patch = calendar_event_reminders(reminder_code(state, task_id, offset));
    if (auto updated = gcal::update_event(*state.http, *token, **event_id, patch); !updated) {
      applied.calendar_notes.push_back("Calendar reminder: " + updated.error());
    }
  }
}

}  // namespace vantu::pipeline
