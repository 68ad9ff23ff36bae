/*
 * Checks the installed schema against real database files: upgrading older tables, failing on an
 * unexpected migration error, the update trigger and the nesting savepoint. Opening the store
 * installs the schema, so the first two tests prepare the file with plain SQLite calls beforehand.
 * The trigger tests change `captures` rows with SQL and read the resulting `capture_history` rows
 * back as short strings.
 */
#include "core/history/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/store/schema.h"
#include "core/compose/open.h"
#include "testing/temp_dir.h"

namespace vantu::capture_history {
namespace {

using store::query_row;
using store::read_int64;
using store::read_text;

// Goes around store::open, which would install the current schema. The message is copied before it
// is freed, and the handle is closed before the result is asserted, because a failing ASSERT
// returns at once.
void exec_raw(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

TEST(CaptureHistorySchema, OlderTablesGainTheMigratedColumns) {
  testing::TempDir dir;
  std::string path = dir.file("vantu.db");
  // These tables lack blocked_error and undo_capable and hold a row each, so the upgrade must add
  // the columns to existing data.
  exec_raw(path,
           "CREATE TABLE capture_history_state (owner_id TEXT PRIMARY KEY, cursor INTEGER NOT NULL DEFAULT 0,"
           "  initialized INTEGER NOT NULL DEFAULT 0);"
           "CREATE TABLE capture_local_meta (capture_id TEXT PRIMARY KEY, owner_id TEXT,"
           "  platform TEXT NOT NULL DEFAULT 'unknown', input_kind TEXT NOT NULL DEFAULT 'unknown',"
           "  imported INTEGER NOT NULL DEFAULT 0);"
           "INSERT INTO capture_local_meta (capture_id, owner_id) VALUES ('c1', 'u1');"
           "INSERT INTO capture_history_state (owner_id) VALUES ('u1');");
  auto s = store::open(path);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(query_row(*s, "SELECT undo_capable FROM capture_local_meta WHERE capture_id = 'c1'", read_int64).value(),
            1);
  EXPECT_TRUE(query_row(*s, "SELECT blocked_error IS NULL FROM capture_history_state", read_int64).value());
  // Installing again finds both columns and changes nothing.
  ASSERT_TRUE(install_schema(*s));
  for (const char* table : {"capture_history", "capture_history_remote", "capture_history_outbox",
                            "capture_history_state", "capture_local_meta", "capture_recovery", "capture_diagnostics"}) {
    EXPECT_TRUE(store::table_exists(*s, table)) << table;
  }
}

TEST(CaptureHistorySchema, AnyOtherMigrationFailureFailsTheOpen) {
  testing::TempDir dir;
  std::string path = dir.file("vantu.db");
  // CREATE TABLE IF NOT EXISTS passes over a view of the same name, so the failure comes from the
  // ALTER, and its message does not start with the tolerated duplicate-column prefix.
  exec_raw(path, "CREATE VIEW capture_history_state AS SELECT 'u1' AS owner_id");
  auto s = store::open(path);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "Cannot add a column to a view");
}

class LocalUpdateTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::open(dir.file("vantu.db"));
    ASSERT_TRUE(s) << s.error().message;
    db = std::move(*s);
    // Capture c1 has history rows under u1 and u2 but its meta names u1; c2 has a u1 history row
    // but a null owner. The history rows start at dirty 0, so a write by the trigger shows.
    run(R"(INSERT INTO captures (id, transcript, summary, stt_ms) VALUES ('c1', 'hello', 'Did it', 10), ('c2', 'x', NULL, NULL);
           INSERT INTO capture_local_meta (capture_id, owner_id) VALUES ('c1', 'u1'), ('c2', NULL);
           INSERT INTO capture_history (owner_id, id, body, dirty) VALUES
             ('u1', 'c1', '{"stt_ms":10,"summary":"Did it","transcript":"hello"}', 0),
             ('u2', 'c1', '{"transcript":"other account"}', 0),
             ('u1', 'c2', '{"transcript":"x"}', 0);)");
  }
  void run(std::string_view sql) {
    auto r = db.execute_batch(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }
  // Joins body, dirty flag and error in one string, so a single comparison shows whether the
  // trigger touched any of them.
  std::string history(std::string_view owner, std::string_view id) {
    return query_row(
               db, "SELECT body || ' dirty=' || dirty || ' error=' || COALESCE(sync_error, '-') FROM capture_history "
                   "WHERE owner_id = ?1 AND id = ?2",
               read_text, owner, id)
        .value();
  }
  // Pairs the JSON type with the value to tell a key holding null (`null:-`) from a missing key
  // (`absent:-`).
  std::string field(std::string_view path) {
    return query_row(db, "SELECT COALESCE(json_type(body, ?1), 'absent') || ':' || COALESCE(json_extract(body, ?1), '-') "
                         "FROM capture_history WHERE owner_id = 'u1' AND id = 'c1'",
                     read_text, path)
        .value();
  }

  testing::TempDir dir;
  store::Store db;
};

TEST_F(LocalUpdateTriggerTest, OnlySyncedColumnsFireIt) {
  const std::string untouched = history("u1", "c1");
  // None of these columns is in the trigger's WHEN list.
  run("UPDATE captures SET db_ms = 5, clip_text = 'clip', audio_wav = x'00', had_image = 1 WHERE id = 'c1'");
  EXPECT_EQ(history("u1", "c1"), untouched);
  run("UPDATE captures SET summary = NULL WHERE id = 'c1'");
  EXPECT_EQ(field("$.summary"), "null:-");
  EXPECT_EQ(field("$.transcript"), "text:hello");
  EXPECT_TRUE(history("u1", "c1").ends_with("dirty=1 error=-"));
  // Only the history row of the owner the capture's meta names is touched.
  EXPECT_EQ(history("u2", "c1"), "{\"transcript\":\"other account\"} dirty=0 error=-");
}

TEST_F(LocalUpdateTriggerTest, UndoneAtBecomesACanonicalTimestamp) {
  struct Case {
    const char* stored;
    const char* in_body;
  };
  // In turn: a bare timestamp gains T and Z, one that ends in Z gains just the T, and a canonical
  // one passes unchanged.
  for (const Case& c : {Case{"2025-01-02 03:04:05", "text:2025-01-02T03:04:05Z"},
                        Case{"2025-01-02 03:04:05.123Z", "text:2025-01-02T03:04:05.123Z"},
                        Case{"2025-01-02T03:04:05Z", "text:2025-01-02T03:04:05Z"}}) {
    ASSERT_TRUE(store::execute(db, "UPDATE captures SET undone_at = ?1 WHERE id = 'c1'", c.stored));
    EXPECT_EQ(field("$.undone_at"), c.in_body) << c.stored;
  }
  run("UPDATE captures SET undone_at = NULL WHERE id = 'c1'");
  EXPECT_EQ(field("$.undone_at"), "null:-");
}

TEST_F(LocalUpdateTriggerTest, DurationsTheBodyReaderRefusesAreWrittenAsNull) {
  // -1 is an integer but negative, so it becomes null, while 0 is the lowest value kept.
  run("UPDATE captures SET stt_ms = -1, llm_ms = 250, total_ms = 0 WHERE id = 'c1'");
  EXPECT_EQ(field("$.stt_ms"), "null:-");
  EXPECT_EQ(field("$.llm_ms"), "integer:250");
  EXPECT_EQ(field("$.total_ms"), "integer:0");
  // 1.5 and 'soon' fail the trigger's integer test; the null total_ms fails it too and replaces
  // the earlier 0.
  run("UPDATE captures SET stt_ms = 1.5, llm_ms = 'soon', total_ms = NULL WHERE id = 'c1'");
  EXPECT_EQ(field("$.stt_ms"), "null:-");
  EXPECT_EQ(field("$.llm_ms"), "null:-");
  EXPECT_EQ(field("$.total_ms"), "null:-");
}

TEST_F(LocalUpdateTriggerTest, BlockedOwnerAndCapturesWithoutOwner) {
  run("INSERT INTO capture_history_state (owner_id, blocked_error) VALUES ('u1', 'Transcript sync is off.')");
  run("UPDATE captures SET transcript = 'hello again' WHERE id = 'c1'");
  EXPECT_TRUE(history("u1", "c1").ends_with("dirty=1 error=Transcript sync is off.")) << history("u1", "c1");
  // The owner lookup for c2 gives null, which equals no owner_id, so its history row is left
  // alone.
  run("UPDATE captures SET transcript = 'changed' WHERE id = 'c2'");
  EXPECT_EQ(history("u1", "c2"), "{\"transcript\":\"x\"} dirty=0 error=-");
  // With no meta row at all the update must still succeed; `run` asserts that.
  run("INSERT INTO captures (id, transcript) VALUES ('c3', 'no meta'); UPDATE captures SET summary = 's' WHERE id = 'c3'");
}

TEST_F(LocalUpdateTriggerTest, CapturesSavepointRollsBackUnlessReleased) {
  {
    auto outer = begin_captures_savepoint(db);
    ASSERT_TRUE(outer);
    run("INSERT INTO capture_diagnostics (capture_id, body, created_at) VALUES ('c1', '{}', 'now')");
    {
      // This has the same name as the outer savepoint, so its rollback must stop at the inner
      // level and keep the `now` row.
      auto inner = begin_captures_savepoint(db);
      ASSERT_TRUE(inner);
      run("INSERT INTO capture_diagnostics (capture_id, body, created_at) VALUES ('c1', '{}', 'later')");
    }  // the inner one is dropped: only its row goes
    ASSERT_TRUE(outer->release());
  }
  EXPECT_EQ(store::query_rows(db, "SELECT created_at FROM capture_diagnostics", read_text).value(),
            std::vector<std::string>{"now"});
  // Releasing the outermost savepoint commits, so no transaction may remain open.
  EXPECT_FALSE(db.in_transaction());
}

}  // namespace
}  // namespace vantu::capture_history
