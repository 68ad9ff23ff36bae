#include "core/compose/sync_round.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/compose/capture_commit.h"
#include "core/actions/undo.h"
#include "core/permissions/membership.h"
#include "core/sync/outbox.h"
#include "core/permissions/permissions.h"
#include "core/store/attachments.h"
#include "core/store/projects.h"
#include "core/permissions/memberships.h"
#include "core/compose/open.h"
#include "core/compose/sync_round_test_fixture.h"
#include "testing/fake_sync_service.h"
#include "testing/temp_dir.h"

namespace vantu::sync {
namespace {

using sync_types::Entity;
using sync_types::Op;
using sync_types::PullResult;
using sync_types::PushResult;
using sync_types::StoredOp;
using testing::FakeSyncService;
using testing::FakeSyncTransport;
using testing::RecordedCall;
using testing::ScriptedFailure;
using testing::SyncCall;

ScriptedFailure failure(SyncCall kind, std::string project_id, std::string error, int status = 0) {
  ScriptedFailure f;
  f.kind = kind;
  f.project_id = std::move(project_id);
  f.error = std::move(error);
  f.status = status;
  return f;
}

// An operation another device made; its op id is "<entity id>-<n>".
StoredOp remote_op(std::string project_id, Entity entity, std::string entity_id, std::string_view fields,
                   bool deleted = false) {
  static int next = 0;
  StoredOp op;
  op.op_id = fmt::format("{}-{}", entity_id, ++next);
  op.project_id = std::move(project_id);
  op.entity = entity;
  op.entity_id = std::move(entity_id);
  op.fields = json::parse(fields).value();
  op.deleted = deleted;
  op.client_ts = "2025-03-01T10:00:00.000Z";
  return op;
}

TEST_F(SyncRoundTest, NewProjectIsClaimedPushedAndPulledBack) {
  laptop.add_project("P", "Plans");
  laptop.add_task("t1", "P", "Write the brief");
  laptop.add_task("t2", "P", "Book the room");

  SyncReport report = laptop.round();
  EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
  EXPECT_EQ(report.claimed, std::vector<std::string>{"P"});
  EXPECT_EQ(report.pushed, 3u);  // the project and its two tasks
  EXPECT_EQ(report.pulled, 3u);  // and back again
  EXPECT_EQ(service.claimed_by("P"), "uid-ann");
  EXPECT_EQ(laptop.outbox("P"), 0);
  EXPECT_EQ(laptop.count("SELECT last_seq FROM sync_state WHERE project_id = 'P'"), 3);
  // A project pulled for the first time needs no occurrence re-pull, only its mark.
  EXPECT_TRUE(calls(SyncCall::PullEntity, "P").empty());
  EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM entity_repulls WHERE project_id = 'P' AND entity = 'occurrence'"), 1);

  service.clear_calls();
  report = laptop.round();
  EXPECT_TRUE(report.claimed.empty());
  EXPECT_TRUE(calls(SyncCall::ClaimProject, "P").empty());
  EXPECT_TRUE(calls(SyncCall::PushOps, "P").empty());
  EXPECT_EQ(report.pulled, 0u);
}

TEST_F(SyncRoundTest, OutboxIsPushedInBatchesOfFiveHundred) {
  laptop.add_project("P", "Plans");
  laptop.sql(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
      "INSERT INTO tasks (id, project_id, title) SELECT 't' || i, 'P', 'Task ' || i FROM n");

  SyncReport report = laptop.round();  // sharing queues the project and 1,200 snapshots
  std::vector<std::size_t> sizes;
  for (const auto& push : calls(SyncCall::PushOps, "P")) sizes.push_back(push.ops.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 201}));
  EXPECT_EQ(report.pushed, 1201u);
  EXPECT_EQ(laptop.outbox("P"), 0);
  EXPECT_TRUE(report.failures.empty());
  // Each batch went out oldest first: the project before its tasks.
  EXPECT_EQ(calls(SyncCall::PushOps, "P").front().ops.front().entity, Entity::Project);
}

TEST_F(SyncRoundTest, UnacknowledgedPushFailsOnlyThatProject) {
  struct Case {
    std::string name;
    PushResult answer;
  };
  const std::vector<Case> cases = {
      {"nothing stored", PushResult{}},
      {"only foreign ids", PushResult{{"not-ours"}, {"nor-this"}, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir here;
    FakeSyncService fresh;
    Device device(fresh, here.file("vantu.db"), "laptop", "uid-ann");
    device.add_enrolled_project("A", "Alpha");
    device.add_enrolled_project("B", "Beta");
    device.add_task("a1", "A", "First");
    device.add_task("a2", "A", "Second");
    device.add_task("b1", "B", "Third");
    fresh.queue_push_answer("A", c.answer);

    SyncReport report = device.round();
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0],
              (std::pair<std::string, std::string>{"A", "pushed 2 ops to A and none were acknowledged"}));
    EXPECT_EQ(device.outbox("A"), 2);
    EXPECT_EQ(device.outbox("B"), 0);
    EXPECT_EQ(report.pushed, 1u);
    // The failed project's pull did not run; the other's did.
    std::size_t pulls_of_a = 0, pulls_of_b = 0;
    for (const auto& call : fresh.calls(SyncCall::PullOps)) {
      pulls_of_a += call.project_id == "A";
      pulls_of_b += call.project_id == "B";
    }
    EXPECT_EQ(pulls_of_a, 0u);
    EXPECT_EQ(pulls_of_b, 1u);
  }
}

