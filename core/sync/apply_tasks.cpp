// The task arms of apply_op. A moved task reaches us as a delete in the old
// log and a snapshot in the new one, pulled in either order: the delete only
// matches a task filed under its own log's project and the upsert refuses a
// task still filed elsewhere, so the pair ends the same whichever comes first.
// Each delete is noted per log (task_departures) so that the log's later
// changes of the task are dropped rather than make it again.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/sync/apply.h"
#include "core/sync/schema.h"
#include "shared/base/unicode.h"

namespace vantu::store::detail {

using sync_types::Op;

namespace {

// Runs built SQL with the leading parameters, then the collected values.
template <class... Lead>
std::expected<void, std::string> run_with_values(Store& store, const std::string& sql,
                                                 const std::vector<SqlValue>& values, const Lead&... lead) {
  auto stmt = store.prepare(sql);
  if (!stmt) return std::unexpected(sqlite_error_message(stmt.error()));
  int index = 0;
  DbResult<void> bound;
  ((bound = bound ? stmt->bind(++index, lead) : bound), ...);
  for (std::size_t i = 0; bound && i < values.size(); ++i) bound = bind_value(*stmt, ++index, values[i]);
  if (!bound) return std::unexpected(sqlite_error_message(bound.error()));
  if (auto ran = stmt->run(); !ran) return std::unexpected(sqlite_error_message(ran.error()));
  return {};
}

}  // namespace

std::int64_t log_position(std::uint64_t seq) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(seq, kMax));
}

void note_dropped_before_delete(std::size_t dropped, std::string_view task_id, std::string_view project_id) {
  if (dropped == 0) return;
  fmt::print(stderr, "dropped {} set-aside changes to task {} in project {}: this log said after them that the task left\n",
             dropped, task_id, project_id);
}

bool is_task_snapshot(const Op& op) {
  if (op.deleted || !op.fields.is_object()) return false;
  auto it = op.fields.find("created_at");
  return it != op.fields.end() && it->is_string() && !unicode::trim(it->get_ref<const std::string&>()).empty();
}

// A departure holds only while the task is not filed under the log's project
// here, however it came back (a program that keeps no departures applies
// arrivals too).
std::expected<bool, std::string> task_left_log_before(Store& store, std::string_view project_id,
                                                      std::string_view task_id, std::int64_t seq) {
  auto left = query_row(store,
                        "SELECT EXISTS(SELECT 1 FROM task_departures WHERE project_id = ?1 AND task_id = ?2 AND "
                        "seq < ?3) AND NOT EXISTS(SELECT 1 FROM tasks WHERE id = ?2 AND project_id = ?1)",
                        read_int64, project_id, task_id, seq);
  if (!left) return std::unexpected(sqlite_error_message(left.error()));
  return *left != 0;
}

std::expected<bool, std::string> task_left_log(Store& store, std::string_view project_id, std::string_view task_id) {
  return task_left_log_before(store, project_id, task_id, std::numeric_limits<std::int64_t>::max());
}

std::expected<void, std::string> give_back_kept_rows(Store& store, std::string_view task_id) {
  // A row whose later change waits set aside in the log it was kept from was
  // changed after the others took the task away: they never had it so.
  constexpr std::string_view kNoChangeWaits =
      "k.task_id = ?1 AND EXISTS(SELECT 1 FROM tasks WHERE id = ?1) AND NOT EXISTS(SELECT 1 FROM quarantined_ops q "
      "WHERE q.project_id = k.project_id AND q.entity = k.entity AND q.entity_id = k.id)";
  auto comments = execute(store,
                          fmt::format("INSERT OR IGNORE INTO comments (id, task_id, body, author_id, author_email, "
                                      "origin, created_at) SELECT k.id, k.task_id, json_extract(k.row, '$.body'), "
                                      "json_extract(k.row, '$.author_id'), json_extract(k.row, '$.author_email'), "
                                      "json_extract(k.row, '$.origin'), json_extract(k.row, '$.created_at') FROM "
                                      "kept_task_rows k WHERE k.entity = 'comment' AND {}",
                                      kNoChangeWaits),
                          task_id);
  if (!comments) return std::unexpected(sqlite_error_message(comments.error()));
  auto occurrences = execute(store,
                             fmt::format("INSERT OR IGNORE INTO occurrences (id, task_id, slot, done_at, origin) "
                                         "SELECT k.id, k.task_id, json_extract(k.row, '$.slot'), json_extract(k.row, "
                                         "'$.done_at'), json_extract(k.row, '$.origin') FROM kept_task_rows k WHERE "
                                         "k.entity = 'occurrence' AND {}",
                                         kNoChangeWaits),
                             task_id);
  if (!occurrences) return std::unexpected(sqlite_error_message(occurrences.error()));
  auto taken = execute(store, "DELETE FROM kept_task_rows WHERE task_id = ?1", task_id);
  if (!taken) return std::unexpected(sqlite_error_message(taken.error()));
  return {};
}

