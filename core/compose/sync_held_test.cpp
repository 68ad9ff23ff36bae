// Changes held back by their size between two devices of one account: what
// waits behind a held new task, what goes when that task goes, and this
// device's own echo while a later change of it waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/compose/sync_round_test_fixture.h"
#include "core/permissions/membership.h"
#include "core/permissions/memberships.h"

namespace vantu::sync {
namespace {

using sync_types::Op;
using testing::SyncCall;

// The laptop's shared projects M and P, P with one task, already on the
// desktop too.
class SyncHeldTest : public SyncRoundTest {
 protected:
  void SetUp() override {
    laptop.add_project("P", "Plans");
    laptop.add_project("M", "More");
    laptop.add_task("t1", "P", "Write the brief");
    ASSERT_TRUE(laptop.round().failures.empty());
    const std::vector<Membership> memberships = {{"M", "owner", 0, false, "More", std::nullopt},
                                                 {"P", "owner", 0, false, "Plans", std::nullopt}};
    ASSERT_TRUE(store::apply_memberships(desktop.store, memberships));
    ASSERT_TRUE(desktop.round().failures.empty());
  }

  // A new task whose creation is too large to send.
  void add_held_task(std::string_view id) {
    laptop.sql("INSERT INTO tasks (id, project_id, title, details) VALUES (?1, 'P', 'Book the room', ?2)", id,
               big);
  }

  // The entity's operations in the project's log, in order.
  std::vector<std::string> log_of(std::string_view entity_id, std::string_view project_id = "P") {
    std::vector<std::string> out;
    for (const Op& op : service.log(project_id)) {
      if (op.entity_id == entity_id) out.push_back(op.deleted ? "delete" : "upsert");
    }
    return out;
  }