// A push whose answer was lost after the service stored it: the next push is
// answered with duplicates only, which must clear the outbox so the project
// pulls again, instead of failing every round from then on.
TEST_F(SyncRoundTest, DuplicatesLeaveTheOutboxAndThePullGoesOn) {
  laptop.add_enrolled_project("P", "Plans");
  laptop.add_task("t1", "P", "Write the brief");
  laptop.add_task("t2", "P", "Book the room");
  auto queued = store::read_outbox_for_push(laptop.store, "P", 10);
  ASSERT_TRUE(queued);
  ASSERT_EQ(queued->size(), 2u);
  for (const auto& op : *queued) service.append(op, "uid-ann");  // stored, but the answer never came
  service.append(remote_op("P", Entity::Task, "t9", R"({"title":"From Bob"})"), "uid-bob");

  SyncReport report = laptop.round();
  EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
  EXPECT_EQ(report.duplicates, 2u);
  EXPECT_EQ(report.pushed, 2u);
  EXPECT_EQ(laptop.outbox("P"), 0);
  EXPECT_EQ(service.log("P").size(), 3u);  // nothing stored twice
  EXPECT_EQ(laptop.value("SELECT title FROM tasks WHERE id = 't9'"), "From Bob");

  // A partial acknowledgment still counts: what it names leaves, the rest goes again.
  laptop.add_task("t3", "P", "Third");
  laptop.add_task("t4", "P", "Fourth");
  queued = store::read_outbox_for_push(laptop.store, "P", 10);
  ASSERT_TRUE(queued);
  service.queue_push_answer("P", PushResult{{}, {(*queued)[0].op_id}, 0});
  report = laptop.round();
  EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
  EXPECT_EQ(laptop.outbox("P"), 0);
  EXPECT_EQ(calls(SyncCall::PushOps, "P").size(), 3u);  // [t3, t4], then [t4] again
}

TEST_F(SyncRoundTest, RefusedWritesSetTheOutboxAsideAsUnknownRole) {
  laptop.add_project("P", "Plans");
  laptop.add_task("t1", "P", "Write the brief");
  ASSERT_TRUE(laptop.round().failures.empty());

  laptop.sql("UPDATE tasks SET title = 'Rewrite the brief' WHERE id = 't1'");
  laptop.add_task("t2", "P", "Book the room");
  ASSERT_EQ(laptop.outbox("P"), 2);
  service.fail(failure(SyncCall::PushOps, "P", "project_write_refused: you are a viewer now"));

  SyncReport report = laptop.round();
  EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
  EXPECT_EQ(laptop.outbox("P"), 0);
  EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM project_blocked_changes WHERE owner_id = 'uid-ann' AND project_id = "
                         "'P'"),
            2);
  EXPECT_EQ(laptop.value("SELECT role FROM project_permissions WHERE owner_id = 'uid-ann' AND project_id = 'P'"),
            "unknown");
  // The shared state came back over the refused edit; the refused edit is kept for review.
  EXPECT_EQ(laptop.value("SELECT title FROM tasks WHERE id = 't1'"), "Write the brief");
  EXPECT_EQ(report.task_changes, 2u);  // both set-aside tasks restored to their shared state
  EXPECT_EQ(service.log("P").size(), 2u);
}

// A change over the wire limits cannot be sent, but it must not cost the
// user the changes queued beside it: they go out, and the project stays
// editable with nothing to recover.
TEST_F(SyncRoundTest, AnUnsendableChangeStaysQueuedAndTheRestIsPushed) {
  laptop.add_project("P", "Plans");
  laptop.add_task("t1", "P", "Write the brief");
  ASSERT_TRUE(laptop.round().failures.empty());
  service.clear_calls();

  laptop.add_task("t2", "P", "Book the room");
  laptop.add_task("t3", "P", "Order lunch");
  laptop.sql("UPDATE tasks SET title = 'Rewrite the brief' WHERE id = 't1'");
  laptop.sql("UPDATE tasks SET details = ?1 WHERE id = 't1'", std::string(70000, 'x'));
  ASSERT_EQ(laptop.outbox("P"), 4);

  ::testing::internal::CaptureStderr();
  SyncReport report = laptop.round();
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
  EXPECT_EQ(report.pushed, 3u);
  auto pushes = calls(SyncCall::PushOps, "P");
  ASSERT_EQ(pushes.size(), 1u);
  std::vector<std::string> sent;
  for (const auto& op : pushes[0].ops) sent.push_back(op.entity_id);
  EXPECT_EQ(sent, (std::vector<std::string>{"t2", "t3", "t1"}));
  EXPECT_NE(err.find("is unsendable (fields is "), std::string::npos) << err;

  EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM tasks WHERE project_id = 'P'"), 3);
  EXPECT_EQ(laptop.value("SELECT title FROM tasks WHERE id = 't1'"), "Rewrite the brief");
  EXPECT_EQ(laptop.count("SELECT length(details) FROM tasks WHERE id = 't1'"), 70000);
  EXPECT_EQ(laptop.count("SELECT can_edit FROM project_access WHERE project_id = 'P'"), 1);
  EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM project_blocked_changes"), 0);
  EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM quarantined_ops"), 0);
  EXPECT_EQ(laptop.outbox("P"), 1);
  EXPECT_EQ(laptop.count("SELECT length(json_extract(fields, '$.details')) FROM outbox WHERE entity_id = 't1'"),
            70000);

  // Later rounds meet it again and send nothing more; it is still kept.
  service.clear_calls();
  ::testing::internal::CaptureStderr();
  report = laptop.round();
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
  EXPECT_TRUE(calls(SyncCall::PushOps, "P").empty());
  EXPECT_EQ(laptop.outbox("P"), 1);
  EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM tasks WHERE project_id = 'P'"), 3);
}

