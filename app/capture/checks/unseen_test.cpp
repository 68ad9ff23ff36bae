/*
 * Checks the guard's search, wording and rewrites against exact English texts, with round one run
 * on a list of 212 tasks and round two on lists of two. kClip stands for the pasted text and
 * kAsked for the earlier reply that switches the guard to round two. The round-two functions
 * change the answer in place, so the steps within a test build on one another and their order
 * matters.
 */
#include "app/capture/checks/unseen.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/capture/run/word_tests.h"

namespace vantu::pipeline {
namespace guard_unseen_test {

using A = store::Action;

// The number is the size of list_of_212, 211 fillers and the plumber, and must change along with
// it.
constexpr std::string_view kQuestion =
    "I could not see that task when I read your list. I looked through all 212 of your tasks - did you mean one "
    "of these?";

// 211 tasks the pasted text never names, with "Call the plumber" among them.
std::vector<TaskSummary> list_of_212() {
  std::vector<TaskSummary> tasks;
  for (int i = 0; i < 211; ++i) tasks.push_back({fmt::format("f{}", i), fmt::format("Water ferns {}", i), "Garden"});
  // At index 150 the task is found only by a search that goes deep into the list.
  tasks.insert(tasks.begin() + 150, TaskSummary{"p1", "Call the plumber", "Home"});
  return tasks;
}

// An answer with no actions and no questions, which is the state round one requires before it
// asks.
prompt::LlmResponse said(std::optional<std::string> summary) {
  prompt::LlmResponse answer;
  answer.summary = std::move(summary);
  return answer;
}

// The question is worded for 212 tasks, yet it also serves the tests with two, because only its
// opening is compared.
const std::vector<AnswerPair> kAsked{{std::string(kQuestion), "Call the plumber (Home)"}};
// No image came with it, so a summary is not searched along with this text.
const PastedContext kClip{"Call the plumber about the leak", false};

TEST(UnseenTask, RoundOneAsksOverTheWholeList) {
  const auto tasks = list_of_212();
  auto question = word_unseen_task_question("make a task from this", kClip, {}, said("Nothing to do."), tasks, "en");
  ASSERT_TRUE(question);
  EXPECT_EQ(*question, (prompt::Clarification{"unseen-task", std::string(kQuestion), {"Call the plumber (Home)", "Skip"}}));

  // Not its case: the answer acts or asks, the words name no pasted content
  // or a stored task themselves, nothing was pasted, or it was asked already.
  auto acting = said(std::nullopt);
  acting.actions.push_back(A::CreateTask{.title = "x"});
  auto asking = said(std::nullopt);
  asking.clarifications.push_back({"q", "Which?", {}});
  EXPECT_FALSE(word_unseen_task_question("make a task from this", kClip, {}, acting, tasks, "en"));
  EXPECT_FALSE(word_unseen_task_question("make a task from this", kClip, {}, asking, tasks, "en"));
  EXPECT_FALSE(word_unseen_task_question("add milk", kClip, {}, said(std::nullopt), tasks, "en"));
  constexpr std::string_view kNaming = "make a task from this for water ferns 3";
  // Shows that the words do speak of pasted content, so the missing question below is owed to the
  // stored task they name.
  EXPECT_TRUE(refers_to_pasted_content(kNaming));
  EXPECT_FALSE(word_unseen_task_question(kNaming, kClip, {}, said(std::nullopt), tasks, "en"));
  // The summary names the plumber, but without an image it does not count as pasted, so there is
  // no text to search.
  EXPECT_FALSE(word_unseen_task_question("make a task from this", {}, {}, said("Call the plumber"), tasks, "en"));
  EXPECT_FALSE(word_unseen_task_question("make a task from this", kClip, kAsked, said(std::nullopt), tasks, "en"));

  // With a screenshot and no clipboard text the model's summary is what was pasted.
  auto seen = word_unseen_task_question("make a task from this", {std::nullopt, true}, {},
                                        said("The screen shows a note: call the plumber."), tasks, "en");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->options.front(), "Call the plumber (Home)");
}

TEST(UnseenTask, TheSearchWeighsRareWordsAndKeepsThree) {
  const std::vector<TaskSummary> tasks{
      {"a", "Email the landlord", "Home"},  {"b", "Email the plumber", "Home"}, {"c", "Email the bank", "Work"},
      {"d", "Email the dentist", "Home"},   {"e", "Pay the plumber", "Home"},
  };
  // "email" is in four titles and "plumber" in two, the other heard words in one each. So a, c and
  // d score 0.25 + 1 = 1.25 and stay in list order, while b gets 0.25 + 0.5 = 0.75 and falls
  // outside the three.
  auto found = search_tasks_named_in("email plumber landlord bank dentist", tasks);
  ASSERT_EQ(found.size(), 3u);
  // Every title holds the common "email"; "plumber" is shared by two.
  EXPECT_EQ(found[0].id, "a");
  EXPECT_EQ(found[1].id, "c");
  EXPECT_EQ(found[2].id, "d");
  KeyFrequencies frequencies{{"email", 4}, {"plumber", 2}};
  // The second "plumber" in the title adds nothing: 1/4 + 1/2 = 0.75, not 1.25.
  EXPECT_DOUBLE_EQ(title_match_score("email the plumber", "Email the plumber plumber", frequencies), 0.75);
  // A loose match is enough, and a key missing from the map weighs 1.
  EXPECT_DOUBLE_EQ(title_match_score("emails", "Email", {}), 1.0);
}

TEST(UnseenTask, SentencesAndMissingClaims) {
  EXPECT_EQ(split_sentences("I couldn't find that task. Anything else?  Ok"),
            (std::vector<std::string_view>{"I couldn't find that task.", "Anything else?", "Ok"}));
  // The point in "2.5" ends nothing, as a digit follows it, while a no-break space counts as white
  // space.
  EXPECT_EQ(split_sentences("Version 2.5 is out!\u00a0Yes."),
            (std::vector<std::string_view>{"Version 2.5 is out!", "Yes."}));
  // The mark belongs to its sentence, so a lone "." is not empty and is kept.
  EXPECT_TRUE(split_sentences(" . ").size() == 1);
  EXPECT_TRUE(claims_task_missing("I couldn\u2019t find that TASK."));
  EXPECT_TRUE(claims_task_missing("There is no such task in your list."));
  EXPECT_FALSE(claims_task_missing("I couldn't find it."));  // no "task"
  // Mentions a task but holds none of the claim phrases.
  EXPECT_FALSE(claims_task_missing("Added the task."));
}

TEST(UnseenTask, RoundTwoDoesNotCreateWhatExists) {
  // The stored titles lack the "the" used in the new ones, so equal text is not what makes them
  // match.
  const std::vector<TaskSummary> tasks{{"p1", "Call plumber", "Home"}, {"x", "Pay rent", "Home"}};
  auto answer = said("Added it.");
  answer.actions = {A::CreateTask{.project = "Home", .title = "Call the plumber"}};
  EXPECT_TRUE(word_note_left_alone({}, answer, tasks, "en").empty());  // never asked: unchanged
  EXPECT_EQ(answer.actions.size(), 1u);

  EXPECT_EQ(word_note_left_alone(kAsked, answer, tasks, "en"), std::vector<std::string>{"Call the plumber"});
  EXPECT_TRUE(answer.actions.empty());
  // Nothing is left to do, so "Added it." is gone and not merely preceded by the note.
  EXPECT_EQ(answer.summary, "Left 'Call the plumber' alone: it already exists.");

  auto more = said("Done.");
  more.actions = {A::CreateTask{.title = "Call the plumber"}, A::CreateTask{.title = "Buy milk"},
                  A::CreateTask{.title = "Pay the rent"}};
  // The titles come back as the answer spelled them, "Pay the rent" and not the stored "Pay rent".
  EXPECT_EQ(word_note_left_alone(kAsked, more, tasks, "en"),
            (std::vector<std::string>{"Call the plumber", "Pay the rent"}));
  EXPECT_EQ(more.actions, std::vector<A>{A::CreateTask{.title = "Buy milk"}});
  // "Buy milk" is still created, so the old summary stays behind the note, which now takes its
  // plural form.
  EXPECT_EQ(more.summary, "Left 'Call the plumber' and 'Pay the rent' alone: they already exist. Done.");
}

TEST(UnseenTask, RoundTwoOffersTheStoredTaskInsteadOfCreatingIt) {
  const std::vector<TaskSummary> tasks{{"f", "Water ferns", "Garden"}, {"p1", "Call the plumber", "Home"}};
  auto answer = said(std::nullopt);
  answer.clarifications.push_back({"q1", "Shall I create it?", {"Create 'Call the plumber'", "Skip", "Create it", "Later"}});
  answer.clarifications.push_back(
      {"q2", "Which one?", {"Add \u201Ccall the plumber\u201D", "Make a new \u201Cgarden shed\u201D"}});
  answer.clarifications.push_back({"q3", "Anything else?", {"No"}});
  EXPECT_TRUE(word_unseen_round_two({}, kClip, answer, tasks, "en").empty());
  EXPECT_EQ(answer.clarifications[0].options.size(), 4u);

  // Nothing is pasted here, so the tasks come from the quoted names alone.
  EXPECT_EQ(word_unseen_round_two(kAsked, {}, answer, tasks, "en"), (std::vector<std::string>{"chip", "chip"}));
  const std::string question =
      "I could not see that task when I read your list. I looked through all 2 of your tasks - did you mean one of "
      "these?";
  // "Skip" moves from the middle to the end, and "Create it" survives because it quotes no name.
  EXPECT_EQ(answer.clarifications[0],
            (prompt::Clarification{"q1", question, {"Call the plumber (Home)", "Create it", "Later", "Skip"}}));
  EXPECT_EQ(answer.clarifications[1],
            (prompt::Clarification{"q2", question, {"Call the plumber (Home)", "Make a new \u201Cgarden shed\u201D",
                                                    "Skip"}}));
  // A question that neither offers to create a stored task nor claims one is missing is left
  // untouched.
  EXPECT_EQ(answer.clarifications[2], (prompt::Clarification{"q3", "Anything else?", {"No"}}));
}

TEST(UnseenTask, RoundTwoRewritesClaimsThatTheTaskIsMissing) {
  const std::vector<TaskSummary> tasks{{"f", "Water ferns", "Garden"}, {"p1", "Call the plumber", "Home"}};
  auto answer = said("I couldn't find that task. Anything else?");
  answer.clarifications.push_back({"q", "I couldn't find a task about the plumber. Create one?", {"Yes", "Skip"}});
  EXPECT_EQ(word_unseen_round_two(kAsked, kClip, answer, tasks, "en"),
            (std::vector<std::string>{"question", "summary"}));
  // The model's own "Yes" is kept after the stored task, although the question above it has been
  // reworded.
  EXPECT_EQ(answer.clarifications[0].options, (std::vector<std::string>{"Call the plumber (Home)", "Yes", "Skip"}));
  // Only the sentence with the claim goes; the other one follows the note.
  EXPECT_EQ(answer.summary, "'Call the plumber' (Home) is in your list. Anything else?");

  // Without candidates the claim stays; a claim alone becomes the note alone.
  auto lone = said("There is no matching task.");
  lone.clarifications.push_back({"q", "I couldn't find a task about the plumber.", {}});
  EXPECT_TRUE(word_unseen_round_two(kAsked, {}, lone, tasks, "en").empty());
  EXPECT_EQ(lone.clarifications[0].question, "I couldn't find a task about the plumber.");
  EXPECT_EQ(lone.summary, "There is no matching task.");
  // The call before left `lone` as it was, so the same answer can be used again, now with a pasted
  // text that names the task.
  EXPECT_EQ(word_unseen_round_two(kAsked, kClip, lone, tasks, "en"), (std::vector<std::string>{"question", "summary"}));
  EXPECT_EQ(lone.summary, "'Call the plumber' (Home) is in your list.");
}

}  // namespace guard_unseen_test
}  // namespace vantu::pipeline
