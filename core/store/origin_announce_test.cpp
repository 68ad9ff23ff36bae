/*
 * Checks the one-time announcement of task origins against a database opened from a temporary
 * file. Every test starts with one project to be shared and one private project, runs the repair,
 * and compares the outbox rows and the flag in sync_flags. Together they cover a normal run, a run
 * with nothing shared, a refused insert and a missing flag row.
 */
#include "core/store/origin_announce.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "core/compose/open.h"

namespace vantu::store {
namespace {

class OriginAnnounceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = open(dir.file("vantu.db"));
    ASSERT_TRUE(s) << s.error().message;
    db = std::move(*s);
    // Once 'ours' is shared only t1 and t3 qualify: t2 has no origin and p1 belongs to a private
    // project.
    run("INSERT INTO projects (id, name) VALUES ('mine', 'Mine'), ('ours', 'Ours');"
        "INSERT INTO tasks (id, project_id, title, origin) VALUES"
        "  ('t1', 'ours', 'One', 'voice'), ('t2', 'ours', 'Two', NULL), ('t3', 'ours', 'Three', 'mcp'),"
        "  ('p1', 'mine', 'Private', 'manual');");
  }

  void run(std::string_view sql) {
    auto r = db.execute_batch(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }

  // The outbox is emptied after sharing so that the tests see only what the repair queues.
  void share_ours() { run("UPDATE projects SET shared = 1 WHERE id = 'ours'; DELETE FROM outbox;"); }

  std::vector<std::string> queued() {
    // Sorted by task because the operation ids are random.
    return query_rows(db,
                      "SELECT project_id || '|' || entity || '|' || entity_id || '|' || deleted || '|' || fields "
                      "FROM outbox ORDER BY entity_id",
                      read_text)
        .value();
  }

  std::int64_t flag() {
    return query_row(db, "SELECT origins_reannounced FROM sync_flags WHERE id = 1", read_int64).value();
  }

  testing::TempDir dir;
  // Declared after `dir` and so destroyed before it, which closes the database before its
  // directory object goes.
  Store db;
};

using Ops = std::vector<std::string>;

TEST_F(OriginAnnounceTest, QueuesEachSharedOriginOnce) {
  share_ours();
  auto n = reannounce_task_origins(db);
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(queued(), (Ops{R"(ours|task|t1|0|{"origin":"voice"})", R"(ours|task|t3|0|{"origin":"mcp"})"}));
  EXPECT_EQ(flag(), 1);
  auto ts = query_rows(db, "SELECT client_ts FROM outbox", read_text).value();
  // The form "2025-03-07T08:00:00.000Z" has 24 characters, milliseconds included.
  for (const auto& t : ts) EXPECT_TRUE(t.size() == 24 && t.ends_with("Z")) << t;

  run("DELETE FROM outbox");
  EXPECT_EQ(reannounce_task_origins(db).value(), 0);
  EXPECT_EQ(queued(), Ops{});
}

TEST_F(OriginAnnounceTest, WithoutSharedProjectsItStillCountsAsRun) {
  EXPECT_EQ(reannounce_task_origins(db).value(), 0);
  EXPECT_EQ(flag(), 1);
  share_ours();  // sharing sends full snapshots of its own
  EXPECT_EQ(reannounce_task_origins(db).value(), 0);
  EXPECT_EQ(queued(), Ops{});
}

TEST_F(OriginAnnounceTest, AFailedQueueLeavesTheRepairToTheNextStart) {
  share_ours();
  run("CREATE TEMP TRIGGER refuse_outbox BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto n = reannounce_task_origins(db);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message, "refused");
  // The failure returns before the flag is set, so the call after the trigger is dropped queues
  // both tasks.
  EXPECT_EQ(flag(), 0);
  EXPECT_EQ(queued(), Ops{});
  run("DROP TRIGGER refuse_outbox");
  EXPECT_EQ(reannounce_task_origins(db).value(), 2);
}

TEST_F(OriginAnnounceTest, AnUnreadableFlagCountsAsNotRun) {
  share_ours();
  // With no row the flag query fails, and the repair runs instead of being skipped.
  run("DELETE FROM sync_flags");
  EXPECT_EQ(reannounce_task_origins(db).value(), 2);
}

}  // namespace
}  // namespace vantu::store