// A change held back only by its size goes once the task fits again: with
// the task's values under the change's keys, so that the title changed in
// the same edit reaches the other device and the queue empties. Once its
// task is gone the row has nothing left to send and leaves.
TEST_F(SyncRoundTest, AChangeTooLargeToSendGoesOnceItsTaskFits) {
  Device desktop(service, dir.file("desktop.db"), "desktop", "uid-ann");
  laptop.add_project("P", "Plans");
  laptop.add_task("t1", "P", "Write the brief");
  laptop.add_task("t2", "P", "Book the room");
  ASSERT_TRUE(laptop.round().failures.empty());
  const std::vector<Membership> memberships = {{"P", "owner", 0, false, "Plans", std::nullopt}};
  ASSERT_TRUE(store::apply_memberships(desktop.store, memberships));
  ASSERT_TRUE(desktop.round().failures.empty());

  laptop.sql("UPDATE tasks SET title = 'Rewrite the brief', details = ?1 WHERE id = 't1'", std::string(70000, 'x'));
  ::testing::internal::CaptureStderr();
  SyncReport report = laptop.round();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(report.pushed, 0u);
  ASSERT_EQ(laptop.outbox("P"), 1);

  laptop.sql("UPDATE tasks SET details = 'One page' WHERE id = 't1'");
  ::testing::internal::CaptureStderr();
  report = laptop.round();
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
  EXPECT_EQ(err.find("unsendable"), std::string::npos) << err;
  EXPECT_EQ(report.pushed, 2u);
  EXPECT_EQ(laptop.outbox("P"), 0);
  EXPECT_EQ(store::outbox_has_ops(laptop.store), false);
  auto listed = store::list_unsendable_ops(laptop.store);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());

  ASSERT_TRUE(desktop.round().failures.empty());
  EXPECT_EQ(desktop.value("SELECT title || '|' || details FROM tasks WHERE id = 't1'"), "Rewrite the brief|One page");

  laptop.sql("UPDATE tasks SET title = 'Book the hall', details = ?1 WHERE id = 't2'", std::string(70000, 'y'));
  laptop.sql("DELETE FROM tasks WHERE id = 't2'");
  ::testing::internal::CaptureStderr();
  report = laptop.round();
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
  EXPECT_EQ(report.pushed, 1u);  // the delete
  EXPECT_NE(err.find("too large to send, and its task is gone"), std::string::npos) << err;
  EXPECT_EQ(laptop.outbox("P"), 0);
  ASSERT_TRUE(desktop.round().failures.empty());
  EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM tasks WHERE id = 't2'"), 0);
}

// A change held back by its size sends only what is still this device's
// own: a value the task no longer holds came later, from here (queued on its
// own) or from another device, and sending the held one would take that
// back on every device. Here the laptop pulled "Desk title 1" and has not
// yet seen "Desk title 2" when its round pushes before it pulls.
TEST_F(SyncRoundTest, AHeldChangeNeverSendsBackAValueFromAnotherDevice) {
  Device desktop(service, dir.file("desktop.db"), "desktop", "uid-ann");
  laptop.add_project("P", "Plans");
  laptop.add_task("t1", "P", "Write the brief");
  ASSERT_TRUE(laptop.round().failures.empty());
  const std::vector<Membership> memberships = {{"P", "owner", 0, false, "Plans", std::nullopt}};
  ASSERT_TRUE(store::apply_memberships(desktop.store, memberships));
  ASSERT_TRUE(desktop.round().failures.empty());
  const auto quiet_round = [](Device& device) {
    ::testing::internal::CaptureStderr();
    SyncReport report = device.round();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
    return report;
  };

  laptop.sql("UPDATE tasks SET title = 'Laptop title', details = ?1 WHERE id = 't1'", std::string(70000, 'x'));
  EXPECT_EQ(quiet_round(laptop).pushed, 0u);
  desktop.sql("UPDATE tasks SET title = 'Desk title 1' WHERE id = 't1'");
  quiet_round(desktop);
  quiet_round(laptop);
  ASSERT_EQ(laptop.value("SELECT title FROM tasks WHERE id = 't1'"), "Desk title 1");
  // Its too-large value still stands: the change stays held, with its card.
  ASSERT_EQ(laptop.outbox("P"), 1);
  ASSERT_EQ(store::list_unsendable_ops(laptop.store).value().size(), 1u);
  desktop.sql("UPDATE tasks SET title = 'Desk title 2' WHERE id = 't1'");
  quiet_round(desktop);

  laptop.sql("UPDATE tasks SET details = 'One page' WHERE id = 't1'");
  ::testing::internal::CaptureStderr();
  SyncReport report = laptop.round();
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
  EXPECT_EQ(report.pushed, 1u);  // the shortened details alone
  EXPECT_NE(err.find("too large to send, and every value of it has changed since"), std::string::npos) << err;
  EXPECT_EQ(laptop.outbox("P"), 0);
  EXPECT_TRUE(store::list_unsendable_ops(laptop.store).value().empty());
  quiet_round(desktop);

  const auto row = "SELECT title || '|' || details FROM tasks WHERE id = 't1'";
  EXPECT_EQ(desktop.value(row), "Desk title 2|One page");
  EXPECT_EQ(laptop.value(row), "Desk title 2|One page");
  for (const auto& op : service.log("P")) {
    EXPECT_FALSE(op.entity_id == "t1" && op.fields.value("title", "") == "Laptop title");
  }
}

// A held change of a task that then moved: its values travel with the
// arrival in the new project, and the old log gets nothing after the
// departure, so the other device never makes the task again there.
TEST_F(SyncRoundTest, AHeldChangeOfAMovedTaskGoesOnlyWithItsArrival) {
  Device desktop(service, dir.file("desktop.db"), "desktop", "uid-ann");
  laptop.add_project("P", "Plans");
  laptop.add_project("Q", "Queue");
  laptop.add_task("t1", "P", "Write the brief");
  ASSERT_TRUE(laptop.round().failures.empty());
  const std::vector<Membership> memberships = {{"P", "owner", 0, false, "Plans", std::nullopt},
                                               {"Q", "owner", 0, false, "Queue", std::nullopt}};
  ASSERT_TRUE(store::apply_memberships(desktop.store, memberships));
  ASSERT_TRUE(desktop.round().failures.empty());

  laptop.sql("UPDATE tasks SET title = 'Laptop title', details = ?1 WHERE id = 't1'", std::string(70000, 'x'));
  laptop.sql("UPDATE tasks SET project_id = 'Q' WHERE id = 't1'");
  quiet_round(laptop);
  quiet_round(desktop);
  ASSERT_EQ(desktop.count("SELECT COUNT(*) FROM tasks WHERE id = 't1'"), 0);  // it left P there
  // The arrival is held with its card until its details fit.
  ASSERT_EQ(store::list_unsendable_ops(laptop.store).value().size(), 1u);

  laptop.sql("UPDATE tasks SET details = 'Short details' WHERE id = 't1'");
  for (int i = 0; i < 2; ++i) {
    quiet_round(laptop);
    quiet_round(desktop);
  }

  const auto row = "SELECT project_id || '|' || title || '|' || details FROM tasks WHERE id = 't1'";
  EXPECT_EQ(laptop.value(row), "Q|Laptop title|Short details");
  EXPECT_EQ(desktop.value(row), "Q|Laptop title|Short details");
  expect_settled(laptop);
  expect_settled(desktop);
  auto log = service.log("P");
  auto departure = std::ranges::find_if(log, [](const Op& op) { return op.entity_id == "t1" && op.deleted; });
  ASSERT_NE(departure, log.end());
  EXPECT_TRUE(std::none_of(departure + 1, log.end(), [](const Op& op) { return op.entity_id == "t1"; }));
}

