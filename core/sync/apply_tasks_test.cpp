#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sync/apply.h"
#include "core/sync/apply_test_fixture.h"
#include "core/sync/set_aside.h"

namespace vantu::store {
namespace {

using sync_types::Entity;
using sync_types::Op;

class TaskOpTest : public PulledApplyTest {
 protected:
  void SetUp() override {
    add_project("P", "Home");
    add_project("Q", "Work");
  }
  std::optional<std::string> task_value(std::string_view column, std::string_view id = "T") {
    return value("SELECT " + std::string(column) + " FROM tasks WHERE id = '" + std::string(id) + "'");
  }
};

TEST_F(TaskOpTest, NewTaskIsStoredSanitised) {
  ASSERT_TRUE(apply("P", task_op(1, "T",
                                 R"({"title":"Ship\u200bit","priority":"HIGH","estimate_minutes":" +45 ",)"
                                 R"("status":"DONE"})")));
  EXPECT_EQ(task_value("title"), "Ship it");
  EXPECT_EQ(task_value("priority"), "high");
  EXPECT_EQ(task_value("typeof(estimate_minutes) || ':' || estimate_minutes"), "integer:45");
  EXPECT_EQ(task_value("status"), "open");
  EXPECT_EQ(task_value("project_id"), "P");
  EXPECT_EQ(report.tasks_applied, 1u);
}

TEST_F(TaskOpTest, UpdatesWriteOnlyWhatTheyCarryCleaned) {
  add_task("T", "P", "Title");
  struct Case {
    std::string fields;
    std::string column;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {R"({"status":"closed"})", "status", "open"},
      {R"({"status":"done"})", "status", "done"},
      {R"({"origin":"agent"})", "origin", std::nullopt},
      {R"({"origin":"voice"})", "origin", "voice"},
      {R"({"estimate_minutes":"45"})", "typeof(estimate_minutes) || estimate_minutes", "integer45"},
      {R"({"estimate_minutes":"forty"})", "estimate_minutes", std::nullopt},
      {R"({"estimate_minutes":30})", "typeof(estimate_minutes) || estimate_minutes", "integer30"},
      {R"({"details":"a\tb\nc"})", "details", "a b\nc"},
      {R"({"due_date":"2025-04-01","due_time":null})", "due_date || '|' || COALESCE(due_time, '-')", "2025-04-01|-"},
      {R"({"created_at":"2020-01-01T00:00:00Z","title":"Kept birth"})", "title || '|' || created_at",
       "Kept birth|2025-03-01 10:00:00"},
  };
  sql("UPDATE tasks SET created_at = '2025-03-01 10:00:00'");
  for (const auto& c : cases) {
    ASSERT_TRUE(apply("P", task_op(1, "T", c.fields))) << c.fields;
    EXPECT_EQ(task_value(c.column), c.stored) << c.fields;
  }
  EXPECT_EQ(report.tasks_applied, std::size(cases));
  EXPECT_EQ(report.fields_ignored, 0u);
}

TEST_F(TaskOpTest, UpdateWithOnlyUnknownKeysCountsAndWritesNothing) {
  add_task("T", "P", "Title");
  ASSERT_TRUE(apply("P", task_op(1, "T", R"({"colour":"red","title":{"x":1},"created_at":"2020-01-01"})")));
  EXPECT_EQ(task_value("title"), "Title");
  EXPECT_EQ(report.tasks_applied, 1u);
  EXPECT_EQ(report.fields_ignored, 2u);  // created_at is passed over, not counted
}

TEST_F(TaskOpTest, CreationTimeComesFromTheSnapshotThenTheClientTime) {
  ASSERT_TRUE(apply("P", task_op(1, "A", R"({"title":"a","created_at":"2025-03-04T05:06:07.089Z"})")));
  EXPECT_EQ(task_value("created_at", "A"), "2025-03-04 05:06:07");

  Op blank = task_op(2, "B", R"({"title":"b","created_at":"  "})");
  blank.client_ts = "2025-02-01T08:09:10.000Z";
  ASSERT_TRUE(apply("P", blank));
  EXPECT_EQ(task_value("created_at", "B"), "2025-02-01 08:09:10");

  ASSERT_TRUE(apply("P", task_op(3, "C", R"({"title":"c","created_at":"last week"})")));
  EXPECT_EQ(count("SELECT created_at >= datetime('now', '-1 minute') FROM tasks WHERE id = 'C'"), 1);
}

TEST_F(TaskOpTest, NewTaskNeedsATitle) {
  auto r = apply("P", task_op(1, "T", R"({"details":"d","priority":"low","status":"open","due_date":"2025-01-01"})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "task T is unknown here and the op carries no title - ops applied out of order?");
  EXPECT_EQ(count("SELECT count(*) FROM tasks"), 0);
}

TEST_F(TaskOpTest, FieldsMustBeAnObject) {
  // Only a replay from an edited set-aside row can get here past the wire check.
  Op op = task_op(1, "T", "{}");
  op.fields = json::Value::array();
  ApplyReport ignored;
  auto r = detail::apply_task_upsert(store, "P", op, ignored);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "fields is not an object");
}

TEST_F(TaskOpTest, MovedTaskWaitsForItsOldProjectToLetGo) {
  add_task("T", "Q", "Moving");
  // The snapshot in P's log comes before Q's log says the task left.
  ASSERT_TRUE(apply_page(
      store, "P",
      std::vector<Op>{task_op(4, "T", R"({"title":"Moving","status":"done","created_at":"2025-03-01T09:00:00.000Z"})")},
      true));
  EXPECT_EQ(value("SELECT reason FROM quarantined_ops WHERE op_id = 'op-4'"), std::string(kStillFiledElsewhereReason));
  EXPECT_EQ(task_value("project_id"), "Q");

  // A delete in P's log for the task filed under Q removes nothing.
  ASSERT_TRUE(apply("P", task_delete(3, "T")));
  EXPECT_EQ(report, ApplyReport{});
  EXPECT_EQ(task_value("project_id"), "Q");

  Op left = task_delete(2, "T");
  left.op_id = "q-2";
  ASSERT_TRUE(apply_page(store, "Q", std::vector<Op>{left}, true));
  // The waiting arrival is the move's other half: it applies with the departure.
  EXPECT_EQ(value("SELECT CAST(COUNT(*) AS TEXT) FROM quarantined_ops"), "0");
  EXPECT_EQ(task_value("project_id || '|' || status"), "P|done");
}

// A moved task's snapshot in its old log, by someone other than the mover,
// is a move back only once that account's departure from the new log comes.
TEST_F(TaskOpTest, ASnapshotAfterAnotherAccountsDepartureWaitsForItsOwnDeparture) {
  add_task("T", "P", "Moving");
  Op left = task_delete(2, "T");
  left.author_id = "mover";
  Op back = task_op(3, "T", R"({"title":"Back","created_at":"2025-03-01T09:00:00.000Z"})");
  back.author_id = "other";
  ASSERT_TRUE(apply_page(store, "P", std::vector<Op>{left, back}, true));
  EXPECT_EQ(value("SELECT CAST(COUNT(*) AS TEXT) FROM tasks WHERE id = 'T'"), "0");
  EXPECT_EQ(value("SELECT reason FROM quarantined_ops WHERE op_id = 'op-3'"), std::string(kMovedBackWaitsReason));

  // The mover's own snapshot in the same log is no move back: it applies.
  add_task("U", "P", "Undone");
  Op gone = task_delete(4, "U");
  gone.author_id = "mover";
  Op undone = task_op(5, "U", R"({"title":"Undone","created_at":"2025-03-01T09:00:00.000Z"})");
  undone.author_id = "mover";
  ASSERT_TRUE(apply_page(store, "P", std::vector<Op>{gone, undone}, true));
  EXPECT_EQ(task_value("project_id", "U"), "P");

  // The other account takes the task out of Q, where the move had put it.
  Op arrived = task_op(1, "T", R"({"title":"Moving","created_at":"2025-03-01T09:00:00.000Z"})");
  arrived.author_id = "mover";
  arrived.op_id = "q-1";
  Op out = task_delete(2, "T");
  out.author_id = "other";
  out.op_id = "q-2";
  ASSERT_TRUE(apply_page(store, "Q", std::vector<Op>{arrived, out}, true));
  EXPECT_EQ(task_value("project_id || '|' || title"), "P|Back");
  EXPECT_EQ(value("SELECT CAST(COUNT(*) AS TEXT) FROM quarantined_ops"), "0");
}

TEST_F(TaskOpTest, DeleteOrphansFilesAndTakesComments) {
  add_task("T", "P", "Paint fence");
  for (std::string id : {"A1", "A2"}) {
    sql("INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES (?1, 'T', 'f.png', 'image/png', x'01')",
        id);
  }
  for (std::string id : {"C1", "C2", "C3"}) sql("INSERT INTO comments (id, task_id, body) VALUES (?1, 'T', 'b')", id);

  ASSERT_TRUE(apply("P", task_delete(5, "T")));
  EXPECT_EQ(report.attachments_orphaned, 2u);
  EXPECT_EQ(report.tasks_deleted, 1u);
  EXPECT_EQ(count("SELECT count(*) FROM attachments WHERE task_id IS NULL AND orphaned_from = 'Paint fence' AND "
                  "bytes = x'01'"),
            2);
  EXPECT_EQ(count("SELECT count(*) FROM comments"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM tasks"), 0);
}

// A comment deleted here while its task was still in P, the delete still
// queued when P's log says the task left (the account that made it is not
// the one signed in, say): every device that had the comment took it along
// with the task, so the delete goes to the task's new log, for its account,
// and never to P.
TEST_F(TaskOpTest, AnOwnCommentDeleteQueuedAtADepartureFollowsTheTask) {
  sql("UPDATE projects SET shared = 1");
  add_task("T", "P", "Paint fence");
  sql("INSERT INTO comments (id, task_id, body) VALUES ('C', 'T', 'b')");
  sql("DELETE FROM outbox");
  sql("DELETE FROM comments WHERE id = 'C'");
  sql("UPDATE outbox SET owner_id = 'uid-bo'");
  ASSERT_EQ(value("SELECT project_id || ' ' || entity || ' ' || deleted FROM outbox"), "P comment 1");

  ASSERT_TRUE(apply("P", task_delete(5, "T")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), 0);
  ASSERT_TRUE(apply("Q", task_op(3, "T", R"({"title":"Paint fence","created_at":"2025-03-01 10:00:00"})")));
  EXPECT_EQ(value("SELECT group_concat(project_id || ' ' || entity_id || ' ' || deleted || ' ' || owner_id) FROM "
                  "outbox"),
            "Q C 1 uid-bo");
  EXPECT_EQ(count("SELECT COUNT(*) FROM comments"), 0);
}

TEST_F(TaskOpTest, DeleteDropsOnlyEarlierWaitingTaskOps) {
  add_task("T", "P", "Title");
  set_aside("s39", "P", 39, "task", "T", false, R"({"title":null})", "x");
  set_aside("s41", "P", 41, "task", "T", false, R"({"title":"y"})", "x");
  set_aside("c38", "P", 38, "comment", "C", false, R"({"task_id":"T","body":"b"})", "x");
  set_aside("q30", "Q", 30, "task", "T", false, R"({"title":"z"})", "x");
  ASSERT_TRUE(apply("P", task_delete(40, "T")));
  auto left = query_rows(store, "SELECT op_id FROM quarantined_ops ORDER BY op_id", read_text);
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, (std::vector<std::string>{"c38", "q30", "s41"}));
}

// Once a log said a task left (its delete or departure, whether or not it
// matched a row here), a later change of the task in that log is dropped with
// a line: it neither makes the task again nor reaches it where it lives now.
// Only a full snapshot takes the task into the log again.
TEST_F(TaskOpTest, ALogThatSaidATaskLeftDropsItsLaterChanges) {
  const std::string dropped_line =
      "dropped a change to task T in project P: this log said before it that the task left";
  const auto snapshot = R"({"title":"Back","created_at":"2025-03-01T09:00:00.000Z"})";
  struct Case {
    std::string name;
    std::optional<std::string> filed_under;  // where T lives before the page
    std::vector<Op> page;
    std::optional<std::string> ends;  // project|title of T, none when gone
    bool dropped;
  };
  const std::vector<Case> cases = {
      {"a titled update after the delete", "P", {task_delete(5, "T"), task_op(6, "T", R"({"title":"New"})")},
       std::nullopt, true},
      {"a completion after the delete", "P", {task_delete(5, "T"), task_op(6, "T", R"({"status":"done"})")},
       std::nullopt, true},
      {"this device's own delete coming back", std::nullopt,
       {task_delete(5, "T"), task_op(6, "T", R"({"title":"New"})")}, std::nullopt, true},
      {"a departure of a task that lives elsewhere here", "Q",
       {task_delete(5, "T"), task_op(6, "T", R"({"title":"New"})")}, "Q|Old", true},
      {"an update before the delete", "P", {task_op(4, "T", R"({"title":"New"})"), task_delete(5, "T")},
       std::nullopt, false},
      {"moved back in, then changed", "P",
       {task_delete(5, "T"), task_op(6, "T", snapshot), task_op(7, "T", R"({"status":"done"})")}, "P|Back", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM tasks");
    sql("DELETE FROM task_departures");
    sql("DELETE FROM sync_state");
    if (c.filed_under) add_task("T", *c.filed_under, "Old");
    ::testing::internal::CaptureStderr();
    auto applied = apply_page(store, "P", c.page, true);
    auto err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(applied->ops_set_aside, 0u);
    EXPECT_EQ(value("SELECT (SELECT project_id || '|' || title FROM tasks WHERE id = 'T')"), c.ends);
    EXPECT_EQ(err.find(dropped_line) != std::string::npos, c.dropped) << err;
  }
  EXPECT_EQ(value("SELECT status FROM tasks WHERE id = 'T'"), "done");  // the last case's change after its arrival
}

// A delete by one account kept the task's comment aside; another account's
// move crossed it, so the old log holds the mover's departure after the
// delete. The comment follows the move's arrival, whichever of the two this
// device applies first, and only the arrival of an account that said the
// task left the old log.
TEST_F(TaskOpTest, RowsKeptAtADeleteFollowTheMoveThatCrossedIt) {
  const auto by = [](Op op, std::string_view author) {
    op.author_id = std::string(author);
    return op;
  };
  Op arrival = by(task_op(1, "T", R"({"title":"t","created_at":"2025-03-01T09:00:00.000Z"})"), "bo");
  arrival.client_ts = "2025-03-01T11:00:00.000Z";  // a move of its own, not one the deletes' stamp names
  struct Case {
    std::string name;
    std::string departer;  // of the departure from P after the delete
    bool arrival_first;
    std::optional<std::string> ends;  // the comment's task, project and author
  };
  const Case cases[] = {
      {"the departure first", "bo", false, "T|Q|ann"},
      {"the arrival first", "bo", true, "T|Q|ann"},
      {"another account's departure first", "cy", false, std::nullopt},
      {"another account's departure after the arrival", "cy", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::string_view table : {"tasks", "comments", "kept_task_rows", "task_departures",
                                   "task_departure_authors", "task_arrivals"})
      sql("DELETE FROM " + std::string(table));
    add_task("T", "P", "t");
    ASSERT_TRUE(apply("P", by(make_op(1, Entity::Comment, "C", R"({"task_id":"T","body":"b"})"), "ann")));
    ASSERT_TRUE(apply("P", by(task_delete(2, "T"), "ann")));
    std::vector<std::pair<std::string, Op>> rest = {{"P", by(task_delete(3, "T"), c.departer)}, {"Q", arrival}};
    if (c.arrival_first) std::swap(rest[0], rest[1]);
    for (const auto& [log, op] : rest) ASSERT_TRUE(apply(log, op));
    EXPECT_EQ(value("SELECT (SELECT c.task_id || '|' || t.project_id || '|' || c.author_id FROM comments c JOIN "
                    "tasks t ON t.id = c.task_id WHERE c.id = 'C')"),
              c.ends);
    EXPECT_EQ(count("SELECT count(*) FROM kept_task_rows"), c.ends ? 0 : 1);
  }
}

// Bo's arrival in Q, kept out of view while the task stood in P here, is
// his move's other half: it comes back with his departure from P, also when
// another account's delete took the task out of P first.
TEST_F(TaskOpTest, AKeptArrivalComesBackWithItsMoversLateDeparture) {
  for (bool ann_first : {false, true}) {
    SCOPED_TRACE(ann_first ? "another account's delete first" : "the mover's departure alone");
    for (std::string_view table : {"tasks", "kept_arrivals", "quarantined_ops", "task_departures"})
      sql("DELETE FROM " + std::string(table));
    add_task("T", "P", "t");
    sql("INSERT INTO kept_arrivals (op_id, project_id, seq, entity, entity_id, deleted, fields, client_ts, "
        "author_id) VALUES ('arrival', 'Q', 4, 'task', 'T', 0, '{\"title\":\"t\",\"created_at\":\"2025-03-01 "
        "09:00:00\"}', '2025-03-01T10:00:00.000Z', 'bo')");
    Op ann = task_delete(5, "T");
    ann.author_id = "ann";
    Op bo = task_delete(6, "T");
    bo.author_id = "bo";
    if (ann_first) {
      ASSERT_TRUE(apply("P", ann));
    }
    ASSERT_TRUE(apply("P", bo));
    // At once when the departure removed the task here, else in the round's retry.
    EXPECT_EQ(retry_set_aside_ops_in_round(store, "Q"), ann_first ? 1u : 0u);
    EXPECT_EQ(task_value("project_id"), "Q");
  }
}

TEST_F(TaskOpTest, OnlyADeleteWithAPositionIsNoted) {
  // A replay without a position (permission recovery) says nothing of where in the log it stands.
  ASSERT_TRUE(apply("P", task_delete(0, "T")));
  EXPECT_EQ(count("SELECT count(*) FROM task_departures"), 0);
  ASSERT_TRUE(apply("P", task_delete(9, "T")));
  ASSERT_TRUE(apply("P", task_delete(7, "T")));
  EXPECT_EQ(value("SELECT project_id || '|' || task_id || '|' || seq FROM task_departures"), "P|T|9");
}

// This device moved T from P to L; another moved it from P to W unseen. The
// move whose departure P's log holds first stands, on every device alike.
class CrossingMoveTest : public TaskOpTest {
 protected:
  void SetUp() override {
    TaskOpTest::SetUp();
    add_project("L", "Later", true);
    add_project("W", "Elsewhere", true);
    sql("UPDATE projects SET shared = 1");
    add_task("T", "P", "Title");
    sql("UPDATE tasks SET project_id = 'L' WHERE id = 'T'");
    own_departure = value("SELECT op_id FROM outbox WHERE project_id = 'P' AND entity = 'task' AND deleted = 1");
    other_departure.client_ts = "2025-03-02T08:00:00.000Z";
    other_arrival.client_ts = other_departure.client_ts;
  }

  std::optional<std::string> own_departure;
  Op other_departure = task_delete(5, "T");
  Op other_arrival = task_op(3, "T", R"({"title":"Title","created_at":"2025-03-01 10:00:00"})");
};

TEST_F(CrossingMoveTest, TheOtherMoveLeftFirstSoThisDeviceRefiles) {
  ASSERT_TRUE(apply("P", other_departure));
  auto arrived = apply("W", other_arrival);
  ASSERT_TRUE(arrived) << arrived.error();
  EXPECT_EQ(task_value("project_id"), "W");
  // L never heard of the task: its queued arrival goes, and nothing else is said there.
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbox WHERE project_id = 'L'"), 0);
}

// Once L heard of the task, it is told the task left, with the stamp of the
// arrival it yields to: every device gives what that departure keeps back
// with that arrival.
TEST_F(CrossingMoveTest, ALogThatHeardOfTheTaskIsToldItLeft) {
  sql("DELETE FROM outbox WHERE project_id = 'L'");
  ASSERT_TRUE(apply("P", other_departure));
  ASSERT_TRUE(apply("W", other_arrival));
  EXPECT_EQ(value("SELECT group_concat(entity || ' ' || deleted || ' ' || client_ts) FROM outbox WHERE project_id = "
                  "'L'"),
            "task 1 " + other_arrival.client_ts);
}

TEST_F(CrossingMoveTest, ThisDevicesMoveLeftFirstSoItStands) {
  ASSERT_TRUE(own_departure);
  Op echo = task_delete(4, "T");
  echo.op_id = *own_departure;
  ASSERT_TRUE(apply("P", echo));
  ASSERT_TRUE(apply("P", other_departure));
  auto arrived = apply("W", other_arrival);
  ASSERT_FALSE(arrived);
  EXPECT_EQ(arrived.error(), kStillFiledElsewhereReason);
  EXPECT_EQ(task_value("project_id"), "L");
}

// A departure of another that only shares an author with the arrival is no half of its move.
TEST_F(CrossingMoveTest, AnotherStampIsAnotherStep) {
  ASSERT_TRUE(apply("P", other_departure));
  other_arrival.client_ts = "2025-03-02T09:00:00.000Z";
  EXPECT_FALSE(apply("W", other_arrival));
  EXPECT_EQ(task_value("project_id"), "L");
}

}  // namespace
}  // namespace vantu::store