std::expected<void, std::string> apply_task_upsert(Store& store, std::string_view project_id, const Op& op,
                                                   ApplyReport& report) {
  if (!op.fields.is_object()) return std::unexpected(std::string("fields is not an object"));
  auto collected = collect_fields(op.fields, kTaskFields, "created_at");
  if (collected.columns.empty()) {
    report.fields_ignored += collected.ignored;
    ++report.tasks_applied;
    return {};
  }

  auto here = task_in_project(store, op.entity_id, project_id);
  if (!here) return std::unexpected(sqlite_error_message(here.error()));
  if (*here) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < collected.columns.size(); ++i) {
      items.push_back(fmt::format("{} = ?{}", collected.columns[i], i + 1));
    }
    const std::size_t n = collected.columns.size();
    auto sql = fmt::format("UPDATE tasks SET {} WHERE id = ?{} AND project_id = ?{}", fmt::join(items, ", "), n + 1,
                           n + 2);
    collected.values.emplace_back(op.entity_id);
    collected.values.emplace_back(std::string(project_id));
    if (auto r = run_with_values(store, sql, collected.values); !r) return r;
  } else {
    auto elsewhere = query_optional(store, "SELECT project_id FROM tasks WHERE id = ?1", read_text, op.entity_id);
    if (!elsewhere) return std::unexpected(sqlite_error_message(elsewhere.error()));
    if (elsewhere->has_value()) return std::unexpected(std::string(kStillFiledElsewhereReason));
    if (std::find(collected.columns.begin(), collected.columns.end(), "title") == collected.columns.end()) {
      return std::unexpected(fmt::format(
          "task {} is unknown here and the op carries no title - ops applied out of order?", op.entity_id));
    }
    // The snapshot's own creation time names the task's birth; client_ts only
    // names this change, so it is the fallback.
    std::string created = op.client_ts;
    if (auto it = op.fields.find("created_at"); it != op.fields.end() && it->is_string()) {
      const auto& text = it->get_ref<const std::string&>();
      if (!unicode::trim(text).empty()) created = text;
    }
    std::vector<std::string> placeholders;
    for (std::size_t i = 0; i < collected.columns.size(); ++i) placeholders.push_back(fmt::format("?{}", i + 4));
    auto sql = fmt::format(
        "INSERT INTO tasks (id, project_id, created_at, {}) VALUES (?1, ?2, "
        "COALESCE(strftime('%Y-%m-%d %H:%M:%S', ?3), datetime('now')), {})",
        fmt::join(collected.columns, ", "), fmt::join(placeholders, ", "));
    if (auto r = run_with_values(store, sql, collected.values, op.entity_id, project_id, created); !r) return r;
  }
  report.fields_ignored += collected.ignored;
  ++report.tasks_applied;
  return {};
}

