// The numbered ladder, steps 1 to 23. Each step can run again without harm:
// tables are created IF NOT EXISTS, columns are added after a probe, and the
// two rebuilds of `attachments` probe which of their tables exist.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "core/store/fracidx.h"
#include "core/store/schema.h"

namespace vantu::store {

namespace {

// ---- Tables the ladder creates ---------------------------------------------

constexpr std::string_view kCreateAttachmentsV3 = R"(
CREATE TABLE IF NOT EXISTS attachments (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  filename TEXT NOT NULL,
  mime TEXT NOT NULL,
  bytes BLOB NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_attachments_task ON attachments(task_id);
PRAGMA user_version = 3;
)";

// Names are unique without regard to ASCII case, so "Work" and "work" cannot both be folders. The
// text sets no version: step 6 still has a column to add, and a version recorded here would make a
// stopped step look finished.
constexpr std::string_view kCreateFoldersV6 = R"(
CREATE TABLE IF NOT EXISTS folders (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  sort_order INTEGER NOT NULL DEFAULT 0,
  collapsed INTEGER NOT NULL DEFAULT 0,
  shared INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
)";

// `heard` is unique without regard to ASCII case, so one spelling has one entry. `written` may be
// NULL, so readers must allow for an entry without it.
constexpr std::string_view kCreateDictionaryV8 = R"(
CREATE TABLE IF NOT EXISTS dictionary (
  id TEXT PRIMARY KEY,
  heard TEXT NOT NULL UNIQUE COLLATE NOCASE,
  written TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
PRAGMA user_version = 8;
)";

// The unique triple lets the same two tasks be joined by both kinds, and A to B is a different row
// from B to A. Its index starts with `from_task`, so searches by `to_task` need the index made
// below. Deleting either task deletes the link.
constexpr std::string_view kCreateTaskLinksV11 = R"(
CREATE TABLE IF NOT EXISTS task_links (
  id TEXT PRIMARY KEY,
  from_task TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  to_task TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('blocks','related')),
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (from_task, to_task, kind)
);
CREATE INDEX IF NOT EXISTS idx_links_to ON task_links(to_task);
PRAGMA user_version = 11;
)";

// Both indexes need the `order_key` columns, so this text can run only after assign_order_keys has
// handled both tables.
constexpr std::string_view kOrderIndexesV13 = R"(
CREATE INDEX IF NOT EXISTS idx_projects_order ON projects(order_key);
CREATE INDEX IF NOT EXISTS idx_folders_order ON folders(order_key);
PRAGMA user_version = 13;
)";

// `project_id` is plain text with no foreign key in either table, so deleting a project does not
// remove its rows here. The version is the last statement, after both tables and the index.
constexpr std::string_view kCreateOutboxV14 = R"(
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
PRAGMA user_version = 14;
)";

// The check on `id` limits the table to one row. INSERT OR IGNORE creates that row the first time
// and leaves its flags alone when the step runs again. reannounce_task_origins reads and sets
// `origins_reannounced` in it.
constexpr std::string_view kCreateSyncFlagsV15 = R"(
CREATE TABLE IF NOT EXISTS sync_flags (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  applying INTEGER NOT NULL DEFAULT 0,
  origins_reannounced INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO sync_flags (id, applying) VALUES (1, 0);
PRAGMA user_version = 15;
)";

// Invites are deleted with their project. `expires_at` has no default, so whoever inserts a row
// must supply it.
constexpr std::string_view kCreateSentInvitesV16 = R"(
CREATE TABLE IF NOT EXISTS sent_invites (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  email TEXT NOT NULL,
  role TEXT NOT NULL,
  token TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  expires_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_sent_invites_project ON sent_invites(project_id, created_at);
PRAGMA user_version = 16;
)";

// The primary key holds an operation at most once, so meeting it again has to update the row
// rather than add one; `attempts` therefore starts at 1. `client_ts` may be NULL here, unlike in
// the outbox.
constexpr std::string_view kCreateQuarantinedOpsV18 = R"(
CREATE TABLE IF NOT EXISTS quarantined_ops (
  op_id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  deleted INTEGER NOT NULL,
  fields TEXT NOT NULL,
  reason TEXT NOT NULL,
  client_ts TEXT,
  first_seen TEXT NOT NULL DEFAULT (datetime('now')),
  attempts INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS idx_quarantined_project ON quarantined_ops(project_id);
PRAGMA user_version = 18;
)";

