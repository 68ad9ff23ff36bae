/*
 * Checks the manifest text, the tables that opening a store leaves behind, and the owner key. The
 * table test prepares a database file through plain SQLite, opens it as a store and then applies
 * the schema again over existing rows.
 */
#include "core/spellings/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "testing/temp_dir.h"
#include "core/compose/open.h"

namespace vantu::spellings {
namespace {

TEST(SpellingsSchema, ManifestIsTheStoredText) {
  // Any change to the manifest, even to a line ending, must update this size.
  EXPECT_EQ(kSchemaManifest.size(), 1072u);
  EXPECT_TRUE(kSchemaManifest.starts_with("{\r\n  \"version\": 1,\r\n"));
  EXPECT_TRUE(kSchemaManifest.ends_with("  ]\r\n}\r\n"));
}

TEST(SpellingsSchema, CreatedWhateverTheVersionAndRowsKept) {
  testing::TempDir dir;
  std::string path = dir.file("vantu.db");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Gives the file a version before the store first opens it, so the counts below show the
    // tables are created at that version too.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 40", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto s = store::open(path);
  ASSERT_TRUE(s) << s.error().message;
  auto count = [&](const char* sql) { return store::query_row(*s, sql, store::read_int64).value(); };
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('learned_spellings', "
                  "'learned_spelling_outbox', 'learned_spelling_state', 'task_capture_links')"),
            4);
  EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                  "('learned_spelling_outbox_owner', 'task_capture_links_owner')"),
            2);
  // The first insert leaves out seq, so the later check of seq = 0 also covers the column default.
  ASSERT_TRUE(s->execute_batch(
      "INSERT INTO learned_spellings (owner_id, id, body) VALUES ('local', 'x', NULL);"
      "INSERT INTO task_capture_links VALUES ('t1', 'c1', NULL, 'voice', 'Call Jon');"));
  // Opening already made the tables, so this run must succeed and leave both rows in place.
  ASSERT_TRUE(ensure_schema(*s));
  EXPECT_EQ(count("SELECT count(*) FROM learned_spellings WHERE body IS NULL AND seq = 0"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM task_capture_links WHERE owner_id IS NULL"), 1);
  // The first link of a task is final.
  EXPECT_FALSE(s->execute_batch("INSERT INTO task_capture_links VALUES ('t1', 'c2', NULL, 'voice', 'Other')"));
}

TEST(SpellingsSchema, OwnerKey) {
  EXPECT_EQ(owner_key(std::nullopt), "local");
  EXPECT_EQ(owner_key("abc123"), "user:abc123");
}

}  // namespace
}  // namespace vantu::spellings
