/*
 * Installs the SQL that decides who may edit a project and makes SQLite itself refuse writes to
 * read-only ones. ensure_schema first creates the owner binding, then runs the fixed statements
 * parsed from a JSON list, then builds triggers for tables that refer to tasks. The guard triggers
 * look up can_edit in the project_access view, which combines the project's shared flag, the
 * current owner's role and any unrecovered blocked changes. They stand aside while
 * sync_flags.applying is set, so remote changes can be written. Changing the owner uid changes
 * what the view reports at once, with no schema work.
 */
#include <fmt/format.h>

#include <array>

#include "core/permissions/permissions.h"
#include "shared/base/json.h"

namespace vantu::permissions {

namespace {

// CHECK(id=1) limits the table to a single row. The view yields 'local' both when that row is
// absent and when its uid is NULL, because a scalar subquery without a row is NULL and COALESCE
// replaces it. Readers of owner_id therefore need no NULL case.
constexpr std::string_view kOwnerBinding =
    "CREATE TABLE IF NOT EXISTS project_access_owner(id INTEGER PRIMARY KEY CHECK(id=1),uid TEXT);"
    "CREATE VIEW IF NOT EXISTS project_access_current_owner AS "
    "SELECT COALESCE((SELECT uid FROM project_access_owner WHERE id=1),'local') AS owner_id;";

// Tables whose rows point at tasks, and their task-reference columns.
struct TaskReferencingTable {
  std::string_view table;
  std::array<std::string_view, 2> columns;
  // Number of leading entries of columns in use. The "" padding must stay outside this count, or
  // it would produce a predicate ending in "NEW." with no column name.
  std::size_t column_count;
};
constexpr std::array<TaskReferencingTable, 2> kTaskReferencingTables{{
    {"attachments", {"task_id", ""}, 1},
    {"task_links", {"from_task", "to_task"}, 2},
}};

// One trigger event with the row aliases SQLite offers for it: INSERT has only NEW, DELETE has
// only OLD. UPDATE lists both, so that pointing a row away from a read-only project's task is
// refused as well as pointing it towards one.
struct Event {
  std::string_view name;
  // Used in the trigger's name, while name goes into the SQL keyword position.
  std::string_view lower;
  std::array<std::string_view, 2> aliases;
  std::size_t alias_count;
};
constexpr std::array<Event, 3> kEvents{{
    {"INSERT", "insert", {"NEW", ""}, 1},
    {"UPDATE", "update", {"OLD", "NEW"}, 2},
    {"DELETE", "delete", {"OLD", ""}, 1},
}};

// Wraps a JSON failure as a database error, so that ensure_schema reports a single error type.
store::DbError manifest_error(std::string message) {
  return store::DbError{store::DbError::Kind::Other, 0, std::move(message)};
}

// The embedded statements; unreadable only in a broken build.
store::DbResult<std::vector<std::string>> fixed_statements() {
  // Two stages can fail: the text may not be valid JSON, or it may not be a list of strings. Both
  // errors render their message against the same source text.
  auto node = json::parse_node(kSchemaStatements);
  if (!node) return std::unexpected(manifest_error(node.error().text(kSchemaStatements)));
  auto statements = json::read_string_list(*node);
  if (!statements) return std::unexpected(manifest_error(statements.error().text(kSchemaStatements)));
  return std::move(*statements);
}

// CREATE TRIGGER IF NOT EXISTS project_access_<table>_<event> with one
// predicate per row alias and task-reference column, joined by OR.
std::string generated_trigger(std::string_view table, std::span<const std::string_view> columns, const Event& event) {
  // For task_links on UPDATE, two aliases times two columns give four predicates, and one true
  // predicate is enough to abort. At least one alias and one column are required, since an empty
  // join would leave "AND ()", which is not valid SQL.
  std::string joined;
  for (const auto& p : task_write_predicates(std::span(event.aliases.data(), event.alias_count), columns)) {
    if (!joined.empty()) joined += " OR ";
    joined += p;
  }
  // The names and the message are pasted into the SQL, not bound, so they must come from constants
  // and the message must hold no single quote. BEFORE makes the check run ahead of the row change.
  return fmt::format(
      "CREATE TRIGGER IF NOT EXISTS project_access_{}_{} BEFORE {} ON {}\n"
      "              WHEN (SELECT applying FROM sync_flags WHERE id=1)=0 AND ({})\n"
      "              BEGIN SELECT RAISE(ABORT,'{}'); END;",
      table, event.lower, event.name, table, joined, kReadOnlyLinkedMessage);
}

}  // namespace

// Each array element is one whole statement, because trigger bodies contain semicolons of their
// own. An unshared project is editable whatever its role; a shared one needs local, owner or
// editor and no unrecovered blocked change. Insert and update guards use COALESCE(...,0), so an
// unknown project counts as read-only, while task and comment deletes use EXISTS, so orphans can
// be removed. IF NOT EXISTS means that editing a statement does not alter an object already in a
// database. task_move_origins keeps only the latest move: after A to B to C it holds C, from B.
const std::string_view kSchemaStatements = R"json([
"CREATE TABLE IF NOT EXISTS project_permissions(owner_id TEXT NOT NULL,project_id TEXT NOT NULL,role TEXT NOT NULL CHECK(role IN ('local','unknown','owner','editor','viewer','removed')),PRIMARY KEY(owner_id,project_id))",
"CREATE TABLE IF NOT EXISTS project_blocked_changes(owner_id TEXT NOT NULL,op_id TEXT NOT NULL,project_id TEXT NOT NULL,entity TEXT NOT NULL,entity_id TEXT NOT NULL,operation_json TEXT NOT NULL,snapshot_json TEXT,reason TEXT NOT NULL,created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),recovered_at TEXT,PRIMARY KEY(owner_id,op_id))",
"CREATE INDEX IF NOT EXISTS project_blocked_pending ON project_blocked_changes(owner_id,project_id,recovered_at)",
"CREATE VIEW IF NOT EXISTS project_access AS SELECT p.id AS project_id,CASE WHEN a.role IN ('owner','editor','viewer') THEN a.role END AS membership_role,CASE WHEN p.shared=0 THEN 1 WHEN a.role IN ('local','owner','editor') AND NOT EXISTS(SELECT 1 FROM project_blocked_changes b WHERE b.owner_id=(SELECT owner_id FROM project_access_current_owner) AND b.project_id=p.id AND b.recovered_at IS NULL) THEN 1 ELSE 0 END AS can_edit,CASE WHEN p.shared=0 THEN NULL WHEN a.role='viewer' THEN 'This project is view only. Ask its owner for Editor access to make changes.' WHEN a.role='removed' THEN 'You no longer have access to change this project.' WHEN EXISTS(SELECT 1 FROM project_blocked_changes b WHERE b.owner_id=(SELECT owner_id FROM project_access_current_owner) AND b.project_id=p.id AND b.recovered_at IS NULL) THEN 'Saved changes are being reconciled. They remain available in Settings.' WHEN a.role IN ('local','owner','editor') THEN NULL ELSE 'Project access has not been confirmed. Sync before making changes.' END AS read_only_reason FROM projects p LEFT JOIN project_permissions a ON a.project_id=p.id AND a.owner_id=(SELECT owner_id FROM project_access_current_owner)",
"CREATE TRIGGER IF NOT EXISTS project_access_local_insert AFTER INSERT ON projects WHEN (SELECT applying FROM sync_flags WHERE id=1)=0 AND NEW.name<>NEW.id BEGIN INSERT INTO project_permissions(owner_id,project_id,role) VALUES((SELECT owner_id FROM project_access_current_owner),NEW.id,'local') ON CONFLICT(owner_id,project_id) DO NOTHING; END;",
"CREATE TRIGGER IF NOT EXISTS project_access_local_share AFTER UPDATE OF shared ON projects WHEN (SELECT applying FROM sync_flags WHERE id=1)=0 AND OLD.shared=0 AND NEW.shared=1 BEGIN INSERT INTO project_permissions(owner_id,project_id,role) VALUES((SELECT owner_id FROM project_access_current_owner),NEW.id,'local') ON CONFLICT(owner_id,project_id) DO NOTHING; END;",
"CREATE TRIGGER IF NOT EXISTS project_access_task_insert BEFORE INSERT ON tasks WHEN (SELECT applying FROM sync_flags WHERE id=1)=0 AND COALESCE((SELECT can_edit FROM project_access WHERE project_id=NEW.project_id),0)=0 BEGIN SELECT RAISE(ABORT,'project_read_only: This project cannot be changed. Sync to check your access, or ask its owner for Editor access.'); END;",
"CREATE TRIGGER IF NOT EXISTS project_access_task_update BEFORE UPDATE ON tasks WHEN (SELECT applying FROM sync_flags WHERE id=1)=0 AND (COALESCE((SELECT can_edit FROM project_access WHERE project_id=OLD.project_id),0)=0 OR COALESCE((SELECT can_edit FROM project_access WHERE project_id=NEW.project_id),0)=0) BEGIN SELECT RAISE(ABORT,'project_read_only: This project cannot be changed. Sync to check your access, or ask its owner for Editor access.'); END;",
"CREATE TRIGGER IF NOT EXISTS project_access_task_delete BEFORE DELETE ON tasks WHEN (SELECT applying FROM sync_flags WHERE id=1)=0 AND EXISTS(SELECT 1 FROM project_access WHERE project_id=OLD.project_id AND can_edit=0) BEGIN SELECT RAISE(ABORT,'project_read_only: This project cannot be changed. Sync to check your access, or ask its owner for Editor access.'); END;",
"CREATE TRIGGER IF NOT EXISTS project_access_project_update BEFORE UPDATE OF name,archived_at,shared ON projects WHEN (SELECT applying FROM sync_flags WHERE id=1)=0 AND COALESCE((SELECT can_edit FROM project_access WHERE project_id=OLD.id),0)=0 BEGIN SELECT RAISE(ABORT,'project_read_only: This project cannot be changed. Sync to check your access, or ask its owner for Editor access.'); END;",
"CREATE TRIGGER IF NOT EXISTS project_access_project_delete BEFORE DELETE ON projects WHEN (SELECT applying FROM sync_flags WHERE id=1)=0 AND COALESCE((SELECT can_edit FROM project_access WHERE project_id=OLD.id),0)=0 BEGIN SELECT RAISE(ABORT,'project_read_only: This project cannot be changed. Sync to check your access, or ask its owner for Editor access.'); END;",
"CREATE TRIGGER IF NOT EXISTS project_access_comment_insert BEFORE INSERT ON comments WHEN (SELECT applying FROM sync_flags WHERE id=1)=0 AND COALESCE((SELECT can_edit FROM project_access WHERE project_id=(SELECT project_id FROM tasks WHERE id=NEW.task_id)),0)=0 BEGIN SELECT RAISE(ABORT,'project_read_only: This project cannot be changed. Sync to check your access, or ask its owner for Editor access.'); END;",
"CREATE TRIGGER IF NOT EXISTS project_access_comment_update BEFORE UPDATE ON comments WHEN (SELECT applying FROM sync_flags WHERE id=1)=0 AND (COALESCE((SELECT can_edit FROM project_access WHERE project_id=(SELECT project_id FROM tasks WHERE id=OLD.task_id)),0)=0 OR COALESCE((SELECT can_edit FROM project_access WHERE project_id=(SELECT project_id FROM tasks WHERE id=NEW.task_id)),0)=0) BEGIN SELECT RAISE(ABORT,'project_read_only: This project cannot be changed. Sync to check your access, or ask its owner for Editor access.'); END;",
"CREATE TRIGGER IF NOT EXISTS project_access_comment_delete BEFORE DELETE ON comments WHEN (SELECT applying FROM sync_flags WHERE id=1)=0 AND EXISTS(SELECT 1 FROM project_access WHERE project_id=(SELECT project_id FROM tasks WHERE id=OLD.task_id) AND can_edit=0) BEGIN SELECT RAISE(ABORT,'project_read_only: This project cannot be changed. Sync to check your access, or ask its owner for Editor access.'); END;",
"CREATE TRIGGER IF NOT EXISTS project_access_outbox_owner AFTER INSERT ON outbox WHEN NEW.owner_id IS NULL BEGIN UPDATE outbox SET owner_id=(SELECT uid FROM project_access_owner WHERE id=1) WHERE rowid=NEW.rowid; END;",
"CREATE TABLE IF NOT EXISTS task_move_origins(task_id TEXT PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,project_id TEXT NOT NULL,from_project_id TEXT NOT NULL)",
"CREATE TRIGGER IF NOT EXISTS project_access_task_move_origin AFTER UPDATE OF project_id ON tasks WHEN (SELECT applying FROM sync_flags WHERE id=1)=0 AND NEW.project_id IS NOT OLD.project_id BEGIN INSERT INTO task_move_origins(task_id,project_id,from_project_id) VALUES(NEW.id,NEW.project_id,OLD.project_id) ON CONFLICT(task_id) DO UPDATE SET project_id=excluded.project_id,from_project_id=excluded.from_project_id; END;"
])json";