// An attachment has at most one row here, and the row goes when the attachment is deleted. The
// project, task and operation ids are plain copies without foreign keys, so they can outlast what
// they name.
constexpr std::string_view kCreateAttachmentUploadsV20 = R"(
CREATE TABLE IF NOT EXISTS attachment_uploads (
  attachment_id TEXT PRIMARY KEY REFERENCES attachments(id) ON DELETE CASCADE,
  project_id TEXT NOT NULL,
  task_id TEXT NOT NULL,
  op_id TEXT NOT NULL,
  filename TEXT NOT NULL,
  mime TEXT NOT NULL,
  size INTEGER NOT NULL,
  queued_at TEXT NOT NULL DEFAULT (datetime('now')),
  attempts INTEGER NOT NULL DEFAULT 0,
  last_error TEXT
);
CREATE INDEX IF NOT EXISTS idx_attachment_uploads_project ON attachment_uploads(project_id);
PRAGMA user_version = 20;
)";

// With the task as primary key, a task has at most one event. Deleting the task removes this row,
// and with it the stored `event_id`.
constexpr std::string_view kCreateCalendarEventsV23 = R"(
CREATE TABLE IF NOT EXISTS calendar_events (
  task_id TEXT PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
  event_id TEXT NOT NULL,
  html_link TEXT,
  title TEXT NOT NULL,
  date TEXT NOT NULL,
  start_time TEXT NOT NULL,
  synced_at TEXT NOT NULL DEFAULT (datetime('now'))
);
PRAGMA user_version = 23;
)";

// ---- The two rebuilds of attachments ----------------------------------------

// Second form: an attachment outlives its task as an orphan.
constexpr std::string_view kCreateAttachmentsV17 = R"(
CREATE TABLE IF NOT EXISTS attachments (
  id TEXT PRIMARY KEY,
  task_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
  filename TEXT NOT NULL,
  mime TEXT NOT NULL,
  bytes BLOB NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  orphaned_from TEXT
);
)";

// A column's foreign key clause cannot be changed by adding or renaming columns, so the table is
// copied and swapped inside one transaction. The plain CREATE fails if attachments_new is left
// over, which is why step 17 clears it first. `orphaned_from` is not in the column list and so
// starts as NULL.
constexpr std::string_view kRebuildAttachmentsV17 = R"(
BEGIN;
CREATE TABLE attachments_new (
  id TEXT PRIMARY KEY,
  task_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
  filename TEXT NOT NULL,
  mime TEXT NOT NULL,
  bytes BLOB NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  orphaned_from TEXT
);
INSERT INTO attachments_new (id, task_id, filename, mime, bytes, created_at)
  SELECT id, task_id, filename, mime, bytes, created_at FROM attachments;
DROP TABLE attachments;
ALTER TABLE attachments_new RENAME TO attachments;
COMMIT;
)";

// Final form: the bytes may be missing (referenced, not downloaded).
constexpr std::string_view kCreateAttachmentsV19 = R"(
CREATE TABLE IF NOT EXISTS attachments (
  id TEXT PRIMARY KEY,
  task_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
  filename TEXT NOT NULL,
  mime TEXT NOT NULL,
  bytes BLOB,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  orphaned_from TEXT
);
)";

// Same swap as in step 17, but `bytes` loses its NOT NULL and `orphaned_from` is now copied too;
// leaving it out would lose the origin of existing orphans. A separate temporary name lets step 19
// tell its own leftovers from those of step 17.
constexpr std::string_view kRebuildAttachmentsV19 = R"(
BEGIN;
CREATE TABLE attachments_v19 (
  id TEXT PRIMARY KEY,
  task_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
  filename TEXT NOT NULL,
  mime TEXT NOT NULL,
  bytes BLOB,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  orphaned_from TEXT
);
INSERT INTO attachments_v19 (id, task_id, filename, mime, bytes, created_at, orphaned_from)
  SELECT id, task_id, filename, mime, bytes, created_at, orphaned_from FROM attachments;
DROP TABLE attachments;
ALTER TABLE attachments_v19 RENAME TO attachments;
COMMIT;
)";

// The second index holds only rows without a task, so it stays small while few attachments are
// orphans. No version is set here because both rebuilds use this text and finish_attachments
// appends the right number.
constexpr std::string_view kAttachmentIndexes = R"(
CREATE INDEX IF NOT EXISTS idx_attachments_task ON attachments(task_id);
CREATE INDEX IF NOT EXISTS idx_attachments_orphaned ON attachments(orphaned_from) WHERE task_id IS NULL;
)";

