#include "core/sync/schema.h"

#include <fmt/format.h>

#include "core/store/schema.h"
#include "core/sync/sharing.h"

namespace vantu::store {

namespace {

constexpr std::string_view kApplyingGuard = "(SELECT applying FROM sync_flags WHERE id = 1) = 0";
constexpr std::string_view kNewOpId = kNewOpIdSql;
constexpr std::string_view kClientTs = kClientTsSql;

// The applying guard and the shared test of a task's project.
std::string task_shared_guard(std::string_view project_ref) {
  return fmt::format("{} AND (SELECT shared FROM projects WHERE id = {}) = 1", kApplyingGuard, project_ref);
}

// Comments and occurrences hang off tasks, but the log is kept per project.
std::string child_shared_guard(std::string_view task_ref) {
  return fmt::format(
      "{} AND (SELECT p.shared FROM projects p JOIN tasks t ON t.project_id = p.id WHERE t.id = {}) = 1",
      kApplyingGuard, task_ref);
}

// The eleven task fields and then `created_at`: the operation's client_ts
// names this change, not the task's birth.
std::string task_snapshot() {
  return fmt::format("json_set({}, '$.created_at', NEW.created_at)", json_object_of_columns(kTaskFields, "NEW"));
}

}  // namespace

std::string own_words_columns(std::string_view entity, std::string_view project_ref, std::string_view id_ref) {
  return fmt::format(
      "COALESCE((SELECT 1 FROM outbox o WHERE o.project_id = {1} AND o.entity = '{0}' AND o.entity_id = {2} AND "
      "o.deleted = 0 LIMIT 1), (SELECT 1 FROM pushed_row_ops r WHERE r.entity = '{0}' AND r.entity_id = {2} LIMIT "
      "1), 0), COALESCE((SELECT o.owner_id FROM outbox o WHERE o.project_id = {1} AND o.entity = '{0}' AND "
      "o.entity_id = {2} AND o.deleted = 0 ORDER BY o.rowid DESC LIMIT 1), (SELECT r.owner_id FROM pushed_row_ops "
      "r WHERE r.entity = '{0}' AND r.entity_id = {2} LIMIT 1))",
      entity, project_ref, id_ref);
}

std::array<std::string, 2> unsent_rows_sql(std::string_view tasks_where, std::string_view comments_where,
                                           std::string_view ticks_where) {
  return {fmt::format("INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts) SELECT {0}, "
                      "t.project_id, 'comment', c.id, json_object('task_id', c.task_id, 'body', c.body, 'origin', "
                      "c.origin, 'created_at', c.created_at), {1} FROM comments c JOIN tasks t ON t.id = c.task_id "
                      "WHERE {2} AND t.title <> t.id AND {3} ORDER BY c.rowid",
                      kNewOpIdSql, kClientTsSql, tasks_where, comments_where),
          fmt::format("INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts) SELECT {0}, "
                      "t.project_id, 'occurrence', o.id, json_object('task_id', o.task_id, 'slot', o.slot, "
                      "'done_at', o.done_at, 'origin', o.origin), {1} FROM occurrences o JOIN tasks t ON t.id = "
                      "o.task_id WHERE {2} AND t.title <> t.id AND {3} ORDER BY o.rowid",
                      kNewOpIdSql, kClientTsSql, tasks_where, ticks_where)};
}

namespace {

// The whole install as one text: drops and creates between BEGIN and COMMIT,
// so a failure leaves the old triggers as they were.
std::string outbox_trigger_batch() {
  const std::string occurrence_fields =
      "json_object('task_id', NEW.task_id, 'slot', NEW.slot, 'done_at', NEW.done_at, 'origin', NEW.origin)";
  const std::string insert = "INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts)";
  const std::string insert_deleted =
      "INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, deleted, client_ts)";
  std::string sql = "BEGIN;\n";
  for (auto name : {"outbox_task_insert", "outbox_task_update", "outbox_task_move", "outbox_task_delete",
                    "outbox_comment_insert", "outbox_comment_delete", "outbox_occurrence_insert",
                    "outbox_occurrence_update"}) {
    sql += fmt::format("DROP TRIGGER IF EXISTS {};\n", name);
  }
  sql += fmt::format(
      "CREATE TRIGGER outbox_comment_insert AFTER INSERT ON comments\n"
      "WHEN {}\n"
      "BEGIN\n"
      "  {}\n"
      "  SELECT {}, t.project_id, 'comment', NEW.id,\n"
      "    json_object('task_id', NEW.task_id, 'body', NEW.body, 'origin', NEW.origin,\n"
      "    'created_at', NEW.created_at), {}\n"
      "  FROM tasks t WHERE t.id = NEW.task_id;\n"
      "END;\n",
      child_shared_guard("NEW.task_id"), insert, kNewOpId, kClientTs);
  sql += fmt::format(
      "CREATE TRIGGER outbox_comment_delete AFTER DELETE ON comments\n"
      "WHEN {}\n"
      "BEGIN\n"
      "  {}\n"
      "  SELECT {}, t.project_id, 'comment', OLD.id, json_object('deleted_at', {}), 1, {}\n"
      "  FROM tasks t WHERE t.id = OLD.task_id;\n"
      "  INSERT INTO own_row_deletes (op_id, entity, entity_id, task_id, project_id) SELECT op_id, entity,\n"
      "    entity_id, OLD.task_id, project_id FROM outbox WHERE rowid = last_insert_rowid() AND\n"
      "    entity = 'comment' AND entity_id = OLD.id AND deleted = 1;\n"
      "END;\n",
      child_shared_guard("OLD.task_id"), insert_deleted, kNewOpId, kClientTs, kClientTs);
  sql += fmt::format(
      "CREATE TRIGGER outbox_occurrence_insert AFTER INSERT ON occurrences\n"
      "WHEN {}\n"
      "BEGIN\n"
      "  {}\n"
      "  SELECT {}, t.project_id, 'occurrence', NEW.id, {}, {}\n"
      "  FROM tasks t WHERE t.id = NEW.task_id;\n"
      "END;\n",
      child_shared_guard("NEW.task_id"), insert, kNewOpId, occurrence_fields, kClientTs);
  // An occurrence id is fixed by its slot, so ticking, unticking and ticking
  // again change one row; every operation carries all four fields.
  sql += fmt::format(
      "CREATE TRIGGER outbox_occurrence_update AFTER UPDATE ON occurrences\n"
      "WHEN {} AND (NEW.done_at IS NOT OLD.done_at OR NEW.origin IS NOT OLD.origin)\n"
      "BEGIN\n"
      "  {}\n"
      "  SELECT {}, t.project_id, 'occurrence', NEW.id, {}, {}\n"
      "  FROM tasks t WHERE t.id = NEW.task_id;\n"
      "END;\n",
      child_shared_guard("NEW.task_id"), insert, kNewOpId, occurrence_fields, kClientTs);
  // A task whose title is its own id is a placeholder and never announced.
  sql += fmt::format(
      "CREATE TRIGGER outbox_task_insert AFTER INSERT ON tasks\n"
      "WHEN {} AND NEW.title <> NEW.id\n"
      "BEGIN\n"
      "  {}\n"
      "  VALUES ({}, NEW.project_id, 'task', NEW.id, {}, {});\n"
      "END;\n",
      task_shared_guard("NEW.project_id"), insert, kNewOpId, task_snapshot(), kClientTs);
  // The changed fields are built once, in a sub-select, not in WHEN and VALUES.
  sql += fmt::format(
      "CREATE TRIGGER outbox_task_update AFTER UPDATE ON tasks\n"
      "WHEN {} AND NEW.title <> NEW.id\n"
      "BEGIN\n"
      "  {}\n"
      "  SELECT {}, NEW.project_id, 'task', NEW.id, changed, {}\n"
      "  FROM (SELECT {} AS changed)\n"
      "  WHERE changed != '{{}}';\n"
      "END;\n",
      task_shared_guard("NEW.project_id"), insert, kNewOpId, kClientTs, changed_fields_expression(kTaskFields));
  // A move is a departure from the old log and a full arrival in the new one;
  // each arm checks its own project. The task's comments and ticks not sent
  // yet go after the arrival, into the log the task is in now, and so does a
  // queued delete of such a comment: the old log never holds the words, and
  // the new one must not keep them. No log has written the task's rows
  // here since the move: a delete the old log holds before the departure
  // reaches them, whichever log wrote them.
  const std::string moved_delete =
      "d.project_id = OLD.project_id AND d.entity = 'comment' AND d.deleted = 1 AND EXISTS(SELECT 1 FROM outbox u "
      "WHERE u.project_id = OLD.project_id AND u.entity = 'comment' AND u.deleted = 0 AND u.entity_id = d.entity_id "
      "AND json_extract(u.fields, '$.task_id') = NEW.id) AND (SELECT shared FROM projects WHERE id = NEW.project_id) "
      "= 1";
  // From a project not shared, where nothing of the task was queued, its
  // unsent words go after the arrival as sharing that project would send them.
  const auto unsent = unsent_rows_sql(
      "t.id = NEW.id AND COALESCE((SELECT shared FROM projects WHERE id = OLD.project_id), 0) = 0 AND (SELECT "
      "shared FROM projects WHERE id = NEW.project_id) = 1");
  // From a project shared with nobody else, whose log no other member of
  // the new one reads, its rows of the task go after the arrival too: the
  // ticks and the words this account wrote (a resend stamps its sender, so
  // another's stay behind), unless queued there still, which the task takes
  // along below.
  const auto alone = unsent_rows_sql(
      "t.id = NEW.id AND (SELECT shared FROM projects WHERE id = OLD.project_id) = 1 AND COALESCE((SELECT others "
      "FROM projects WHERE id = OLD.project_id), 0) = 0 AND (SELECT shared FROM projects WHERE id = "
      "NEW.project_id) = 1",
      "c.author_id = (SELECT uid FROM project_access_owner WHERE id = 1) AND NOT EXISTS(SELECT 1 FROM outbox q "
      "WHERE q.project_id = OLD.project_id AND q.entity = 'comment' AND q.entity_id = c.id)",
      "NOT EXISTS(SELECT 1 FROM outbox q WHERE q.project_id = OLD.project_id AND q.entity = 'occurrence' AND "
      "q.entity_id = o.id)");
  const std::string from_private =
      unsent[0] + ";\n  " + unsent[1] + ";\n  " + alone[0] + ";\n  " + alone[1] + ";";
  sql += fmt::format(
      "CREATE TRIGGER outbox_task_move AFTER UPDATE OF project_id ON tasks\n"
      "WHEN {} AND NEW.project_id IS NOT OLD.project_id\n"
      "BEGIN\n"
      "  {}\n"
      "  SELECT {}, OLD.project_id, 'task', OLD.id, '{{}}', 1, {}\n"
      "  WHERE (SELECT shared FROM projects WHERE id = OLD.project_id) = 1;\n"
      "  INSERT INTO own_departures (op_id) SELECT op_id FROM outbox WHERE rowid = last_insert_rowid() AND\n"
      "    entity = 'task' AND entity_id = OLD.id AND deleted = 1 AND project_id = OLD.project_id;\n"
      "  INSERT OR IGNORE INTO own_leavings (op_id, project_id, task_id, owner_id) SELECT op_id, project_id,\n"
      "    entity_id, owner_id FROM outbox WHERE op_id IN (SELECT op_id FROM own_departures) AND entity = 'task'\n"
      "    AND entity_id = OLD.id AND deleted = 1 AND project_id = OLD.project_id;\n"
      "  DELETE FROM task_arrivals WHERE task_id = OLD.id;\n"
      "  DELETE FROM row_logs WHERE (entity = 'comment' AND id IN (SELECT id FROM comments WHERE task_id =\n"
      "    NEW.id)) OR (entity = 'occurrence' AND id IN (SELECT id FROM occurrences WHERE task_id = NEW.id));\n"
      "  {}\n"
      "  SELECT {}, NEW.project_id, 'task', NEW.id, {}, {}\n"
      "  WHERE (SELECT shared FROM projects WHERE id = NEW.project_id) = 1 AND NEW.title <> NEW.id;\n"
      "  INSERT INTO own_arrivals (op_id, project_id, task_id) SELECT op_id, project_id, entity_id FROM outbox\n"
      "  WHERE rowid = last_insert_rowid() AND entity = 'task' AND entity_id = NEW.id AND deleted = 0\n"
      "    AND project_id = NEW.project_id;\n"
      "  {}\n"
      "  INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts, owner_id)\n"
      "  SELECT {}, NEW.project_id, entity, entity_id, fields, client_ts, owner_id FROM outbox\n"
      "  WHERE project_id = OLD.project_id AND entity IN ('comment', 'occurrence') AND deleted = 0\n"
      "    AND json_extract(fields, '$.task_id') = NEW.id\n"
      "    AND (SELECT shared FROM projects WHERE id = NEW.project_id) = 1;\n"
      "  INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, deleted, client_ts, owner_id)\n"
      "  SELECT {}, NEW.project_id, entity, entity_id, fields, 1, client_ts, owner_id FROM outbox d\n"
      "  WHERE {} ORDER BY d.rowid;\n"
      "  INSERT OR IGNORE INTO own_row_deletes (op_id, entity, entity_id, task_id, project_id) SELECT n.op_id,\n"
      "    n.entity, n.entity_id, NEW.id, n.project_id FROM outbox n WHERE n.project_id = NEW.project_id AND\n"
      "    n.deleted = 1 AND n.entity = 'comment' AND n.entity_id IN (SELECT d.entity_id FROM outbox d WHERE {});\n"
      "  DELETE FROM own_row_deletes WHERE op_id IN (SELECT d.op_id FROM outbox d WHERE {});\n"
      "  DELETE FROM outbox WHERE op_id IN (SELECT d.op_id FROM outbox d WHERE {});\n"
      "  DELETE FROM outbox WHERE project_id = OLD.project_id AND entity IN ('comment', 'occurrence')\n"
      "    AND deleted = 0 AND json_extract(fields, '$.task_id') = NEW.id\n"
      "    AND (SELECT shared FROM projects WHERE id = NEW.project_id) = 1;\n"
      "END;\n",
      kApplyingGuard, insert_deleted, kNewOpId, kClientTs, insert, kNewOpId, task_snapshot(), kClientTs,
      from_private, kNewOpId, kNewOpId, moved_delete, moved_delete, moved_delete, moved_delete);
  sql += fmt::format(
      "CREATE TRIGGER outbox_task_delete AFTER DELETE ON tasks\n"
      "WHEN {}\n"
      "BEGIN\n"
      "  {}\n"
      "  VALUES ({}, OLD.project_id, 'task', OLD.id, '{{}}', 1, {});\n"
      "  INSERT OR IGNORE INTO own_leavings (op_id, project_id, task_id, owner_id) SELECT op_id, project_id,\n"
      "    entity_id, owner_id FROM outbox WHERE rowid = last_insert_rowid() AND entity = 'task' AND\n"
      "    entity_id = OLD.id AND deleted = 1;\n"
      "END;\n",
      task_shared_guard("OLD.project_id"), insert_deleted, kNewOpId, kClientTs);
  // A task deleted here keeps its comments and ticks aside as a device that
  // receives the delete does, so that an undo's arrival or a move crossing
  // the delete gives them back alike on every device; its own words among
  // them go into the log of the crossing move's arrival, as a receiver's do,
  // and so do its own deletes of the task's comments that the log may hold
  // only after that move's departure.
  sql += fmt::format(
      "DROP TRIGGER IF EXISTS keep_task_rows_at_delete;\n"
      "CREATE TRIGGER keep_task_rows_at_delete BEFORE DELETE ON tasks\n"
      "WHEN {}\n"
      "BEGIN\n"
      "  INSERT OR REPLACE INTO kept_task_rows (entity, id, task_id, project_id, row, rounds_left, kept_at,\n"
      "    received_by, departed_by, own_delete, requeue, requeue_owner)\n"
      "  SELECT 'comment', x.id, x.task_id, OLD.project_id, {}, 0, datetime('now'),\n"
      "    (SELECT owner_id FROM project_access_current_owner), (SELECT owner_id FROM\n"
      "    project_access_current_owner), 1, {} FROM comments x WHERE x.task_id = OLD.id;\n"
      "  INSERT OR REPLACE INTO kept_task_rows (entity, id, task_id, project_id, row, rounds_left, kept_at,\n"
      "    received_by, departed_by, own_delete, requeue, requeue_owner)\n"
      "  SELECT 'occurrence', x.id, x.task_id, OLD.project_id, {}, 0, datetime('now'),\n"
      "    (SELECT owner_id FROM project_access_current_owner),\n"
      "    (SELECT owner_id FROM project_access_current_owner), 1, {} FROM occurrences x WHERE x.task_id = OLD.id;\n"
      "  INSERT OR REPLACE INTO kept_task_rows (entity, id, task_id, project_id, row, rounds_left, kept_at,\n"
      "    received_by, departed_by, own_delete, requeue, requeue_owner, deleted)\n"
      "  SELECT d.entity, d.entity_id, d.task_id, OLD.project_id, '{{}}', 0, datetime('now'),\n"
      "    (SELECT owner_id FROM project_access_current_owner), (SELECT owner_id FROM\n"
      "    project_access_current_owner), 1, 1, COALESCE((SELECT o.owner_id FROM outbox o WHERE o.op_id = d.op_id),\n"
      "    d.owner_id), 1 FROM own_row_deletes d WHERE d.task_id = OLD.id AND d.project_id = OLD.project_id AND\n"
      "    (d.pushed = 1 OR EXISTS(SELECT 1 FROM outbox o WHERE o.op_id = d.op_id));\n"
      "END;\n",
      task_shared_guard("OLD.project_id"), kKeptCommentRowSql, own_words_columns("comment", "OLD.project_id", "x.id"),
      kKeptOccurrenceRowSql, own_words_columns("occurrence", "OLD.project_id", "x.id"));
  // An undone delete files the task here again: what its delete kept aside
  // here is back at once, not only when the log echoes the task's return (a
  // task too large to send never is). The rows are in the log or still
  // queued, so nothing is queued for them.
  sql += fmt::format(
      "DROP TRIGGER IF EXISTS kept_task_rows_back_at_undo;\n"
      "CREATE TRIGGER kept_task_rows_back_at_undo AFTER INSERT ON tasks\n"
      "WHEN {} AND EXISTS(SELECT 1 FROM kept_task_rows WHERE task_id = NEW.id AND project_id = NEW.project_id AND\n"
      "  own_delete = 1)\n"
      "BEGIN\n"
      "  UPDATE sync_flags SET applying = 1 WHERE id = 1;\n"
      "  INSERT OR IGNORE INTO comments (id, task_id, body, author_id, author_email, origin, created_at)\n"
      "  SELECT k.id, k.task_id, json_extract(k.row, '$.body'), json_extract(k.row, '$.author_id'),\n"
      "    json_extract(k.row, '$.author_email'), json_extract(k.row, '$.origin'), json_extract(k.row, '$.created_at')\n"
      "  FROM kept_task_rows k WHERE k.task_id = NEW.id AND k.project_id = NEW.project_id AND k.own_delete = 1 AND\n"
      "    k.entity = 'comment' AND k.deleted = 0;\n"
      "  INSERT OR IGNORE INTO occurrences (id, task_id, slot, done_at, origin)\n"
      "  SELECT k.id, k.task_id, json_extract(k.row, '$.slot'), json_extract(k.row, '$.done_at'),\n"
      "    json_extract(k.row, '$.origin')\n"
      "  FROM kept_task_rows k WHERE k.task_id = NEW.id AND k.project_id = NEW.project_id AND k.own_delete = 1 AND\n"
      "    k.entity = 'occurrence' AND k.deleted = 0;\n"
      "  DELETE FROM kept_task_rows WHERE task_id = NEW.id AND project_id = NEW.project_id AND own_delete = 1;\n"
      "  UPDATE sync_flags SET applying = 0 WHERE id = 1;\n"
      "END;\n",
      task_shared_guard("NEW.project_id"));
  // A file still waiting to be sent goes to the log its task is in: its
  // bytes and its row must reach the same project; a hold was the old
  // project's answer. In a project not shared
  // (yet) it waits, and goes once the project is enrolled or the task is
  // back in a shared one. A file put on the task while it was in a project
  // not shared was never queued: moved here into a shared one, it goes now,
  // as sharing the project would have sent it. So does one whose bytes went
  // to the old project but whose row is still queued there: both go again.
  sql += fmt::format(
      "DROP TRIGGER IF EXISTS attachment_upload_follows_task;\n"
      "CREATE TRIGGER attachment_upload_follows_task AFTER UPDATE OF project_id ON tasks\n"
      "WHEN NEW.project_id IS NOT OLD.project_id\n"
      "BEGIN\n"
      "  UPDATE attachment_uploads SET project_id = NEW.project_id, held = 0\n"
      "  WHERE attachment_id IN (SELECT id FROM attachments WHERE task_id = NEW.id);\n"
      "  INSERT OR IGNORE INTO attachment_uploads (attachment_id, project_id, task_id, op_id, filename, mime, size)\n"
      "  SELECT a.id, NEW.project_id, NEW.id, {}, a.filename, a.mime, length(a.bytes) FROM attachments a\n"
      "  WHERE a.task_id = NEW.id AND a.bytes IS NOT NULL AND {}\n"
      "    AND COALESCE((SELECT shared FROM projects WHERE id = OLD.project_id), 0) = 0;\n"
      "  INSERT OR IGNORE INTO attachment_uploads (attachment_id, project_id, task_id, op_id, filename, mime, size,\n"
      "    owner_id) SELECT a.id, NEW.project_id, NEW.id, {}, a.filename, a.mime, length(a.bytes), o.owner_id\n"
      "  FROM outbox o JOIN attachments a ON a.id = o.entity_id WHERE o.project_id = OLD.project_id AND\n"
      "    o.entity = 'attachment' AND o.deleted = 0 AND a.task_id = NEW.id AND a.bytes IS NOT NULL;\n"
      "  DELETE FROM outbox WHERE project_id = OLD.project_id AND entity = 'attachment' AND deleted = 0 AND\n"
      "    entity_id IN (SELECT attachment_id FROM attachment_uploads WHERE task_id = NEW.id);\n"
      "END;\n",
      kNewOpId, task_shared_guard("NEW.project_id"), kNewOpId);
  // A file left by its task's delete or departure (orphaned here, kept
  // with the task it was left by) goes back on the task whenever the task is
  // filed again in the project the file's log is of: by an arrival, a move
  // back, an undone delete or a refile. A file lives in its log's project,
  // so the task filed elsewhere leaves it orphaned. One whose bytes went
  // while its task was away here had no row to send then: it goes now. One
  // still waiting to be sent never reached the log it left, and goes where
  // the task is, as it would have gone had the task moved here.
  sql +=
      "DROP TRIGGER IF EXISTS attachment_left_by_task;\n"
      "CREATE TRIGGER attachment_left_by_task BEFORE DELETE ON tasks\n"
      "BEGIN\n"
      "  INSERT OR REPLACE INTO departed_files (attachment_id, task_id, project_id)\n"
      "  SELECT id, OLD.id, OLD.project_id FROM attachments WHERE task_id = OLD.id;\n"
      "END;\n"
      "DROP TRIGGER IF EXISTS attachment_back_on_task;\n"
      "CREATE TRIGGER attachment_back_on_task AFTER INSERT ON tasks\n"
      "BEGIN\n"
      "  UPDATE attachment_uploads SET project_id = NEW.project_id, held = 0 WHERE task_id = NEW.id AND\n"
      "    project_id IS NOT NEW.project_id AND attachment_id IN (SELECT d.attachment_id FROM departed_files d\n"
      "    WHERE d.task_id = NEW.id AND d.project_id = attachment_uploads.project_id);\n"
      "  UPDATE departed_files SET project_id = NEW.project_id WHERE task_id = NEW.id AND attachment_id IN\n"
      "    (SELECT attachment_id FROM attachment_uploads WHERE task_id = NEW.id AND project_id = NEW.project_id);\n"
      "  UPDATE attachments SET task_id = NEW.id, orphaned_from = NULL WHERE task_id IS NULL AND id IN\n"
      "    (SELECT attachment_id FROM departed_files WHERE task_id = NEW.id AND project_id = NEW.project_id);\n"
      "  INSERT OR IGNORE INTO attachment_uploads (attachment_id, project_id, task_id, op_id, filename, mime, size,\n"
      "    owner_id) SELECT a.id, NEW.project_id, NEW.id, lower(hex(randomblob(16))), a.filename, a.mime,\n"
      "    length(a.bytes), d.unsent_owner FROM departed_files d JOIN attachments a ON a.id = d.attachment_id\n"
      "    WHERE d.task_id = NEW.id AND d.project_id = NEW.project_id AND d.unsent = 1 AND a.task_id = NEW.id\n"
      "    AND a.bytes IS NOT NULL AND (SELECT shared FROM projects WHERE id = NEW.project_id) = 1;\n"
      "  DELETE FROM departed_files WHERE task_id = NEW.id AND project_id = NEW.project_id;\n"
      "END;\n";
  sql += "DROP TRIGGER IF EXISTS outbox_project_share;\nDROP TRIGGER IF EXISTS outbox_project_update;\n";
  sql += fmt::format(
      "CREATE TRIGGER outbox_project_share AFTER UPDATE OF shared ON projects\n"
      "WHEN {} AND NEW.shared = 1 AND OLD.shared = 0\n"
      "BEGIN\n"
      "  {}\n"
      "  VALUES ({}, NEW.id, 'project', NEW.id, {}, {});\n"
      "END;\n",
      kApplyingGuard, insert, kNewOpId, json_object_of_columns(kProjectFields, "NEW"), kClientTs);
  sql += fmt::format(
      "CREATE TRIGGER outbox_project_update AFTER UPDATE ON projects\n"
      "WHEN {} AND NEW.shared = 1 AND OLD.shared = 1\n"
      "BEGIN\n"
      "  {}\n"
      "  SELECT {}, NEW.id, 'project', NEW.id, changed, {}\n"
      "  FROM (SELECT {} AS changed)\n"
      "  WHERE changed != '{{}}';\n"
      "END;\n",
      kApplyingGuard, insert, kNewOpId, kClientTs, changed_fields_expression(kProjectFields));
  sql += "COMMIT;\n";
  return sql;
}

// The publication functions report the database error's display text.
constexpr std::string_view kCreatePlacementPublished =
    "CREATE TABLE IF NOT EXISTS placement_published (project_id TEXT PRIMARY KEY, folder TEXT)";
constexpr std::string_view kCreateExclusionPublished =
    "CREATE TABLE IF NOT EXISTS exclusion_published (project_id TEXT PRIMARY KEY, excluded INTEGER NOT NULL)";

}  // namespace

std::string json_object_of_columns(std::span<const std::string_view> columns, std::string_view alias) {
  std::string out = "json_object(";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ",\n";
    out += fmt::format("'{}', {}.{}", columns[i], alias, columns[i]);
  }
  out += ")";
  return out;
}

