/*
 * Keeps the outbox in step when a task is refiled while the triggers are muted. Both entry points
 * first ask whether the project is shared and return success without writing if it is not. One
 * then cancels an unsent arrival or queues a departure; the other drops a queued departure and
 * queues the task, its occurrences and its comments. Database errors come back as text, and no
 * transaction is opened here, so statements that ran before a failure are undone only by a
 * caller's own.
 */
#include "core/sync/refile.h"

#include <fmt/format.h>

#include "core/sync/schema.h"

namespace vantu::store {

namespace {

// Callers append the remaining values in column order: entity, entity_id, fields, deleted,
// client_ts. The project must be bound as ?1. randomblob runs per selected row, so a statement
// that queues three comments gives them three different ids.
constexpr std::string_view kNewRow =
    "INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, deleted, client_ts) SELECT "
    "lower(hex(randomblob(16))), ?1, ";
// SQLite holds 'now' fixed within one step, so all rows of one INSERT share this stamp; their
// order comes from ORDER BY, not from the time.
constexpr std::string_view kNow = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

std::expected<bool, std::string> shared(Store& store, std::string_view project_id) {
  // EXISTS yields one row even for an unknown project, which therefore reads as not shared rather
  // than as an error.
  auto on = query_row(store, "SELECT EXISTS(SELECT 1 FROM projects WHERE id = ?1 AND shared = 1)", read_int64,
                      project_id);
  if (!on) return std::unexpected(sqlite_error_message(on.error()));
  return *on != 0;
}

std::expected<void, std::string> run(Store& store, std::string_view sql, std::string_view project_id,
                                     std::string_view task_id) {
  auto r = execute(store, sql, project_id, task_id);
  if (!r) return std::unexpected(sqlite_error_message(r.error()));
  return {};
}

}  // namespace

std::expected<void, std::string> queue_task_left(Store& store, std::string_view project_id,
                                                 std::string_view task_id) {
  auto on = shared(store, project_id);
  if (!on || !*on) return on ? std::expected<void, std::string>() : std::unexpected(on.error());
  // Only a whole-row operation carries created_at; the update trigger writes just changed fields.
  // A queued {"title": "x"} therefore does not count as an arrival, and a departure is queued.
  auto queued = query_row(store,
                          "SELECT EXISTS(SELECT 1 FROM outbox WHERE project_id = ?1 AND entity = 'task' AND "
                          "entity_id = ?2 AND deleted = 0 AND json_valid(fields) AND "
                          "json_type(fields, '$.created_at') IS NOT NULL)",
                          read_int64, project_id, task_id);
  if (!queued) return std::unexpected(sqlite_error_message(queued.error()));
  if (*queued == 0) {
    return run(store, fmt::format("{}'task', ?2, '{{}}', 1, {}", kNewRow, kNow), project_id, task_id);
  }
  // A comment's delete names no task: its comment, still here, does.
  return run(store,
             "DELETE FROM outbox WHERE project_id = ?1 AND ((entity = 'task' AND entity_id = ?2) OR "
             "(entity IN ('comment', 'occurrence') AND json_valid(fields) AND json_extract(fields, '$.task_id') = ?2) "
             "OR (entity = 'comment' AND entity_id IN (SELECT id FROM comments WHERE task_id = ?2)))",
             project_id, task_id);
}

std::expected<void, std::string> queue_task_return(Store& store, std::string_view project_id,
                                                   std::string_view task_id, std::string_view author_id) {
  auto on = shared(store, project_id);
  if (!on || !*on) return on ? std::expected<void, std::string>() : std::unexpected(on.error());
  // Limited to deleted = 1, so edits of the task still queued for this project survive.
  if (auto r = run(store,
                   "DELETE FROM outbox WHERE project_id = ?1 AND entity = 'task' AND entity_id = ?2 AND deleted = 1",
                   project_id, task_id);
      !r) {
    return r;
  }
  // The same fields as the outbox triggers write for these rows.
  const std::string task = fmt::format(
      "{}'task', t.id, json_set({}, '$.created_at', t.created_at), 0, {} FROM tasks t WHERE t.id = ?2 AND "
      "t.project_id = ?1 AND t.title <> t.id",
      kNewRow, json_object_of_columns(kTaskFields, "t"), kNow);
  // Selecting no row is still success: a placeholder, whose title equals its id, queues no task
  // operation.
  if (auto r = run(store, task, project_id, task_id); !r) return r;
  const std::string occurrences = fmt::format(
      "{}'occurrence', o.id, json_object('task_id', o.task_id, 'slot', o.slot, 'done_at', o.done_at, 'origin', "
      "o.origin), 0, {} FROM occurrences o WHERE o.task_id = ?2 ORDER BY o.slot",
      kNewRow, kNow);
  if (auto r = run(store, occurrences, project_id, task_id); !r) return r;
  // Calls execute directly because run binds only ?1 and ?2, and the author is ?3.
  auto comments = execute(store,
                          fmt::format("{}'comment', c.id, json_object('task_id', c.task_id, 'body', c.body, 'origin', "
                                      "c.origin, 'created_at', c.created_at), 0, {} FROM comments c WHERE c.task_id = "
                                      "?2 AND (c.author_id IS NULL OR c.author_id = ?3) ORDER BY c.created_at, c.id",
                                      kNewRow, kNow),
                          project_id, task_id, author_id);
  if (!comments) return std::unexpected(sqlite_error_message(comments.error()));
  return {};
}

}  // namespace vantu::store