// ---- Helpers -----------------------------------------------------------------

// Adds a column after a probe; tells whether this call added it. Unlike the
// repair list, a duplicate column here is a failure: the step relies on its
// probe alone.
DbResult<bool> add_column(Store& store, std::string_view table, std::string_view column,
                          std::string_view definition) {
  // The probe looks for `column`, but the ALTER below uses only `definition`, which must therefore
  // begin with the same name. If the two differed, the probe would report the column missing on
  // every run.
  auto missing = column_missing(store, table, column);
  if (!missing) return std::unexpected(missing.error());
  // False means the column was already there. step_sort_order relies on this to leave existing
  // positions alone.
  if (!*missing) return false;
  if (auto r = store.execute_batch(fmt::format("ALTER TABLE {} ADD COLUMN {}", table, definition)); !r) {
    return std::unexpected(r.error());
  }
  return true;
}

// Column additions of one step, in order, then its version.
struct ColumnAdd {
  std::string_view table;
  std::string_view column;
  // Begins with the column's name, as in "due_date TEXT". A NOT NULL column also needs a default
  // other than NULL, or SQLite refuses to add it.
  std::string_view definition;
};

DbResult<void> add_columns_step(Store& store, std::initializer_list<ColumnAdd> columns, std::int64_t version) {
  for (const auto& c : columns) {
    // A failure returns before the version is written, so the step is repeated next time. If step
    // 4 adds `actions_json` and then fails, the stored version stays at 3, and the next run skips
    // that column and adds `answers_json`.
    if (auto r = add_column(store, c.table, c.column, c.definition); !r) return std::unexpected(r.error());
  }
  return set_user_version(store, version);
}

// One of our constant batches; a step whose work and version are one text.
DbResult<void> batch(Store& store, std::string_view sql) { return store.execute_batch(sql); }

// A failed rebuild must not leave its transaction open on the connection.
DbResult<void> run_rebuild(Store& store, std::string_view sql) {
  // The batches given here open their own transaction, so the caller must not already be inside
  // one: SQLite refuses a nested BEGIN.
  auto r = store.execute_batch(sql);
  // SQLite ends the transaction by itself after some errors, hence the check. The rollback's own
  // result is dropped so that the caller sees the error that stopped the rebuild.
  if (!r && store.in_transaction()) (void)store.execute_batch("ROLLBACK");
  return r;
}

// Step 5: alphabetical positions without regard to ASCII case, only for the
// projects numbered by this very step.
DbResult<void> step_sort_order(Store& store) {
  auto added = add_column(store, "projects", "sort_order", "sort_order INTEGER");
  if (!added) return std::unexpected(added.error());
  if (*added) {
    // A project's position is the number of projects whose names sort before its own. "Beta",
    // "alpha" and "Gamma" get 1, 0 and 2. Names that differ only in ASCII case get the same
    // number.
    auto numbered = store.execute_batch(
        "UPDATE projects SET sort_order = "
        "(SELECT COUNT(*) FROM projects p WHERE p.name < projects.name COLLATE NOCASE)");
    if (!numbered) return numbered;
  }
  return set_user_version(store, 5);
}

// Step 6: folders in their first form, and the column that files a project.
DbResult<void> step_folders(Store& store) {
  // The table comes first because the new column refers to it. That column has no default and so
  // is NULL in existing rows, which leaves every project outside any folder; SQLite also requires
  // a NULL default for an added column with a reference when foreign keys are on.
  if (auto r = batch(store, kCreateFoldersV6); !r) return r;
  return add_columns_step(
      store, {{"projects", "folder_id", "folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL"}}, 6);
}

// Step 13: projects first, then folders; the indexes carry the version.
DbResult<void> step_order_keys(Store& store) {
  // The keys follow `sort_order` and `name`, so this step depends on the `sort_order` that step 5
  // gave projects and step 6 gave folders.
  if (auto r = assign_order_keys(store, "projects"); !r) return r;
  if (auto r = assign_order_keys(store, "folders"); !r) return r;
  return batch(store, kOrderIndexesV13);
}

