// The store's own part of `store::migrate` (core/compose/open.h): base
// tables, the numbered ladder, the every-open block of steps 24 to 26, and the
// fixed sequence of creates and repairs that runs on every open so that a
// database whose version says more than its tables hold is still completed.
// There is no transaction around it: each statement commits by itself and
// each step records its version last, so a migration that stops part-way
// resumes at the first unfinished step.
#include "core/store/schema.h"

#include <fmt/format.h>

#include <array>
#include <string>

namespace vantu::store {

namespace {

// Early forms: later steps add their columns.
constexpr std::string_view kBaseTables = R"(
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS tasks (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id),
  title TEXT NOT NULL,
  details TEXT,
  priority TEXT NOT NULL DEFAULT 'normal',
  status TEXT NOT NULL DEFAULT 'open',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  completed_at TEXT
);
CREATE TABLE IF NOT EXISTS reminders_announced (
  task_id TEXT NOT NULL,
  fire_at TEXT NOT NULL,
  announced_at TEXT NOT NULL DEFAULT (datetime('now')),
  PRIMARY KEY (task_id, fire_at)
);
CREATE TABLE IF NOT EXISTS captures (
  id TEXT PRIMARY KEY,
  transcript TEXT NOT NULL,
  clip_text TEXT,
  had_image INTEGER NOT NULL DEFAULT 0,
  summary TEXT,
  stt_ms INTEGER,
  llm_ms INTEGER,
  db_ms INTEGER,
  total_ms INTEGER,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)";

// Created here rather than in a numbered step because the outbox triggers,
// installed on every open, refer to them.
constexpr std::string_view kCommentsAndOccurrences = R"(
CREATE TABLE IF NOT EXISTS comments (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  body TEXT NOT NULL,
  author_id TEXT,
  author_email TEXT,
  origin TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_comments_task ON comments(task_id, created_at);
CREATE TABLE IF NOT EXISTS occurrences (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  slot TEXT NOT NULL,
  done_at TEXT,
  origin TEXT
);
CREATE INDEX IF NOT EXISTS idx_occurrences_task ON occurrences(task_id, slot);
CREATE TABLE IF NOT EXISTS entity_repulls (
  project_id TEXT NOT NULL,
  entity TEXT NOT NULL,
  done_at TEXT NOT NULL DEFAULT (datetime('now')),
  PRIMARY KEY (project_id, entity)
);
)";

constexpr std::string_view kLocalTables = R"(
CREATE TABLE IF NOT EXISTS abandoned_calendar_events (
  capture_id TEXT NOT NULL,
  event_id TEXT NOT NULL,
  title TEXT NOT NULL,
  date TEXT NOT NULL,
  start_time TEXT NOT NULL,
  html_link TEXT,
  noticed_at TEXT NOT NULL DEFAULT (datetime('now')),
  PRIMARY KEY (capture_id, event_id)
);
CREATE TABLE IF NOT EXISTS project_renames (
  project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
  wanted_name TEXT NOT NULL,
  noticed_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS deleted_projects (
  project_id TEXT PRIMARY KEY,
  deleted_at TEXT NOT NULL DEFAULT (datetime('now')),
  reshared_at TEXT
);
CREATE TABLE IF NOT EXISTS local_delete_notes (
  owner_id TEXT NOT NULL,
  project_id TEXT NOT NULL,
  name TEXT NOT NULL,
  noticed_at TEXT NOT NULL DEFAULT (datetime('now')),
  PRIMARY KEY (owner_id, project_id)
);
CREATE TABLE IF NOT EXISTS project_aliases (
  alias TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_project_aliases_project ON project_aliases(project_id);
CREATE TABLE IF NOT EXISTS todo_lists (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  order_key TEXT NOT NULL DEFAULT 'a0',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS todo_entries (
  id TEXT PRIMARY KEY,
  list_id TEXT NOT NULL REFERENCES todo_lists(id) ON DELETE CASCADE,
  body TEXT NOT NULL,
  done INTEGER NOT NULL DEFAULT 0,
  order_key TEXT NOT NULL DEFAULT 'a0',
  promoted_task_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_todo_entries_list ON todo_entries(list_id, order_key);
CREATE INDEX IF NOT EXISTS idx_tasks_project_status ON tasks(project_id, status);
CREATE INDEX IF NOT EXISTS idx_captures_created ON captures(created_at DESC);
)";

constexpr std::string_view kPlanTables = R"(
CREATE TABLE IF NOT EXISTS plan_messages (
  id TEXT PRIMARY KEY,
  day TEXT NOT NULL,
  role TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_plan_messages_day ON plan_messages(day);
CREATE INDEX IF NOT EXISTS idx_plan_messages_day_time ON plan_messages(day, created_at);
CREATE TABLE IF NOT EXISTS plan_adopted (
  capture_id TEXT PRIMARY KEY,
  day TEXT NOT NULL
);
)";

constexpr std::string_view kRuleTables = R"(
CREATE TABLE IF NOT EXISTS account_rules (
  owner_id TEXT NOT NULL,
  id TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (owner_id, id)
);
CREATE TABLE IF NOT EXISTS rule_outbox (
  ordinal INTEGER PRIMARY KEY AUTOINCREMENT,
  owner_id TEXT NOT NULL,
  op_id TEXT NOT NULL,
  rule_id TEXT NOT NULL,
  mutation TEXT NOT NULL,
  affected_ids TEXT NOT NULL,
  error TEXT,
  UNIQUE (owner_id, op_id)
);
CREATE INDEX IF NOT EXISTS rule_outbox_owner_ordinal ON rule_outbox(owner_id, ordinal);
CREATE TABLE IF NOT EXISTS rule_remote (
  owner_id TEXT NOT NULL,
  id TEXT NOT NULL,
  body TEXT NOT NULL,
  PRIMARY KEY (owner_id, id)
);
CREATE TABLE IF NOT EXISTS rule_sync_state (
  owner_id TEXT PRIMARY KEY,
  cursor INTEGER NOT NULL DEFAULT 0,
  initialized INTEGER NOT NULL DEFAULT 0
);
)";

// Fall-backs for a database that reached a high version without these
// tables: reduced forms that the repair list then completes.
constexpr std::string_view kSyncFallbacks = R"(
CREATE TABLE IF NOT EXISTS outbox (
  op_id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  fields TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  client_ts TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_outbox_project ON outbox(project_id, created_at);
CREATE TABLE IF NOT EXISTS sync_state (
  project_id TEXT PRIMARY KEY,
  last_seq INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS sync_flags (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  applying INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO sync_flags (id, applying) VALUES (1, 0);
)";

constexpr std::string_view kCalendarEventsFallback = R"(
CREATE TABLE IF NOT EXISTS calendar_events (
  task_id TEXT PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
  event_id TEXT NOT NULL,
  html_link TEXT,
  title TEXT NOT NULL,
  date TEXT NOT NULL,
  start_time TEXT NOT NULL,
  synced_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)";

constexpr std::string_view kFoldersFallback = R"(
CREATE TABLE IF NOT EXISTS folders (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  sort_order INTEGER NOT NULL DEFAULT 0,
  collapsed INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)";

constexpr std::string_view kOrderIndexes = R"(
CREATE INDEX IF NOT EXISTS idx_projects_order ON projects(order_key);
CREATE INDEX IF NOT EXISTS idx_folders_order ON folders(order_key);
)";

// The project list counts each project's open tasks and those an agent made
// from this index alone, without reading a task row.
constexpr std::string_view kCountIndexes = R"(
CREATE INDEX IF NOT EXISTS idx_tasks_project_status_origin ON tasks(project_id, status, origin);
)";

// The tasks' change log: each task id written since a mark, once, at the
// number of its latest write, so that a reader holding rows in memory reads
// again only the rows written since it last looked, whichever process wrote
// them. The triggers use built-in SQL alone, so the command-line shell and
// every other program on the file keep the log too; a task without an id
// (which no read lists) is left out rather than refused. AUTOINCREMENT keeps a
// number from being handed out twice; each trigger deletes before it inserts,
// so no conflict policy of the outer statement reaches the log. A task's
// listed form also shows its latest ticked occurrence, so writes to its
// occurrences log it too.
constexpr std::string_view kTaskChangeLog = R"(
CREATE TABLE IF NOT EXISTS task_changes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  task_id TEXT NOT NULL UNIQUE
);
CREATE TRIGGER IF NOT EXISTS task_changes_insert AFTER INSERT ON tasks BEGIN
  DELETE FROM task_changes WHERE task_id = NEW.id;
  INSERT INTO task_changes (task_id) SELECT NEW.id WHERE NEW.id IS NOT NULL;
END;
CREATE TRIGGER IF NOT EXISTS task_changes_update AFTER UPDATE ON tasks BEGIN
  DELETE FROM task_changes WHERE task_id IN (OLD.id, NEW.id);
  INSERT INTO task_changes (task_id) SELECT OLD.id WHERE OLD.id IS NOT NULL;
  INSERT INTO task_changes (task_id) SELECT NEW.id WHERE NEW.id IS NOT NULL AND NEW.id IS NOT OLD.id;
END;
CREATE TRIGGER IF NOT EXISTS task_changes_delete AFTER DELETE ON tasks BEGIN
  DELETE FROM task_changes WHERE task_id = OLD.id;
  INSERT INTO task_changes (task_id) SELECT OLD.id WHERE OLD.id IS NOT NULL;
END;
CREATE TRIGGER IF NOT EXISTS task_changes_occurrence_insert AFTER INSERT ON occurrences BEGIN
  DELETE FROM task_changes WHERE task_id = NEW.task_id;
  INSERT INTO task_changes (task_id) SELECT NEW.task_id WHERE NEW.task_id IS NOT NULL;
END;
CREATE TRIGGER IF NOT EXISTS task_changes_occurrence_update AFTER UPDATE ON occurrences BEGIN
  DELETE FROM task_changes WHERE task_id IN (OLD.task_id, NEW.task_id);
  INSERT INTO task_changes (task_id) SELECT OLD.task_id WHERE OLD.task_id IS NOT NULL;
  INSERT INTO task_changes (task_id) SELECT NEW.task_id WHERE NEW.task_id IS NOT NULL AND NEW.task_id IS NOT OLD.task_id;
END;
CREATE TRIGGER IF NOT EXISTS task_changes_occurrence_delete AFTER DELETE ON occurrences BEGIN
  DELETE FROM task_changes WHERE task_id = OLD.task_id;
  INSERT INTO task_changes (task_id) SELECT OLD.task_id WHERE OLD.task_id IS NOT NULL;
END;
)";

// Where the links table is there: a link that blocks a task logs the task.
// The reader adds the tasks a written task blocks, so a blocker's own write
// needs nothing more here.
constexpr std::string_view kTaskLinkChangeLog = R"(
CREATE TRIGGER IF NOT EXISTS task_changes_link_insert AFTER INSERT ON task_links WHEN NEW.kind = 'blocks' BEGIN
  DELETE FROM task_changes WHERE task_id = NEW.to_task;
  INSERT INTO task_changes (task_id) SELECT NEW.to_task WHERE NEW.to_task IS NOT NULL;
END;
CREATE TRIGGER IF NOT EXISTS task_changes_link_update AFTER UPDATE ON task_links
WHEN OLD.kind = 'blocks' OR NEW.kind = 'blocks' BEGIN
  DELETE FROM task_changes WHERE task_id IN (OLD.to_task, NEW.to_task);
  INSERT INTO task_changes (task_id) SELECT OLD.to_task WHERE OLD.kind = 'blocks' AND OLD.to_task IS NOT NULL;
  INSERT INTO task_changes (task_id) SELECT NEW.to_task
    WHERE NEW.kind = 'blocks' AND NEW.to_task IS NOT NULL AND (OLD.kind IS NOT 'blocks' OR NEW.to_task IS NOT OLD.to_task);
END;
CREATE TRIGGER IF NOT EXISTS task_changes_link_delete AFTER DELETE ON task_links WHEN OLD.kind = 'blocks' BEGIN
  DELETE FROM task_changes WHERE task_id = OLD.to_task;
  INSERT INTO task_changes (task_id) SELECT OLD.to_task WHERE OLD.to_task IS NOT NULL;
END;
)";

