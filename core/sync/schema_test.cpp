/*
 * Drives the outbox triggers with plain SQL and checks the operations they queue for shared
 * projects. A test writes to tasks, comments, occurrences or projects through run(), then drain()
 * reads the queued rows as text and empties the table, so the next expectation sees just the
 * writes in between. The expected strings pin key order as well as content. Later tests cover the
 * SQL text the triggers are built from, and the bookkeeping of which folder placements and AI
 * exclusions still wait to be published.
 */
#include "core/sync/schema.h"

#include <gtest/gtest.h>

#include "core/store/schema.h"
#include "core/compose/open.h"
#include "testing/temp_dir.h"

namespace vantu::store {
namespace {

// Opens a new database per test with one private project, 'mine', and two shared ones, 'ours' and
// 'team'. Task 'tm' starts in the private project and 'to' in a shared one, so a test can cross
// the boundary in either direction.
class OutboxTriggersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test works on a
    // default-constructed db.
    auto s = open(dir.file("vantu.db"));
    ASSERT_TRUE(s) << s.error().message;
    db = std::move(*s);
    // Sharing a project and adding a task to a shared one queue operations themselves. The closing
    // DELETE clears them, otherwise the first drain() of a test would also return the seeding.
    run("INSERT INTO projects (id, name) VALUES ('mine', 'Mine'), ('ours', 'Ours'), ('team', 'Team');"
        "UPDATE projects SET shared = 1 WHERE id IN ('ours', 'team');"
        "INSERT INTO tasks (id, project_id, title, created_at) VALUES"
        "  ('tm', 'mine', 'Private task', '2025-01-01 10:00:00'),"
        "  ('to', 'ours', 'Shared task', '2025-01-01 10:00:00');"
        "DELETE FROM outbox;");
  }

