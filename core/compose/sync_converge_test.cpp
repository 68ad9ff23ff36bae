// Two devices of one account on the fake sync service, whose changes cross
// in the service's logs: whatever order their rounds take, they must end
// alike, with nothing brought back that a log said was gone.
#include <gtest/gtest.h>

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
#include "core/sync/apply.h"
#include "core/sync/set_aside.h"
#include "testing/fake_sync_service.h"
#include "testing/temp_dir.h"

// Its own namespace: the folder's tests build as one unit, beside the round's own Device.
namespace vantu::sync::converge {
namespace {

using testing::FakeSyncService;

// A device whose rounds keep their lines on standard error in `lines`, and
// that lists what it set aside as the user finds it.
struct Device : sync::Device {
  using sync::Device::Device;

  // A round that must not fail.
  SyncReport round() {
    ::testing::internal::CaptureStderr();
    auto report = run();
    lines += ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(report) << report.error();
    if (!report) return {};
    EXPECT_TRUE(report->failures.empty()) << report->failures.front().second;
    return *report;
  }

  // What the user would find listed as not applied, as "entity id: reason".
  std::vector<std::string> set_aside() {
    std::vector<std::string> out;
    auto listed = store::list_set_aside_ops(store);
    EXPECT_TRUE(listed) << listed.error();
    for (const auto& c : listed.value_or(std::vector<store::UnappliedChange>{})) {
      out.push_back(c.entity + " " + c.entity_id + ": " + c.reason);
    }
    return out;
  }
  std::int64_t attempts() { return count("SELECT COALESCE(SUM(attempts), 0) FROM quarantined_ops"); }

  std::string lines;
};

// A laptop and a desktop of one account, both holding the laptop's projects
// P and Q and its task t1 in `home`.
struct Pair {
  explicit Pair(const std::string& home = "P") {
    laptop.sql("INSERT INTO projects (id, name, order_key) VALUES ('P', 'Plans', 'P'), ('Q', 'Queue', 'Q')");
    laptop.sql(
        "INSERT INTO tasks (id, project_id, title, details, priority) VALUES ('t1', ?1, 'Write the brief', "
        "'One page', 'high')",
        home);
    laptop.round();
    const std::vector<Membership> memberships = {{"P", "owner", 0, false, "Plans", std::nullopt},
                                                 {"Q", "owner", 0, false, "Queue", std::nullopt}};
    EXPECT_TRUE(store::apply_memberships(desktop.store, memberships));
    desktop.round();
    EXPECT_EQ(desktop.value(kRow), home + "|Write the brief|One page|high|open");
  }

  // Rounds in turn, the first device first.
  void rounds(bool laptop_first, int each) {
    for (int i = 0; i < each; ++i) {
      (laptop_first ? laptop : desktop).round();
      (laptop_first ? desktop : laptop).round();
    }
  }

  // Both devices hold the same task row (or neither has it), nothing is
  // queued, and a further round of each changes nothing that is set aside.
  void expect_alike(const std::optional<std::string>& row) {
    EXPECT_EQ(laptop.value(kRow), row);
    EXPECT_EQ(desktop.value(kRow), row);
    for (Device* device : {&laptop, &desktop}) {
      EXPECT_EQ(device->count("SELECT COUNT(*) FROM outbox"), 0);
      const std::int64_t before = device->attempts();
      EXPECT_EQ(device->round().set_aside_applied, 0u);
      EXPECT_EQ(device->attempts(), before) << "retried again";
      EXPECT_EQ(device->lines.find("this log never said it left"), std::string::npos);
    }
  }

  // t1 as "project|title|details|priority|status", NULL when it is gone.
  static constexpr std::string_view kRow =
      "SELECT (SELECT project_id || '|' || title || '|' || COALESCE(details, '-') || '|' || priority || '|' || "
      "status FROM tasks WHERE id = 't1')";