// A value set away and back here is a later change of it: the held row no
// longer carries it, so the other device's change after that stands.
TEST_F(SyncRoundTest, AValueSetAwayAndBackIsNoLongerTheHeldChanges) {
  struct Case {
    std::string name;
    bool by_undo;
  };
  for (const auto& c : {Case{"by hand", false}, Case{"by a capture and its undo", true}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir here;
    FakeSyncService fresh;
    Device laptop_(fresh, here.file("laptop.db"), "laptop", "uid-ann");
    Device desktop(fresh, here.file("desktop.db"), "desktop", "uid-ann");
    laptop_.add_project("P", "Plans");
    laptop_.add_task("t1", "P", "Write the brief");
    ASSERT_TRUE(laptop_.round().failures.empty());
    const std::vector<Membership> memberships = {{"P", "owner", 0, false, "Plans", std::nullopt}};
    ASSERT_TRUE(store::apply_memberships(desktop.store, memberships));
    ASSERT_TRUE(desktop.round().failures.empty());

    laptop_.sql("UPDATE tasks SET priority = 'high', details = ?1 WHERE id = 't1'", std::string(70000, 'x'));
    if (c.by_undo) {
      const std::vector<store::Action> actions = {
          store::Action::UpdateTask{.task_id = "t1", .priority = "low"}};
      auto committed = store::commit_capture(laptop_.store, actions, {.transcript = "make the brief low priority"},
                                             store::TaskOrigin::Voice);
      ASSERT_TRUE(committed) << committed.error();
      ASSERT_EQ(laptop_.value("SELECT priority FROM tasks WHERE id = 't1'"), "low");
      auto undone = store::undo_capture(laptop_.store, committed->capture_id);
      ASSERT_TRUE(undone) << undone.error();
    } else {
      laptop_.sql("UPDATE tasks SET priority = 'low' WHERE id = 't1'");
      laptop_.sql("UPDATE tasks SET priority = 'high' WHERE id = 't1'");
    }
    ASSERT_EQ(laptop_.value("SELECT priority FROM tasks WHERE id = 't1'"), "high");
    EXPECT_EQ(quiet_round(laptop_).pushed, 2u);  // away and back; the held row stays
    quiet_round(desktop);
    ASSERT_EQ(desktop.value("SELECT priority FROM tasks WHERE id = 't1'"), "high");
    desktop.sql("UPDATE tasks SET priority = 'critical' WHERE id = 't1'");
    quiet_round(desktop);

    laptop_.sql("UPDATE tasks SET details = 'One page' WHERE id = 't1'");
    quiet_round(laptop_);
    quiet_round(desktop);

    const auto row = "SELECT priority || '|' || details FROM tasks WHERE id = 't1'";
    EXPECT_EQ(laptop_.value(row), "critical|One page");
    EXPECT_EQ(desktop.value(row), "critical|One page");
    expect_settled(laptop_);
    expect_settled(desktop);
  }
}

// A held comment deleted here leaves nothing queued, no card and no pass.
TEST_F(SyncRoundTest, AHeldCommentDeletedHereLeavesNothingBehind) {
  Device desktop(service, dir.file("desktop.db"), "desktop", "uid-ann");
  laptop.add_project("P", "Plans");
  laptop.add_task("t1", "P", "Write the brief");
  ASSERT_TRUE(laptop.round().failures.empty());
  const std::vector<Membership> memberships = {{"P", "owner", 0, false, "Plans", std::nullopt}};
  ASSERT_TRUE(store::apply_memberships(desktop.store, memberships));
  ASSERT_TRUE(desktop.round().failures.empty());

  laptop.sql("INSERT INTO comments (id, task_id, body) VALUES ('c1', 't1', ?1)", std::string(70000, 'x'));
  quiet_round(laptop);
  ASSERT_EQ(store::list_unsendable_ops(laptop.store).value().size(), 1u);
  laptop.sql("DELETE FROM comments WHERE id = 'c1'");
  quiet_round(laptop);
  expect_settled(laptop);
  quiet_round(desktop);
  expect_settled(desktop);
  EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM comments"), 0);
}

// While a new task's whole row is held, the changes made to it since wait
// behind it: sent first, they would reach a device without the task.
TEST_F(SyncRoundTest, ChangesOfAHeldNewTaskWaitBehindIt) {
  Device desktop(service, dir.file("desktop.db"), "desktop", "uid-ann");
  laptop.add_project("P", "Plans");
  ASSERT_TRUE(laptop.round().failures.empty());
  const std::vector<Membership> memberships = {{"P", "owner", 0, false, "Plans", std::nullopt}};
  ASSERT_TRUE(store::apply_memberships(desktop.store, memberships));
  ASSERT_TRUE(desktop.round().failures.empty());

  laptop.sql("INSERT INTO tasks (id, project_id, title, details) VALUES ('t2', 'P', 'Book the room', ?1)",
             std::string(70000, 'y'));
  laptop.sql("UPDATE tasks SET title = 'Book the hall' WHERE id = 't2'");
  laptop.sql("UPDATE tasks SET priority = 'high' WHERE id = 't2'");
  laptop.sql("INSERT INTO comments (id, task_id, body) VALUES ('c2', 't2', 'Ask for the big one')");
  EXPECT_EQ(quiet_round(laptop).pushed, 0u);
  ASSERT_EQ(store::list_unsendable_ops(laptop.store).value().size(), 1u);
  quiet_round(desktop);
  EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM quarantined_ops"), 0);
  EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM tasks WHERE id = 't2'"), 0);

  laptop.sql("UPDATE tasks SET details = 'One page' WHERE id = 't2'");
  EXPECT_EQ(quiet_round(laptop).pushed, 5u);
  quiet_round(desktop);
  const auto row = "SELECT title || '|' || priority || '|' || details FROM tasks WHERE id = 't2'";
  EXPECT_EQ(desktop.value(row), "Book the hall|high|One page");
  EXPECT_EQ(laptop.value(row), desktop.value(row));
  EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM comments WHERE task_id = 't2'"), 1);
  expect_settled(laptop);
  expect_settled(desktop);
}

TEST_F(SyncRoundTest, AccountChangeBetweenProjectsEndsTheRound) {
  laptop.add_enrolled_project("A", "Alpha");
  laptop.add_enrolled_project("B", "Beta");
  // Signed out once A is done: A's last call was its pull, answered and checked.
  bool switched = false;
  laptop.transport->set_account_unchanged([&] {
    if (switched) return false;
    auto log = service.calls();
    std::size_t checks = 0;
    auto it = log.rbegin();
    for (; it != log.rend() && it->kind == SyncCall::AccountUnchanged; ++it) ++checks;
    switched = it != log.rend() && it->kind == SyncCall::PullOps && it->project_id == "A" && checks >= 2;
    return !switched;
  });

  auto report = laptop.run();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "The account changed. Sync again from the current account.");
  EXPECT_TRUE(calls(SyncCall::PullOps, "B").empty());

  laptop.transport->set_account_unchanged([] { return false; });
  report = laptop.run();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "The account changed. Sync again from the current account.");
}