  // ASSERT_TRUE leaves this helper, not the calling test: a failing batch marks the test as
  // failed, but the lines after the call still run.
  void run(std::string_view sql) {
    auto r = db.execute_batch(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }

  // Every queued operation, oldest first, as project|entity|id|deleted|fields.
  std::vector<std::string> drain() {
    // Rows written in one batch can share a created_at, so rowid breaks the tie by insertion
    // order. The move tests depend on it, as they expect a departure ahead of its arrival.
    auto rows = query_rows(db,
                           "SELECT project_id || '|' || entity || '|' || entity_id || '|' || deleted || '|' || fields "
                           "FROM outbox ORDER BY created_at, rowid",
                           read_text)
                    .value();
    run("DELETE FROM outbox");
    return rows;
  }

  // Declared before db because members are destroyed in reverse order: the store is gone before
  // the directory holding its file.
  testing::TempDir dir;
  Store db;
};

using Ops = std::vector<std::string>;

// An insert queues the whole row, with null for unset columns, an update queues the fields whose
// value changed, and a delete queues deleted = 1 with empty fields.
TEST_F(OutboxTriggersTest, TaskWrites) {
  run("INSERT INTO tasks (id, project_id, title, priority, created_at, due_date) "
      "VALUES ('t1', 'ours', 'Buy milk', 'high', '2025-02-03 04:05:06', '2025-02-04')");
  EXPECT_EQ(drain(), Ops{"ours|task|t1|0|{\"origin\":null,\"remind_offset\":null,\"title\":\"Buy milk\",\"details\":"
                         "null,\"priority\":\"high\",\"status\":\"open\",\"completed_at\":null,\"due_date\":\"2025-02-"
                         "04\",\"due_time\":null,\"estimate_minutes\":null,\"repeat\":null,\"created_at\":\"2025-02-03 "
                         "04:05:06\"}"});
  run("UPDATE tasks SET due_date = '2025-03-01' WHERE id = 't1'");
  EXPECT_EQ(drain(), Ops{"ours|task|t1|0|{\"due_date\":\"2025-03-01\"}"});
  // A cleared column travels as an explicit null, which differs from an absent key: due_date is
  // emptied here, while the untouched priority is not mentioned.
  run("UPDATE tasks SET due_date = NULL, estimate_minutes = 30 WHERE id = 't1'");
  EXPECT_EQ(drain(), Ops{"ours|task|t1|0|{\"due_date\":null,\"estimate_minutes\":30}"});
  // created_at is part of the snapshot, but a change to it queues nothing. Writing 'high' over
  // 'high' is no change either, so no row appears at all, not one with empty fields.
  run("UPDATE tasks SET created_at = '2020-01-01 00:00:00', priority = 'high' WHERE id = 't1'");
  EXPECT_EQ(drain(), Ops{});  // no synced field changed
  run("DELETE FROM tasks WHERE id = 't1'");
  EXPECT_EQ(drain(), Ops{"ours|task|t1|1|{}"});
  // Private projects queue nothing.
  run("INSERT INTO tasks (id, project_id, title) VALUES ('p1', 'mine', 'x');"
      "UPDATE tasks SET title = 'y' WHERE id = 'p1'; DELETE FROM tasks WHERE id = 'p1';");
  EXPECT_EQ(drain(), Ops{});
}

// The row has its own id as title and no created_at. Its insert and its status change stay silent
// although 'ours' is shared.
TEST_F(OutboxTriggersTest, PlaceholdersAreNeverAnnounced) {
  run("INSERT INTO tasks (id, project_id, title) VALUES ('ph', 'ours', 'ph');"
      "UPDATE tasks SET status = 'done' WHERE id = 'ph';");
  EXPECT_EQ(drain(), Ops{});
  // An ordinary move between shared projects also queues an arrival in the new log. Here 'team'
  // gets none, while 'ours' is still told that the task left.
  run("UPDATE tasks SET project_id = 'team' WHERE id = 'ph'");
  EXPECT_EQ(drain(), Ops{"ours|task|ph|1|{}"});  // only the departure
  // The delete is queued for 'team' even though that log was not told of an arrival.
  run("DELETE FROM tasks WHERE id = 'ph'");
  EXPECT_EQ(drain(), Ops{"team|task|ph|1|{}"});
}

TEST_F(OutboxTriggersTest, MovesBetweenLogs) {
  // created_at is the last key of a task snapshot, so this ending tells a whole row from a list of
  // changed fields.
  const std::string snapshot_tail = ",\"created_at\":\"2025-01-01 10:00:00\"}";
  run("UPDATE tasks SET project_id = 'ours' WHERE id = 'tm'");  // private -> shared: one arrival
  auto ops = drain();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_TRUE(ops[0].starts_with("ours|task|tm|0|{\"origin\":null")) << ops[0];
  EXPECT_TRUE(ops[0].ends_with(snapshot_tail)) << ops[0];

  // One UPDATE yields two rows: the delete under the old project first, then the snapshot under
  // the new one.
  run("UPDATE tasks SET project_id = 'team' WHERE id = 'tm'");  // shared -> shared: both
  ops = drain();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0], "ours|task|tm|1|{}");
  EXPECT_TRUE(ops[1].starts_with("team|task|tm|0|")) << ops[1];

  run("UPDATE tasks SET project_id = 'mine' WHERE id = 'tm'");  // shared -> private: the departure
  EXPECT_EQ(drain(), Ops{"team|task|tm|1|{}"});

  // A move and a title change at once also queue the changed fields in the
  // new log, after the snapshot: a receiver applying them in queue order
  // must meet the task before the edit.
  run("UPDATE tasks SET project_id = 'ours', title = 'Renamed' WHERE id = 'tm'");
  // The size is asserted before indexing, since reading ops[1] of a shorter vector would be
  // undefined.
  ops = drain();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_TRUE(ops[0].starts_with("ours|task|tm|0|{\"origin\":null")) << ops[0];
  EXPECT_TRUE(ops[0].ends_with(snapshot_tail)) << ops[0];
  EXPECT_EQ(ops[1], "ours|task|tm|0|{\"title\":\"Renamed\"}");

  // Between two shared logs: the departure, then the arrival, then the edit.
  run("UPDATE tasks SET project_id = 'team', title = 'X' WHERE id = 'tm'");
  ops = drain();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0], "ours|task|tm|1|{}");
  // The snapshot is taken from the row after the update, so it already holds 'X'. The edit that
  // follows repeats the title and does no harm to a receiver that applies both.
  EXPECT_TRUE(ops[1].starts_with("team|task|tm|0|{\"origin\":null,\"remind_offset\":null,\"title\":\"X\",")) << ops[1];
  EXPECT_TRUE(ops[1].ends_with(snapshot_tail)) << ops[1];
  EXPECT_EQ(ops[2], "team|task|tm|0|{\"title\":\"X\"}");
}

