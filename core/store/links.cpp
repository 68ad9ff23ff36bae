/*
 * Reads and writes three tables around a task: links between tasks, the calendar event of a task,
 * and events kept for a capture after its undo. An event moves from the second table's care to the
 * third's through `abandon_calendar_event`, is found again by `find_abandoned_calendar_event`, and
 * is dropped with `forget_abandoned_calendar_event`. Most calls pass the database error on as it
 * is, while the two calendar writers turn it into a text.
 */
#include "core/store/links.h"

#include <utility>

#include "core/store/json_text.h"

namespace vantu::store {

json::Value to_json(const TaskLink& l) {
  json::Value v = json::Value::object();
  v["link_id"] = l.link_id;
  v["task_id"] = l.task_id;
  v["title"] = l.title;
  v["status"] = l.status;
  v["relation"] = l.relation;
  return v;
}

json::Value to_json(const CalendarEventLink& l) {
  json::Value v = json::Value::object();
  v["task_id"] = l.task_id;
  v["event_id"] = l.event_id;
  // A missing link is written as null, so the key is present in either case.
  v["html_link"] = opt_json(l.html_link);
  v["title"] = l.title;
  v["date"] = l.date;
  v["start_time"] = l.start_time;
  return v;
}

// One row serves both ends, so the query turns it round for the asking task. With a row from B to
// A of kind "blocks", A is given B as the other task and "blocked_by", while B is given A and
// "blocks". For "related" the direction is ignored.
DbResult<std::vector<TaskLink>> list_task_links(Store& store, std::string_view task_id) {
  return query_rows(
      store,
      "SELECT l.id, o.id, o.title, o.status, "
      "CASE WHEN l.kind = 'related' THEN 'related' WHEN l.from_task = ?1 THEN 'blocks' ELSE 'blocked_by' END "
      "FROM task_links l "
      "JOIN tasks o ON o.id = CASE WHEN l.from_task = ?1 THEN l.to_task ELSE l.from_task END "
      "WHERE l.from_task = ?1 OR l.to_task = ?1 "
      "ORDER BY l.created_at, l.rowid",
      [](const Row& r) { return TaskLink{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4)}; }, task_id);
}

DbResult<int> delete_task_link(Store& store, std::string_view link_id) {
  return execute(store, "DELETE FROM task_links WHERE id = ?1", link_id);
}

DbResult<std::optional<CalendarEventLink>> get_task_calendar_event(Store& store, std::string_view task_id) {
  return query_optional(
      store, "SELECT task_id, event_id, html_link, title, date, start_time FROM calendar_events WHERE task_id = ?1",
      [](const Row& r) {
        return CalendarEventLink{r.text(0), r.text(1), r.opt_text(2), r.text(3), r.text(4), r.text(5)};
      },
      task_id);
}

// The conflict on `task_id` makes this one row per task. The update replaces every other column,
// so an absent `html_link` also clears an earlier one, and `synced_at` is taken anew from the
// database clock.
std::expected<void, std::string> upsert_calendar_event(Store& store, const CalendarEventLink& l) {
  auto written = execute(
      store,
      "INSERT INTO calendar_events (task_id, event_id, html_link, title, date, start_time, synced_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now')) "
      "ON CONFLICT (task_id) DO UPDATE SET event_id = excluded.event_id, html_link = excluded.html_link, "
      "title = excluded.title, date = excluded.date, start_time = excluded.start_time, synced_at = excluded.synced_at",
      l.task_id, l.event_id, l.html_link, l.title, l.date, l.start_time);
  if (!written) return std::unexpected(sqlite_error_message(written.error()));
  return {};
}

std::expected<void, std::string> delete_calendar_link(Store& store, std::string_view task_id) {
  // Deleting no row is a success, so the call can be repeated.
  auto deleted = execute(store, "DELETE FROM calendar_events WHERE task_id = ?1", task_id);
  if (!deleted) return std::unexpected(sqlite_error_message(deleted.error()));
  return {};
}

// Must run while the task's calendar row still exists, because the event id and link are copied
// from it. That row is only read here, not removed.
DbResult<bool> abandon_calendar_event(Store& store, std::string_view capture_id, std::string_view title,
                                      std::string_view date, std::string_view start_time) {
  // The lookup has no task id to go by. If several tasks share title, date and start time, the
  // LIMIT takes one of them, with no order set.
  auto linked = query_optional(
      store,
      "SELECT event_id, html_link FROM calendar_events WHERE title = ?1 AND date = ?2 AND start_time = ?3 LIMIT 1",
      [](const Row& r) { return AbandonedCalendarEvent{r.text(0), r.opt_text(1)}; }, title, date, start_time);
  if (!linked) return std::unexpected(linked.error());
  if (!*linked) return false;
  // A repeated call for the same capture and event hits the conflict, leaves the first record as
  // it was and still answers true.
  auto kept = execute(
      store,
      "INSERT INTO abandoned_calendar_events (capture_id, event_id, title, date, start_time, html_link) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (capture_id, event_id) DO NOTHING",
      capture_id, (*linked)->event_id, title, date, start_time, (*linked)->html_link);
  if (!kept) return std::unexpected(kept.error());
  return true;
}

// Reading does not use the record up; it can be found again until
// `forget_abandoned_calendar_event` removes it.
DbResult<std::optional<AbandonedCalendarEvent>> find_abandoned_calendar_event(Store& store,
                                                                              std::string_view capture_id,
                                                                              std::string_view title,
                                                                              std::string_view date) {
  return query_optional(
      store,
      "SELECT event_id, html_link FROM abandoned_calendar_events WHERE capture_id = ?1 AND title = ?2 AND date = ?3 "
      "LIMIT 1",
      [](const Row& r) { return AbandonedCalendarEvent{r.text(0), r.opt_text(1)}; }, capture_id, title, date);
}

// The event id is needed as well, since one capture may have left several events. The answer is
// the number of rows deleted, 0 when there was none.
DbResult<int> forget_abandoned_calendar_event(Store& store, std::string_view capture_id, std::string_view event_id) {
  return execute(store, "DELETE FROM abandoned_calendar_events WHERE capture_id = ?1 AND event_id = ?2", capture_id,
                 event_id);
}

}  // namespace vantu::store
