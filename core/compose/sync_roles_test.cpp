// Changes made just before a role or the signed-in account changed, on two
// accounts of one fake service that refuses a viewer's writes and a
// non-member's calls: each ends recovered or sent, never lost or stuck.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/compose/sync_round.h"
#include "core/compose/sync_round_test_fixture.h"
#include "core/permissions/permissions.h"
#include "core/permissions/roles.h"
#include "core/store/projects.h"
#include "testing/fake_sync_service.h"
#include "testing/temp_dir.h"

namespace vantu::sync {
namespace {

using sync_types::Entity;

class SyncRolesTest : public ::testing::Test {
 protected:
  static SyncReport settle(Device& device) { return quiet_pass(device); }

  // Ann's shared project P with t1, Ben in it as editor, both synced.
  void share_plans() {
    ann.add_project("P", "Plans");
    ann.add_task("t1", "P", "Water the plants");
    settle(ann);
    service.set_role("P", "uid-ann", "owner");
    service.set_role("P", "uid-ben", "editor");
    settle(ben);
    ASSERT_EQ(ben.value("SELECT project_id FROM tasks WHERE id = 't1'"), "P");
  }

  // Whether the service's log of the project leaves the task in it.
  bool on_service(std::string_view project_id, std::string_view task_id) {
    bool alive = false;
    for (const auto& op : service.log(project_id)) {
      if (op.entity == Entity::Task && op.entity_id == task_id) alive = !op.deleted;
    }
    return alive;
  }

  static std::optional<std::string> filed_under(Device& device, std::string_view task_id) {
    return device.value(std::string("SELECT project_id FROM tasks WHERE id = '") + std::string(task_id) + "'");
  }

  static std::int64_t pending(Device& device) {
    return device.count("SELECT COUNT(*) FROM project_blocked_changes WHERE recovered_at IS NULL");
  }

  // Ben moves t1 from P into `destination` while the owner makes him a
  // viewer of P before his device hears of it; then an editor again.
  void move_out_then_demote(const std::string& destination) {
    ben.sql("UPDATE tasks SET project_id = ?1 WHERE id = 't1'", destination);
    service.set_role("P", "uid-ben", "viewer");
    settle(ben);
    settle(ben);

    EXPECT_EQ(filed_under(ben, "t1"), "P");
    EXPECT_EQ(pending(ben), 0);
    auto saved = permissions::list_blocked_changes(ben.store).value();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].entity_id, "t1");
    EXPECT_TRUE(saved[0].recovered_at);
    EXPECT_EQ(ben.value("SELECT read_only_reason FROM project_access WHERE project_id = 'P'"),
              "This project is view only. Ask its owner for Editor access to make changes.");

    service.set_role("P", "uid-ben", "editor");
    settle(ben);
    EXPECT_EQ(permissions::can_edit_project(ben.store, "P"), true);
    ben.add_task("t2", "P", "Feed the cat");
    EXPECT_EQ(settle(ben).pushed, 1u);
    expect_settled(ben);

    settle(ann);
    EXPECT_EQ(filed_under(ann, "t1"), "P");
    EXPECT_EQ(filed_under(ann, "t2"), "P");
    EXPECT_EQ(ann.count("SELECT COUNT(*) FROM quarantined_ops"), 0);
    EXPECT_TRUE(on_service("P", "t1"));
    EXPECT_FALSE(on_service(destination, "t1"));
  }

  testing::TempDir dir;
  testing::FakeSyncService service;
  Device ann{service, dir.file("ann.db"), "ann", "uid-ann"};
  Device ben{service, dir.file("ben.db"), "ben", "uid-ben"};
  Device tablet{service, dir.file("tablet.db"), "tablet", "uid-ben"};
  Device cat{service, dir.file("cat.db"), "cat", "uid-cat"};
};

TEST_F(SyncRolesTest, ATaskMovedIntoAProjectOfTheirOwnComesBackWhenTheRoleChangedFirst) {
  share_plans();
  ben.add_project("Q", "Mine");
  settle(ben);
  move_out_then_demote("Q");
  EXPECT_EQ(ben.count("SELECT COUNT(*) FROM outbox"), 0);
}