// Comments are announced when inserted and deleted but not when their body is edited. An
// occurrence sends its whole row when done_at changes, not the changed field alone.
TEST_F(OutboxTriggersTest, CommentsAndOccurrences) {
  // Two statements, one expected operation: the insert with body 'Hi'. Had the edit been queued, a
  // second row would follow it.
  run("INSERT INTO comments (id, task_id, body, origin, created_at) VALUES ('c1', 'to', 'Hi', 'mcp', '2025-01-02');"
      "UPDATE comments SET body = 'Edited' WHERE id = 'c1';");
  EXPECT_EQ(drain(), Ops{"ours|comment|c1|0|{\"task_id\":\"to\",\"body\":\"Hi\",\"origin\":\"mcp\",\"created_at\":"
                         "\"2025-01-02\"}"});
  // A comment's delete carries a deleted_at time instead of empty fields. The time varies per run,
  // so the text around it is compared.
  run("DELETE FROM comments WHERE id = 'c1'");
  auto ops = drain();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_TRUE(ops[0].starts_with("ours|comment|c1|1|{\"deleted_at\":\"")) << ops[0];
  EXPECT_TRUE(ops[0].ends_with("Z\"}")) << ops[0];

  run("INSERT INTO occurrences (id, task_id, slot, done_at) VALUES ('to@2025-01-05', 'to', '2025-01-05', 'x')");
  EXPECT_EQ(drain(), Ops{"ours|occurrence|to@2025-01-05|0|{\"task_id\":\"to\",\"slot\":\"2025-01-05\",\"done_at\":"
                         "\"x\",\"origin\":null}"});
  // A new slot queues nothing by itself, yet it is not lost: the done_at change below sends the
  // whole row with slot 2025-01-06.
  run("UPDATE occurrences SET slot = '2025-01-06' WHERE id = 'to@2025-01-05'");
  EXPECT_EQ(drain(), Ops{});
  run("UPDATE occurrences SET done_at = NULL WHERE id = 'to@2025-01-05'");
  EXPECT_EQ(drain(), Ops{"ours|occurrence|to@2025-01-05|0|{\"task_id\":\"to\",\"slot\":\"2025-01-06\",\"done_at\":"
                         "null,\"origin\":null}"});
  // Not drained separately, so the empty result below also proves that deleting an occurrence of a
  // shared task is silent.
  run("DELETE FROM occurrences");
  // Comments and occurrences have no project of their own. Task 'tm' is in the private 'mine', and
  // that keeps both rows out of the outbox.
  run("INSERT INTO comments (id, task_id, body) VALUES ('c2', 'tm', 'private');"
      "INSERT INTO occurrences (id, task_id, slot) VALUES ('tm@2025-01-05', 'tm', '2025-01-05');");
  EXPECT_EQ(drain(), Ops{});
}

