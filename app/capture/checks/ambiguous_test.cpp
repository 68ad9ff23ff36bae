/*
 * Pins down when a captured sentence refers to a title that several tasks carry. The tests hand
 * the finder a transcript, the proposed actions and a shared task list, then pass the title it
 * reports to the functions that build the options and word the question. The answer test goes the
 * other way: it joins the reply to the transcript and lets the selector cut the action list in
 * place. The shared data is constant, so the tests can run in any order.
 */
#include "app/capture/checks/ambiguous.h"

#include <gtest/gtest.h>

namespace vantu::pipeline {
namespace guard_ambiguous_test {

using A = store::Action;

// t1 and t2 differ only in case and outer spaces and count as one title; t3 is the control with a
// title of its own. The two projects, Home and Work, are what can tell t1 from t2.
const std::vector<TaskSummary> kTasks{
    {"t1", "Call mum", "Home"},
    {"t2", " call MUM ", "Work"},
    {"t3", "Pay rent", "Home"},
};

TEST(AmbiguousTask, ASharedTitleNothingPinsIsAskedAbout) {
  // The unambiguous t3 comes first, so the finder has to get past it to report t1.
  std::vector<A> actions{A::CompleteTask{.task_id = "t3"}, A::CompleteTask{.task_id = "t1"}};
  auto found = find_ambiguous_task_reference("tick off call mum and rent", actions, kTasks);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (AmbiguousTask{"t1", "Call mum"}));
  auto projects = options_for_ambiguous_task(found->title, kTasks);
  EXPECT_EQ(projects, (std::vector<std::string>{"Home", "Work"}));
  EXPECT_EQ(word_ambiguous_task_question(found->title, projects, "en"),
            (GuardQuestion{"There is more than one task called \"Call mum\" (Home, Work). Which one did you mean?",
                           {"The one in Home", "The one in Work", "Skip"}}));

  // Saying the project settles it; an id nobody has is not this guard's.
  std::vector<A> at_work{A::CompleteTask{.task_id = "t2"}};
  // The same words give both results: "from work" agrees with an action on t2, which is in Work,
  // and contradicts one on t1, which is in Home.
  EXPECT_FALSE(find_ambiguous_task_reference("call mum from work is done", at_work, kTasks));
  EXPECT_TRUE(find_ambiguous_task_reference("call mum from work is done", actions, kTasks));
  // t9 matches no listed task and a create action has no task id, so nothing is asked although the
  // new title equals two existing ones.
  std::vector<A> invented{A::CompleteTask{.task_id = "t9"}, A::CreateTask{.title = "Call mum"}};
  EXPECT_FALSE(find_ambiguous_task_reference("call mum done", invented, kTasks));
}

TEST(AmbiguousTask, SpeakingOfBothCoversOnlyWhenBothAreActedOn) {
  std::vector<A> both{A::CompleteTask{.task_id = "t1"}, A::CompleteTask{.task_id = "t2"}};
  std::vector<A> one{A::CompleteTask{.task_id = "t1"}};
  EXPECT_FALSE(find_ambiguous_task_reference("done with both call mum tasks", both, kTasks));
  EXPECT_FALSE(find_ambiguous_task_reference("finished the two call mum", both, kTasks));
  // "both" excuses the question only when the actions cover t1 and t2; with t1 alone, the words
  // and the actions disagree.
  EXPECT_TRUE(find_ambiguous_task_reference("done with both call mum tasks", one, kTasks));
  EXPECT_TRUE(find_ambiguous_task_reference("call mum done", both, kTasks));  // not said: asked

  EXPECT_TRUE(speaks_of_several("Every one"));
  EXPECT_TRUE(speaks_of_several("All, please"));
  // Whole words count: "tall" and "ball" contain "all" and must not match.
  EXPECT_FALSE(speaks_of_several("tall ball"));
  EXPECT_TRUE(targets_every_same_titled_task("Call mum", one, {}, false));
  EXPECT_FALSE(targets_every_same_titled_task("Call mum", {}, kTasks, false));
  // No listed task has this title, so none is left uncovered and the result is true even without
  // actions.
  EXPECT_TRUE(targets_every_same_titled_task("Water ferns", {}, kTasks, false));
}

TEST(AmbiguousTask, RemindersCountOnlyWithoutATimeOfDay) {
  std::vector<A> remind{A::SetReminder{.task_id = "t1"}};
  EXPECT_TRUE(find_ambiguous_task_reference("remind me to call mum tomorrow", remind, kTasks));
  // A spoken clock time takes the reminder out of the check; "tomorrow" alone does not.
  EXPECT_FALSE(find_ambiguous_task_reference("remind me to call mum at 9:30", remind, kTasks));
  // The update with an empty id is passed over and the next one is judged. The title comes back as
  // stored, spaces and capitals included.
  std::vector<A> update{A::UpdateTask{.task_id = ""}, A::UpdateTask{.task_id = "t2"}};
  EXPECT_EQ(find_ambiguous_task_reference("rename call mum", update, kTasks), (AmbiguousTask{"t2", " call MUM "}));
}

TEST(AmbiguousTask, OneProjectGivesOneOption) {
  // Two tasks in one project collapse into a single option; the option to skip makes it two.
  const std::vector<TaskSummary> same{{"a", "Water ferns", "Home"}, {"b", "water ferns", "Home"}};
  EXPECT_EQ(options_for_ambiguous_task("Water ferns", same), std::vector<std::string>{"Home"});
  EXPECT_EQ(word_ambiguous_task_question("Water ferns", options_for_ambiguous_task("Water ferns", same), "de").options.size(),
            2u);
}

TEST(AmbiguousTask, TheAnswerKeepsOnlyThePinnedTask) {
  std::vector<A> actions{A::CompleteTask{.task_id = "t1"}, A::CreateTask{.title = "Buy milk"},
                         A::CompleteTask{.task_id = "t2"}, A::DeleteTask{.task_id = "t1"},
                         A::CompleteTask{.task_id = "t3"}};
  // "The one in Work" pins t2, so both actions on t1 go, the completion and the deletion, while
  // the new task and t3 keep their order.
  auto titles = select_named_task_actions("call mum is done The one in Work", actions, kTasks);
  EXPECT_EQ(titles, std::vector<std::string>{"Call mum"});
  EXPECT_EQ(actions, (std::vector<A>{A::CreateTask{.title = "Buy milk"}, A::CompleteTask{.task_id = "t2"},
                                     A::CompleteTask{.task_id = "t3"}}));

  // After a skip nothing pins either task: both go, each title once.
  std::vector<A> skipped{A::CompleteTask{.task_id = "t1"}, A::CompleteTask{.task_id = "t2"}};
  // Both spellings are returned because the titles are told apart as stored, not as matched.
  EXPECT_EQ(select_named_task_actions("call mum is done", skipped, kTasks),
            (std::vector<std::string>{"Call mum", " call MUM "}));
  EXPECT_TRUE(skipped.empty());
}

}  // namespace guard_ambiguous_test
}  // namespace vantu::pipeline