// The other project's log heard of the task first (its id sorts before P),
// so it is told the task left; its other member never keeps it.
TEST_F(SyncRolesTest, ATaskMovedIntoAnotherSharedProjectLeavesItWhenTheRoleChangedFirst) {
  share_plans();
  ben.add_project("N", "Neighbours");
  settle(ben);
  service.set_role("N", "uid-ben", "owner");
  service.set_role("N", "uid-cat", "editor");
  settle(cat);
  ASSERT_EQ(cat.count("SELECT COUNT(*) FROM projects WHERE id = 'N'"), 1);

  move_out_then_demote("N");
  settle(cat);
  EXPECT_EQ(cat.count("SELECT COUNT(*) FROM tasks WHERE id = 't1'"), 0);
  EXPECT_EQ(cat.count("SELECT COUNT(*) FROM quarantined_ops"), 0);
}

class SyncRolesMovedInTest : public SyncRolesTest {
 protected:
  // Ben's own project (M sorts before P, so its log hears of a move out
  // first; S after) holds x1 with a comment and a tick, on both of his
  // devices.
  void own_task(const std::string& project_id = "M") {
    share_plans();
    ben.add_project(project_id, "Mine");
    ben.add_task("x1", project_id, "Fix the bike");
    settle(ben);
    ben.sql("INSERT INTO comments (id, task_id, body) VALUES ('c1', 'x1', 'Needs a new chain')");
    ben.sql("INSERT INTO occurrences (id, task_id, slot, done_at) VALUES ('x1@2025-03-01', 'x1', '2025-03-01', "
            "'2025-03-01T09:00:00Z')");
    settle(ben);
    settle(tablet);
    ASSERT_EQ(tablet.count("SELECT COUNT(*) FROM comments WHERE task_id = 'x1'"), 1);
  }

  static void expect_whole_in_mine(Device& device, const std::string& project_id = "M") {
    SCOPED_TRACE(device.name);
    EXPECT_EQ(filed_under(device, "x1"), project_id);
    EXPECT_EQ(device.value("SELECT body FROM comments WHERE task_id = 'x1'"), "Needs a new chain");
    EXPECT_EQ(device.value("SELECT done_at FROM occurrences WHERE task_id = 'x1'"), "2025-03-01T09:00:00Z");
  }
};

TEST_F(SyncRolesMovedInTest, ATaskMovedInGoesBackWithItsCommentAndTick) {
  own_task();
  ben.sql("UPDATE tasks SET project_id = 'P' WHERE id = 'x1'");
  service.set_role("P", "uid-ben", "viewer");
  settle(ben);
  settle(ben);
  settle(tablet);

  expect_whole_in_mine(ben);
  expect_whole_in_mine(tablet);
  EXPECT_EQ(pending(ben), 0);
  // The comment and tick went with the move too (M has no other member),
  // and come back with it.
  auto saved = permissions::list_blocked_changes(ben.store).value();
  std::set<std::string> entities;
  for (const auto& change : saved) {
    entities.insert(change.entity_id);
    EXPECT_TRUE(change.recovered_at) << change.entity_id;
  }
  EXPECT_EQ(entities, (std::set<std::string>{"x1", "c1", "x1@2025-03-01"}));
  expect_settled(ben);
  expect_settled(tablet);

  settle(ann);
  EXPECT_EQ(ann.count("SELECT COUNT(*) FROM tasks WHERE id = 'x1'"), 0);
  EXPECT_TRUE(on_service("M", "x1"));
  EXPECT_FALSE(on_service("P", "x1"));
}

// The departure from S was still queued when P's recovery ran: it never
// goes, and the tablet never loses the task.
TEST_F(SyncRolesMovedInTest, ATaskMovedInBeforeItsProjectHeardItLeftNeverLeavesIt) {
  own_task("S");
  ben.sql("UPDATE tasks SET project_id = 'P' WHERE id = 'x1'");
  service.set_role("P", "uid-ben", "viewer");
  settle(ben);
  settle(ben);
  settle(tablet);

  expect_whole_in_mine(ben, "S");
  expect_whole_in_mine(tablet, "S");
  EXPECT_EQ(pending(ben), 0);
  expect_settled(ben);
  for (const auto& op : service.log("S")) EXPECT_FALSE(op.deleted) << op.entity.name() << " " << op.entity_id;
  EXPECT_FALSE(on_service("P", "x1"));
}