struct RepairColumn {
  std::string_view table;
  std::string_view column;
  std::string_view definition;
};

// In this order; entries 5, 6, 11, 14, 15 and 20 are added nowhere else, so a
// fresh database has them last in their tables.
constexpr std::array<RepairColumn, 29> kRepairList{{
    {"tasks", "due_date", "due_date TEXT"},
    {"tasks", "estimate_minutes", "estimate_minutes INTEGER"},
    {"tasks", "due_time", "due_time TEXT"},
    {"tasks", "origin", "origin TEXT"},
    {"tasks", "remind_offset", "remind_offset TEXT"},
    {"tasks", "repeat", "repeat TEXT"},
    {"projects", "sort_order", "sort_order INTEGER"},
    {"projects", "order_key", "order_key TEXT"},
    {"projects", "archived_at", "archived_at TEXT"},
    {"projects", "shared", "shared INTEGER NOT NULL DEFAULT 0"},
    {"projects", "others", "others INTEGER NOT NULL DEFAULT 0"},
    {"folders", "shared", "shared INTEGER NOT NULL DEFAULT 0"},
    {"sync_flags", "origins_reannounced", "origins_reannounced INTEGER NOT NULL DEFAULT 0"},
    {"projects", "archived_with_folder", "archived_with_folder INTEGER NOT NULL DEFAULT 0"},
    {"projects", "ai_excluded", "ai_excluded INTEGER NOT NULL DEFAULT 0"},
    {"projects", "folder_id", "folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL"},
    {"captures", "had_screenshot", "had_screenshot INTEGER NOT NULL DEFAULT 0"},
    {"captures", "actions_json", "actions_json TEXT"},
    {"captures", "answers_json", "answers_json TEXT"},
    {"captures", "rule_usage_json", "rule_usage_json TEXT"},
    {"captures", "audio_wav", "audio_wav BLOB"},
    {"captures", "original_transcript", "original_transcript TEXT"},
    {"captures", "undone_at", "undone_at TEXT"},
    {"folders", "order_key", "order_key TEXT"},
    {"folders", "archived_at", "archived_at TEXT"},
    // The account signed in when the row was queued; none for rows queued
    // with nobody signed in, or by an older program.
    {"outbox", "owner_id", "owner_id TEXT"},
    // The service's count of the project's other members, read by a pass
    // after the delete; none until then.
    {"deleted_projects", "others_seen", "others_seen INTEGER"},
    // The project's name and the account signed in at its delete, for what
    // that account is told once a pass reads that others keep the project;
    // none for a delete made by an older program (or signed out).
    {"deleted_projects", "name", "name TEXT"},
    {"deleted_projects", "deleted_by", "deleted_by TEXT"},
}};