// Sharing a project announces its name and archived_at, and a later rename sends the name alone.
// Unsharing is silent.
TEST_F(OutboxTriggersTest, ProjectShareAndRename) {
  run("UPDATE projects SET shared = 1 WHERE id = 'mine'");
  EXPECT_EQ(drain(), Ops{"mine|project|mine|0|{\"name\":\"Mine\",\"archived_at\":null}"});
  run("UPDATE projects SET name = 'Mine too' WHERE id = 'mine'");
  EXPECT_EQ(drain(), Ops{"mine|project|mine|0|{\"name\":\"Mine too\"}"});
  // Neither column is among the synced project fields, so a write to both at once still queues
  // nothing.
  run("UPDATE projects SET order_key = 'V', ai_excluded = 1 WHERE id = 'mine'");
  EXPECT_EQ(drain(), Ops{});
  run("UPDATE projects SET shared = 0 WHERE id = 'mine'");
  EXPECT_EQ(drain(), Ops{});
}

// The batch repeats kinds of writes that queue operations in the tests above: inserts, edits, a
// move, deletes, a rename and a share. With sync_flags.applying at 1 the outbox stays empty.
TEST_F(OutboxTriggersTest, ApplyingKeepsEveryTriggerSilent) {
  // The flag is raised and lowered within one transaction, so the commit leaves it at 0 for later
  // local writes.
  run("BEGIN IMMEDIATE; UPDATE sync_flags SET applying = 1 WHERE id = 1;"
      "INSERT INTO tasks (id, project_id, title) VALUES ('r1', 'ours', 'Remote');"
      "UPDATE tasks SET title = 'Remote 2' WHERE id = 'to';"
      "UPDATE tasks SET project_id = 'team' WHERE id = 'r1';"
      "INSERT INTO comments (id, task_id, body) VALUES ('rc', 'to', 'x'); DELETE FROM comments WHERE id = 'rc';"
      "INSERT INTO occurrences (id, task_id, slot) VALUES ('to@2025-01-05', 'to', '2025-01-05');"
      "UPDATE occurrences SET done_at = 'y';"
      "UPDATE projects SET name = 'Ours 2' WHERE id = 'ours';"
      "UPDATE projects SET shared = 1 WHERE id = 'mine';"
      "DELETE FROM tasks WHERE id = 'r1';"
      "UPDATE sync_flags SET applying = 0 WHERE id = 1; COMMIT;");
  EXPECT_EQ(drain(), Ops{});
}

TEST_F(OutboxTriggersTest, OperationIdsAndTimes) {
  run("UPDATE tasks SET title = 'x' WHERE id = 'to'; UPDATE tasks SET title = 'y' WHERE id = 'to';");
  auto rows = query_rows(
                  db, "SELECT op_id || ' ' || client_ts FROM outbox ORDER BY rowid", read_text)
                  .value();
  ASSERT_EQ(rows.size(), 2u);
  static const std::string kHex = "0123456789abcdef";
  for (const auto& row : rows) {
    auto op = row.substr(0, row.find(' '));
    auto ts = row.substr(row.find(' ') + 1);
    // An operation id is 32 lowercase hex digits. The time has 24 characters and ends in Z, the
    // length of 2025-01-01T10:00:00.000Z.
    EXPECT_EQ(op.size(), 32u);
    EXPECT_EQ(op.find_first_not_of(kHex), std::string::npos) << op;
    EXPECT_EQ(ts.size(), 24u) << ts;
    EXPECT_EQ(ts.back(), 'Z');
  }
  // Two edits of the same field in one batch remain two operations with separate ids; they are not
  // merged.
  EXPECT_NE(rows[0].substr(0, 32), rows[1].substr(0, 32));
}

// Compares names together with their SQL, so a reinstall that altered a trigger body would fail as
// well as one that added or lost a trigger.
TEST_F(OutboxTriggersTest, ReinstallKeepsExactlyTheTenTriggers) {
  auto listed = [&] {
    // In LIKE the underscore stands for one arbitrary character, so the table 'outbox' itself does
    // not match. There is no filter on type: an index with a matching name would be counted too.
    return query_rows(db, "SELECT name || ' ' || sql FROM sqlite_master WHERE name LIKE 'outbox_%' ORDER BY name",
                      read_text)
        .value();
  };
  auto before = listed();
  ASSERT_EQ(before.size(), 10u);
  ASSERT_TRUE(install_outbox_triggers(db));
  ASSERT_TRUE(install_outbox_triggers(db));
  EXPECT_EQ(listed(), before);
}