TEST_F(SyncRolesMovedInTest, ATaskMovedInFromAProjectDeletedSinceKeepsItsCommentAndTickWithTheSavedEdit) {
  own_task();
  ben.sql("UPDATE tasks SET project_id = 'P' WHERE id = 'x1'");
  ASSERT_TRUE(store::delete_project(ben.store, "M"));
  service.set_role("P", "uid-ben", "viewer");
  settle(ben);

  EXPECT_EQ(ben.count("SELECT COUNT(*) FROM tasks WHERE id = 'x1'"), 0);
  auto saved = permissions::list_blocked_changes(ben.store).value();
  auto task = std::ranges::find(saved, std::string("x1"), &permissions::BlockedProjectChange::entity_id);
  ASSERT_NE(task, saved.end());
  EXPECT_EQ(saved.size(), 3u);  // with the comment and tick the move took along
  EXPECT_TRUE(task->recovered_at);
  ASSERT_TRUE(task->snapshot_json);
  auto snapshot = json::parse(*task->snapshot_json).value();
  EXPECT_EQ(snapshot["title"], "Fix the bike");
  ASSERT_EQ(snapshot["comments"].size(), 1u);
  EXPECT_EQ(snapshot["comments"][0]["body"], "Needs a new chain");
  ASSERT_EQ(snapshot["occurrences"].size(), 1u);
  EXPECT_EQ(snapshot["occurrences"][0]["done_at"], "2025-03-01T09:00:00Z");
}

// Ben's edit waits while Dan, no member of P, uses the same store: Dan's
// passes leave it queued and unseen; Ben's next pass sends it as his.
TEST_F(SyncRolesTest, AChangeWaitsForTheAccountThatMadeIt) {
  share_plans();
  ben.sql("UPDATE tasks SET title = 'Water the roses' WHERE id = 't1'");
  ben.sign_in(std::nullopt);
  ben.sign_in("uid-dan");
  service.clear_calls();
  ::testing::internal::CaptureStderr();
  ben.pass();  // Dan may not read P: that project fails, nothing else
  ben.pass();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ben.outbox("P"), 1);
  EXPECT_EQ(ben.count("SELECT COUNT(*) FROM project_blocked_changes"), 0);
  EXPECT_TRUE(service.calls(testing::SyncCall::PushOps).empty());

  ben.sign_in("uid-ben");
  EXPECT_EQ(settle(ben).pushed, 1u);
  expect_settled(ben);
  EXPECT_EQ(ben.count("SELECT COUNT(*) FROM project_blocked_changes"), 0);
  EXPECT_EQ(service.log("P").back().author_id, "uid-ben");
  settle(ann);
  EXPECT_EQ(ann.value("SELECT title FROM tasks WHERE id = 't1'"), "Water the roses");
}

// A tick needs nobody signed in; the next account's pass sends it.
TEST_F(SyncRolesTest, ATickQueuedWhileSignedOutGoesWithTheNextPass) {
  share_plans();
  ben.sign_in(std::nullopt);
  ben.sql("INSERT INTO occurrences (id, task_id, slot, done_at) VALUES ('t1@2025-03-01', 't1', '2025-03-01', "
          "'2025-03-01T09:00:00Z')");
  ben.sign_in("uid-ben");
  EXPECT_EQ(settle(ben).pushed, 1u);
  settle(ann);
  EXPECT_EQ(ann.value("SELECT done_at FROM occurrences WHERE id = 't1@2025-03-01'"), "2025-03-01T09:00:00Z");
}

// Ann's device counted nobody else in P when she deleted it: the pass after
// the delete reads that Ben is in it, and nothing of the delete reaches him.
TEST_F(SyncRolesTest, ADeleteOnAStaleMemberCountReachesNoMember) {
  ann.add_project("P", "Plans");
  ann.add_task("t1", "P", "Water the plants");
  ann.add_task("t2", "P", "Feed the cat");
  settle(ann);
  settle(ann);
  ASSERT_EQ(ann.count("SELECT others FROM projects WHERE id = 'P'"), 0);
  service.set_role("P", "uid-ann", "owner");
  service.set_role("P", "uid-ben", "editor");
  settle(ben);
  ASSERT_EQ(ben.count("SELECT COUNT(*) FROM tasks WHERE project_id = 'P'"), 2);

  ASSERT_TRUE(store::delete_project(ann.store, "P"));
  ben.sql("UPDATE tasks SET title = 'Water the roses' WHERE id = 't1'");
  settle(ann);
  settle(ann);
  EXPECT_EQ(ann.count("SELECT COUNT(*) FROM outbox"), 0);
  settle(ben);

  EXPECT_EQ(ben.count("SELECT COUNT(*) FROM tasks WHERE project_id = 'P'"), 2);
  EXPECT_EQ(ben.value("SELECT title FROM tasks WHERE id = 't1'"), "Water the roses");
  EXPECT_TRUE(on_service("P", "t1"));
  EXPECT_TRUE(on_service("P", "t2"));
  expect_settled(ben);
}

}  // namespace
}  // namespace vantu::sync