// Unlike table_exists, these probes must not hide a failure.
DbResult<bool> table_present(Store& store, std::string_view name) {
  auto count = query_row(store, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", read_int64,
                         name);
  if (!count) return std::unexpected(count.error());
  return *count > 0;
}

// A column added after its probe; a failure of either is returned.
DbResult<void> add_if_missing(Store& store, std::string_view table, std::string_view column,
                              std::string_view definition) {
  auto missing = column_missing(store, table, column);
  if (!missing) return std::unexpected(missing.error());
  if (!*missing) return {};
  return store.execute_batch(fmt::format("ALTER TABLE {} ADD COLUMN {}", table, definition));
}

// Steps 24 to 26, reached by every open. `version` is the one read before the
// ladder ran; a version above 26 is never lowered.
DbResult<void> run_late_steps(Store& store, std::int64_t version) {
  if (version < 24) {
    if (auto r = set_user_version(store, 24); !r) return r;
  }
  if (auto r = add_if_missing(store, "tasks", "origin", "origin TEXT"); !r) return r;
  auto invites = table_present(store, "sent_invites");
  if (!invites) return std::unexpected(invites.error());
  if (*invites) {
    if (auto r = add_if_missing(store, "sent_invites", "code", "code TEXT"); !r) return r;
  }
  if (version < 25) {
    if (auto r = set_user_version(store, 25); !r) return r;
  }
  if (version <= 25) {
    // With its bookkeeping gone, every folder placement is published again.
    if (auto r = store.execute_batch("DROP TABLE IF EXISTS placement_published; PRAGMA user_version = 26;"); !r) {
      return r;
    }
  }
  return {};
}