TEST_F(SyncRoundTest, AccountChangeDuringAPushFailsThatProjectOnly) {
  laptop.add_enrolled_project("A", "Alpha");
  laptop.add_enrolled_project("B", "Beta");
  laptop.add_task("a1", "A", "First");
  laptop.add_task("b1", "B", "Second");
  // The one check right after A's push says no.
  bool said_no = false;
  laptop.transport->set_account_unchanged([&] {
    auto log = service.calls();
    if (said_no || log.size() < 2) return true;
    const auto& previous = log[log.size() - 2];
    said_no = previous.kind == SyncCall::PushOps && previous.project_id == "A";
    return !said_no;
  });

  SyncReport report = laptop.round();
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0], (std::pair<std::string, std::string>{"A", "The account changed during sync."}));
  EXPECT_EQ(laptop.outbox("A"), 1);  // the answer was not taken
  EXPECT_EQ(laptop.outbox("B"), 0);
}

TEST_F(SyncRoundTest, ClaimAnswersDecideOnTheStatus) {
  struct Case {
    std::string name;
    std::optional<ScriptedFailure> failure;
    bool unknown = false;
    std::vector<std::pair<std::string, std::string>> failures;
    bool enrolled;
    std::vector<std::string> claimed;
  };
  const std::vector<Case> cases = {
      {"claimed", std::nullopt, false, {}, true, {"P"}},
      {"service has no such project", std::nullopt, true, {}, true, {}},
      {"not found status", failure(SyncCall::ClaimProject, "P", "not found", 404), false, {}, true, {}},
      {"server error", failure(SyncCall::ClaimProject, "P", "sync service returned 500", 500), false,
       {{"P", "could not claim: sync service returned 500"}}, false, {}},
      // A 404 in the text of another failure is not the service's answer.
      {"404 only in the text", failure(SyncCall::ClaimProject, "P", "timed out after 404 ms"), false,
       {{"P", "could not claim: timed out after 404 ms"}}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir here;
    FakeSyncService fresh;
    Device device(fresh, here.file("vantu.db"), "laptop", "uid-ann");
    device.add_project("P", "Plans");
    device.add_task("t1", "P", "Write the brief");
    ASSERT_TRUE(store::add_attachment(device.store, "t1", "a.png", "image/png", std::vector<std::uint8_t>{1, 2, 3}));
    if (c.failure) fresh.fail(*c.failure);
    if (c.unknown) fresh.set_claim_unknown("P");

    SyncReport report = device.round();
    EXPECT_EQ(report.failures, c.failures);
    EXPECT_EQ(report.claimed, c.claimed);
    // A failed claim skips the uploads but still pushes and pulls.
    EXPECT_EQ(fresh.calls(SyncCall::UploadAttachment).size(), c.enrolled ? 1u : 0u);
    EXPECT_EQ(fresh.calls(SyncCall::PushOps).size(), 1u);
    EXPECT_EQ(fresh.calls(SyncCall::PullOps).size(), 1u);
    if (!c.enrolled) continue;

    // An answered claim leaves the cursor row, so it is not asked again.
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM sync_state WHERE project_id = 'P'"), 1);
    fresh.clear_calls();
    device.round();
    EXPECT_TRUE(fresh.calls(SyncCall::ClaimProject).empty());
  }
}

TEST_F(SyncRoundTest, FailedClaimIsTriedAgainNextRound) {
  laptop.sql("INSERT INTO projects (id, name, order_key, shared) VALUES ('P', 'Plans', 'a0', 1)");
  service.fail(failure(SyncCall::ClaimProject, "P", "sync service returned 502", 502));
  SyncReport report = laptop.round();
  EXPECT_EQ(report.failures,
            (std::vector<std::pair<std::string, std::string>>{{"P", "could not claim: sync service returned 502"}}));
  EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM sync_state"), 0);

  report = laptop.round();
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(report.claimed, std::vector<std::string>{"P"});
  EXPECT_EQ(service.calls(SyncCall::ClaimProject).size(), 2u);
}

TEST_F(SyncRoundTest, UploadsFinishHoldOrCountAFailure) {
  struct Case {
    std::string name;
    int status;  // -1: no failure; 0: the service could not be reached
    std::int64_t queued_after, held_after;
    std::uint64_t failed;
  };
  const std::vector<Case> cases = {
      {"accepted", -1, 0, 0, 0},
      {"unreachable", 0, 1, 0, 1},
      {"server error", 500, 1, 0, 1},
      {"too large", 413, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir here;
    FakeSyncService fresh;
    Device device(fresh, here.file("vantu.db"), "laptop", "uid-ann");
    device.add_enrolled_project("P", "Plans");
    device.add_task("t1", "P", "Write the brief");
    auto id = store::add_attachment(device.store, "t1", "a.png", "image/png", std::vector<std::uint8_t>{1, 2, 3});
    ASSERT_TRUE(id) << id.error();
    if (c.status >= 0) fresh.fail(failure(SyncCall::UploadAttachment, "P", "no", c.status));

    SyncReport report = device.round();
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.uploads_failed, c.failed);
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM attachment_uploads"), c.queued_after);
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM attachment_uploads WHERE held = 1"), c.held_after);
    if (c.status < 0) {
      EXPECT_TRUE(fresh.attachment("P", *id));
      // The file's announcement went out in the same round's push.
      bool announced = false;
      for (const auto& op : fresh.log("P")) announced |= op.entity == Entity::Attachment && op.entity_id == *id;
      EXPECT_TRUE(announced);
    } else {
      EXPECT_TRUE(device.value("SELECT last_error FROM attachment_uploads").has_value());
    }
  }
}

TEST_F(SyncRoundTest, UploadWaitsWhileTheProjectIsReadOnly) {
  laptop.add_enrolled_project("P", "Plans");
  laptop.add_task("t1", "P", "Write the brief");
  ASSERT_TRUE(store::add_attachment(laptop.store, "t1", "a.png", "image/png", std::vector<std::uint8_t>{1}));
  laptop.sql("UPDATE project_permissions SET role = 'viewer' WHERE project_id = 'P'");

  SyncReport report = laptop.round();
  EXPECT_TRUE(service.calls(SyncCall::UploadAttachment).empty());
  EXPECT_EQ(report.uploads_failed, 0u);
}

TEST_F(SyncRoundTest, PullStopsAtFiftyPagesAndGoesOnNextRound) {
  laptop.add_enrolled_project("P", "Plans");
  service.set_page_size(1);
  for (int i = 1; i <= 52; ++i) {
    service.append(remote_op("P", Entity::Task, fmt::format("t{}", i), fmt::format(R"({{"title":"Task {}"}})", i)),
                   "uid-bob");
  }

  SyncReport report = laptop.round();
  EXPECT_EQ(report.pulled, 50u);
  EXPECT_EQ(report.task_changes, 50u);
  EXPECT_EQ(report.more_waiting, std::vector<std::string>{"P"});
  EXPECT_EQ(laptop.count("SELECT last_seq FROM sync_state WHERE project_id = 'P'"), 50);

  report = laptop.round();
  EXPECT_EQ(report.pulled, 2u);
  EXPECT_TRUE(report.more_waiting.empty());
  EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM tasks WHERE project_id = 'P'"), 52);
}

TEST_F(SyncRoundTest, PagesThatDoNotAdvance) {
  laptop.add_enrolled_project("P", "Plans", 5);
  // An empty page ends the pull even when it says more waits.
  service.queue_pull_page(SyncCall::PullOps, "P", PullResult{{}, true, {}});
  SyncReport report = laptop.round();
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(calls(SyncCall::PullOps, "P").size(), 1u);

  // A page of what was applied already, with more waiting, would loop for ever.
  PullResult stale;
  for (std::uint64_t seq : {3u, 4u}) {
    Op op;
    static_cast<StoredOp&>(op) = remote_op("P", Entity::Task, fmt::format("t{}", seq), R"({"title":"Old"})");
    op.seq = seq;
    op.author_id = "uid-bob";
    stale.ops.push_back(op);
  }
  stale.more = true;
  service.queue_pull_page(SyncCall::PullOps, "P", stale);
  report = laptop.round();
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0],
            (std::pair<std::string, std::string>{"P", "pulled a page for P but the cursor did not move"}));
  EXPECT_EQ(report.already_applied, 2u);
  EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM tasks"), 0);
}