// Each unchanged field's path is removed; a changed one removes '$.__keep',
// which names no field, so the field stays (as null when the new value is).
std::string changed_fields_expression(std::span<const std::string_view> columns) {
  std::string out = "json_remove(" + json_object_of_columns(columns, "NEW") + ", ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ",\n";
    out += fmt::format("CASE WHEN NEW.{0} IS OLD.{0} THEN '$.{0}' ELSE '$.__keep' END", columns[i]);
  }
  out += ")";
  return out;
}

DbResult<void> install_outbox_triggers(Store& store) {
  auto r = store.execute_batch(outbox_trigger_batch());
  if (!r) {
    (void)store.execute_batch("ROLLBACK");
    return r;
  }
  // The entity index serves the held rows' look for later changes of one
  // entity, which every applied task operation makes too. task_departures
  // holds, per log, the latest position at which it said a task left it,
  // and the latest at which this device saw the task leave (the delete
  // removed it here, or was the echo of its own move); task_departure_authors
  // the latest position at which each account said so, and task_arrivals the
  // last arrival that filed each task here, by log, author and position.
  // kept_task_rows holds the comments and occurrences a departure took, by
  // the log it came from, with who made the departure, who received it and
  // when, until the task arrives again or the bound passes; `requeue` marks
  // this device's own words that the old log may never have held before the
  // departure, and `deleted` those of them that are a delete.
  // pushed_task_ops keeps each acknowledged row's place in the queue, so
  // that its echo puts back only what was queued after it.
  if (auto r = store.execute_batch(
          "CREATE TABLE IF NOT EXISTS pushed_task_ops (op_id TEXT PRIMARY KEY, queued_at TEXT, queued_rowid INTEGER)");
      !r) {
    return r;
  }
  // A queued file carries the account signed in when it was queued, as an
  // outbox row does: only that account's pass sends it. Files queued by an
  // older program name nobody, as its outbox rows do.
  if (table_exists(store, "attachment_uploads")) {
    auto missing = column_missing(store, "attachment_uploads", "owner_id");
    if (!missing) return std::unexpected(missing.error());
    if (*missing) {
      if (auto r = store.execute_batch("ALTER TABLE attachment_uploads ADD COLUMN owner_id TEXT"); !r) return r;
    }
    if (auto r = store.execute_batch(
            "CREATE TRIGGER IF NOT EXISTS attachment_upload_owner AFTER INSERT ON attachment_uploads WHEN "
            "NEW.owner_id IS NULL BEGIN UPDATE attachment_uploads SET owner_id = (SELECT uid FROM "
            "project_access_owner WHERE id = 1) WHERE rowid = NEW.rowid; END");
        !r) {
      return r;
    }
  }
  for (auto column : {"queued_at TEXT", "queued_rowid INTEGER"}) {
    const std::string_view definition = column;
    auto missing = column_missing(store, "pushed_task_ops", definition.substr(0, definition.find(' ')));
    if (!missing) return std::unexpected(missing.error());
    if (!*missing) continue;
    if (auto r = store.execute_batch(fmt::format("ALTER TABLE pushed_task_ops ADD COLUMN {}", definition)); !r) {
      return r;
    }
  }
  // own_departures names the departures this device's moves queued,
  // own_arrivals the arrivals they queued, until the echo comes, and
  // kept_arrivals the task operations the stale rule took out of view, for
  // a departure that comes late. pushed_row_ops holds this device's comment
  // and occurrence upserts whose echo it has not pulled yet, and
  // kept_row_deletes the deletes of a log that found nothing here, so that
  // what is given back never includes them. own_row_deletes holds this
  // device's own comment deletes with the task the comment was on (the
  // wire does not say), queued and then pushed, until their echo, so that
  // one that lands after its task left follows the task. row_logs names
  // the log that last wrote each comment and occurrence here (and where in
  // it) since this device last moved its task, and row_writers the log that
  // last wrote each account's change of it.
  // unseen_stays holds the spans in
  // which a log held a task that this device, with the task still filed
  // elsewhere, never filed there: from the arrival set aside to the
  // departure that ended it, with the author and stamp of each. own_leavings names every departure or delete
  // of a task this device queued (and whether it was sent), until its echo,
  // and crossed_leavings the departures of others that a log held before
  // one of them: each with its author and stamp, which its move's arrival
  // shares, and the account of this device's own step (foreign_step: the
  // step was another account's, whose arrival back filed the task here).
  // task_arrivals names, for a task filed here by a pulled arrival, that
  // arrival's log, author, position and stamp.
  auto made = store.execute_batch(
      "CREATE INDEX IF NOT EXISTS idx_outbox_entity ON outbox(entity_id);"
      "CREATE TABLE IF NOT EXISTS task_departures (project_id TEXT NOT NULL, task_id TEXT NOT NULL, "
      "seq INTEGER NOT NULL, PRIMARY KEY (project_id, task_id)) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS task_departure_authors (project_id TEXT NOT NULL, task_id TEXT NOT NULL, "
      "author_id TEXT NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY (project_id, task_id, author_id)) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS task_arrivals (task_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, author_id "
      "TEXT, seq INTEGER NOT NULL, client_ts TEXT) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS kept_task_rows (entity TEXT NOT NULL, id TEXT NOT NULL, task_id TEXT NOT NULL, "
      "project_id TEXT NOT NULL, row TEXT NOT NULL, rounds_left INTEGER NOT NULL, PRIMARY KEY (entity, id)) "
      "WITHOUT ROWID;"
      "CREATE INDEX IF NOT EXISTS idx_kept_task_rows_task ON kept_task_rows(task_id);"
      "CREATE TABLE IF NOT EXISTS pushed_row_ops (op_id TEXT PRIMARY KEY, entity TEXT NOT NULL, entity_id TEXT NOT "
      "NULL, owner_id TEXT);"
      "CREATE INDEX IF NOT EXISTS idx_pushed_row_ops_entity ON pushed_row_ops(entity_id);"
      "CREATE TABLE IF NOT EXISTS kept_row_deletes (project_id TEXT NOT NULL, entity TEXT NOT NULL, id TEXT NOT "
      "NULL, seq INTEGER NOT NULL, noted_at TEXT NOT NULL DEFAULT (datetime('now')), PRIMARY KEY (project_id, "
      "entity, id)) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS row_logs (entity TEXT NOT NULL, id TEXT NOT NULL, project_id TEXT NOT NULL, "
      "PRIMARY KEY (entity, id)) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS row_writers (entity TEXT NOT NULL, id TEXT NOT NULL, author_id TEXT NOT NULL, "
      "project_id TEXT NOT NULL, PRIMARY KEY (entity, id, author_id)) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS own_row_deletes (op_id TEXT PRIMARY KEY, entity TEXT NOT NULL, entity_id TEXT NOT "
      "NULL, task_id TEXT NOT NULL, project_id TEXT NOT NULL, owner_id TEXT, pushed INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS unseen_stays (project_id TEXT NOT NULL, task_id TEXT NOT NULL, from_seq INTEGER "
      "NOT NULL, to_seq INTEGER NOT NULL, departed_by TEXT, departed_at TEXT, noted_at TEXT NOT NULL DEFAULT (datetime('now')), "
      "PRIMARY KEY (project_id, task_id, to_seq)) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS own_departures (op_id TEXT PRIMARY KEY);"
      "CREATE TABLE IF NOT EXISTS departed_files (attachment_id TEXT PRIMARY KEY REFERENCES attachments(id) ON "
      "DELETE CASCADE, task_id TEXT NOT NULL, project_id TEXT NOT NULL) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS own_leavings (op_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, task_id TEXT NOT "
      "NULL, owner_id TEXT, sent INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS crossed_leavings (project_id TEXT NOT NULL, task_id TEXT NOT NULL, author_id TEXT "
      "NOT NULL, client_ts TEXT NOT NULL, owner_id TEXT, noted_at TEXT NOT NULL DEFAULT (datetime('now')), PRIMARY "
      "KEY (project_id, task_id, author_id, client_ts)) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS own_arrivals (op_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, task_id TEXT NOT "
      "NULL);"
      "CREATE TABLE IF NOT EXISTS kept_arrivals (op_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, seq INTEGER NOT "
      "NULL, entity TEXT NOT NULL, entity_id TEXT NOT NULL, deleted INTEGER NOT NULL, fields TEXT NOT NULL, "
      "client_ts TEXT NOT NULL, author_id TEXT, kept_at TEXT NOT NULL DEFAULT (datetime('now')), received_by TEXT, "
      "clean_rounds INTEGER NOT NULL DEFAULT 0)");
  if (!made) return made;
  static constexpr std::string_view kAdded[][3] = {
      {"task_departures", "seen_seq", "seen_seq INTEGER"},
      {"kept_task_rows", "kept_at", "kept_at TEXT NOT NULL DEFAULT '1970-01-01 00:00:00'"},
      {"kept_task_rows", "received_by", "received_by TEXT"},
      {"kept_task_rows", "departed_by", "departed_by TEXT"},
      {"kept_task_rows", "clean_rounds", "clean_rounds INTEGER NOT NULL DEFAULT 0"},
      {"kept_task_rows", "requeue", "requeue INTEGER NOT NULL DEFAULT 0"},
      {"kept_task_rows", "requeue_owner", "requeue_owner TEXT"},
      {"kept_task_rows", "own_delete", "own_delete INTEGER NOT NULL DEFAULT 0"},
      {"kept_task_rows", "deleted", "deleted INTEGER NOT NULL DEFAULT 0"},
      {"kept_task_rows", "departed_at", "departed_at TEXT"},
      {"departed_files", "unsent", "unsent INTEGER NOT NULL DEFAULT 0"},
      {"departed_files", "unsent_owner", "unsent_owner TEXT"},
      {"task_departure_authors", "client_ts", "client_ts TEXT"},
      {"crossed_leavings", "foreign_step", "foreign_step INTEGER NOT NULL DEFAULT 0"},
      {"unseen_stays", "arrived_by", "arrived_by TEXT"},
      {"unseen_stays", "arrived_at", "arrived_at TEXT"},
      {"row_logs", "seq", "seq INTEGER"},
  };
  for (const auto& [table, column, declaration] : kAdded) {
    auto missing = column_missing(store, table, column);
    if (!missing) return std::unexpected(missing.error());
    if (!*missing) continue;
    if (auto added = store.execute_batch(fmt::format("ALTER TABLE {} ADD COLUMN {}", table, declaration)); !added) {
      return added;
    }
  }
  return {};
}

