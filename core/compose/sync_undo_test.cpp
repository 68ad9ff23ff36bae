// Undoing a capture on one device after another device changed what it
// touched: the other device's later change stands on both, and a task it
// added to survives the undo everywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/actions/undo.h"
#include "core/compose/capture_commit.h"
#include "core/compose/open.h"
#include "core/compose/sync_round.h"
#include "core/compose/sync_round_test_fixture.h"
#include "core/permissions/membership.h"
#include "core/permissions/memberships.h"
#include "core/permissions/permissions.h"
#include "core/sync/outbox.h"
#include "testing/fake_sync_service.h"
#include "testing/temp_dir.h"

namespace vantu::sync::undo_since {
namespace {

using Strings = std::vector<std::string>;

// A device of the account "uid-ann" that commits a capture and undoes it.
struct Device : sync::Device {
  Device(testing::FakeSyncService& service, const std::string& path, std::string name)
      : sync::Device(service, path, std::move(name), "uid-ann") {}

  void round() { quiet_round(*this); }

  // The result has three layers: the query can fail, find no row, or find a NULL first column. A
  // failure is also recorded as a test failure. All three come back as nullopt, so comparing the
  // result with a string fails in each case.
  template <class... Args>
  std::optional<std::string> value(std::string_view text, const Args&... args) {
    auto v = store::query_optional(
        store, text, [](const store::Row& r) { return r.is_null(0) ? std::optional<std::string>() : r.text(0); },
        args...);
    EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().message);
    return v && *v ? **v : std::nullopt;
  }

  // Keeps the capture's id for undo() and returns the actions as the store committed them, which
  // is where a created task's id is found. After a failed commit the list is empty and capture_id
  // still names the capture before it.
  std::vector<store::Action> commit(std::vector<store::Action> actions, std::string_view transcript) {
    auto committed = store::commit_capture(store, actions, {.transcript = std::string(transcript)},
                                           store::TaskOrigin::Voice);
    EXPECT_TRUE(committed) << committed.error();
    if (!committed) return {};
    capture_id = committed->capture_id;
    return committed->actions;
  }

  // Undoes only the latest successful commit on this device. On failure the EXPECT has already
  // marked the test failed, so the default counts returned cannot pass for an undo that had
  // nothing to do.
  store::UndoCounts undo() {
    auto undone = store::undo_capture(store, capture_id);
    EXPECT_TRUE(undone) << undone.error();
    return undone ? *undone : store::UndoCounts{};
  }

  void expect_settled() { sync::expect_settled(*this); }

  std::string capture_id;
};

// The laptop and the desktop of one account, both holding the project
// "Plans" with one task.
class SyncUndoTest : public ::testing::Test {
 protected:
  // The desktop is given its membership of P before its round, and the last assert ends the test
  // early if t1 did not come over, because the tests build on both devices holding the same
  // project.
  void SetUp() override {
    laptop.sql("INSERT INTO projects (id, name, order_key) VALUES ('P', 'Plans', 'P')");
    laptop.sql("INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'P', 'Write the brief')");
    laptop.round();
    const std::vector<Membership> memberships = {{"P", "owner", 0, false, "Plans", std::nullopt}};
    ASSERT_TRUE(store::apply_memberships(desktop.store, memberships));
    desktop.round();
    ASSERT_EQ(desktop.value("SELECT title FROM tasks WHERE id = 't1'"), "Write the brief");
  }

  // Each device pulls what the other pushed.
  void exchange(Device& first, Device& second) {
    // The order counts: the second device sees what the first pushed here, but what the second
    // pushes in its own round reaches the first only at the first's next round. Callers therefore
    // pass the device with the new change first.
    first.round();
    second.round();
  }

