/*
 * Runs pulled operations against a fresh SQLite store and checks both the returned ApplyReport and
 * the rows left behind. PageTest sends whole pages through apply_page, which works in seq order,
 * skips positions the stored cursor already covers unless the page is a re-pull, and parks a
 * failing op in quarantined_ops with its reason. ProjectOpTest sends single ops through the
 * fixture's apply(), which hands the error back to the test and adds its counts to the fixture's
 * report. Cursor and parked ops live in the store, so tests with several pages depend on the order
 * of those pages.
 */
#include "core/sync/apply.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vector>

#include "core/sync/apply_test_fixture.h"
#include "core/sync/set_aside.h"

namespace vantu::store {
namespace {

using sync_types::Entity;
using sync_types::Op;

class PageTest : public PulledApplyTest {
 protected:
  void SetUp() override {
    add_project("P", "Home", /*shared=*/true);
    add_task("T", "P", "Old title");
    // Empties the outbox after the setup writes, so that a later count speaks only of what
    // apply_page did.
    sql("DELETE FROM outbox");
  }

  // A failed page is recorded as a test failure and yields an empty report, so a test that expects
  // the failure has to call apply_page itself. Passing advance as false makes the page a re-pull.
  ApplyReport page(const std::vector<Op>& ops, bool advance = true) {
    auto r = apply_page(store, "P", ops, advance);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r.value_or(ApplyReport{});
  }

