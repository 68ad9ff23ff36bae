/*
 * Checks the choice of focus picks on plain date lists, then the whole window against a task
 * store. The store tests create tasks through the fixture, change their status or project with
 * SQL, and compare the ids window() returns. Each window() call also checks that the light rows
 * agree with the full tasks, so every expected list covers both list functions.
 */
#include "core/store/prompt_window.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/store/tasks_test_fixture.h"

namespace vantu::store {
namespace {

// Only 2025-03-07 takes part in comparisons. The recently finished tasks follow the database clock
// instead, so this fixed day does not affect them.
constexpr std::string_view kDay = "2025-03-07 (Friday) 14:05";

TEST(PickFocusTasks, KeepsFivePlacesForOverdueOnes) {
  struct Case {
    std::size_t upcoming, overdue, picked_upcoming, picked_overdue;
  };
  for (const Case& c : std::initializer_list<Case>{{12, 0, 10, 0}, {12, 2, 8, 2}, {12, 7, 5, 5}, {3, 12, 3, 7},
                                                   {0, 12, 0, 10}, {0, 0, 0, 0}}) {
    // Overdue entries first in candidate order, so the picks must reorder them.
    std::vector<std::string> dates;
    for (std::size_t i = 0; i < c.overdue; ++i) dates.push_back(fmt::format("2025-02-{:02}", i + 1));
    // Counts down from 2025-03-30, so 12 entries end at 2025-03-19 and all stay after the day of
    // kDay.
    for (std::size_t i = 0; i < c.upcoming; ++i) dates.push_back(fmt::format("2025-03-{:02}", 30 - i));
    // Filled only once dates is complete: the entries hold views into its strings, which growing
    // the vector would leave dangling.
    std::vector<DatedEntry> entries;
    for (std::size_t i = 0; i < dates.size(); ++i) entries.push_back({i, dates[i]});

    std::vector<std::size_t> expected;
    // For 12 upcoming and 7 overdue there are 19 dates: the soonest upcoming ones are 18 down to
    // 14, the latest overdue ones 6 down to 2.
    for (std::size_t k = 0; k < c.picked_upcoming; ++k) expected.push_back(dates.size() - 1 - k);  // soonest first
    for (std::size_t k = 0; k < c.picked_overdue; ++k) expected.push_back(c.overdue - 1 - k);      // latest first
    EXPECT_EQ(pick_focus_tasks(entries, kDay), expected) << c.upcoming << " upcoming, " << c.overdue << " overdue";
  }
}

TEST(PickFocusTasks, DateOfTheDayText) {
  std::vector<DatedEntry> entries{{0, "2025-03-06"}, {1, "2025-03-07"}, {2, "2025-03-07"}, {3, "2025-03-0"}};
  // Due today is upcoming; equal dates keep candidate order; a prefix is less.
  EXPECT_EQ(pick_focus_tasks(entries, kDay), (std::vector<std::size_t>{1, 2, 0, 3}));
  // Shorter than ten bytes, or a cut inside a character: the whole text is the date.
  EXPECT_EQ(pick_focus_tasks(entries, "2025-03"), (std::vector<std::size_t>{3, 0, 1, 2}));
  // The byte 0xC3 compares greater than any digit, so all four are overdue and come latest first.
  EXPECT_EQ(pick_focus_tasks(entries, "2025-03-0\xc3\xa9"), (std::vector<std::size_t>{1, 2, 0, 3}));
}

class PromptWindowTest : public TaskStoreTest {
 protected:
  void SetUp() override { add_project("P1", "Home"); }

  // Tasks are created a minute apart, later ones newer.
  void task(std::string_view id, std::optional<std::string_view> due = std::nullopt, std::string_view project = "P1") {
    // The id doubles as the title. The counter is the minute, so a test can make at most 59 tasks
    // with valid times.
    add_task(id, project, id, fmt::format("2025-03-01 10:{:02}:00", ++made_));
    if (due) sql("UPDATE tasks SET due_date = ?2 WHERE id = ?1", id, *due);
  }

  // `ago` is an SQLite time modifier such as "-10 minutes", taken from the same clock as the
  // one-day limit in recently_done_ids.
  void done(std::string_view id, std::string_view ago) {
    sql("UPDATE tasks SET status = 'done', completed_at = datetime('now', ?2) WHERE id = ?1", id, ago);
  }

