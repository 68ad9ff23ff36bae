// The unnamed-task guard's word tests, question and drop.
#include "app/capture/checks/unnamed.h"

#include <gtest/gtest.h>

namespace vantu::pipeline {
namespace unnamed_test {

using store::Action;

// The defaults give an open task in Home; the project tests pass their own values.
store::Task task(std::string id, std::string title, std::string project = "Home", std::string status = "todo") {
  store::Task t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.project_name = std::move(project);
  t.status = std::move(status);
  return t;
}

// "x" matches no listed title, so the titles a drop reports must come from the candidate list.
Action del(std::string id) { return Action{Action::DeleteTask{.task_id = std::move(id), .title = "x"}}; }
Action done(std::string id) { return Action{Action::CompleteTask{.task_id = std::move(id)}}; }
Action remind(std::string id) { return Action{Action::SetReminder{.task_id = std::move(id), .offset = "1h"}}; }
Action update(std::string id) { return Action{Action::UpdateTask{.task_id = std::move(id)}}; }
Action create() { return Action{Action::CreateTask{.title = "New"}}; }

// Garden has two open tasks and a done one, so asking for the whole project has to cover g1 and g2
// but not g3.
const std::vector<store::Task> kTasks{task("t1", "Call the plumber"), task("t2", "Pay the rent"),
                                      task("g1", "Weed the beds", "Garden"), task("g2", "Mow the lawn", "Garden"),
                                      task("g3", "Old fence", "Garden", "done")};

std::vector<TaskSummary> summaries_of(std::span<const store::Task> tasks) {
  std::vector<TaskSummary> out;
  for (const auto& t : tasks) out.push_back({t.id, t.title, t.project_name});
  return out;
}
// Must stay below kTasks: globals of one source file are initialised in the order they are
// defined.
const std::vector<TaskSummary> kList = summaries_of(kTasks);

// Runs the finder with the same tasks as candidates and as the shown window, and gives "id:kind"
// for each hit, so one comparison checks ids, kinds and order.
std::vector<std::string> flagged_ids(std::string_view text, std::vector<Action> actions,
                                     std::vector<std::string> previous = {}) {
  UnnamedInputs in{text, kList, kTasks, previous};
  std::vector<std::string> ids;
  for (const auto& f : find_unnamed_task_actions(in, actions)) ids.push_back(f.task_id + ":" + f.kind);
  return ids;
}

TEST(UnnamedFind, FlagsOnlyActionsOnTasksTheWordsDoNotName) {
  using V = std::vector<std::string>;
  // The words share "plumber" with the title, which is enough to name t1.
  EXPECT_EQ(flagged_ids("I called the plumber already, tick it off", {done("t1")}), V{});
  EXPECT_EQ(flagged_ids("Buy bread tomorrow", {done("t1")}), V{"t1:completes"});
  // An invented id, and a variant the guard never weighs.
  EXPECT_EQ(flagged_ids("Buy bread", {del("nope"), create()}), V{});
  // Two actions on one task: one entry.
  EXPECT_EQ(flagged_ids("Buy bread", {del("t2"), update("t2"), remind("t1")}), (V{"t2:deletes", "t1:reminders"}));
  // A reminder is the user's own when the words name a time of day.
  EXPECT_EQ(flagged_ids("Buy bread in the morning", {remind("t1")}), V{});
  // An empty id matches no candidate, whatever the kind of action.
  EXPECT_EQ(flagged_ids("Buy bread", {remind(""), update("")}), V{});
  EXPECT_EQ(flagged_ids("Buy bread", {del("")}), V{});  // no candidate has an empty id
}

TEST(UnnamedFind, RightAfterATurnAboutOneTaskItIsThatTask) {
  using V = std::vector<std::string>;
  // The same id twice is still one distinct task, so "it" can only mean t1.
  EXPECT_EQ(flagged_ids("move it to Friday", {update("t1")}, {"t1", "t1"}), V{});
  // With two distinct ids "it" is open, and the update is flagged.
  EXPECT_EQ(flagged_ids("move it to Friday", {update("t1")}, {"t1", "t2"}), V{"t1:updates"});
  EXPECT_TRUE(targets_previous_turn_task(done("t1"), std::vector<std::string>{"t1"}));
  // A creation targets no existing task, so it cannot be about the previous one.
  EXPECT_FALSE(targets_previous_turn_task(create(), std::vector<std::string>{"t1"}));
}

TEST(UnnamedFind, AWholeNamedProjectNeedsNoNames) {
  using V = std::vector<std::string>;
  const std::string_view words = "Delete all the tasks in Garden";
  // Both open Garden tasks are targeted; g3 is done and does not have to be.
  EXPECT_EQ(flagged_ids(words, {del("g1"), del("g2")}), V{});
  // One open task of the project left out: each deletion is asked about.
  EXPECT_EQ(flagged_ids(words, {del("g1")}), V{"g1:deletes"});
  // Every open task is targeted here too, but without a word such as "all" this is no group
  // request.
  EXPECT_EQ(flagged_ids("Delete the tasks in Garden", {del("g1"), del("g2")}), (V{"g1:deletes", "g2:deletes"}));
}

TEST(UnnamedDrop, RemovesEveryFlaggedActionAndNamesEachTaskOnce) {
  // t2 occurs twice: both actions must go, while its title is reported once, ahead of t1's.
  std::vector<Action> actions{del("t2"), create(), update("t2"), done("t1"), del("nope")};
  UnnamedInputs in{"Skip", kList, kTasks, {}};
  EXPECT_EQ(drop_unnamed_task_actions(in, actions), (std::vector<std::string>{"Pay the rent", "Call the plumber"}));
  ASSERT_EQ(actions.size(), 2u);
  // The creation and the unknown id are not the guard's concern; both stay, in their old order.
  EXPECT_TRUE(std::holds_alternative<Action::CreateTask>(actions[0].value));
  EXPECT_EQ(std::get<Action::DeleteTask>(actions[1].value).task_id, "nope");

  // A yes answer quoting the title names the task: it stays.
  std::vector<Action> kept{done("t2")};
  // Text as it stands after a yes: the transcript followed by the quoted title.
  UnnamedInputs yes{"Buy bread Yes, \"Pay the rent\" Pay the rent", kList, kTasks, {}};
  EXPECT_TRUE(drop_unnamed_task_actions(yes, kept).empty());
  EXPECT_EQ(kept.size(), 1u);
}

TEST(UnnamedReply, TheQuestionNamesTheTasksAndWhereTheyCameFrom) {
  const std::vector<std::string> two{"A", "B"};
  // No language is given, so the fallback wording, English, is used.
  auto [q, options] = word_unnamed_task_reply(two, "deletes", "screen", std::nullopt);
  EXPECT_EQ(q, "Just to check before I change anything: your screen mentions \"A\" and \"B\". Delete them?");
  EXPECT_EQ(options, (std::vector<std::string>{"Yes, \"A\" and \"B\"", "Skip"}));

  const std::vector<std::string> one{"A"};
  // "renames" is none of the guard's kinds and gets the update wording; a single title makes it
  // "it".
  EXPECT_EQ(word_unnamed_task_reply(one, "renames", "clipboard", "en").first,
            "Just to check before I change anything: your clipboard mentions \"A\". Update it?");

  const std::vector<std::string> four{"A", "B", "C", "D"};
  auto [more, all] = word_unnamed_task_reply(four, "completes", std::nullopt, std::nullopt);
  // Three titles are quoted and the fourth is counted.
  EXPECT_EQ(more, "Just to check before I change anything: did you mean \"A\", \"B\", \"C\" and 1 more?");
  // The option leaves none out, since a yes has to name each task for the drop to spare it.
  EXPECT_EQ(all.front(), "Yes, \"A\", \"B\", \"C\" and \"D\"");

  EXPECT_TRUE(is_unnamed_prefix_reply(q));
  // Recognised in another language too, as the round after may hold a question worded in French.
  EXPECT_TRUE(is_unnamed_prefix_reply(word_unnamed_task_reply(one, "deletes", std::nullopt, "fr").first));
  EXPECT_TRUE(is_unnamed_prefix_reply("I couldn't find the task you meant. Which one?"));
  // The opening alone is enough, with or without more text behind it; cut short before "you
  // meant." it no longer matches.
  EXPECT_TRUE(is_unnamed_prefix_reply("I couldn't find the task you meant."));
  EXPECT_FALSE(is_unnamed_prefix_reply("I couldn't find the task"));
  EXPECT_FALSE(is_unnamed_prefix_reply("Which list should this go on?"));
}

}  // namespace unnamed_test
}  // namespace vantu::pipeline