TEST_F(SyncRoundTest, OccurrencesAreRepulledOnceForAPulledProject) {
  laptop.add_enrolled_project("P", "Plans");
  laptop.sql("DELETE FROM entity_repulls");
  service.append(remote_op("P", Entity::Task, "t1", R"({"title":"Water the plants","repeat":"daily"})"), "uid-bob");
  service.append(remote_op("P", Entity::Occurrence, "t1@2025-03-01",
                           R"({"task_id":"t1","slot":"2025-03-01","done_at":"2025-03-01T09:00:00Z"})"),
                 "uid-bob");
  // The task arrived long ago; the occurrence was never sent to this version.
  laptop.add_task("t1", "P", "Water the plants");
  laptop.sql("UPDATE sync_state SET last_seq = 2");
  laptop.sql("DELETE FROM outbox");

  SyncReport report = laptop.round();
  EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
  EXPECT_EQ(report.occurrence_changes, 1u);
  EXPECT_EQ(report.pulled, 0u);
  EXPECT_EQ(laptop.value("SELECT done_at FROM occurrences WHERE id = 't1@2025-03-01'"), "2025-03-01T09:00:00Z");
  ASSERT_EQ(calls(SyncCall::PullEntity, "P").size(), 1u);
  EXPECT_EQ(calls(SyncCall::PullEntity, "P")[0].since, 0);
  EXPECT_EQ(laptop.count("SELECT last_seq FROM sync_state WHERE project_id = 'P'"), 2);  // the cursor stays

  service.clear_calls();
  laptop.round();
  EXPECT_TRUE(calls(SyncCall::PullEntity, "P").empty());
}

TEST_F(SyncRoundTest, RepullThatDoesNotAdvanceIsNotedAndThePullStillRuns) {
  laptop.add_enrolled_project("P", "Plans", 7);
  laptop.sql("DELETE FROM entity_repulls");
  Op op;
  static_cast<StoredOp&>(op) = remote_op("P", Entity::Occurrence, "t1@2025-03-01",
                                         R"({"task_id":"t1","slot":"2025-03-01","done_at":null})");
  op.seq = 0;
  op.author_id = "uid-bob";
  service.queue_pull_page(SyncCall::PullEntity, "P", PullResult{{op}, true, {}});

  SyncReport report = laptop.round();
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0], (std::pair<std::string, std::string>{
                                    "P", "re-pulled occurrences for P but the position did not move"}));
  EXPECT_EQ(calls(SyncCall::PullOps, "P").size(), 1u);
  // Not marked done, so it is tried again.
  EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM entity_repulls"), 0);
}