// The fixed sequence after the ladder, in its order, up to the subsystems'
// schemas; items 9 to 11 create nothing on a database that went through the
// ladder.
DbResult<void> run_every_open(Store& store) {
  auto quarantined = table_present(store, "quarantined_ops");
  if (!quarantined) return std::unexpected(quarantined.error());
  if (*quarantined) {
    if (auto r = add_if_missing(store, "quarantined_ops", "author_id", "author_id TEXT"); !r) return r;
  }
  for (auto sql : {kCommentsAndOccurrences, kLocalTables, kPlanTables, kRuleTables}) {
    if (auto r = store.execute_batch(sql); !r) return r;
  }
  return {};
}

}  // namespace

DbResult<void> finish_store_tables(Store& store) {
  for (auto sql : {kSyncFallbacks, kCalendarEventsFallback, kFoldersFallback}) {
    if (auto r = store.execute_batch(sql); !r) return r;
  }
  if (auto r = ensure_column(store); !r) return r;
  if (auto r = store.execute_batch(kOrderIndexes); !r) return r;
  if (auto r = store.execute_batch(kCountIndexes); !r) return r;
  if (auto r = store.execute_batch(kTaskChangeLog); !r) return r;
  if (table_exists(store, "task_links")) {
    if (auto r = store.execute_batch(kTaskLinkChangeLog); !r) return r;
  }
  return {};
}