// Results are ordered by alias, then by column. The inner join yields no row for a NULL reference,
// a missing task or a task without a project, so those cases are false and do not block the write.
std::vector<std::string> task_write_predicates(std::span<const std::string_view> aliases,
                                               std::span<const std::string_view> columns) {
  std::vector<std::string> out;
  for (auto alias : aliases) {
    for (auto column : columns) {
      out.push_back(fmt::format(
          "EXISTS(SELECT 1 FROM tasks t JOIN project_access a ON a.project_id=t.project_id WHERE t.id={}.{} "
          "AND a.can_edit=0)",
          alias, column));
    }
  }
  return out;
}

// Can be run again on the same database, since the statements skip objects that exist. It returns
// at the first error and does not undo the statements already run.
store::DbResult<void> ensure_schema(store::Store& store) {
  if (auto r = store.execute_batch(kOwnerBinding); !r) return r;
  auto statements = fixed_statements();
  if (!statements) return std::unexpected(statements.error());
  for (const auto& sql : *statements) {
    if (auto r = store.execute_batch(sql); !r) return r;
  }
  for (const auto& t : kTaskReferencingTables) {
    // SQLite refuses to create a trigger on a table that does not exist, so an absent table is
    // skipped. Calling ensure_schema again once the table exists adds its triggers.
    auto exists = store::query_row(store, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)",
                                   store::read_int64, t.table);
    if (!exists) return std::unexpected(exists.error());
    if (*exists == 0) continue;
    for (const auto& event : kEvents) {
      // The span is cut to column_count, which keeps the padding entry of attachments out of the
      // SQL.
      auto sql = generated_trigger(t.table, std::span(t.columns.data(), t.column_count), event);
      if (auto r = store.execute_batch(sql); !r) return r;
    }
  }
  return {};
}

// Upserts the single row with id 1. Without a uid the row stays but holds NULL, and the current
// owner reads as 'local' again. Outbox rows inserted later with a NULL owner_id take this raw uid,
// so they stay NULL rather than becoming 'local'. Permission rows of the previous owner are kept
// and merely stop matching.
store::DbResult<void> set_owner_uid(store::Store& store, std::optional<std::string_view> uid) {
  auto r = store::execute(
      store, "INSERT INTO project_access_owner(id,uid) VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET uid=excluded.uid", uid);
  if (!r) return std::unexpected(r.error());
  return {};
}

// The view selects without a FROM clause, so it has exactly one row, and its value is not NULL
// even before an owner has been set.
store::DbResult<std::string> current_owner_id(store::Store& store) {
  return store::query_row(store, "SELECT owner_id FROM project_access_current_owner", store::read_text);
}

}  // namespace vantu::permissions