TEST_F(SyncRoundTest, PlacementsAndExclusionsArePublishedOnceTheServiceKnowsTheProject) {
  laptop.add_project("P", "Plans");
  laptop.add_project("Q", "Quarterly");
  laptop.sql("INSERT INTO folders (id, name, sort_order, order_key) VALUES ('f1', 'Work', 0, 'a0')");
  laptop.sql("UPDATE projects SET folder_id = 'f1' WHERE id = 'Q'");

  laptop.round();  // published before the claims: the service does not know them yet
  EXPECT_EQ(service.calls(SyncCall::PublishAiExclusion).size(), 2u);
  EXPECT_EQ(service.calls(SyncCall::PublishPlacement).size(), 1u);  // the unfiled project is not pending
  EXPECT_EQ(service.ai_exclusion("P"), std::nullopt);

  service.clear_calls();
  laptop.round();
  EXPECT_EQ(service.ai_exclusion("P"), false);
  EXPECT_EQ(service.ai_exclusion("Q"), false);
  EXPECT_EQ(service.placement("Q"), std::optional<std::optional<std::string>>("Work"));

  service.clear_calls();
  laptop.round();
  EXPECT_TRUE(service.calls(SyncCall::PublishAiExclusion).empty());
  EXPECT_TRUE(service.calls(SyncCall::PublishPlacement).empty());
}

TEST_F(SyncRoundTest, RemovedProjectsTakeNoPartUnlessTheyHaveQueuedRows) {
  laptop.add_enrolled_project("A", "Alpha");
  laptop.add_enrolled_project("R", "Removed");
  laptop.sql("UPDATE project_permissions SET role = 'removed' WHERE project_id = 'R'");
  laptop.round();
  EXPECT_EQ(calls(SyncCall::PullOps, "A").size(), 1u);
  EXPECT_TRUE(calls(SyncCall::PullOps, "R").empty());

  // Queued rows of a project that is gone still bring it into the round, where they are set aside.
  laptop.sql("INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts) VALUES ('o1', 'gone', "
             "'task', 'tx', '{\"title\":\"Lost\"}', '2025-03-01T10:00:00.000Z')");
  service.clear_calls();
  SyncReport report = laptop.round();
  EXPECT_TRUE(calls(SyncCall::PushOps, "gone").empty());
  EXPECT_EQ(laptop.outbox("gone"), 0);
  EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM project_blocked_changes WHERE project_id = 'gone'"), 1);
  EXPECT_EQ(calls(SyncCall::ClaimProject, "gone").size(), 1u);
}

// A project deleted here after a round, by hand or by undoing the capture
// that made it, with nobody else in it, leaves nothing behind: its queued
// task deletes reach the service and the account's other device once a pass
// has read that it has no other members, no pass fails on it, nothing is set
// aside, and it takes no part once its queue is empty.
TEST_F(SyncRoundTest, AProjectDeletedHereSendsItsDeletesAndLeavesNothingBehind) {
  struct Case {
    std::string name;
    bool by_undo;
  };
  for (const auto& c : {Case{"deleted by hand", false}, Case{"capture undone", true}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir here;
    FakeSyncService fresh;
    Device laptop_(fresh, here.file("laptop.db"), "laptop", "uid-ann");
    Device desktop(fresh, here.file("desktop.db"), "desktop", "uid-ann");

    std::string capture_id;
    std::string project_id = "G";
    if (c.by_undo) {
      const std::vector<store::Action> actions = {store::Action::CreateProject{.name = "Groceries"},
                                                  store::Action::CreateTask{.project = "Groceries", .title = "Milk"},
                                                  store::Action::CreateTask{.project = "Groceries", .title = "Eggs"}};
      auto committed = store::commit_capture(laptop_.store, actions, {.transcript = "Groceries: milk and eggs"},
                                             store::TaskOrigin::Voice);
      ASSERT_TRUE(committed) << committed.error();
      capture_id = committed->capture_id;
      project_id = *committed->actions[0].get_if<store::Action::CreateProject>()->created_id;
    } else {
      laptop_.add_project(project_id, "Groceries");
      laptop_.add_task("milk", project_id, "Milk");
      laptop_.add_task("eggs", project_id, "Eggs");
    }
    SyncReport report = laptop_.round();
    ASSERT_TRUE(report.failures.empty()) << report.failures.front().second;
    const std::vector<Membership> memberships = {{project_id, "owner", 0, false, "Groceries", std::nullopt}};
    ASSERT_TRUE(store::apply_memberships(desktop.store, memberships));
    ASSERT_TRUE(desktop.round().failures.empty());
    ASSERT_EQ(desktop.count("SELECT COUNT(*) FROM tasks"), 2);

    if (c.by_undo) {
      auto undone = store::undo_capture(laptop_.store, capture_id);
      ASSERT_TRUE(undone) << undone.error();
      ASSERT_EQ(undone->projects_deleted, std::vector<std::string>{"Groceries"});
    } else {
      ASSERT_TRUE(store::delete_project(laptop_.store, project_id));
    }
    ASSERT_EQ(laptop_.outbox(project_id), 2);
    const std::size_t logged = fresh.log(project_id).size();

    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      report = laptop_.pass();
      EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
      EXPECT_EQ(report.set_aside, 0u);
      EXPECT_EQ(report.pushed, round == 1 ? 2u : 0u);
    }
    EXPECT_EQ(laptop_.outbox(project_id), 0);
    EXPECT_EQ(laptop_.count("SELECT COUNT(*) FROM project_blocked_changes"), 0);
    EXPECT_EQ(laptop_.count("SELECT COUNT(*) FROM projects"), 0);
    auto log = fresh.log(project_id);
    ASSERT_EQ(log.size(), logged + 2);
    EXPECT_TRUE(log[logged].deleted && log[logged + 1].deleted);

    ASSERT_TRUE(desktop.round().failures.empty());
    EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM tasks"), 0);
  }
}