namespace {

// SQLite's messages are ASCII; only ASCII letters are lowered.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

DbResult<bool> column_missing(Store& store, std::string_view table, std::string_view column) {
  auto count =
      query_row(store, "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2", read_int64, table, column);
  if (!count) return std::unexpected(count.error());
  return *count == 0;
}

bool table_exists(Store& store, std::string_view name) {
  auto found =
      query_row(store, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)", read_int64,
                name);
  return found && *found == 1;
}

DbResult<void> ensure_column(Store& store) {
  for (const auto& entry : kRepairList) {
    auto missing = column_missing(store, entry.table, entry.column);
    if (!missing) return std::unexpected(missing.error());
    if (!*missing) continue;
    auto added = store.execute_batch(fmt::format("ALTER TABLE {} ADD COLUMN {}", entry.table, entry.definition));
    // Another connection may have added it between the probe and the ALTER.
    if (!added && ascii_lower(sqlite_error_message(added.error())).find("duplicate column name") == std::string::npos) {
      return added;
    }
  }
  return {};
}

DbResult<void> migrate_store_tables(Store& store) {
  if (auto r = store.execute_batch(kBaseTables); !r) return r;
  auto version = query_row(store, "PRAGMA user_version", read_int64);
  if (!version) return std::unexpected(version.error());
  if (auto r = run_ladder(store, *version); !r) return r;
  if (auto r = run_late_steps(store, *version); !r) return r;
  return run_every_open(store);
}

}  // namespace vantu::store