// The update expression builds the full object, then removes the unchanged keys. With name going
// from 'A' to 'B' and archived_at NULL on both sides, the paths are '$.__keep', which matches no
// key, and '$.archived_at', leaving {"name":"B"}. IS rather than = makes NULL equal to NULL.
TEST(OutboxExpressions, ColumnObjectAndChangedFields) {
  EXPECT_EQ(json_object_of_columns(kProjectFields, "NEW"),
            "json_object('name', NEW.name,\n'archived_at', NEW.archived_at)");
  EXPECT_EQ(changed_fields_expression(kProjectFields),
            "json_remove(json_object('name', NEW.name,\n'archived_at', NEW.archived_at), "
            "CASE WHEN NEW.name IS OLD.name THEN '$.name' ELSE '$.__keep' END,\n"
            "CASE WHEN NEW.archived_at IS OLD.archived_at THEN '$.archived_at' ELSE '$.__keep' END)");
}

class PublishedTest : public OutboxTriggersTest {};

TEST_F(PublishedTest, PlacementsAndExclusions) {
  // The bookkeeping tables are absent at first and exist once the two pending queries have run.
  EXPECT_FALSE(table_exists(db, "placement_published"));
  using P = PendingPlacement;
  using E = PendingAiExclusion;
  // A project whose exclusion was not published yet is pending even at false, whereas a project
  // without a folder has no placement to publish.
  EXPECT_EQ(pending_ai_exclusions(db).value(), (std::vector<E>{{"mine", false}, {"ours", false}, {"team", false}}));
  EXPECT_EQ(pending_placements(db).value(), std::vector<P>{});  // nothing filed
  EXPECT_TRUE(table_exists(db, "placement_published"));
  EXPECT_TRUE(table_exists(db, "exclusion_published"));

  ASSERT_TRUE(mark_ai_exclusion_published(db, "mine", false));
  ASSERT_TRUE(mark_ai_exclusion_published(db, "ours", false));
  // 'mine' was published as false and still is, so it drops out. 'ours' was published as false but
  // is now true, so it is pending again, and 'team' has not been published at all.
  run("UPDATE projects SET ai_excluded = 1 WHERE id = 'ours'");
  EXPECT_EQ(pending_ai_exclusions(db).value(), (std::vector<E>{{"ours", true}, {"team", false}}));

  run("INSERT INTO folders (id, name) VALUES ('f1', 'Work'); UPDATE projects SET folder_id = 'f1' WHERE id = 'team'");
  EXPECT_EQ(pending_placements(db).value(), (std::vector<P>{{"team", "Work"}}));
  // The second mark replaces the first. If 'Elsewhere' stood, 'Work' would still be listed as
  // pending.
  ASSERT_TRUE(mark_placement_published(db, "team", "Elsewhere"));
  ASSERT_TRUE(mark_placement_published(db, "team", "Work"));
  EXPECT_EQ(pending_placements(db).value(), std::vector<P>{});
  // The folder's name is what counts as published, so a rename makes its project pending again
  // although folder_id did not change.
  run("UPDATE folders SET name = 'Job' WHERE id = 'f1'");
  EXPECT_EQ(pending_placements(db).value(), (std::vector<P>{{"team", "Job"}}));
  // Leaving a folder has to be published too, as nullopt, because 'Work' was published before.
  run("UPDATE projects SET folder_id = NULL WHERE id = 'team'");
  EXPECT_EQ(pending_placements(db).value(), (std::vector<P>{{"team", std::nullopt}}));
}

}  // namespace
}  // namespace vantu::store