  // Returns the ids in window order. A failed read is recorded as a test failure and gives an
  // empty list.
  std::vector<std::string> window() {
    auto r = list_prompt_tasks(store, kDay);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    std::vector<std::string> out;
    if (r) {
      for (const Task& t : *r) out.push_back(t.id);
    }
    // The light rows list the same tasks in the same order, with the same
    // fields as the full ones.
    auto rows = list_prompt_rows(store, kDay);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().message);
    // Rows are compared by index, so the sizes must match first; a mismatch is reported below with
    // the light row count.
    if (r && rows && rows->size() == r->size()) {
      for (std::size_t i = 0; i < r->size(); ++i) {
        const Task& t = (*r)[i];
        const PromptRow& row = (*rows)[i];
        EXPECT_EQ(std::tie(row.id, row.title, row.project_name, row.status, row.created_at, row.due_date, row.origin),
                  std::tie(t.id, t.title, t.project_name, t.status, t.created_at, t.due_date, t.origin));
      }
    } else if (rows) {
      ADD_FAILURE() << rows->size() << " light rows";
    }
    return out;
  }

  using List = std::vector<std::string>;
  int made_ = 0;
};

// The upcoming tasks run from 2025-03-08 to 2025-03-19 and the overdue ones from 2025-02-01 to
// 2025-02-07, so each side fills five of the ten places.
TEST_F(PromptWindowTest, FocusPicksThenTheRestInListOrder) {
  for (int i = 1; i <= 7; ++i) task(fmt::format("over{}", i), fmt::format("2025-02-{:02}", i));
  for (int i = 1; i <= 12; ++i) task(fmt::format("up{:02}", i), fmt::format("2025-03-{:02}", 7 + i));
  task("plain");

  List expected{"up01", "up02", "up03", "up04", "up05", "over7", "over6", "over5", "over4", "over3"};
  // The rest: newest created first.
  for (const char* id : {"plain", "up12", "up11", "up10", "up09", "up08", "up07", "up06", "over2", "over1"}) {
    expected.push_back(id);
  }
  EXPECT_EQ(window(), expected);
}

TEST_F(PromptWindowTest, RecentlyFinishedFollowTheFocusPicks) {
  task("due", "2025-03-07");
  for (int i = 1; i <= 6; ++i) task(fmt::format("d{}", i));
  task("old");
  task("open");
  // d1 finished 10 minutes ago and d6 an hour ago: all six are within the day, so only the limit
  // of five keeps d6 back.
  for (int i = 1; i <= 6; ++i) done(fmt::format("d{}", i), fmt::format("-{} minutes", 10 * i));
  done("old", "-2 days");

  // d1 is the most recent; d6, the sixth, stays among the finished in list order.
  EXPECT_EQ(window(), (List{"due", "d1", "d2", "d3", "d4", "d5", "open", "old", "d6"}));
}

TEST_F(PromptWindowTest, ArchivedAndHiddenProjectsNeverShow) {
  add_project("P2", "Archived");
  add_project("P3", "Hidden");
  task("archived-done", std::nullopt, "P2");
  // Due on the day itself, so it would be a focus pick if its project were shown.
  task("hidden-due", "2025-03-07", "P3");
  task("hidden-done", std::nullopt, "P3");
  task("mine");
  done("archived-done", "-1 hours");
  // recently_done_ids still returns this id, since it leaves out only archived projects;
  // put_first_places then finds no row for it and skips it.
  done("hidden-done", "-1 hours");
  sql("UPDATE projects SET archived_at = '2025-03-01' WHERE id = 'P2'");
  sql("UPDATE projects SET ai_excluded = 1 WHERE id = 'P3'");
  EXPECT_EQ(window(), List{"mine"});
}

TEST_F(PromptWindowTest, WhatCountsAsDated) {
  task("blank-due", "  ");
  task("finished-due", "2025-03-08");
  task("odd-status-due", "2025-03-09");
  task("plain");
  done("finished-due", "-3 days");
  // Status is compared exactly, so "Done" counts as unfinished and this task becomes the only
  // focus pick. The blank date is empty once trimmed, and finished-due is both done and too old to
  // be recent.
  sql("UPDATE tasks SET status = 'Done' WHERE id = 'odd-status-due'");
  EXPECT_EQ(window(), (List{"odd-status-due", "plain", "blank-due", "finished-due"}));
}

TEST_F(PromptWindowTest, NoTasksNoWindow) { EXPECT_EQ(window(), List{}); }

}  // namespace
}  // namespace vantu::store