  testing::TempDir dir;
  FakeSyncService service;
  Device laptop{service, dir.file("laptop.db"), "laptop", "uid-ann"};
  Device desktop{service, dir.file("desktop.db"), "desktop", "uid-ann"};
};

const std::string kCommentLeft = "comment c1: " + std::string(store::kTaskLeftLogReason);

// The laptop moves t1 to the other project while the desktop retitles it
// and comments on it. The old log says t1 left before or after the desktop's
// changes: either way t1 ends where the move put it, as that log holds it.
// A comment the old log has before the departure went with the task on every
// device that had it there; one after it is the desktop's own words, which
// follow the task into its new log from the desktop. Either way it ends
// under t1 on both and nothing waits. Rounds take projects by id, so the new
// project is pulled after the old one or before.
TEST(SyncConvergeTest, AMoveCrossingAnEditEndsWhereTheMovePutTheTask) {
  struct Case {
    std::string from, to;
    bool laptop_first;
  };
  for (const auto& c : {Case{"P", "Q", true}, Case{"P", "Q", false}, Case{"Q", "P", true}, Case{"Q", "P", false}}) {
    SCOPED_TRACE(c.from + " to " + c.to + (c.laptop_first ? ", the laptop's round first" : ", the desktop's first"));
    Pair pair(c.from);
    pair.laptop.sql("UPDATE tasks SET project_id = ?1 WHERE id = 't1'", c.to);
    pair.desktop.sql("UPDATE tasks SET title = 'Rewrite the brief' WHERE id = 't1'");
    pair.desktop.sql("INSERT INTO comments (id, task_id, body) VALUES ('c1', 't1', 'Ask Bo')");
    pair.rounds(c.laptop_first, 4);

    pair.expect_alike(c.to + "|Write the brief|One page|high|open");
    const std::string comments = "SELECT COUNT(*) FROM comments c JOIN tasks t ON t.id = c.task_id AND t.project_id = '" +
                                 c.to + "'";
    EXPECT_TRUE(pair.laptop.set_aside().empty());
    EXPECT_TRUE(pair.desktop.set_aside().empty());
    if (c.laptop_first) {
      const std::string dropped =
          "dropped a change to task t1 in project " + c.from + ": this log said before it that the task left";
      EXPECT_NE(pair.desktop.lines.find(dropped), std::string::npos) << pair.desktop.lines;
    } else {
      const std::string dropped = "dropped 1 set-aside changes to task t1 in project " + c.from +
                                  ": this log said after them that the task left";
      EXPECT_NE(pair.laptop.lines.find(dropped), std::string::npos) << pair.laptop.lines;
    }
    EXPECT_EQ(pair.laptop.count(comments), 1);
    EXPECT_EQ(pair.desktop.count(comments), 1);
  }
}

// The laptop comments on t1 or completes it while the desktop deletes it: t1
// stays gone on both, a completion after the delete is dropped, and a comment
// the log cannot place waits listed with its true reason where it came from
// elsewhere; on the laptop, its own, it went with the task's delete.
TEST(SyncConvergeTest, AChangeCrossingADeleteNeverBringsTheTaskBack) {
  struct Case {
    std::string name;
    std::string change;
    bool laptop_first;
    std::vector<std::string> laptop_set_aside, desktop_set_aside;
  };
  const std::string comment = "INSERT INTO comments (id, task_id, body) VALUES ('c1', 't1', 'Ask Bo')";
  const std::string completion = "UPDATE tasks SET status = 'done' WHERE id = 't1'";
  const std::vector<Case> cases = {
      // The comment reached P's log before the delete: the laptop lost it with the task.
      {"a comment, the laptop's round first", comment, true, {}, {kCommentLeft}},
      {"a comment, the desktop's round first", comment, false, {}, {kCommentLeft}},
      {"a completion, the laptop's round first", completion, true, {}, {}},
      {"a completion, the desktop's round first", completion, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair;
    pair.laptop.sql(c.change);
    pair.desktop.sql("DELETE FROM tasks WHERE id = 't1'");
    pair.rounds(c.laptop_first, 3);

    pair.expect_alike(std::nullopt);
    EXPECT_EQ(pair.laptop.set_aside(), c.laptop_set_aside);
    EXPECT_EQ(pair.desktop.set_aside(), c.desktop_set_aside);
  }
}

// A capture retitles t1 and syncs, the desktop deletes t1, and the laptop
// undoes the capture: the undo's title is a change after P's log said t1
// left, not an arrival, so t1 does not come back stripped.
TEST(SyncConvergeTest, AnUndoNeverBringsBackATaskDeletedElsewhere) {
  for (bool delete_synced_first : {true, false}) {
    SCOPED_TRACE(delete_synced_first ? "the delete reached the log before the undo" : "the undo went first");
    Pair pair;
    const std::vector<store::Action> actions = {
        store::Action::UpdateTask{.task_id = "t1", .title = "Rewrite the brief"}};
    auto committed = store::commit_capture(pair.laptop.store, actions, {.transcript = "call it rewrite the brief"},
                                           store::TaskOrigin::Voice);
    ASSERT_TRUE(committed) << committed.error();
    pair.laptop.round();
    pair.desktop.round();
    ASSERT_EQ(pair.desktop.value("SELECT title FROM tasks WHERE id = 't1'"), "Rewrite the brief");

    pair.desktop.sql("DELETE FROM tasks WHERE id = 't1'");
    if (delete_synced_first) pair.desktop.round();
    auto undone = store::undo_capture(pair.laptop.store, committed->capture_id);
    ASSERT_TRUE(undone) << undone.error();
    pair.rounds(true, 2);

    pair.expect_alike(std::nullopt);
    EXPECT_TRUE(pair.laptop.set_aside().empty());
    EXPECT_TRUE(pair.desktop.set_aside().empty());
  }
}

// A task moved out of P and back arrives in P again, and its changes after
// the arrival apply, whether the desktop saw it leave or not.
TEST(SyncConvergeTest, ATaskMovedOutAndBackArrivesWhereItWasMoved) {
  for (bool desktop_saw_it_leave : {true, false}) {
    SCOPED_TRACE(desktop_saw_it_leave ? "the desktop saw it leave" : "both moves in one pull");
    Pair pair;
    pair.laptop.sql("UPDATE tasks SET project_id = 'Q' WHERE id = 't1'");
    pair.laptop.round();
    if (desktop_saw_it_leave) {
      pair.desktop.round();
      ASSERT_EQ(pair.desktop.value("SELECT project_id FROM tasks WHERE id = 't1'"), "Q");
    }
    pair.laptop.sql("UPDATE tasks SET project_id = 'P' WHERE id = 't1'");
    pair.laptop.sql("UPDATE tasks SET status = 'done' WHERE id = 't1'");
    pair.rounds(true, 2);

    pair.expect_alike("P|Write the brief|One page|high|done");
    EXPECT_TRUE(pair.laptop.set_aside().empty());
    EXPECT_TRUE(pair.desktop.set_aside().empty());
  }
}

}  // namespace
}  // namespace vantu::sync::converge