// A project made and deleted while offline never reached the service: no
// claim ever answered, so it has no cursor. What it queued is dropped without
// a claim, so the service never gains it to offer the account's other
// devices; nothing is set aside.
TEST_F(SyncRoundTest, AProjectDeletedBeforeItReachedTheServiceLeavesWithoutAClaim) {
  laptop.add_project("G", "Groceries");
  laptop.add_task("milk", "G", "Milk");
  service.fail(failure(SyncCall::ClaimProject, "G", "could not reach the sync service"));
  service.fail(failure(SyncCall::PushOps, "G", "could not reach the sync service"));
  SyncReport report = laptop.round();
  ASSERT_EQ(report.failures.size(), 2u);
  ASSERT_EQ(laptop.count("SELECT COUNT(*) FROM sync_state WHERE project_id = 'G'"), 0);

  ASSERT_TRUE(store::delete_project(laptop.store, "G"));
  ASSERT_EQ(laptop.outbox("G"), 3);  // the project, its task, the task's delete
  service.clear_calls();
  ::testing::internal::CaptureStderr();
  report = laptop.round();
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
  EXPECT_NE(err.find("sync: dropped 3 queued changes of G: deleted here before it reached the service"),
            std::string::npos)
      << err;
  EXPECT_TRUE(calls(SyncCall::ClaimProject, "G").empty());
  EXPECT_TRUE(calls(SyncCall::PushOps, "G").empty());
  EXPECT_FALSE(service.knows("G"));
  EXPECT_EQ(service.claimed_by("G"), std::nullopt);
  EXPECT_EQ(laptop.outbox("G"), 0);
  EXPECT_EQ(report.set_aside, 0u);
  EXPECT_EQ(laptop.count("SELECT COUNT(*) FROM project_blocked_changes"), 0);

  // It takes no part afterwards.
  service.clear_calls();
  EXPECT_TRUE(laptop.round().failures.empty());
  EXPECT_TRUE(calls(SyncCall::PullOps, "G").empty());
}

// Two devices of two people on one project pair. A moved task is a departure
// in one log and an arrival in the other; the receiving device must end up
// with the task in its new project whichever log it pulls first.
TEST_F(SyncRoundTest, TwoDevicesConvergeAfterATaskMoves) {
  struct Case {
    std::string from, to;
  };
  for (const auto& c : {Case{"A", "B"}, Case{"B", "A"}}) {
    SCOPED_TRACE(c.from + " to " + c.to);
    testing::TempDir here;
    FakeSyncService shared;
    Device ann(shared, here.file("ann.db"), "laptop", "uid-ann");
    Device bob(shared, here.file("bob.db"), "desktop", "uid-bob");

    ann.add_project("A", "Alpha");
    ann.add_project("B", "Beta");
    ann.add_task("t1", c.from, "Move me");
    ann.add_task("t2", "A", "Stay");
    ASSERT_TRUE(ann.round().failures.empty());

    const std::vector<Membership> memberships = {{"A", "editor", 1, false, "Alpha", std::nullopt},
                                                 {"B", "editor", 1, false, "Beta", std::nullopt}};
    ASSERT_TRUE(store::apply_memberships(bob.store, memberships));
    SyncReport report = bob.round();
    ASSERT_TRUE(report.failures.empty()) << report.failures.front().second;
    EXPECT_EQ(bob.value("SELECT project_id FROM tasks WHERE id = 't1'"), c.from);
    EXPECT_EQ(bob.value("SELECT name FROM projects WHERE id = 'B'"), "Beta");

    ann.sql("UPDATE tasks SET project_id = ?1, status = 'done' WHERE id = 't1'", c.to);
    ASSERT_TRUE(ann.round().failures.empty());
    report = bob.round();
    EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
    EXPECT_EQ(report.set_aside, 0u);
    // Pulled first, the arrival (its snapshot and the status change queued
    // behind it) waits for the departure: the snapshot applies with the
    // departure, the change behind it on the round's retry.
    EXPECT_EQ(report.set_aside_applied, c.to < c.from ? 1u : 0u);

    const auto row = "SELECT project_id || '|' || title || '|' || status FROM tasks WHERE id = 't1'";
    EXPECT_EQ(bob.value(row), c.to + "|Move me|done");
    EXPECT_EQ(bob.value(row), ann.value(row));
    EXPECT_EQ(bob.count("SELECT COUNT(*) FROM tasks"), 2);
    EXPECT_EQ(bob.count("SELECT COUNT(*) FROM quarantined_ops"), 0);
    EXPECT_EQ(bob.count("SELECT COUNT(*) FROM outbox"), 0);  // nothing echoed back
  }
}

TEST_F(SyncRoundTest, SetAsideOperationsAreRetriedAndCounted) {
  laptop.add_enrolled_project("P", "Plans");
  // A comment on a task that has not arrived: set aside, then retried each round.
  service.append(remote_op("P", Entity::Comment, "c1", R"({"task_id":"t1","body":"Soon"})"), "uid-bob");
  SyncReport report = laptop.round();
  EXPECT_EQ(report.set_aside, 1u);
  EXPECT_EQ(report.set_aside_applied, 0u);

  service.append(remote_op("P", Entity::Task, "t1", R"({"title":"Write"})"), "uid-bob");
  report = laptop.round();
  // The page itself holds the comment back behind its set-aside copy; the retry lets it through.
  EXPECT_EQ(report.set_aside_applied, 1u);
  EXPECT_EQ(report.set_aside, 0u);
  EXPECT_EQ(laptop.value("SELECT body FROM comments WHERE id = 'c1'"), "Soon");
}

TEST(ApplyReportTest, AbsorbSumsKeepsTheFurtherCursorAndAppendsRenames) {
  store::ApplyReport total;
  total.tasks_applied = 2;
  total.last_seq = 40;
  total.projects_renamed = {{"Home", "Home (2)"}};
  store::ApplyReport page;
  page.tasks_applied = 3;
  page.tasks_deleted = 1;
  page.occurrences_changed = 4;
  page.ops_set_aside = 1;
  page.last_seq = 12;
  page.projects_renamed = {{"Work", "Work (2)"}};
  total.absorb(page);
  EXPECT_EQ(total.tasks_applied, 5u);
  EXPECT_EQ(total.tasks_deleted, 1u);
  EXPECT_EQ(total.occurrences_changed, 4u);
  EXPECT_EQ(total.ops_set_aside, 1u);
  EXPECT_EQ(total.last_seq, 40);
  EXPECT_EQ(total.projects_renamed,
            (std::vector<std::pair<std::string, std::string>>{{"Home", "Home (2)"}, {"Work", "Work (2)"}}));
}

}  // namespace
}  // namespace vantu::sync