  // Members are built top to bottom and destroyed in reverse, so the directory and the service are
  // there before the devices that use them and outlast them.
  testing::TempDir dir;
  testing::FakeSyncService service;
  Device laptop{service, dir.file("laptop.db"), "laptop"};
  Device desktop{service, dir.file("desktop.db"), "desktop"};
};

TEST_F(SyncUndoTest, AnotherDevicesLaterChangeStandsOnBoth) {
  laptop.commit({store::Action::UpdateTask{.task_id = "t1", .priority = "high"}}, "make the brief high priority");
  exchange(laptop, desktop);
  ASSERT_EQ(desktop.value("SELECT priority FROM tasks WHERE id = 't1'"), "high");
  desktop.sql("UPDATE tasks SET priority = 'critical' WHERE id = 't1'");
  // The desktop goes first so that 'critical' is in the laptop's store before the undo. Otherwise
  // the laptop would still hold the 'high' its capture wrote and would have no later change to
  // notice.
  exchange(desktop, laptop);
  ASSERT_EQ(laptop.value("SELECT priority FROM tasks WHERE id = 't1'"), "critical");

  store::UndoCounts u = laptop.undo();
  EXPECT_EQ(u.skipped, Strings{"the priority of t1 was changed since - left alone"});
  EXPECT_EQ(u.tasks_reverted, Strings{});
  // Syncing again after the undo shows that the laptop sent nothing that replaces 'critical' on
  // the desktop.
  exchange(laptop, desktop);

  EXPECT_EQ(laptop.value("SELECT priority FROM tasks WHERE id = 't1'"), "critical");
  EXPECT_EQ(desktop.value("SELECT priority FROM tasks WHERE id = 't1'"), "critical");
  laptop.expect_settled();
  desktop.expect_settled();
}

// A task the capture made that the other device commented on or ticked
// stays on both, with what was added to it; one left as it was goes from
// both.
TEST_F(SyncUndoTest, ATaskTheOtherDeviceAddedToSurvivesTheUndo) {
  struct Case {
    // Not just a label: the expected counts below are chosen by comparing it with "a comment", so
    // renaming that case changes what the test expects.
    std::string name;
    std::string added;  // run on the desktop; ?1 is the task
    bool kept;
  };
  const std::vector<Case> cases = {
      {"a comment", "INSERT INTO comments (id, task_id, body) VALUES ('c1', ?1, 'They close at five')", true},
      {"a tick", "INSERT INTO occurrences (id, task_id, slot, done_at) VALUES (?1 || '@2025-03-03', ?1, "
                 "'2025-03-03', '2025-03-03T10:00:00.000Z')",
       true},
      {"nothing", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto applied = laptop.commit(
        {store::Action::CreateTask{.project = "Plans", .title = "Call the venue", .repeat = "daily"}},
        "call the venue every day");
    ASSERT_EQ(applied.size(), 1u);
    // Kept tasks from earlier cases share this title, so each case finds its own task by id. The
    // size assert above guards the index.
    const std::string id = *applied[0].get_if<store::Action::CreateTask>()->created_id;
    exchange(laptop, desktop);
    ASSERT_EQ(desktop.value("SELECT title FROM tasks WHERE id = ?1", id), "Call the venue");
    if (!c.added.empty()) desktop.sql(c.added, id);
    exchange(desktop, laptop);

    store::UndoCounts u = laptop.undo();
    EXPECT_EQ(u.tasks_deleted, c.kept ? Strings{} : Strings{"Call the venue"});
    EXPECT_EQ(u.skipped, c.kept ? Strings{"task 'Call the venue' has been added to since - left alone"} : Strings{});
    exchange(laptop, desktop);

    // Joins three counts into one text, such as "1|0|1" for a task with no comment and one tick.
    // Comments and ticks are counted by task id even when the task is gone, so "0|0|0" also proves
    // that nothing was left behind.
    const auto what = "SELECT (SELECT COUNT(*) FROM tasks WHERE id = ?1) || '|' || "
                      "(SELECT COUNT(*) FROM comments WHERE task_id = ?1) || '|' || "
                      "(SELECT COUNT(*) FROM occurrences WHERE task_id = ?1 AND done_at IS NOT NULL)";
    const std::string expected = !c.kept ? "0|0|0" : c.name == "a comment" ? "1|1|0" : "1|0|1";
    EXPECT_EQ(laptop.value(what, id), expected);
    EXPECT_EQ(desktop.value(what, id), expected);
    laptop.expect_settled();
    desktop.expect_settled();
  }
}

// Undoing a delete shows the task's comment and tick again at once, before
// any round echoes the task's return, and queues nothing for them.
TEST_F(SyncUndoTest, AnUndoneDeleteShowsWhatTheTaskHeldAtOnce) {
  desktop.sql("INSERT INTO comments (id, task_id, body) VALUES ('c1', 't1', 'Two pages')");
  desktop.sql("INSERT INTO occurrences (id, task_id, slot, done_at) VALUES ('t1@2025-03-03', 't1', '2025-03-03', "
              "'2025-03-03 10:00:00')");
  // Brings the comment and the tick to the laptop before it deletes the task. The delete and its
  // undo then happen without a round between them, so the undo works from the laptop's own store
  // alone.
  exchange(desktop, laptop);
  laptop.commit({store::Action::DeleteTask{.task_id = "t1", .title = "Write the brief"}}, "delete the brief");
  ASSERT_EQ(laptop.value("SELECT CAST(COUNT(*) AS TEXT) FROM tasks WHERE id = 't1'"), "0");

  laptop.undo();
  // In SQLite, group_concat over no rows is NULL, and NULL makes the whole joined text NULL. A
  // missing comment or tick therefore gives nullopt and fails the comparison.
  const auto what = "SELECT (SELECT COUNT(*) FROM tasks WHERE id = 't1') || '|' || (SELECT group_concat(body) FROM "
                    "comments WHERE task_id = 't1') || '|' || (SELECT group_concat(done_at) FROM occurrences WHERE "
                    "task_id = 't1')";
  EXPECT_EQ(laptop.value(what), "1|Two pages|2025-03-03 10:00:00");
  EXPECT_EQ(laptop.value("SELECT CAST(COUNT(*) AS TEXT) FROM outbox WHERE entity IN ('comment', 'occurrence')"), "0");

  // The laptop's extra round lets it take in whatever was pushed after its first one, so the same
  // text is checked once both devices have caught up.
  exchange(laptop, desktop);
  laptop.round();
  EXPECT_EQ(laptop.value(what), "1|Two pages|2025-03-03 10:00:00");
  EXPECT_EQ(desktop.value(what), "1|Two pages|2025-03-03 10:00:00");
  laptop.expect_settled();
  desktop.expect_settled();
}

}  // namespace
}  // namespace vantu::sync::undo_since