std::expected<void, std::string> apply_task_delete(Store& store, std::string_view project_id, const Op& op,
                                                   ApplyReport& report) {
  // A departure and a delete look alike on the wire: the comments and ticks
  // leave every view as the task does, and are kept aside in case it arrives
  // in another log.
  for (std::string_view sql :
       {"INSERT OR REPLACE INTO kept_task_rows (entity, id, task_id, project_id, row, rounds_left) SELECT "
        "'comment', id, task_id, ?2, json_object('body', body, 'author_id', author_id, 'author_email', "
        "author_email, 'origin', origin, 'created_at', created_at), ?3 FROM comments WHERE task_id = ?1 AND "
        "task_id IN (SELECT id FROM tasks WHERE project_id = ?2)",
        "INSERT OR REPLACE INTO kept_task_rows (entity, id, task_id, project_id, row, rounds_left) SELECT "
        "'occurrence', id, task_id, ?2, json_object('slot', slot, 'done_at', done_at, 'origin', origin), ?3 FROM "
        "occurrences WHERE task_id = ?1 AND task_id IN (SELECT id FROM tasks WHERE project_id = ?2)"}) {
    auto kept = execute(store, sql, op.entity_id, project_id, kKeptRounds);
    if (!kept) return std::unexpected(sqlite_error_message(kept.error()));
  }

  // The files stay on this device, marked with the task they were left by.
  auto orphaned = execute(store,
                          "UPDATE attachments SET orphaned_from = COALESCE((SELECT title FROM tasks WHERE id = ?1), "
                          "'a deleted task') WHERE task_id = ?1 AND task_id IN (SELECT id FROM tasks WHERE "
                          "project_id = ?2)",
                          op.entity_id, project_id);
  if (!orphaned) return std::unexpected(sqlite_error_message(orphaned.error()));
  report.attachments_orphaned += static_cast<std::uint64_t>(*orphaned);

  auto deleted = execute(store, "DELETE FROM tasks WHERE id = ?1 AND project_id = ?2", op.entity_id, project_id);
  if (!deleted) return std::unexpected(sqlite_error_message(deleted.error()));
  report.tasks_deleted += static_cast<std::uint64_t>(*deleted);

  // Earlier set-aside changes of the task can never apply after its delete.
  const std::int64_t position = log_position(op.seq);
  // Nor can this device's own among them ever come back as its echo.
  auto forgotten = execute(store,
                           "DELETE FROM pushed_task_ops WHERE op_id IN (SELECT op_id FROM quarantined_ops WHERE "
                           "project_id = ?1 AND entity = 'task' AND entity_id = ?2 AND seq < ?3)",
                           project_id, op.entity_id, position);
  if (!forgotten) return std::unexpected(sqlite_error_message(forgotten.error()));
  auto dropped = execute(store,
                         "DELETE FROM quarantined_ops WHERE project_id = ?1 AND entity = 'task' AND entity_id = ?2 "
                         "AND seq < ?3",
                         project_id, op.entity_id, position);
  if (!dropped) return std::unexpected(sqlite_error_message(dropped.error()));
  note_dropped_before_delete(static_cast<std::size_t>(*dropped), op.entity_id, project_id);

  // Noted whether or not a row went (this device's own delete coming back, a
  // departure of a task that lives elsewhere here): later changes in this log
  // must not bring the task back. A replay without a position has none to note.
  if (position > 0) {
    auto noted = execute(store,
                         "INSERT INTO task_departures (project_id, task_id, seq) VALUES (?1, ?2, ?3) ON CONFLICT "
                         "(project_id, task_id) DO UPDATE SET seq = MAX(seq, excluded.seq)",
                         project_id, op.entity_id, position);
    if (!noted) return std::unexpected(sqlite_error_message(noted.error()));
  }
  return {};
}

}  // namespace vantu::store::detail

namespace vantu::store {

std::expected<void, std::string> age_kept_task_rows(Store& store) {
  auto aged = execute(store, "UPDATE kept_task_rows SET rounds_left = rounds_left - 1");
  if (!aged) return std::unexpected(sqlite_error_message(aged.error()));
  auto gone = execute(store, "DELETE FROM kept_task_rows WHERE rounds_left <= 0");
  if (!gone) return std::unexpected(sqlite_error_message(gone.error()));
  return {};
}

}  // namespace vantu::store
