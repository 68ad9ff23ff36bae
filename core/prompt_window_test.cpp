/*
 * Checks how task_window picks the rows: the first thirty tasks without a focus, and with one, the
 * focus project's tasks ahead of the others. Each test builds a task list in a known order with
 * numbered ids, so the row expected at an index can be worked out by hand.
 */
#include "core/prompt_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantu::prompt {
namespace {

// `count` tasks of `project`, with ids prefix0, prefix1, ...
void add_tasks(std::vector<store::Task>& tasks, const std::string& project, const std::string& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    store::Task t;
    t.id = prefix + std::to_string(i);
    t.project_name = project;
    t.status = "open";
    tasks.push_back(t);
  }
}

std::vector<std::string> ids(const std::vector<const store::Task*>& rows) {
  std::vector<std::string> out;
  for (const auto* row : rows) out.push_back(row->id);
  return out;
}

TEST(PromptTaskWindow, WithoutFocusTheFirstThirty) {
  std::vector<store::Task> tasks;
  add_tasks(tasks, "Home", "h", 40);
  auto rows = task_window(tasks, std::nullopt);
  ASSERT_EQ(rows.size(), 30u);
  // Addresses are compared, so the window must point into the caller's list and not at copies.
  EXPECT_EQ(rows.front(), &tasks[0]);
  EXPECT_EQ(rows.back(), &tasks[29]);
  EXPECT_TRUE(task_window(std::span<const store::Task>(), std::nullopt).empty());
}

TEST(PromptTaskWindow, FocusTasksFirstThenOthersUpToThirty) {
  std::vector<store::Task> tasks;
  add_tasks(tasks, "Home", "h", 3);
  add_tasks(tasks, "Garden", "g", 2);
  add_tasks(tasks, "Home", "x", 30);
  // The two Garden tasks take rows 0 and 1 and the three h tasks rows 2 to 4, so x0 lands at 5;
  // the 25 places left end at x24.
  auto rows = ids(task_window(tasks, named_project::NamedProject{"Garden", 2}));
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows[0], "g0");
  EXPECT_EQ(rows[1], "g1");
  EXPECT_EQ(rows[2], "h0");
  EXPECT_EQ(rows[5], "x0");
  EXPECT_EQ(rows[29], "x24");

  // The name is compared exactly; "garden" is not the focus.
  EXPECT_EQ(ids(task_window(tasks, named_project::NamedProject{"garden", 0}))[0], "h0");
}

TEST(PromptTaskWindow, ABigFocusProjectTakesAtMostAHundredRowsAndNoOthers) {
  std::vector<store::Task> tasks;
  add_tasks(tasks, "Home", "h", 5);
  add_tasks(tasks, "Garden", "g", 120);
  auto rows = ids(task_window(tasks, named_project::NamedProject{"Garden", 120}));
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows.front(), "g0");
  EXPECT_EQ(rows.back(), "g99");

  std::vector<store::Task> forty;
  add_tasks(forty, "Garden", "g", 40);
  add_tasks(forty, "Home", "h", 5);
  // Forty focus rows are already past thirty, so the five Home tasks stay out; with them the size
  // would be 45.
  EXPECT_EQ(task_window(forty, named_project::NamedProject{"Garden", 40}).size(), 40u);
}

}  // namespace
}  // namespace vantu::prompt
