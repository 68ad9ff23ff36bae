/*
 * Holds the table definitions as JSON text and applies them by extracting the statement list and
 * running it in order. A failure to read the text or to run a statement goes back to the caller as
 * a DbError.
 */
#include "core/spellings/schema.h"

#include "core/store/schema_manifest.h"

namespace vantu::spellings {

// A NULL body in learned_spellings marks a forgotten spelling, so that column must stay nullable.
// The task_id key allows one link per task. The carriage returns are part of the text, and a test
// checks its exact size, so any edit here must change that number too.
const std::string_view kSchemaManifest =
    "{\r\n"
    "  \"version\": 1,\r\n"
    "  \"tables\": [\"learned_spellings\", \"learned_spelling_outbox\", \"learned_spelling_state\", "
    "\"task_capture_links\"],\r\n"
    "  \"statements\": [\r\n"
    "    \"CREATE TABLE IF NOT EXISTS learned_spellings(owner_id TEXT NOT NULL,id TEXT NOT NULL,body TEXT,"
    "seq INTEGER NOT NULL DEFAULT 0,PRIMARY KEY(owner_id,id))\",\r\n"
    "    \"CREATE TABLE IF NOT EXISTS learned_spelling_outbox(ordinal INTEGER PRIMARY KEY AUTOINCREMENT,"
    "owner_id TEXT NOT NULL,op_id TEXT NOT NULL,id TEXT NOT NULL,body TEXT,error TEXT,UNIQUE(owner_id,op_id))\",\r\n"
    "    \"CREATE INDEX IF NOT EXISTS learned_spelling_outbox_owner ON learned_spelling_outbox(owner_id,ordinal)\","
    "\r\n"
    "    \"CREATE TABLE IF NOT EXISTS learned_spelling_state(owner_id TEXT PRIMARY KEY,"
    "cursor INTEGER NOT NULL DEFAULT 0,error TEXT,blocked INTEGER NOT NULL DEFAULT 0)\",\r\n"
    "    \"CREATE TABLE IF NOT EXISTS task_capture_links(task_id TEXT PRIMARY KEY,capture_id TEXT NOT NULL,"
    "owner_id TEXT,input_kind TEXT NOT NULL,source_title TEXT NOT NULL)\",\r\n"
    "    \"CREATE INDEX IF NOT EXISTS task_capture_links_owner ON task_capture_links(owner_id,capture_id)\"\r\n"
    "  ]\r\n"
    "}\r\n";

store::DbResult<void> ensure_schema(store::Store& store) {
  auto statements = store::manifest_strings(kSchemaManifest, "statements");
  if (!statements) return std::unexpected(statements.error());
  return store::run_statements(store, *statements);
}

}  // namespace vantu::spellings
