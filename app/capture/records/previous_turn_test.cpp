/*
 * Runs the task gathering and the turn building together over a fixed list of three shown tasks,
 * comparing the ids that survive both steps, in order. A second test looks at the gathering step
 * alone to check which title it carries.
 */
#include "app/capture/records/previous_turn.h"

#include <gtest/gtest.h>

namespace vantu::pipeline {
namespace {

using A = store::Action;

// The id is set because a create without one would be passed over.
A created(std::string id, std::string title) {
  A::CreateTask create{.title = std::move(title)};
  create.created_id = std::move(id);
  return A{std::move(create)};
}

// Ids outside this list, such as `t-unknown` and `t-elsewhere`, play the tasks the prompt did not
// show.
const std::vector<NamedTaskPair> kShown{
    {"t-dentist", "Call the dentist"},
    {"t-report", "Quarterly report draft"},
    {"t-plants", "Water the plants"},
};

TEST(NamedTasksForPreviousTurn, KeepsWhatTheExchangeNamed) {
  struct Case {
    std::string_view name;
    std::vector<A> actions;
    std::string reply;
    std::vector<std::string> task_ids;
    std::vector<std::string> expected_ids;  // of the built turn
  };
  std::vector<A> six;
  // One more than `kMaxNamedTasks`, so `new-6` must fall off.
  for (int i = 1; i <= 6; ++i) six.push_back(created("new-" + std::to_string(i), "Task " + std::to_string(i)));
  const Case cases[] = {
      {"six created tasks keep the first five", six, "", {}, {"new-1", "new-2", "new-3", "new-4", "new-5"}},
      {"an update and a completion of one task name it once",
       {A{A::UpdateTask{.task_id = "t-report"}}, A{A::CompleteTask{.task_id = "t-report"}}},
       "",
       {},
       {"t-report"}},
      {"a task named only in the reply", {}, "Moved Call the dentist to Friday.", {}, {"t-dentist"}},
      {"the reply's task follows the touched ones",
       {A{A::CompleteTask{.task_id = "t-plants"}}},
       "Done. I also moved the quarterly report draft to Monday.",
       {},
       {"t-plants", "t-report"}},
      {"the answer's ids come before the reply", {}, "Moved Call the dentist to Friday.", {"t-plants"}, {"t-plants"}},
      {"ids the prompt did not show leave the reply to speak",
       {},
       "Moved Call the dentist to Friday.",
       {"t-unknown"},
       {"t-dentist"}},
      {"a reply that names no task adds nothing", {}, "All set.", {}, {}},
      {"a task the prompt did not show is passed over", {A{A::DeleteTask{.task_id = "t-elsewhere"}}}, "", {}, {}},
  };
  for (const auto& c : cases) {
    auto named = named_tasks_for_previous_turn(c.actions, kShown, c.reply, c.task_ids);
    // Repeats disappear here: for the update and completion of `t-report`, `named` holds that id
    // twice and the turn holds it once.
    auto turn = build_previous_turn("said", c.reply, named);
    std::vector<std::string> ids;
    for (const auto& [id, title] : turn.named_tasks) ids.push_back(id);
    EXPECT_EQ(ids, c.expected_ids) << c.name;
  }
}

TEST(NamedTasksForPreviousTurn, ReplyTaskCarriesItsShownTitle) {
  auto named = named_tasks_for_previous_turn({}, kShown, "I moved water the plants to tomorrow", {});
  // Stops the test before `front()` is called on an empty list.
  ASSERT_EQ(named.size(), 1u);
  // The reply writes the title in lower case; the result must keep the capital of the shown title.
  EXPECT_EQ(named.front(), (NamedTaskPair{"t-plants", "Water the plants"}));
}

}  // namespace
}  // namespace vantu::pipeline
