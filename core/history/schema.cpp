/*
 * Builds the history tables in a store and supplies the text of the update trigger and the shared
 * savepoint. install_schema reads table statements and column migrations from the embedded JSON,
 * runs them in that order, then creates the recovery and diagnostics tables; each step can be
 * repeated on a database that already has them. It does not create the trigger. The trigger
 * compares with IS NOT so that changes to or from null count, and finds the history row by the
 * owner in capture_local_meta, so a capture with no owner there updates nothing.
 */
#include "core/history/schema.h"

#include "core/store/schema_manifest.h"

namespace vantu::capture_history {

// The migrated columns also stand in the CREATE statements. A new database gets them from CREATE,
// and the ALTER then reports a duplicate; an older one skips CREATE, since the table exists, and
// gets them from ALTER. A column added to CREATE alone would not reach older databases.
// undo_capable needs its default because SQLite refuses to add a NOT NULL column without a
// non-null one.
const std::string_view kSchemaManifest =
    "{\r\n"
    "  \"version\": 1,\r\n"
    "  \"tables\": [\"capture_history\", \"capture_history_remote\", \"capture_history_outbox\", "
    "\"capture_history_state\", \"capture_local_meta\"],\r\n"
    "  \"migrations\": [\r\n"
    "    \"ALTER TABLE capture_history_state ADD COLUMN blocked_error TEXT\",\r\n"
    "    \"ALTER TABLE capture_local_meta ADD COLUMN undo_capable INTEGER NOT NULL DEFAULT 1\"\r\n"
    "  ],\r\n"
    "  \"statements\": [\r\n"
    "    \"CREATE TABLE IF NOT EXISTS capture_history (owner_id TEXT NOT NULL, id TEXT NOT NULL, body TEXT NOT NULL, "
    "revision INTEGER NOT NULL DEFAULT 0, seq INTEGER NOT NULL DEFAULT 0, dirty INTEGER NOT NULL DEFAULT 1, "
    "sync_error TEXT, PRIMARY KEY(owner_id,id))\",\r\n"
    "    \"CREATE TABLE IF NOT EXISTS capture_history_remote (owner_id TEXT NOT NULL, id TEXT NOT NULL, "
    "body TEXT NOT NULL, revision INTEGER NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY(owner_id,id))\",\r\n"
    "    \"CREATE TABLE IF NOT EXISTS capture_history_outbox (ordinal INTEGER PRIMARY KEY AUTOINCREMENT, "
    "owner_id TEXT NOT NULL, op_id TEXT NOT NULL, mutation TEXT NOT NULL, record_ids TEXT NOT NULL, error TEXT, "
    "UNIQUE(owner_id,op_id))\",\r\n"
    "    \"CREATE INDEX IF NOT EXISTS capture_history_outbox_owner ON capture_history_outbox(owner_id,ordinal)\",\r\n"
    "    \"CREATE TABLE IF NOT EXISTS capture_history_state (owner_id TEXT PRIMARY KEY, "
    "cursor INTEGER NOT NULL DEFAULT 0, initialized INTEGER NOT NULL DEFAULT 0, blocked_error TEXT)\",\r\n"
    "    \"CREATE TABLE IF NOT EXISTS capture_local_meta (capture_id TEXT PRIMARY KEY, owner_id TEXT, "
    "platform TEXT NOT NULL DEFAULT 'unknown', input_kind TEXT NOT NULL DEFAULT 'unknown', "
    "imported INTEGER NOT NULL DEFAULT 0, undo_capable INTEGER NOT NULL DEFAULT 1)\",\r\n"
    "    \"CREATE INDEX IF NOT EXISTS capture_local_meta_owner ON capture_local_meta(owner_id,capture_id)\"\r\n"
    "  ]\r\n"
    "}\r\n";

namespace {

constexpr std::string_view kCreateRecovery =
    "CREATE TABLE IF NOT EXISTS capture_recovery(id TEXT PRIMARY KEY,owner_id TEXT,payload TEXT NOT NULL,"
    "error TEXT,created_at TEXT NOT NULL,audio_wav BLOB)";
constexpr std::string_view kCreateDiagnostics =
    "CREATE TABLE IF NOT EXISTS capture_diagnostics(ordinal INTEGER PRIMARY KEY AUTOINCREMENT,"
    "capture_id TEXT NOT NULL,owner_id TEXT,body TEXT NOT NULL,created_at TEXT NOT NULL)";

// SQLite reports a duplicate column with its general error code, so the message prefix is what
// tells it from other failures.
constexpr std::string_view kDuplicateColumn = "duplicate column name:";

}  // namespace

// The durations are copied only when the history body's reader accepts them:
// a whole number that is not negative; anything else is stored as null.
const std::string_view kLocalUpdateTrigger = R"(CREATE TRIGGER IF NOT EXISTS capture_history_local_update
AFTER UPDATE ON captures
WHEN NEW.transcript IS NOT OLD.transcript
  OR NEW.original_transcript IS NOT OLD.original_transcript
  OR NEW.summary IS NOT OLD.summary
  OR NEW.actions_json IS NOT OLD.actions_json
  OR NEW.answers_json IS NOT OLD.answers_json
  OR NEW.rule_usage_json IS NOT OLD.rule_usage_json
  OR NEW.undone_at IS NOT OLD.undone_at
  OR NEW.stt_ms IS NOT OLD.stt_ms
  OR NEW.llm_ms IS NOT OLD.llm_ms
  OR NEW.total_ms IS NOT OLD.total_ms
BEGIN
  UPDATE capture_history
  SET body = json_set(body,
        '$.transcript', NEW.transcript,
        '$.original_transcript', NEW.original_transcript,
        '$.summary', NEW.summary,
        '$.actions_json', NEW.actions_json,
        '$.answers_json', NEW.answers_json,
        '$.rule_usage_json', NEW.rule_usage_json,
        '$.undone_at', CASE WHEN NEW.undone_at IS NULL THEN NULL
                            WHEN substr(NEW.undone_at,-1)='Z' THEN replace(NEW.undone_at,' ','T')
                            ELSE replace(NEW.undone_at,' ','T')||'Z' END,
        '$.stt_ms', CASE WHEN typeof(NEW.stt_ms)='integer' AND NEW.stt_ms>=0 THEN NEW.stt_ms END,
        '$.llm_ms', CASE WHEN typeof(NEW.llm_ms)='integer' AND NEW.llm_ms>=0 THEN NEW.llm_ms END,
        '$.total_ms', CASE WHEN typeof(NEW.total_ms)='integer' AND NEW.total_ms>=0 THEN NEW.total_ms END),
      dirty = 1,
      sync_error = (SELECT s.blocked_error FROM capture_history_state s
                    WHERE s.owner_id = capture_history.owner_id)
  WHERE id = NEW.id
    AND owner_id = (SELECT m.owner_id FROM capture_local_meta m WHERE m.capture_id = NEW.id);
END;)";

