// A task's comments, ticks and files between the devices of two people on
// the fake sync service: what a move, a delete or a held new task does to
// them on the device that made the change and on the one that receives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/compose/sync_round_test_fixture.h"
#include "core/permissions/membership.h"
#include "core/permissions/memberships.h"
#include "core/store/attachments.h"
#include "core/sync/apply.h"
#include "core/sync/set_aside.h"

namespace vantu::sync::family {
namespace {

using testing::SyncCall;

const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G', 1, 2, 3};

// Ann's laptop, owner of the shared projects M, P and Q, and Bo's desktop,
// an editor of all three. t1 in P repeats daily; each has commented on it,
// the laptop has ticked a day and attached plan.png, and both hold it all.
struct Family {
  Family() {
    laptop.add_project("M", "More");
    laptop.add_project("P", "Plans");
    laptop.add_project("Q", "Queue");
    laptop.sql("INSERT INTO tasks (id, project_id, title, repeat) VALUES ('t1', 'P', 'Write the brief', 'daily')");
    quiet_round(laptop);
    const std::vector<Membership> memberships = {{"M", "editor", 1, false, "More", std::nullopt},
                                                 {"P", "editor", 1, false, "Plans", std::nullopt},
                                                 {"Q", "editor", 1, false, "Queue", std::nullopt}};
    EXPECT_TRUE(store::apply_memberships(desktop.store, memberships));
    quiet_round(desktop);
  }

  // The laptop's and the desktop's comment, tick and file on t1.
  void fill() {
    laptop.sql("INSERT INTO comments (id, task_id, body) VALUES ('c-ann', 't1', 'Ask about the hose')");
    laptop.sql("INSERT INTO occurrences (id, task_id, slot, done_at) VALUES ('t1@2025-03-01', 't1', '2025-03-01', "
               "'2025-03-01 09:00:00')");
    file = store::add_attachment(laptop.store, "t1", "plan.png", "image/png", kPng).value();
    desktop.sql("INSERT INTO comments (id, task_id, body) VALUES ('c-bo', 't1', 'Bring the long one')");
    rounds(2);
    for (Device* device : {&laptop, &desktop}) ASSERT_EQ(family_of(*device), "P " + std::string(kWhole));
  }

  void rounds(int each) {
    for (int i = 0; i < each; ++i) {
      quiet_round(laptop);
      quiet_round(desktop);
    }
  }

  // t1's project, then its comments with their authors and its ticks.
  std::string family_of(Device& device) {
    return device
        .value("SELECT COALESCE((SELECT project_id FROM tasks WHERE id = 't1'), '-') || ' ' || "
               "COALESCE((SELECT group_concat(id || ':' || COALESCE(author_id, '?'), ',') FROM (SELECT id, author_id "
               "FROM comments WHERE task_id = 't1' ORDER BY id)), '-') || ' ' || "
               "COALESCE((SELECT group_concat(slot || '=' || COALESCE(done_at, 'open'), ',') FROM occurrences WHERE "
               "task_id = 't1'), '-')")
        .value_or("");
  }
  std::string file_of(Device& device) {
    return device.value("SELECT COALESCE(task_id, 'orphan of ' || orphaned_from) FROM attachments WHERE id = '" + file +
                        "'")
        .value_or("-");
  }

  static constexpr std::string_view kWhole = "c-ann:uid-ann,c-bo:uid-bo 2025-03-01=2025-03-01 09:00:00";