// Step 14: the shared flag, then the outbox and read positions with the version.
DbResult<void> step_shared(Store& store) {
  // Existing projects get 0, so none becomes shared through the upgrade.
  if (auto r = add_column(store, "projects", "shared", "shared INTEGER NOT NULL DEFAULT 0"); !r) {
    return std::unexpected(r.error());
  }
  return batch(store, kCreateOutboxV14);
}

// The indexes of both rebuilds go with the new table, so they are made again.
DbResult<void> finish_attachments(Store& store, std::int64_t version) {
  // The indexes and the version go in one batch with the version last, so a failure on an index
  // leaves the old version and the step is tried again.
  return batch(store, fmt::format("{}PRAGMA user_version = {};", kAttachmentIndexes, version));
}

// Step 17. An earlier run may have stopped after creating attachments_new
// (both tables exist) or after dropping the old table (only the new one).
DbResult<void> step_attachments_orphans(Store& store) {
  // Both probes are taken before anything changes; the four branches below cover each combination
  // of the two answers.
  bool old_table = table_exists(store, "attachments");
  bool new_table = table_exists(store, "attachments_new");
  if (old_table && new_table) {
    // The old table is dropped only inside the rebuild's transaction, so while it exists it is the
    // complete one. The leftover copy may be partial and is thrown away before the rebuild creates
    // it again.
    if (auto r = batch(store, "DROP TABLE attachments_new"); !r) return r;
    if (auto r = run_rebuild(store, kRebuildAttachmentsV17); !r) return r;
  } else if (new_table) {
    // Here the new table holds the only copy of the rows, so it is renamed and must never be
    // dropped.
    if (auto r = batch(store, "ALTER TABLE attachments_new RENAME TO attachments"); !r) return r;
  } else if (old_table) {
    if (auto r = run_rebuild(store, kRebuildAttachmentsV17); !r) return r;
  } else {
    // Neither table exists, so there are no rows to carry over and an empty table in the new form
    // is enough.
    if (auto r = batch(store, kCreateAttachmentsV17); !r) return r;
  }
  return finish_attachments(store, 17);
}

// Step 19. Legacy ALTER TABLE keeps SQLite from rewriting references to the
// table while it is swapped; it is switched off again whatever happened.
DbResult<void> step_attachments_nullable_bytes(Store& store) {
  // This asks only whether the table exists, not whether `bytes` may already be NULL. Running the
  // step again on a finished table copies it into the same form, with its rows kept.
  bool rebuild = table_exists(store, "attachments");
  if (table_exists(store, "attachments_v19")) {
    if (rebuild) {
      if (auto r = batch(store, "DROP TABLE attachments_v19"); !r) return r;
    } else {
      // Only the copy is left, already in its final form, so a rename completes the swap and the
      // rebuild below is skipped.
      if (auto r = batch(store, "ALTER TABLE attachments_v19 RENAME TO attachments"); !r) return r;
      return finish_attachments(store, 19);
    }
  }
  if (rebuild) {
    if (auto r = batch(store, "PRAGMA legacy_alter_table = ON"); !r) return r;
    auto rebuilt = store.execute_batch(kRebuildAttachmentsV19);
    if (!rebuilt) (void)store.execute_batch("ROLLBACK");
    if (auto r = batch(store, "PRAGMA legacy_alter_table = OFF"); !r) return r;
    if (!rebuilt) return rebuilt;
  } else {
    if (auto r = batch(store, kCreateAttachmentsV19); !r) return r;
  }
  return finish_attachments(store, 19);
}