std::expected<std::vector<PendingPlacement>, std::string> pending_placements(Store& store) {
  if (auto r = store.execute_batch(kCreatePlacementPublished); !r) return std::unexpected(store::sqlite_error_message(r.error()));
  auto rows = query_rows(
      store,
      "SELECT p.id, f.name FROM projects p LEFT JOIN folders f ON f.id = p.folder_id "
      "LEFT JOIN placement_published pp ON pp.project_id = p.id WHERE f.name IS NOT pp.folder AND NOT " +
          made_by_another_account("p.id") + " ORDER BY p.id",
      [](const Row& r) { return PendingPlacement{r.text(0), r.opt_text(1)}; });
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  return std::move(*rows);
}

std::expected<std::vector<PendingAiExclusion>, std::string> pending_ai_exclusions(Store& store) {
  if (auto r = store.execute_batch(kCreateExclusionPublished); !r) return std::unexpected(store::sqlite_error_message(r.error()));
  auto rows = query_rows(
      store,
      "SELECT p.id, p.ai_excluded FROM projects p LEFT JOIN exclusion_published ep ON ep.project_id = p.id "
      "WHERE (ep.excluded IS NULL OR ep.excluded != p.ai_excluded) AND NOT " +
          made_by_another_account("p.id") + " ORDER BY p.id",
      [](const Row& r) { return PendingAiExclusion{r.text(0), r.flag(1)}; });
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  return std::move(*rows);
}

std::expected<void, std::string> mark_placement_published(Store& store, std::string_view project_id,
                                                          std::optional<std::string_view> folder) {
  auto r = execute(store,
                   "INSERT INTO placement_published (project_id, folder) VALUES (?1, ?2) "
                   "ON CONFLICT (project_id) DO UPDATE SET folder = excluded.folder",
                   project_id, folder);
  if (!r) return std::unexpected(store::sqlite_error_message(r.error()));
  return {};
}

std::expected<void, std::string> mark_ai_exclusion_published(Store& store, std::string_view project_id,
                                                             bool excluded) {
  auto r = execute(store,
                   "INSERT INTO exclusion_published (project_id, excluded) VALUES (?1, ?2) "
                   "ON CONFLICT (project_id) DO UPDATE SET excluded = excluded.excluded",
                   project_id, excluded);
  if (!r) return std::unexpected(store::sqlite_error_message(r.error()));
  return {};
}

}  // namespace vantu::store