  ::vantu::testing::TempDir dir;
  ::vantu::testing::FakeSyncService service;
  Device laptop{service, dir.file("laptop.db"), "laptop", "uid-ann"};
  Device desktop{service, dir.file("desktop.db"), "desktop", "uid-bo"};
  std::string file;
};

// Whole on every device that holds it: t1 where the laptop put it, both
// comments under their own authors, the tick; plan.png stays with t1 on a
// device that never applied t1's departure and is an orphan of it on one
// that did, as a delete leaves it, until t1 is back in the file's project.
// Nothing set aside, nothing kept aside.
TEST(SyncFamilyTest, AMoveKeepsTheTasksCommentsAndTicksOnEveryDevice) {
  struct Case {
    std::string name;
    std::vector<std::string> moves;  // the projects t1 is moved to, in order
    bool round_between;              // a round of each between the moves
    bool laptop_keeps_file;
    bool desktop_keeps_file;
  };
  const std::vector<Case> cases = {
      {"the departure pulled first", {"Q"}, false, true, false},
      {"the arrival pulled first", {"M"}, false, true, false},
      {"moved out and back", {"M", "P"}, true, true, true},
      {"moved out and back before any round", {"M", "P"}, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Family family;
    family.fill();
    for (const auto& to : c.moves) {
      family.laptop.sql("UPDATE tasks SET project_id = ?1 WHERE id = 't1'", to);
      if (c.round_between) family.rounds(1);
    }
    family.rounds(4);

    const std::string whole = c.moves.back() + " " + std::string(Family::kWhole);
    EXPECT_EQ(family.family_of(family.laptop), whole);
    EXPECT_EQ(family.family_of(family.desktop), whole);
    EXPECT_EQ(family.file_of(family.laptop), c.laptop_keeps_file ? "t1" : "orphan of Write the brief");
    EXPECT_EQ(family.file_of(family.desktop), c.desktop_keeps_file ? "t1" : "orphan of Write the brief");
    for (Device* device : {&family.laptop, &family.desktop}) {
      expect_settled(*device);
      EXPECT_EQ(device->count("SELECT COUNT(*) FROM kept_task_rows"), 0);
    }
  }
}

// What a departure took, on a device that gets no arrival (a delete, or a
// move into a project it does not share), stays out of view and goes for
// good once the days have passed and enough clean rounds of the account that
// received it have run since; rounds alone, or days alone, keep it.
TEST(SyncFamilyTest, WhatADepartureTookGoesWhenNoArrivalComes) {
  for (bool deleted : {true, false}) {
    SCOPED_TRACE(deleted ? "deleted" : "moved into a project the desktop does not share");
    Family family;
    family.fill();
    if (deleted) {
      family.laptop.sql("DELETE FROM tasks WHERE id = 't1'");
    } else {
      family.laptop.add_project("X", "Private to Ann");
      quiet_round(family.laptop);
      family.laptop.sql("UPDATE tasks SET project_id = 'X' WHERE id = 't1'");
    }
    quiet_round(family.laptop);
    for (int round = 0; round < store::kKeptCleanRounds + 2; ++round) {
      quiet_round(family.desktop);
      EXPECT_EQ(family.family_of(family.desktop), "- - -");
      EXPECT_EQ(family.desktop.count("SELECT COUNT(*) FROM kept_task_rows"), 3);
    }
    family.desktop.sql("UPDATE kept_task_rows SET kept_at = datetime('now', ?1)",
                       "-" + std::to_string(store::kKeptDays) + " days");
    quiet_round(family.desktop);
    EXPECT_EQ(family.desktop.count("SELECT COUNT(*) FROM kept_task_rows"), 0);
    EXPECT_EQ(family.file_of(family.desktop), "orphan of Write the brief");
    expect_settled(family.desktop);
  }
}

// A file of a new task held back by its size waits behind it, and then goes
// where the task goes: nowhere once the task is deleted, to the task's new
// project (its bytes uploaded there) once it moved, and after it once it
// fits. No device sets anything aside on the way.
TEST(SyncFamilyTest, AFileOfAHeldNewTaskWaitsAndTravelsWithIt) {
  struct Case {
    std::string name, change;
    std::optional<std::string> project_after;
    std::string project = "P";  // of the new task; R is shared only after the task and its file were made
  };
  const std::vector<Case> cases = {
      {"deleted here", "DELETE FROM tasks WHERE id = 't2'", std::nullopt},
      {"moved and shortened", "UPDATE tasks SET project_id = 'M', details = 'One page' WHERE id = 't2'", "M"},
      {"shortened", "UPDATE tasks SET details = 'One page' WHERE id = 't2'", "P"},
      {"shortened, in a project shared with it", "UPDATE tasks SET details = 'One page' WHERE id = 't2'", "R", "R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Family family;
    if (c.project == "R") {
      family.laptop.add_project("R", "Rooms");
      const std::vector<Membership> memberships = {{"M", "editor", 1, false, "More", std::nullopt},
                                                   {"P", "editor", 1, false, "Plans", std::nullopt},
                                                   {"Q", "editor", 1, false, "Queue", std::nullopt},
                                                   {"R", "editor", 1, false, "Rooms", std::nullopt}};
      ASSERT_TRUE(store::apply_memberships(family.desktop.store, memberships));
    }
    family.laptop.sql("INSERT INTO tasks (id, project_id, title, details) VALUES ('t2', ?1, 'Book the room', ?2)",
                      c.project, std::string(70000, 'x'));
    const std::string file = store::add_attachment(family.laptop.store, "t2", "plan.png", "image/png", kPng).value();
    family.rounds(2);
    EXPECT_EQ(family.desktop.count("SELECT COUNT(*) FROM attachments"), 0);

    family.laptop.sql(c.change);
    family.rounds(3);
    const std::string where = "SELECT (SELECT t.project_id FROM attachments a JOIN tasks t ON t.id = a.task_id "
                              "WHERE a.id = '" + file + "' AND a.task_id = 't2')";
    EXPECT_EQ(family.desktop.value(where), c.project_after);
    if (c.project_after) {
      EXPECT_EQ(family.laptop.value(where), c.project_after);
      auto held = family.service.attachment(*c.project_after, file);
      EXPECT_EQ(held ? held->bytes : std::vector<std::uint8_t>{}, kPng);
    } else {
      EXPECT_EQ(family.desktop.count("SELECT COUNT(*) FROM attachments"), 0);
    }
    for (const auto& op : family.service.log(c.project)) {
      if (c.project_after != c.project) EXPECT_NE(op.entity_id, file);
    }
    expect_settled(family.laptop);
    expect_settled(family.desktop);
  }
}

// A file attached just before its task moves, before the round: its bytes
// and its row go to the task's new project, and the other device gets it
// there.
TEST(SyncFamilyTest, AFileAttachedJustBeforeAMoveGoesWithTheTask) {
  Family family;
  const std::string file = store::add_attachment(family.laptop.store, "t1", "plan.png", "image/png", kPng).value();
  family.laptop.sql("UPDATE tasks SET project_id = 'M' WHERE id = 't1'");
  family.rounds(2);

  EXPECT_EQ(family.desktop.value("SELECT t.project_id || ' ' || a.task_id FROM attachments a JOIN tasks t ON "
                                 "t.id = a.task_id WHERE a.id = '" + file + "'"),
            "M t1");
  EXPECT_TRUE(family.service.attachment("M", file));
  EXPECT_FALSE(family.service.attachment("P", file));
  expect_settled(family.laptop);
  expect_settled(family.desktop);
}

// A file whose task an undo deleted before its upload finished announces
// nothing: the orphan stays on this device and no device lists a change not
// applied.
TEST(SyncFamilyTest, AnUploadWhoseTaskIsGoneQueuesNoRow) {
  Family family;
  const std::string file = family.file =
      store::add_attachment(family.laptop.store, "t1", "plan.png", "image/png", kPng).value();
  family.laptop.sql("UPDATE attachments SET orphaned_from = 'Write the brief' WHERE id = ?1", file);
  family.laptop.sql("DELETE FROM tasks WHERE id = 't1'");
  family.rounds(2);

  EXPECT_EQ(family.file_of(family.laptop), "orphan of Write the brief");
  EXPECT_EQ(family.laptop.count("SELECT COUNT(*) FROM attachment_uploads"), 0);
  for (const auto& op : family.service.log("P")) EXPECT_NE(op.entity_id, file);
  expect_settled(family.laptop);
  expect_settled(family.desktop);
}

// An older program on the desktop's file took t1 back into P without
// forgetting that P's log said it left: the laptop's later change of t1 in P
// still applies there, as it does on every other device.
TEST(SyncFamilyTest, ADepartureIsNotBelievedOnceTheTaskIsBackInTheLog) {
  Family family;
  family.laptop.sql("UPDATE tasks SET project_id = 'M' WHERE id = 't1'");
  family.rounds(1);
  const auto departed = family.desktop.value("SELECT CAST(seq AS TEXT) FROM task_departures WHERE project_id = 'P'");
  ASSERT_TRUE(departed);
  family.laptop.sql("UPDATE tasks SET project_id = 'P' WHERE id = 't1'");
  family.rounds(1);
  ASSERT_EQ(family.desktop.value("SELECT project_id FROM tasks WHERE id = 't1'"), "P");
  // What the older program leaves: the arrival applied, the departure kept.
  family.desktop.sql("INSERT OR REPLACE INTO task_departures (project_id, task_id, seq) VALUES ('P', 't1', ?1)",
                     static_cast<std::int64_t>(std::stoll(*departed)));

  family.laptop.sql("UPDATE tasks SET title = 'Rewrite the brief' WHERE id = 't1'");
  quiet_round(family.laptop);
  ::testing::internal::CaptureStderr();
  family.desktop.round();
  const std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(family.desktop.value("SELECT title FROM tasks WHERE id = 't1'"), "Rewrite the brief");
  EXPECT_EQ(lines.find("dropped a change to task t1"), std::string::npos) << lines;
}

// A comment made after t1 came back into P, pulled while the desktop's copy of
// t1 is still in Q (so P's arrival waits), waits with the waiting reason, and
// goes through with the arrival.
TEST(SyncFamilyTest, ACommentBehindAWaitingArrivalWaitsForIt) {
  Family family;
  family.laptop.sql("UPDATE tasks SET project_id = 'Q' WHERE id = 't1'");
  family.rounds(1);
  family.laptop.sql("UPDATE tasks SET project_id = 'P' WHERE id = 't1'");
  family.laptop.sql("INSERT INTO comments (id, task_id, body) VALUES ('c2', 't1', 'Back again')");
  quiet_round(family.laptop);

  // P is pulled before Q: asked right after Q's pull, P's page is applied.
  std::vector<std::string> reasons;
  family.desktop.transport->set_account_unchanged([&] {
    auto made = family.service.calls();
    auto last = std::find_if(made.rbegin(), made.rend(),
                             [](const auto& call) { return call.kind != SyncCall::AccountUnchanged; });
    if (reasons.empty() && last != made.rend() && last->device == "desktop" && last->kind == SyncCall::PullOps &&
        last->project_id == "Q") {
      const auto listed = store::list_set_aside_ops(family.desktop.store).value();
      for (const auto& change : listed) {
        if (change.entity == "comment") reasons.push_back(change.reason);
      }
    }
    return true;
  });
  SyncReport report = family.desktop.round();
  EXPECT_EQ(report.set_aside, 0u);

  EXPECT_EQ(reasons, std::vector<std::string>{std::string(store::kWaitingBehindReason)});
  EXPECT_EQ(family.desktop.value("SELECT t.project_id FROM comments c JOIN tasks t ON t.id = c.task_id WHERE "
                                 "c.id = 'c2'"),
            "P");
  expect_settled(family.desktop);
}

// The desktop's change of t1, pushed after the laptop moved t1 away, comes
// back to the desktop after P's log said t1 left and is dropped: nothing of
// it is left waiting to be recognised as its own.
TEST(SyncFamilyTest, AnOwnChangeDroppedAfterADepartureLeavesNothingBehind) {
  Family family;
  family.laptop.sql("UPDATE tasks SET project_id = 'M' WHERE id = 't1'");
  family.desktop.sql("UPDATE tasks SET title = 'Rewrite the brief' WHERE id = 't1'");
  quiet_round(family.laptop);
  ::testing::internal::CaptureStderr();
  family.desktop.round();
  const std::string lines = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(lines.find("dropped a change to task t1 in project P"), std::string::npos) << lines;
  family.rounds(1);

  EXPECT_EQ(family.desktop.count("SELECT COUNT(*) FROM pushed_task_ops"), 0);
  EXPECT_EQ(family.laptop.count("SELECT COUNT(*) FROM pushed_task_ops"), 0);
}

}  // namespace
}  // namespace vantu::sync::family