// One numbered step; each ends by recording its own number.
DbResult<void> run_step(Store& store, int step) {
  // Step numbers are stored in databases, so a case must keep its number and its meaning. No step
  // creates `tasks`, `projects` or `captures`; they must exist before the ladder starts.
  switch (step) {
    case 1: return add_columns_step(store, {{"tasks", "due_date", "due_date TEXT"}}, 1);
    case 2:
      return add_columns_step(store, {{"captures", "had_screenshot", "had_screenshot INTEGER NOT NULL DEFAULT 0"}},
                              2);
    case 3: return batch(store, kCreateAttachmentsV3);
    case 4:
      return add_columns_step(store,
                              {{"captures", "actions_json", "actions_json TEXT"},
                               {"captures", "answers_json", "answers_json TEXT"}},
                              4);
    case 5: return step_sort_order(store);
    case 6: return step_folders(store);
    case 7:
      return add_columns_step(store,
                              {{"captures", "audio_wav", "audio_wav BLOB"},
                               {"captures", "original_transcript", "original_transcript TEXT"}},
                              7);
    case 8: return batch(store, kCreateDictionaryV8);
    case 9: return add_columns_step(store, {{"captures", "undone_at", "undone_at TEXT"}}, 9);
    case 10:
      // `folders` comes from step 6, so this step cannot be moved ahead of it.
      return add_columns_step(store,
                              {{"projects", "archived_at", "archived_at TEXT"},
                               {"folders", "archived_at", "archived_at TEXT"}},
                              10);
    case 11: return batch(store, kCreateTaskLinksV11);
    case 12: return add_columns_step(store, {{"tasks", "estimate_minutes", "estimate_minutes INTEGER"}}, 12);
    case 13: return step_order_keys(store);
    case 14: return step_shared(store);
    case 15: return batch(store, kCreateSyncFlagsV15);
    case 16: return batch(store, kCreateSentInvitesV16);
    case 17: return step_attachments_orphans(store);
    case 18: return batch(store, kCreateQuarantinedOpsV18);
    case 19: return step_attachments_nullable_bytes(store);
    case 20: return batch(store, kCreateAttachmentUploadsV20);
    case 21:
      // Extends the table made by step 20. Uploads already queued get `held` = 0.
      return add_columns_step(store, {{"attachment_uploads", "held", "held INTEGER NOT NULL DEFAULT 0"}}, 21);
    case 22: return add_columns_step(store, {{"tasks", "due_time", "due_time TEXT"}}, 22);
    case 23: return batch(store, kCreateCalendarEventsV23);
    // Not reached from run_ladder, which passes only 1 to 23. Any other number succeeds without
    // recording a version.
    default: return {};
  }
}

}  // namespace

DbResult<void> set_user_version(Store& store, std::int64_t version) {
  return store.execute_batch(fmt::format("PRAGMA user_version = {}", version));
}

// Runs the steps above `version` in order and stops at the first failure. Finished steps have
// recorded their numbers, so a later call given the stored version resumes at the one that failed.
DbResult<void> run_ladder(Store& store, std::int64_t version) {
  // A new step needs both a case in run_step and a higher number here; without the latter the loop
  // never reaches it.
  constexpr int kLastNumberedStep = 23;
  // Version 16 starts at step 17. A version of 23 or more gives 24, so the loop does nothing and
  // the stored version is not lowered. The limit is applied before the cast, so a huge number
  // cannot overflow the int.
  int first = version < 0 ? 1 : static_cast<int>(std::min<std::int64_t>(version, kLastNumberedStep)) + 1;
  for (int step = first; step <= kLastNumberedStep; ++step) {
    if (auto r = run_step(store, step); !r) return r;
  }
  return {};
}

// Gives a key to each row that has none and leaves existing keys as they are, so a run that
// stopped halfway can be continued. The table name is pasted into the SQL because names cannot be
// bound; pass only fixed names.
DbResult<void> assign_order_keys(Store& store, std::string_view table) {
  if (auto r = add_column(store, table, "order_key", "order_key TEXT"); !r) return std::unexpected(r.error());
  // All ids are read before the first update, since the updates change the very column this query
  // filters on.
  auto ids = query_rows(
      store,
      fmt::format("SELECT id FROM {} WHERE order_key IS NULL ORDER BY sort_order, name COLLATE NOCASE", table),
      read_text);
  if (!ids) return std::unexpected(ids.error());
  // An unreadable maximum counts as no key at all.
  auto largest = query_row(store, fmt::format("SELECT MAX(order_key) FROM {}", table),
                           [](const Row& r) { return r.opt_text(0); });
  // MAX ignores NULL and yields NULL when no row has a key; the first key is then made from
  // nothing. Otherwise new rows follow the existing ones: with keys on A and B, C is placed after
  // the larger of the two.
  std::optional<std::string> previous = largest ? *largest : std::nullopt;
  const std::string update = fmt::format("UPDATE {} SET order_key = ?1 WHERE id = ?2", table);
  for (const auto& id : *ids) {
    std::string key = fracidx::key_after(previous ? std::optional<std::string_view>(*previous) : std::nullopt);
    if (auto r = execute(store, update, key, id); !r) return std::unexpected(r.error());
    // Each key becomes the base for the next, which keeps the order of the query. The move comes
    // last because the update above still needs the text.
    previous = std::move(key);
  }
  return {};
}

}  // namespace vantu::store