store::DbResult<void> install_schema(store::Store& store) {
  // Both lists are read before the first statement runs, so an unreadable manifest fails with the
  // database unchanged.
  auto statements = store::manifest_strings(kSchemaManifest, "statements");
  if (!statements) return std::unexpected(statements.error());
  auto migrations = store::manifest_strings(kSchemaManifest, "migrations");
  if (!migrations) return std::unexpected(migrations.error());
  // Tables come first because ALTER needs them to exist.
  if (auto r = store::run_statements(store, *statements); !r) return r;
  // Run one by one, so a column that is already there does not keep the next migration from
  // running.
  for (const auto& sql : *migrations) {
    auto r = store.execute_batch(sql);
    if (!r && !store::sqlite_error_message(r.error()).starts_with(kDuplicateColumn)) return r;
  }
  if (auto r = store.execute_batch(kCreateRecovery); !r) return r;
  return store.execute_batch(kCreateDiagnostics);
}

// Nested levels share one name, and SQLite applies ROLLBACK TO and RELEASE to the innermost
// savepoint of that name, so levels must end in the reverse of the order they were opened.
store::DbResult<store::Savepoint> begin_captures_savepoint(store::Store& store) {
  return store::begin_savepoint(store, kCapturesSavepoint);
}

}  // namespace vantu::capture_history