  const std::string big = std::string(70000, 'x');
  Device desktop{service, dir.file("desktop.db"), "desktop", "uid-ann"};
};

// A comment's delete names no task, and still waits behind its task's held
// creation, after the comment's own insert: sent first, it would be undone
// on both devices by the insert that follows.
TEST_F(SyncHeldTest, ACommentDeletedWhileItsTaskIsHeldStaysDeleted) {
  add_held_task("t2");
  laptop.sql("INSERT INTO comments (id, task_id, body) VALUES ('c2', 't2', 'Ask for the big one')");
  quiet_round(laptop);
  quiet_round(desktop);
  laptop.sql("DELETE FROM comments WHERE id = 'c2'");
  EXPECT_EQ(quiet_round(laptop).pushed, 0u);
  quiet_round(desktop);
  EXPECT_TRUE(log_of("c2").empty());

  laptop.sql("UPDATE tasks SET details = 'One page' WHERE id = 't2'");
  quiet_round(laptop);
  quiet_round(desktop);
  EXPECT_EQ(log_of("c2"), (std::vector<std::string>{"upsert", "delete"}));
  for (Device* device : {&laptop, &desktop}) {
    EXPECT_EQ(device->value("SELECT details FROM tasks WHERE id = 't2'"), "One page");
    EXPECT_EQ(device->count("SELECT COUNT(*) FROM comments WHERE id = 'c2'"), 0);
    expect_settled(*device);
  }
}

// A held creation whose task is gone here, or has moved to another project,
// never reaches the log, and neither does what waited for it: no device is
// left with a comment or occurrence of a task it never had there. Moved, the
// task's comment and tick go after its arrival into the new log.
TEST_F(SyncHeldTest, AHeldNewTaskThatGoesTakesWhatWaitedForIt) {
  struct Case {
    std::string name, change;
    std::optional<std::string> project_after;  // of the task, on both devices
  };
  const std::vector<Case> cases = {
      {"deleted here", "DELETE FROM tasks WHERE id = ?1", std::nullopt},
      {"moved, and short enough there", "UPDATE tasks SET project_id = 'M', details = 'One page' WHERE id = ?1", "M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string task = "t2-" + std::to_string(&c - cases.data());
    const std::string comment = "c-" + task;
    const std::string occurrence = task + "@2025-03-01";
    add_held_task(task);
    laptop.sql("INSERT INTO comments (id, task_id, body) VALUES (?1, ?2, 'Ask for the big one')", comment, task);
    laptop.sql("INSERT INTO occurrences (id, task_id, slot) VALUES (?1, ?2, '2025-03-01')", occurrence, task);
    laptop.sql("UPDATE occurrences SET done_at = '2025-03-01 09:00:00' WHERE id = ?1", occurrence);
    laptop.sql("UPDATE tasks SET priority = 'high' WHERE id = ?1", task);
    EXPECT_EQ(quiet_round(laptop).pushed, 0u);
    quiet_round(desktop);

    laptop.sql(c.change, task);
    service.clear_calls();
    ::testing::internal::CaptureStderr();
    SyncReport report = laptop.round();
    auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(report.failures.empty()) << report.failures.front().second;
    EXPECT_TRUE(calls(SyncCall::PushOps, "P").empty());
    EXPECT_NE(err.find("queued changes of P that waited behind"), std::string::npos) << err;
    EXPECT_NE(err.find("the whole row of task " + task), std::string::npos) << err;
    for (int i = 0; i < 2; ++i) {
      quiet_round(desktop);
      quiet_round(laptop);
    }
    for (const auto& id : {task, comment, occurrence}) EXPECT_TRUE(log_of(id).empty()) << id;
    EXPECT_EQ(log_of(task, "M").empty(), !c.project_after);
    const std::string project = "SELECT (SELECT project_id FROM tasks WHERE id = '" + task + "')";
    EXPECT_EQ(laptop.value(project), c.project_after);
    EXPECT_EQ(desktop.value(project), c.project_after);
    EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM comments") + desktop.count("SELECT COUNT(*) FROM occurrences"),
              c.project_after ? 2 : 0);
    EXPECT_EQ(log_of(comment, "M").empty(), !c.project_after);
    expect_settled(laptop);
    expect_settled(desktop);
  }
}

// The echo of this device's own earlier change of a value, pulled while a
// later change of it waits here (held by its size, or queued as the round
// pulled), leaves the later value on screen.
TEST_F(SyncHeldTest, AnOwnEchoNeverShowsOverALaterChangeHere) {
  struct Case {
    std::string name, column, later;
    bool while_pulling;  // the later change is made as the round pulls
  };
  const std::vector<Case> cases = {
      {"a later value held", "details", big, false},
      {"a later value queued as the round pulls", "title", "Later title", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string task = "t1-" + std::to_string(&c - cases.data());
    laptop.add_task(task, "P", "Write the brief");
    quiet_round(laptop);
    quiet_round(desktop);
    const std::string set = "UPDATE tasks SET " + c.column + " = ?1 WHERE id = ?2";
    // What the task shows, cut short so that a failure stays readable.
    const std::string shown =
        "SELECT substr(" + c.column + ", 1, 12) || '/' || length(" + c.column + ") FROM tasks WHERE id = '" + task + "'";
    const auto as_shown = [](const std::string& value) { return value.substr(0, 12) + "/" + std::to_string(value.size()); };

    laptop.sql(set, std::string("First draft"), task);
    bool made = false;
    if (c.while_pulling) {
      // Asked right after each service call: the first after P's pull.
      laptop.transport->set_account_unchanged([&] {
        auto made_calls = service.calls();
        auto last = std::find_if(made_calls.rbegin(), made_calls.rend(),
                                 [](const auto& call) { return call.kind != SyncCall::AccountUnchanged; });
        if (!made && last != made_calls.rend() && last->device == "laptop" && last->kind == SyncCall::PullOps &&
            last->project_id == "P") {
          made = true;
          laptop.sql(set, c.later, task);
        }
        return true;
      });
    } else {
      laptop.sql(set, c.later, task);
    }
    service.clear_calls();
    quiet_round(laptop);
    EXPECT_EQ(laptop.value(shown), as_shown(c.later));
    quiet_round(desktop);
    EXPECT_EQ(desktop.value(shown), as_shown("First draft"));
    quiet_round(laptop);
    EXPECT_EQ(laptop.value(shown), as_shown(c.later));
    laptop.transport->set_account_unchanged([] { return true; });

    laptop.sql(set, std::string("Final"), task);
    quiet_round(laptop);
    quiet_round(desktop);
    EXPECT_EQ(laptop.value(shown), as_shown("Final"));
    EXPECT_EQ(desktop.value(shown), as_shown("Final"));
    expect_settled(laptop);
    expect_settled(desktop);
  }
}

}  // namespace
}  // namespace vantu::sync