  // -1 means the project has no sync_state row at all, which a stored 0 would not show.
  std::int64_t cursor() { return count("SELECT COALESCE((SELECT last_seq FROM sync_state WHERE project_id = 'P'), -1)"); }
  std::optional<std::string> reason(std::string_view op_id) {
    return value("SELECT reason FROM quarantined_ops WHERE op_id = '" + std::string(op_id) + "'");
  }
  std::int64_t attempts(std::string_view op_id) {
    return count("SELECT attempts FROM quarantined_ops WHERE op_id = '" + std::string(op_id) + "'");
  }
};

TEST_F(PageTest, FailedOpBlocksItsRowButNotOthers) {
  // Op 5 fails as a whole, so its valid status is not written either. Op 6 could apply by itself
  // but touches the same row and has to wait. Op 7 belongs to the same task, yet it is a row of
  // its own and goes through.
  auto report = page({task_op(5, "T", R"({"title":null,"status":"done"})"), task_op(6, "T", R"({"title":"New"})"),
                      make_op(7, Entity::Comment, "C", R"({"task_id":"T","body":"hello"})")});

  EXPECT_EQ(report.ops_set_aside, 2u);
  EXPECT_EQ(report.comments_applied, 1u);
  EXPECT_EQ(report.tasks_applied, 0u);
  // The cursor moves past ops 5 and 6 although they were not applied: they are kept in
  // quarantined_ops and need not be pulled again.
  EXPECT_EQ(report.last_seq, 7);
  EXPECT_EQ(cursor(), 7);
  EXPECT_EQ(reason("op-5"), "NOT NULL constraint failed: tasks.title");
  EXPECT_EQ(reason("op-6"), std::string(kWaitingBehindReason));
  EXPECT_EQ(value("SELECT title FROM tasks WHERE id = 'T'"), "Old title");
  EXPECT_EQ(count("SELECT count(*) FROM comments WHERE id = 'C'"), 1);
  // Kept exactly as it arrived, for a faithful replay.
  EXPECT_EQ(value("SELECT fields FROM quarantined_ops WHERE op_id = 'op-5'"), R"({"title":null,"status":"done"})");
  // Joined into one string to compare seven columns at once. In SQL a NULL in any of them makes
  // the whole result NULL, so a missing value fails the check too.
  EXPECT_EQ(value("SELECT entity || '|' || entity_id || '|' || deleted || '|' || seq || '|' || client_ts || '|' || "
                  "author_id || '|' || attempts FROM quarantined_ops WHERE op_id = 'op-6'"),
            "task|T|0|6|2025-03-01T10:00:00.000Z|user-2|1");
  // Remote writes are never echoed back, and the flag is down again.
  EXPECT_EQ(count("SELECT count(*) FROM outbox"), 0);
  EXPECT_EQ(count("SELECT applying FROM sync_flags"), 0);
}

TEST_F(PageTest, ViewOnlyProjectStillTakesTheServicesChanges) {
  sql("UPDATE project_permissions SET role = 'viewer' WHERE project_id = 'P'");
  // Makes sure the viewer role really took effect; otherwise the rest would pass without testing
  // anything.
  ASSERT_EQ(count("SELECT can_edit FROM project_access WHERE project_id = 'P'"), 0);
  // One update, one delete and one insert, so that each kind of write is tried without edit
  // rights.
  auto report = page({task_op(5, "T", R"({"title":"From a colleague"})"), task_delete(6, "T"),
                      task_op(7, "N", R"({"title":"New"})")});
  EXPECT_EQ(report.ops_set_aside, 0u);
  // Runs over the whole table: "New" alone means T is gone and N is the only task.
  EXPECT_EQ(value("SELECT group_concat(title) FROM tasks"), "New");
}

TEST_F(PageTest, BlockLastsAcrossCallsUntilTheTaskIsDeleted) {
  page({task_op(5, "T", R"({"title":null})")});
  // Op 8 is valid and comes in a separate call, so only the parked op 5 in the store can hold it
  // back.
  auto later = page({task_op(8, "T", R"({"title":"New"})")});
  EXPECT_EQ(later.ops_set_aside, 1u);
  EXPECT_EQ(reason("op-8"), std::string(kWaitingBehindReason));

  // The delete lifts the block, removes the earlier waiting ops and applies.
  auto deleted = page({task_delete(9, "T")});
  EXPECT_EQ(deleted.tasks_deleted, 1u);
  EXPECT_EQ(deleted.ops_set_aside, 0u);
  EXPECT_EQ(count("SELECT count(*) FROM quarantined_ops"), 0);
}

TEST_F(PageTest, DeleteInTheSamePageSupersedesWhatWaits) {
  // Op 5 cannot apply, yet the report ends with none set aside, because the delete at 6 leaves
  // nothing of the task waiting.
  auto report = page({task_op(5, "T", R"({"title":null})"), task_delete(6, "T")});
  EXPECT_EQ(report.ops_set_aside, 0u);
  EXPECT_EQ(report.tasks_deleted, 1u);
  EXPECT_EQ(count("SELECT count(*) FROM quarantined_ops"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id = 'T'"), 0);
}

// A tick refused because its task left the log holds up no later change of
// its day, which is refused in its own right, until the task is back there:
// then the later ones wait behind it, to apply in log order.
TEST_F(PageTest, ARowWhoseTaskLeftHoldsUpItsLaterChangesOnlyOnceTheTaskIsBack) {
  // The done argument is pasted in as raw JSON, so a time brings its own quotes and null stays
  // bare. Doubled braces are fmt's escape for a single one.
  const auto tick = [](std::uint64_t seq, std::string_view done) {
    return make_op(seq, Entity::Occurrence, "T@2025-03-01",
                   fmt::format(R"({{"task_id":"T","slot":"2025-03-01","done_at":{}}})", done));
  };
  const std::string left(kTaskLeftLogReason);
  page({task_delete(5, "T"), tick(6, R"("2025-03-01 09:00:06")"), tick(7, "null")});
  page({tick(8, R"("2025-03-01 09:00:08")")});
  EXPECT_EQ(reason("op-7"), left);
  EXPECT_EQ(reason("op-8"), left);

  // Op 9 carries a title and created_at, enough to create T again. Ticks 6, 7 and 8 are still
  // parked at that point, so op 10 waits although its task exists.
  page({task_op(9, "T", R"({"title":"Back","created_at":"2025-03-01T09:00:00.000Z"})"), tick(10, "null")});
  EXPECT_EQ(reason("op-10"), std::string(kWaitingBehindReason));
  ::testing::internal::CaptureStderr();
  // The four are ops 6, 7, 8 and 10. Op 10 sets done_at to null and must come last: had op 8 been
  // applied after it, the row would end with a time instead of "open".
  EXPECT_EQ(retry_set_aside_ops_in_round(store, "P"), 4u);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(value("SELECT COALESCE(done_at, 'open') FROM occurrences WHERE id = 'T@2025-03-01'"), "open");
}

TEST_F(PageTest, OpsAreAppliedInLogOrder) {
  // Sorted, op 5 creates N as "first", op 6 adds the details to the existing task and op 7 renames
  // it. In arrival order the title would end as "first".
  auto report = page({task_op(7, "N", R"({"title":"second"})"), task_op(5, "N", R"({"title":"first"})"),
                      task_op(6, "N", R"({"details":"d"})")});
  EXPECT_EQ(report.tasks_applied, 3u);
  EXPECT_EQ(value("SELECT title || '/' || details FROM tasks WHERE id = 'N'"), "second/d");
}

TEST_F(PageTest, AlreadyAppliedPositionsAreSkippedWithoutATransaction) {
  sql("INSERT INTO sync_state (project_id, last_seq) VALUES ('P', 7)");
  // Another connection holds the write lock: a transaction would fail as busy.
  auto other = open_fresh(dir.file("vantu.db"));
  ASSERT_TRUE(other.execute_batch("BEGIN IMMEDIATE"));

  // Position 7 equals the cursor and counts as applied, just like 3 below it.
  auto report = page({task_op(7, "T", R"({"title":"x"})"), task_op(3, "T", R"({"title":"y"})")});
  EXPECT_EQ(report.ops_already_applied, 2u);
  EXPECT_EQ(report.last_seq, 7);
  // The lock must go before the mixed page below, which has a real write to make.
  ASSERT_TRUE(other.execute_batch("ROLLBACK"));
  EXPECT_EQ(value("SELECT title FROM tasks WHERE id = 'T'"), "Old title");

  // Part of a page may be new: only that part is applied.
  auto mixed = page({task_op(6, "T", R"({"title":"old"})"), task_op(8, "T", R"({"title":"new"})")});
  EXPECT_EQ(mixed.ops_already_applied, 1u);
  EXPECT_EQ(mixed.tasks_applied, 1u);
  EXPECT_EQ(mixed.last_seq, 8);
}

TEST_F(PageTest, EmptyPageTouchesNothing) {
  EXPECT_EQ(page({}), ApplyReport{});
  EXPECT_EQ(cursor(), -1);
}

TEST_F(PageTest, RepullNeitherSkipsNorMovesTheCursor) {
  sql("INSERT INTO sync_state (project_id, last_seq) VALUES ('P', 9)");
  // Position 4 lies below the cursor at 9 and would be skipped on a normal pull. The report still
  // gives the stored 9, not the op's own position.
  auto report = page({task_op(4, "T", R"({"title":"again"})")}, /*advance=*/false);
  EXPECT_EQ(report.tasks_applied, 1u);
  EXPECT_EQ(report.ops_already_applied, 0u);
  EXPECT_EQ(report.last_seq, 9);
  EXPECT_EQ(cursor(), 9);
  EXPECT_EQ(value("SELECT title FROM tasks WHERE id = 'T'"), "again");
}

TEST_F(PageTest, WaitingOpThatArrivesAgainKeepsItsRow) {
  page({task_op(5, "T", R"({"title":null})")});
  page({task_op(5, "T", R"({"title":null})")}, /*advance=*/false);
  // Op 5 is itself what blocks T. Its second arrival neither counts as an attempt nor replaces its
  // own reason with the waiting one.
  EXPECT_EQ(attempts("op-5"), 1);
  EXPECT_EQ(reason("op-5"), "NOT NULL constraint failed: tasks.title");
}

TEST_F(PageTest, OpSetAsideAgainGetsNewReasonAndAttempt) {
  // op-7 is a snapshot, so that the log's delete before it does not drop it.
  const auto later = R"({"details":"later","created_at":"2025-03-01T10:00:00.000Z"})";
  page({task_op(5, "T", R"({"title":null})"), task_op(7, "T", later)});
  ASSERT_EQ(reason("op-7"), std::string(kWaitingBehindReason));
  // A re-pull brings a delete before op-7: op-7 is tried and fails anew.
  page({task_delete(6, "T"), task_op(7, "T", later)}, /*advance=*/false);
  EXPECT_EQ(count("SELECT count(*) FROM quarantined_ops WHERE op_id = 'op-7'"), 1);
  // One attempt from being parked behind op 5, one from the re-pull. There the delete at 6 clears
  // op 5 and with it the block, so op 7 is really tried and finds no task; its existing row is
  // updated, not doubled.
  EXPECT_EQ(attempts("op-7"), 2);
  EXPECT_EQ(reason("op-7"), "task T is unknown here and the op carries no title - ops applied out of order?");
  EXPECT_EQ(count("SELECT count(*) FROM quarantined_ops WHERE op_id = 'op-5'"), 0);
}

TEST_F(PageTest, FailedOpLeavesNoCountsBehind) {
  // Gives the delete a side effect to undo: when the trigger refuses the task, the attachment's
  // mark and its count must both vanish with the op.
  sql("INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES ('A', 'T', 'a.png', 'image/png', x'00')");
  sql("CREATE TEMP TRIGGER refuse_task_delete BEFORE DELETE ON tasks BEGIN SELECT RAISE(ABORT, 'kept'); END");
  auto report = page({task_delete(5, "T")});
  EXPECT_EQ(report.attachments_orphaned, 0u);
  EXPECT_EQ(report.tasks_deleted, 0u);
  EXPECT_EQ(report.ops_set_aside, 1u);
  EXPECT_EQ(reason("op-5"), "kept");
  EXPECT_EQ(value("SELECT orphaned_from FROM attachments WHERE id = 'A'"), std::nullopt);
}

TEST_F(PageTest, FailedCommitWritesNothing) {
  // A task insert leaves a foreign-key violation that is checked only at COMMIT.
  sql("CREATE TEMP TABLE parent (id TEXT PRIMARY KEY)");
  sql("CREATE TEMP TABLE child (parent_id TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
  // The insert of G succeeds as a statement and breaks only at COMMIT, too late to be handled as
  // the failure of a single op.
  sql("CREATE TEMP TRIGGER orphan_child AFTER INSERT ON tasks BEGIN INSERT INTO child VALUES ('none'); END");
  auto report = apply_page(store, "P",
                           std::vector<Op>{task_op(5, "G", R"({"title":"ghost"})"),
                                           task_op(6, "X", R"({"details":"no title"})")},
                           true);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "FOREIGN KEY constraint failed");
  // SQLite leaves the transaction open when COMMIT fails on a deferred foreign key, so an explicit
  // rollback is needed before the connection can be used again.
  EXPECT_FALSE(store.in_transaction());
  EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE id = 'G'"), 0);
  // Op 6 has no title for an unknown task and would be parked, but its quarantine row shares the
  // page's transaction and is undone too.
  EXPECT_EQ(count("SELECT count(*) FROM quarantined_ops"), 0);
  EXPECT_EQ(cursor(), -1);
  EXPECT_EQ(count("SELECT applying FROM sync_flags"), 0);
}

// ---- Dispatch and project operations ---------------------------------------

class ProjectOpTest : public PulledApplyTest {
 protected:
  Op project_op(std::string_view id, std::string_view fields, bool deleted = false) {
    Op op = make_op(1, Entity::Project, id, fields, deleted);
    // make_op puts "P" here, while a project op has to name the project it describes.
    op.project_id = std::string(id);
    return op;
  }
};

TEST_F(ProjectOpTest, NewProjectTakesAFreeNameAndRecordsTheClash) {
  // Differs from the incoming "Work" only in case, which is enough for a clash.
  add_project("L", "work");
  ASSERT_TRUE(apply("R", project_op("R", R"({"name":"Work"})")));
  EXPECT_EQ(value("SELECT name FROM projects WHERE id = 'R'"), "Work (2)");
  EXPECT_EQ(value("SELECT wanted_name FROM project_renames WHERE project_id = 'R'"), "Work");
  ASSERT_EQ(report.projects_renamed.size(), 1u);
  EXPECT_EQ(report.projects_renamed[0], (std::pair<std::string, std::string>("Work", "Work (2)")));
  EXPECT_EQ(report.projects_applied, 1u);
}

TEST_F(ProjectOpTest, NewProjectIsSharedAndPlacedLast) {
  add_project("L", "Local");
  sql("UPDATE projects SET order_key = 'a5' WHERE id = 'L'");
  auto missing = apply("R", project_op("R", R"({"archived_at":null})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "project R is unknown here and the op carries no name - ops applied out of order?");

  Op op = project_op("R", R"({"name":"Remote"})");
  op.client_ts = "2025-03-04T05:06:07.089Z";
  ASSERT_TRUE(apply("R", op));
  EXPECT_EQ(value("SELECT shared || '|' || created_at || '|' || (order_key > 'a5') FROM projects WHERE id = 'R'"),
            "1|2025-03-04 05:06:07|1");

  Op unreadable = project_op("S", R"({"name":"Other"})");
  // Not empty, so it passes the limit that refuses an empty client_ts; as it cannot be read as a
  // time, created_at falls back to the current one.
  unreadable.client_ts = "yesterday";
  ASSERT_TRUE(apply("S", unreadable));
  EXPECT_EQ(count("SELECT created_at >= datetime('now', '-1 minute') FROM projects WHERE id = 'S'"), 1);
  // Remote projects get no local access row: the service decides the role.
  EXPECT_EQ(count("SELECT count(*) FROM project_permissions WHERE project_id IN ('R', 'S')"), 0);
}

TEST_F(ProjectOpTest, UniqueNameFallsBackToTheIdAndThenFails) {
  add_project("L", "Work");
  // Uses up the numbered names to 50, which forces the fallback to the last six characters of the
  // id, and to the whole id once that name is taken as well.
  for (int n = 2; n <= 50; ++n) add_project(fmt::format("L{}", n), fmt::format("Work ({})", n));
  EXPECT_EQ(unique_project_name(store, "work", "PROJECT-123456"), "work (123456)");
  add_project("X1", "Work (123456)");
  EXPECT_EQ(unique_project_name(store, "Work", "PROJECT-123456"), "Work (PROJECT-123456)");
  EXPECT_EQ(unique_project_name(store, "Work", "abc"), "Work (abc)");  // a short id is used whole

  add_project("X2", "Work (PROJECT-123456)");
  auto taken = apply("PROJECT-123456", project_op("PROJECT-123456", R"({"name":"Work"})"));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "UNIQUE constraint failed: projects.name");
}

TEST_F(ProjectOpTest, RenameToOwnNameInOtherCaseIsNoClash) {
  add_project("R", "garden");
  ASSERT_TRUE(apply("R", project_op("R", R"({"name":"Garden"})")));
  EXPECT_EQ(value("SELECT name FROM projects WHERE id = 'R'"), "Garden");
  EXPECT_TRUE(report.projects_renamed.empty());
  EXPECT_EQ(count("SELECT count(*) FROM project_renames"), 0);
}

TEST_F(ProjectOpTest, DeletedFlagRenamesAndNeverDeletes) {
  add_project("R", "Old");
  // The escape reaches the JSON parser as written and becomes a zero-width space, which is stored
  // as an ordinary space.
  ASSERT_TRUE(apply("R", project_op("R", R"({"name":"New\u200bName"})", /*deleted=*/true)));
  EXPECT_EQ(value("SELECT name FROM projects WHERE id = 'R'"), "New Name");
}

TEST_F(ProjectOpTest, UnknownKeysAndNestedValuesAreCountedNotWritten) {
  add_project("R", "Kept");
  ASSERT_TRUE(apply("R", project_op("R", R"({"colour":"red","name":["x"]})")));
  EXPECT_EQ(value("SELECT name FROM projects WHERE id = 'R'"), "Kept");
  // Both the unknown key and the array given as a name are counted. The op still succeeds and
  // counts as applied, though it changes no name.
  EXPECT_EQ(report.fields_ignored, 2u);
  EXPECT_EQ(report.projects_applied, 1u);
}

TEST_F(ProjectOpTest, TombstoneAnswersWithReshareStampOnly) {
  sql("INSERT INTO deleted_projects (project_id) VALUES ('R')");
  // Even on another project's log.
  ASSERT_TRUE(apply("Q", project_op("R", R"({"name":"Back"})")));
  auto first = value("SELECT reshared_at FROM deleted_projects WHERE project_id = 'R'");
  ASSERT_TRUE(first);
  // A marker no clock could produce, so an overwritten stamp shows even if both calls fall in the
  // same second.
  sql("UPDATE deleted_projects SET reshared_at = 'first' WHERE project_id = 'R'");
  ASSERT_TRUE(apply("R", project_op("R", R"({"name":"Back"})")));
  EXPECT_EQ(value("SELECT reshared_at FROM deleted_projects WHERE project_id = 'R'"), "first");
  EXPECT_EQ(count("SELECT count(*) FROM projects WHERE id = 'R'"), 0);
  EXPECT_EQ(report, ApplyReport{});
}

TEST_F(ProjectOpTest, RefusalsName) {
  add_project("R", "Mine");
  struct Case {
    std::string log;
    Op op;
    std::string error;
  };
  Op empty_ts = project_op("R", R"({"name":"x"})");
  empty_ts.client_ts.clear();
  const Case cases[] = {
      {"R", project_op("r", R"({"name":"x"})"), "a project op for r arrived on R's log"},
      {"R", empty_ts, "op rejected by the wire limits: client_ts is empty"},
      {"R", make_op(1, Entity::Occurrence, "T@bad", R"({"task_id":"T","slot":"bad"})"),
       "op rejected by the wire limits: occurrence slot is not YYYY-MM-DD or YYYY-MM-DDTHH:MM"},
  };
  for (const auto& c : cases) {
    auto r = apply(c.log, c.op);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  // The cases share one report, so this shows that none of the refusals left a count.
  EXPECT_EQ(report, ApplyReport{});
}

TEST_F(ProjectOpTest, FoldersAndLinksAreAcceptedAndIgnored) {
  for (Entity e : {Entity::Folder, Entity::TaskLink}) {
    for (bool deleted : {false, true}) {
      ASSERT_TRUE(apply("P", make_op(1, e, "x", R"({"name":"anything"})", deleted)));
    }
  }
  EXPECT_EQ(report, ApplyReport{});
}

}  // namespace
}  // namespace vantu::store
