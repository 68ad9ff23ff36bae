/*
 * Checks what opening a store file does to new, older, half-migrated and newer files: the schema
 * they end with and the rows they keep. A test works on a file in its own temporary directory,
 * which it either leaves to open to create or first fills from an SQL fixture over a plain
 * connection. It then goes through open_ok, which runs the schema steps, and queries the result.
 * The expected shapes stand in kFreshTables, kIndexes and kTriggers, which several tests share.
 */
#include "core/store/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "testing/temp_dir.h"
#include "core/compose/open.h"

namespace vantu::store {
namespace {

// A file that cannot be opened gives an empty string here rather than an error, because the stream
// has nothing to copy. write_fixture turns that into a failure.
std::string fixture_text(const std::string& name) {
  std::ifstream in(std::string(VANTU_SOURCE_DIR) + "/core/store/testdata/migrations/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes a fixture with a plain connection, as an older build would have left it.
void write_fixture(const std::string& path, const std::string& name) {
  std::string sql = fixture_text(name);
  ASSERT_FALSE(sql.empty()) << name;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  std::string message = err ? err : "";
  sqlite3_free(err);
  // Closed before the result is asserted, so a broken fixture does not leave a handle open on the
  // file.
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

Store open_ok(const std::string& path) {
  auto s = open(path);
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message);
  return std::move(*s);
}

// SQLite keeps this integer in the file header and gives it no meaning of its own; the schema
// steps use it to record how far the file has come. A file where it was never set reads 0.
std::int64_t user_version(Store& s) { return query_row(s, "PRAGMA user_version", read_int64).value(); }

std::vector<std::string> columns(Store& s, const std::string& table) {
  return query_rows(s, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", read_text, table).value();
}

// Leaves out the names SQLite makes for itself, such as the automatic indexes behind UNIQUE
// constraints. Sorting by name compares bytes, which is the order kIndexes and kTriggers have to
// be written in.
std::vector<std::string> names(Store& s, std::string_view type) {
  return query_rows(s, "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name",
                    read_text, type)
      .value();
}

// Everything SQLite keeps of the schema, in a stable order.
std::vector<std::string> schema_dump(Store& s) {
  return query_rows(s, "SELECT type || '|' || name || '|' || tbl_name || '|' || COALESCE(sql, '') "
                       "FROM sqlite_master ORDER BY type, name",
                    read_text)
      .value();
}

// Reads one text column, so callers join several columns with '|' to compare a row as one string:
// id 1 with two zero flags becomes 1|0|0. A column that may be NULL needs COALESCE first, or the
// whole string turns NULL.
std::vector<std::string> rows(Store& s, const std::string& sql) { return query_rows(s, sql, read_text).value(); }

class StoreSchemaTest : public ::testing::Test {
 protected:
  // Must stay above path, whose initialiser calls it; members are initialised in the order they
  // are declared.
  testing::TempDir dir;
  std::string path = dir.file("vantu.db");
};

// The final shape of every table, columns in the order of a fresh database.
const std::map<std::string, std::vector<std::string>> kFreshTables = {
    {"projects", {"id", "name", "created_at", "sort_order", "folder_id", "archived_at", "order_key", "shared",
                  "others", "archived_with_folder", "ai_excluded"}},
    {"folders", {"id", "name", "sort_order", "collapsed", "shared", "created_at", "archived_at", "order_key"}},
    {"tasks", {"id", "project_id", "title", "details", "priority", "status", "created_at", "completed_at",
               "due_date", "estimate_minutes", "due_time", "origin", "remind_offset", "repeat"}},
    {"reminders_announced", {"task_id", "fire_at", "announced_at"}},
    {"task_links", {"id", "from_task", "to_task", "kind", "created_at"}},
    {"occurrences", {"id", "task_id", "slot", "done_at", "origin"}},
    {"comments", {"id", "task_id", "body", "author_id", "author_email", "origin", "created_at"}},
    {"attachments", {"id", "task_id", "filename", "mime", "bytes", "created_at", "orphaned_from"}},
    {"captures", {"id", "transcript", "clip_text", "had_image", "summary", "stt_ms", "llm_ms", "db_ms", "total_ms",
                  "created_at", "had_screenshot", "actions_json", "answers_json", "audio_wav", "original_transcript",
                  "undone_at", "rule_usage_json"}},
    {"dictionary", {"id", "heard", "written", "created_at"}},
    {"calendar_events", {"task_id", "event_id", "html_link", "title", "date", "start_time", "synced_at"}},
    {"abandoned_calendar_events",
     {"capture_id", "event_id", "title", "date", "start_time", "html_link", "noticed_at"}},
    {"project_aliases", {"alias", "label", "project_id", "created_at"}},
    {"todo_lists", {"id", "name", "order_key", "created_at", "updated_at"}},
    {"todo_entries", {"id", "list_id", "body", "done", "order_key", "promoted_task_id", "created_at"}},
    {"plan_messages", {"id", "day", "role", "body", "created_at"}},
    {"plan_adopted", {"capture_id", "day"}},
    {"outbox",
     {"op_id", "project_id", "entity", "entity_id", "fields", "deleted", "client_ts", "created_at", "owner_id"}},
    {"sync_state", {"project_id", "last_seq", "updated_at"}},
    {"sync_flags", {"id", "applying", "origins_reannounced"}},
    {"quarantined_ops", {"op_id", "project_id", "seq", "entity", "entity_id", "deleted", "fields", "reason",
                         "client_ts", "first_seen", "attempts", "author_id"}},
    {"entity_repulls", {"project_id", "entity", "done_at"}},
    {"pushed_task_ops", {"op_id", "queued_at", "queued_rowid"}},
    {"pushed_row_ops", {"op_id", "entity", "entity_id", "owner_id"}},
    {"task_departures", {"project_id", "task_id", "seq", "seen_seq"}},
    {"task_departure_authors", {"project_id", "task_id", "author_id", "seq", "client_ts"}},
    {"task_arrivals", {"task_id", "project_id", "author_id", "seq", "client_ts"}},
    {"kept_task_rows", {"entity", "id", "task_id", "project_id", "row", "rounds_left", "kept_at", "received_by",
                        "departed_by", "clean_rounds", "requeue", "requeue_owner", "own_delete", "deleted",
                        "departed_at"}},
    {"kept_row_deletes", {"project_id", "entity", "id", "seq", "noted_at"}},
    {"own_row_deletes", {"op_id", "entity", "entity_id", "task_id", "project_id", "owner_id", "pushed"}},
    {"own_departures", {"op_id"}},
    {"departed_files", {"attachment_id", "task_id", "project_id", "unsent", "unsent_owner"}},
    {"row_logs", {"entity", "id", "project_id", "seq"}},
    {"row_writers", {"entity", "id", "author_id", "project_id"}},
    {"own_arrivals", {"op_id", "project_id", "task_id"}},
    {"own_leavings", {"op_id", "project_id", "task_id", "owner_id", "sent"}},
    {"crossed_leavings", {"project_id", "task_id", "author_id", "client_ts", "owner_id", "noted_at", "foreign_step"}},
    {"unseen_stays",
     {"project_id", "task_id", "from_seq", "to_seq", "departed_by", "departed_at", "noted_at", "arrived_by",
      "arrived_at"}},
    {"kept_arrivals", {"op_id", "project_id", "seq", "entity", "entity_id", "deleted", "fields", "client_ts",
                       "author_id", "kept_at", "received_by", "clean_rounds"}},
    {"attachment_uploads", {"attachment_id", "project_id", "task_id", "op_id", "filename", "mime", "size",
                            "queued_at", "attempts", "last_error", "held", "owner_id"}},
    {"sent_invites", {"id", "project_id", "email", "role", "token", "created_at", "expires_at", "code"}},
    {"project_renames", {"project_id", "wanted_name", "noticed_at"}},
    {"deleted_projects", {"project_id", "deleted_at", "reshared_at", "others_seen", "name", "deleted_by"}},
    {"local_delete_notes", {"owner_id", "project_id", "name", "noticed_at"}},
    {"account_rules", {"owner_id", "id", "body"}},
    {"rule_outbox", {"ordinal", "owner_id", "op_id", "rule_id", "mutation", "affected_ids", "error"}},
    {"rule_remote", {"owner_id", "id", "body"}},
    {"rule_sync_state", {"owner_id", "cursor", "initialized"}},
    {"capture_history", {"owner_id", "id", "body", "revision", "seq", "dirty", "sync_error"}},
    {"capture_history_remote", {"owner_id", "id", "body", "revision", "seq"}},
    {"capture_history_outbox", {"ordinal", "owner_id", "op_id", "mutation", "record_ids", "error"}},
    {"capture_history_state", {"owner_id", "cursor", "initialized", "blocked_error"}},
    {"capture_local_meta", {"capture_id", "owner_id", "platform", "input_kind", "imported", "undo_capable"}},
    {"capture_recovery", {"id", "owner_id", "payload", "error", "created_at", "audio_wav"}},
    {"capture_diagnostics", {"ordinal", "capture_id", "owner_id", "body", "created_at"}},
    {"learned_spellings", {"owner_id", "id", "body", "seq"}},
    {"learned_spelling_outbox", {"ordinal", "owner_id", "op_id", "id", "body", "error"}},
    {"learned_spelling_state", {"owner_id", "cursor", "error", "blocked"}},
    {"task_capture_links", {"task_id", "capture_id", "owner_id", "input_kind", "source_title"}},
    {"task_changes", {"seq", "task_id"}},
    {"project_access_owner", {"id", "uid"}},
    {"project_permissions", {"owner_id", "project_id", "role"}},
    {"project_blocked_changes", {"owner_id", "op_id", "project_id", "entity", "entity_id", "operation_json",
                                 "snapshot_json", "reason", "created_at", "recovered_at"}},
    {"task_move_origins", {"task_id", "project_id", "from_project_id"}},
};

// Compared as a whole with names(), so a new index has to be inserted at its sorted place:
// idx_plan_messages_day comes before idx_plan_messages_day_time because a prefix sorts first.
const std::vector<std::string> kIndexes = {
    "capture_history_outbox_owner", "capture_local_meta_owner", "idx_attachment_uploads_project",
    "idx_attachments_orphaned", "idx_attachments_task", "idx_captures_created", "idx_comments_task",
    "idx_folders_order", "idx_kept_task_rows_task", "idx_links_to", "idx_occurrences_task", "idx_outbox_entity", "idx_outbox_project",
    "idx_plan_messages_day",
    "idx_plan_messages_day_time", "idx_project_aliases_project", "idx_projects_order", "idx_pushed_row_ops_entity", "idx_quarantined_project",
    "idx_sent_invites_project", "idx_tasks_project_status", "idx_tasks_project_status_origin", "idx_todo_entries_list",
    "learned_spelling_outbox_owner", "project_blocked_pending", "rule_outbox_owner_ordinal",
    "task_capture_links_owner"};

// Under the same sorting rule as kIndexes. The list holds 44 names, and the test for a newer file
// derives its expected count from the size, so a trigger added here raises that count too.
const std::vector<std::string> kTriggers = {
    "attachment_back_on_task", "attachment_left_by_task", "attachment_upload_follows_task", "attachment_upload_owner", "capture_history_local_update", "keep_task_rows_at_delete", "kept_task_rows_back_at_undo", "outbox_comment_delete", "outbox_comment_insert", "outbox_occurrence_insert",
    "outbox_occurrence_update", "outbox_project_share", "outbox_project_update", "outbox_task_delete",
    "outbox_task_insert", "outbox_task_move", "outbox_task_update", "project_access_attachments_delete",
    "project_access_attachments_insert", "project_access_attachments_update", "project_access_comment_delete",
    "project_access_comment_insert", "project_access_comment_update", "project_access_local_insert",
    "project_access_local_share", "project_access_outbox_owner", "project_access_project_delete",
    "project_access_project_update", "project_access_task_delete", "project_access_task_insert",
    "project_access_task_links_delete", "project_access_task_links_insert", "project_access_task_links_update",
    "project_access_task_move_origin", "project_access_task_update",
    "task_changes_delete", "task_changes_insert", "task_changes_link_delete", "task_changes_link_insert",
    "task_changes_link_update", "task_changes_occurrence_delete", "task_changes_occurrence_insert",
    "task_changes_occurrence_update", "task_changes_update"};

// Compares complete lists, so an extra table, index, trigger or view fails the test as well as a
// missing one, and the order of columns counts too.
TEST_F(StoreSchemaTest, NewFileEndsAtTheCurrentSchemaInOneOpen) {
  Store s = open_ok(path);
  EXPECT_EQ(user_version(s), kSchemaVersion);
  EXPECT_EQ(rows(s, "SELECT id || '|' || applying || '|' || origins_reannounced FROM sync_flags"),
            std::vector<std::string>{"1|0|0"});
  std::vector<std::string> expected_tables;
  for (const auto& [table, cols] : kFreshTables) {
    EXPECT_EQ(columns(s, table), cols) << table;
    expected_tables.push_back(table);
  }
  std::sort(expected_tables.begin(), expected_tables.end());
  EXPECT_EQ(names(s, "table"), expected_tables);
  EXPECT_EQ(names(s, "index"), kIndexes);
  EXPECT_EQ(names(s, "trigger"), kTriggers);
  EXPECT_EQ(names(s, "view"), (std::vector<std::string>{"project_access", "project_access_current_owner"}));
  EXPECT_FALSE(table_exists(s, "placement_published"));
  EXPECT_FALSE(table_exists(s, "attachments_new"));
  EXPECT_FALSE(table_exists(s, "attachments_v19"));
}

// A second open of a current file has to leave it as it was: same schema text, same order key, no
// second default row and nothing newly queued.
TEST_F(StoreSchemaTest, SecondOpenChangesNothing) {
  std::vector<std::string> first_schema;
  {
    Store s = open_ok(path);
    ASSERT_TRUE(s.execute_batch("INSERT INTO projects (id, name, order_key) VALUES ('p1', 'Home', 'V');"
                                "INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'p1', 'Sweep');"));
    first_schema = schema_dump(s);
  }
  Store again = open_ok(path);
  EXPECT_EQ(schema_dump(again), first_schema);
  EXPECT_EQ(user_version(again), kSchemaVersion);
  EXPECT_EQ(rows(again, "SELECT name || '|' || order_key FROM projects"), std::vector<std::string>{"Home|V"});
  EXPECT_EQ(*query_row(again, "SELECT count(*) FROM sync_flags", read_int64), 1);
  EXPECT_EQ(names(again, "trigger"), kTriggers);
  EXPECT_EQ(*query_row(again, "SELECT count(*) FROM outbox", read_int64), 0);
}

// The first connection stays open while the second runs its own open, so the schema steps must not
// need a current file to themselves.
TEST_F(StoreSchemaTest, TwoConnectionsOpenTheSameFile) {
  Store first = open_ok(path);
  Store second = open_ok(path);
  EXPECT_EQ(user_version(second), kSchemaVersion);
  EXPECT_EQ(schema_dump(first), schema_dump(second));
}

// Projects have to end with a number and a key each, dealt out in the same order: Alpha gets 0 and
// V, beta 1 and W, gamma 2 and X. The attachment and the task have to come through all the steps
// with the values listed below.
TEST_F(StoreSchemaTest, VersionFourGetsNumbersAndKeysByName) {
  write_fixture(path, "v4_projects.sql");
  Store s = open_ok(path);
  EXPECT_EQ(user_version(s), kSchemaVersion);
  EXPECT_EQ(rows(s, "SELECT name || '|' || sort_order || '|' || order_key FROM projects ORDER BY order_key"),
            (std::vector<std::string>{"Alpha|0|V", "beta|1|W", "gamma|2|X"}));
  // The attachment went through both rebuilds with its bytes.
  EXPECT_EQ(rows(s, "SELECT id || '|' || task_id || '|' || hex(bytes) || '|' || COALESCE(orphaned_from, '-') "
                    "FROM attachments"),
            std::vector<std::string>{"a1|t1|89504E47|-"});
  EXPECT_EQ(rows(s, "SELECT title || '|' || due_date FROM tasks"),
            std::vector<std::string>{"Write the report|2025-01-02"});
  // A migrated database has every table and column of a new one; only the
  // order of columns may differ.
  for (const auto& [table, cols] : kFreshTables) {
    // Compared as sets because ALTER TABLE can only add a column at the end. A column that stands
    // early in kFreshTables may therefore stand last in an upgraded file, but none may be missing
    // or extra.
    auto got = columns(s, table);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), std::set<std::string>(cols.begin(), cols.end()))
        << table;
  }
  EXPECT_EQ(names(s, "index"), kIndexes);
  EXPECT_EQ(names(s, "trigger"), kTriggers);
}

// The expected project order is Alpha, gamma, beta, which is not alphabetical, so a migration that
// sorted by name alone would fail. Keys are dealt out in that order as V, W, X. Among the folders,
// home stands between Archive and Work, where a plain byte comparison of names would put Work
// before home. Each table starts again at V.
TEST_F(StoreSchemaTest, OrderKeysFollowSortOrderThenName) {
  write_fixture(path, "v12_sort_order.sql");
  Store s = open_ok(path);
  EXPECT_EQ(rows(s, "SELECT name || '|' || order_key FROM projects ORDER BY order_key"),
            (std::vector<std::string>{"Alpha|V", "gamma|W", "beta|X"}));
  EXPECT_EQ(rows(s, "SELECT name || '|' || order_key FROM folders ORDER BY order_key"),
            (std::vector<std::string>{"Archive|V", "home|W", "Work|X"}));
}

// The new key has to sort after z. As z is the last letter, the key is made longer instead of
// higher: zV sorts after z because a string comes after its own prefix, while W or X would land
// before it.
TEST_F(StoreSchemaTest, NewOrderKeysSortAfterExistingOnes) {
  write_fixture(path, "v12_partial_keys.sql");
  Store s = open_ok(path);
  EXPECT_EQ(rows(s, "SELECT name || '|' || order_key FROM projects ORDER BY order_key"),
            (std::vector<std::string>{"one|V", "two|z", "three|zV"}));
}

// Takes an attachment from an early form of its table to the final one, then deletes its task. The
// row has to stay, with task_id set to NULL, where comments and links are deleted along with the
// task.
TEST_F(StoreSchemaTest, AttachmentsFromTheFirstFormBecomeOrphansWhenTheirTaskGoes) {
  write_fixture(path, "v16_attachments.sql");
  Store s = open_ok(path);
  EXPECT_EQ(rows(s, "SELECT filename || '|' || created_at FROM attachments"),
            std::vector<std::string>{"door.jpg|2024-05-06 07:08:09"});
  ASSERT_TRUE(s.execute_batch("DELETE FROM tasks WHERE id = 't1'"));
  EXPECT_EQ(*query_row(s, "SELECT count(*) FROM attachments WHERE task_id IS NULL", read_int64), 1);
  // Neither task_id nor bytes is given, so this only succeeds if both may be NULL in the rebuilt
  // table.
  ASSERT_TRUE(s.execute_batch("INSERT INTO attachments (id, filename, mime) VALUES ('a2', 'remote.png', 'image/png')"));
}

// Each fixture is a file whose attachments rebuild was cut off part way. The open has to carry on
// from there and end with both rows, a1 and a2, and without either working table.
TEST_F(StoreSchemaTest, StoppedRebuildsAreFinishedOnTheNextOpen) {
  struct Case {
    const char* fixture;
    std::vector<std::string> ids;
  };
  for (const Case& c : {Case{"v16_both_attachments.sql", {"a1", "a2"}}, Case{"v18_only_v19.sql", {"a1", "a2"}}}) {
    testing::TempDir d;
    std::string p = d.file("vantu.db");
    write_fixture(p, c.fixture);
    Store s = open_ok(p);
    EXPECT_EQ(user_version(s), kSchemaVersion) << c.fixture;
    EXPECT_EQ(rows(s, "SELECT id FROM attachments ORDER BY id"), c.ids) << c.fixture;
    EXPECT_FALSE(table_exists(s, "attachments_new")) << c.fixture;
    EXPECT_FALSE(table_exists(s, "attachments_v19")) << c.fixture;
    EXPECT_EQ(columns(s, "attachments"), kFreshTables.at("attachments")) << c.fixture;
    // notnull is a keyword in SQLite and has to be quoted to be read as a column name. The value 0
    // means bytes may hold NULL.
    EXPECT_EQ(*query_row(s, "SELECT \"notnull\" FROM pragma_table_info('attachments') WHERE name = 'bytes'",
                         read_int64),
              0)
        << c.fixture;
    // The triggers on attachments went with the old table and came back.
    EXPECT_EQ(*query_row(s, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'attachments'",
                         read_int64),
              3)
        << c.fixture;
  }
}

// Separates work that depends on the version from work that does not. The file has no sent_invites
// table and does not gain one, while the origin column has to be there and placement_published
// gone all the same.
TEST_F(StoreSchemaTest, LateStepsRunOnEveryOpen) {
  write_fixture(path, "v24_no_invites.sql");
  Store s = open_ok(path);
  EXPECT_EQ(user_version(s), kSchemaVersion);
  EXPECT_FALSE(table_exists(s, "sent_invites"));
  EXPECT_FALSE(table_exists(s, "placement_published"));
  // column_missing also answers true when the table itself is not there, so false proves that both
  // the table and the column exist.
  EXPECT_FALSE(column_missing(s, "tasks", "origin").value());
}

// The number has to stay 40, as lowering it would make a newer build repeat its steps on the file.
// The columns listed below still have to be there, and the unknown later_field keeps its value.
// With 44 names in kTriggers, 34 triggers are expected, because the other ten need tables this
// file does not have.
TEST_F(StoreSchemaTest, NewerVersionIsKeptAndStillCompleted) {
  write_fixture(path, "v40_newer_build.sql");
  Store s = open_ok(path);
  EXPECT_EQ(user_version(s), 40);
  // No numbered step ran: nothing was dropped, nothing of the ladder created.
  EXPECT_TRUE(table_exists(s, "placement_published"));
  EXPECT_FALSE(table_exists(s, "attachments"));
  EXPECT_EQ(rows(s, "SELECT title || '|' || later_field FROM tasks"),
            std::vector<std::string>{"Kept|from the future"});
  for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
           {"tasks", "due_date"}, {"tasks", "origin"}, {"tasks", "remind_offset"}, {"tasks", "repeat"},
           {"projects", "order_key"}, {"projects", "others"}, {"projects", "ai_excluded"},
           {"projects", "folder_id"}, {"folders", "shared"}, {"folders", "order_key"}, {"folders", "archived_at"},
           {"sync_flags", "origins_reannounced"}, {"captures", "rule_usage_json"},
           {"quarantined_ops", "author_id"}}) {
    EXPECT_FALSE(column_missing(s, table, column).value()) << table << "." << column;
  }
  EXPECT_EQ(rows(s, "SELECT id || '|' || applying || '|' || origins_reannounced FROM sync_flags"),
            std::vector<std::string>{"1|0|0"});
  // Without attachments, their upload queue and task links their
  // permission, owner and change-log triggers are left out.
  EXPECT_EQ(*query_row(s, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'", read_int64),
            static_cast<std::int64_t>(kTriggers.size() - 10));
  Store again = open_ok(path);
  EXPECT_EQ(user_version(again), 40);
}

// A view called tasks stands where the steps want to alter a table, so the first open fails in the
// middle of the work. The recorded version has to stay 0, or the next open would skip steps that
// never finished. Once the view is gone, the same file has to reach the full schema.
TEST_F(StoreSchemaTest, FailedStepFailsTheOpenAndTheNextOneResumes) {
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE VIEW tasks AS SELECT 1 AS id", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto failed = open(path);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Cannot add a column to a view");
  {
    // Read over a plain connection, because open would run the steps again and change the number
    // being checked.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Starts at -1 so that a query that fails cannot pass for a version of 0.
    int version = -1;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    EXPECT_EQ(version, 0);
    ASSERT_EQ(sqlite3_exec(db, "DROP VIEW tasks", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  Store s = open_ok(path);
  EXPECT_EQ(user_version(s), kSchemaVersion);
  EXPECT_EQ(columns(s, "tasks"), kFreshTables.at("tasks"));
}

// Builds a small graph of rows around task t1, then checks what the schema refuses and what each
// delete takes along. The parts build on each other: later counts rely on exactly the rows
// inserted at the start.
TEST_F(StoreSchemaTest, ConstraintsAndDeleteActions) {
  Store s = open_ok(path);
  ASSERT_TRUE(s.execute_batch(R"(
    INSERT INTO folders (id, name) VALUES ('f1', 'Work');
    INSERT INTO projects (id, name, folder_id) VALUES ('p1', 'Home', 'f1');
    INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'p1', 'One'), ('t2', 'p1', 'Two');
    INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('l1', 't1', 't2', 'blocks');
    INSERT INTO occurrences (id, task_id, slot) VALUES ('t1@2025-01-01', 't1', '2025-01-01');
    INSERT INTO comments (id, task_id, body) VALUES ('c1', 't1', 'note');
    INSERT INTO calendar_events (task_id, event_id, title, date, start_time) VALUES ('t1', 'e1', 'One', '2025-01-01', '09:00');
    INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES ('a1', 't1', 'x.png', 'image/png', x'00');
    INSERT INTO todo_lists (id, name) VALUES ('L1', 'Shop');
    INSERT INTO todo_entries (id, list_id, body, promoted_task_id) VALUES ('e1', 'L1', 'milk', 't1');
    INSERT INTO reminders_announced (task_id, fire_at) VALUES ('t1', '2025-01-01T09:00');
  )"));
  // Each breaks one rule on the rows above: HOME and Home, work and Work, Vantu and vantu are
  // equal when case is ignored; other is not an allowed kind; l3 repeats the ends and kind of l1;
  // sync_flags refuses a row with id 2; and p1 still has tasks.
  for (const char* refused : {
           "INSERT INTO projects (id, name) VALUES ('p2', 'HOME')",
           "INSERT INTO folders (id, name) VALUES ('f2', 'work')",
           "INSERT INTO dictionary (id, heard) VALUES ('d1', 'Vantu'), ('d2', 'vantu')",
           "INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('l2', 't1', 't2', 'other')",
           "INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('l3', 't1', 't2', 'blocks')",
           "INSERT INTO sync_flags (id, applying) VALUES (2, 0)",
           "DELETE FROM projects WHERE id = 'p1'",
       }) {
    auto r = s.execute_batch(refused);
    ASSERT_FALSE(r) << refused;
    EXPECT_TRUE(r.error().is_constraint()) << refused << ": " << r.error().message;
  }
  // t1 is one end of the link and owns the occurrence, the comment and the calendar event, so the
  // four tables checked next have to be empty.
  ASSERT_TRUE(s.execute_batch("DELETE FROM tasks WHERE id = 't1'"));
  for (const char* table : {"task_links", "occurrences", "comments", "calendar_events"}) {
    EXPECT_EQ(*query_row(s, fmt::format("SELECT count(*) FROM {}", table), read_int64), 0) << table;
  }
  // These two outlive the task with their reference set to NULL, so a file or a list entry is not
  // lost with it.
  EXPECT_EQ(rows(s, "SELECT id FROM attachments WHERE task_id IS NULL"), std::vector<std::string>{"a1"});
  EXPECT_EQ(rows(s, "SELECT id FROM todo_entries WHERE promoted_task_id IS NULL"), std::vector<std::string>{"e1"});
  EXPECT_EQ(*query_row(s, "SELECT count(*) FROM reminders_announced", read_int64), 1);
  ASSERT_TRUE(s.execute_batch("DELETE FROM folders WHERE id = 'f1'"));
  EXPECT_EQ(*query_row(s, "SELECT count(*) FROM projects WHERE folder_id IS NULL", read_int64), 1);

  // Sync and sharing records go with their attachment or project, tombstones stay.
  ASSERT_TRUE(s.execute_batch(R"(
    INSERT INTO attachment_uploads (attachment_id, project_id, task_id, op_id, filename, mime, size)
      VALUES ('a1', 'p1', 't1', 'op', 'x.png', 'image/png', 1);
    INSERT INTO projects (id, name) VALUES ('p2', 'Gone');
    INSERT INTO sent_invites (id, project_id, email, role, token, expires_at)
      VALUES ('i1', 'p2', 'a@example.com', 'editor', 'tok', '2030-01-01');
    INSERT INTO project_renames (project_id, wanted_name) VALUES ('p2', 'Wanted');
    INSERT INTO deleted_projects (project_id) VALUES ('p2');
    INSERT INTO rule_outbox (owner_id, op_id, rule_id, mutation, affected_ids) VALUES ('local', 'o1', 'r', '{}', '[]');
    DELETE FROM attachments WHERE id = 'a1';
    DELETE FROM projects WHERE id = 'p2';
  )"));
  for (const char* table : {"attachment_uploads", "sent_invites", "project_renames"}) {
    EXPECT_EQ(*query_row(s, fmt::format("SELECT count(*) FROM {}", table), read_int64), 0) << table;
  }
  // This table records that the project was deleted, so its row must survive the very delete it
  // describes.
  EXPECT_EQ(*query_row(s, "SELECT count(*) FROM deleted_projects", read_int64), 1);
  // The same statement ran once in the batch above. Repeating the operation for the same owner has
  // to fail, so a retried insert cannot queue the change twice.
  auto twice = s.execute_batch(
      "INSERT INTO rule_outbox (owner_id, op_id, rule_id, mutation, affected_ids) VALUES ('local', 'o1', 'r', '{}', '[]')");
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().is_constraint());
}

// Tries the lookup helpers on a table the schema does not know, then runs the repairs on a
// complete file. scratch_probe is in both dumps, so the comparison also shows that unknown tables
// are left alone.
TEST_F(StoreSchemaTest, RepairListAddsMissingColumnsInItsOrder) {
  Store s = open_ok(path);
  ASSERT_TRUE(s.execute_batch("CREATE TABLE scratch_probe (a TEXT)"));
  EXPECT_TRUE(column_missing(s, "scratch_probe", "b").value());
  EXPECT_FALSE(column_missing(s, "scratch_probe", "a").value());
  EXPECT_TRUE(column_missing(s, "no_such_table", "a").value());
  EXPECT_TRUE(table_exists(s, "scratch_probe"));
  EXPECT_FALSE(table_exists(s, "project_access"));  // a view, not a table
  // Running the repairs again on a complete database is a no-op.
  auto before = schema_dump(s);
  ASSERT_TRUE(ensure_column(s));
  EXPECT_EQ(schema_dump(s), before);
}

}  // namespace
}  // namespace vantu::store
