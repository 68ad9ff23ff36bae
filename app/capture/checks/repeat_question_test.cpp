/*
 * Exercises the how-often check with plain in-memory actions: which rules lead to a question, how
 * answers from an earlier round change the actions, where an update's title comes from, and how a
 * title is read back from question text. The expected strings are the literal wording of the
 * phrase table, so editing that table means editing these tests as well.
 */
#include "app/capture/checks/repeat_question.h"

#include <gtest/gtest.h>

namespace vantu::repeat_question {
namespace repeat_question_test {

// Kept in table order, because Question equality compares the option lists element by element.
const std::vector<std::string> kEnglishOptions{"Every day", "Every weekday", "Every week", "Every month",
                                               "Don't repeat"};
constexpr std::string_view kQuestion = "How often should \"Water the plants\" repeat?";

store::Action create(std::string title, std::optional<std::string> repeat) {
  return store::Action::CreateTask{.project = "Home", .title = std::move(title), .repeat = std::move(repeat)};
}

TEST(RepeatQuestion, UnreadableRulesAskOncePerTitle) {
  // Five actions give two questions: the two unreadable rules share a title, "weekly:mon" parses,
  // and the last action has no rule. The empty rule of "Feed the cat" is present but unreadable,
  // so it is asked about.
  std::vector<store::Action> actions{create("Water the plants", "every second blue moon"),
                                     create("Water the plants", "every blue moon"), create("Gym", "weekly:mon"),
                                     create("Feed the cat", ""), create("Bins", std::nullopt)};
  auto asked = ask_how_often(actions, {}, std::nullopt, {});
  ASSERT_EQ(asked.questions.size(), 2u);
  EXPECT_EQ(asked.questions[0], (Question{std::string(kQuestion), kEnglishOptions}));
  EXPECT_EQ(asked.questions[1].question, "How often should \"Feed the cat\" repeat?");
  EXPECT_TRUE(asked.declined.empty());

  // The same actions can be used again because the first call had no answers and so cleared
  // nothing.
  auto portuguese = ask_how_often(actions, {}, "pt", {});
  EXPECT_EQ(portuguese.questions[0].options.back(), "Não repetir");
}

TEST(RepeatQuestion, TheNoRuleAnswerInAnyLanguageDropsTheRule) {
  // The question stays English in both rounds, so the second one shows that the reply's language
  // need not match the question's.
  for (std::string_view reply : {"Don't repeat", "Não repetir"}) {
    // The first title differs from the question in case and a trailing space; the second action
    // has a rule that parses. Both must still lose their rule.
    std::vector<store::Action> actions{create("water the plants ", "every second blue moon"),
                                       create("Water the plants", "daily")};
    std::vector<AnsweredPair> answers{{std::string(kQuestion), std::string(reply)}};
    auto asked = ask_how_often(actions, answers, std::nullopt, {});
    EXPECT_TRUE(asked.questions.empty());
    // The declined list keeps the first spelling met, trimmed, and the second action's title adds
    // nothing to it.
    EXPECT_EQ(asked.declined, std::vector<std::string>{"water the plants"}) << reply;
    EXPECT_FALSE(actions[0].get_if<store::Action::CreateTask>()->repeat);
    EXPECT_FALSE(actions[1].get_if<store::Action::CreateTask>()->repeat);
  }
  // An answer with a rule asks nothing more and leaves the action as it is.
  std::vector<store::Action> actions{create("Water the plants", "every second blue moon")};
  std::vector<AnsweredPair> answers{{std::string(kQuestion), "Every week"}};
  // A copy is needed for the comparison, since ask_how_often works on the actions in place.
  auto before = actions;
  auto asked = ask_how_often(actions, answers, std::nullopt, {});
  EXPECT_TRUE(asked.questions.empty());
  EXPECT_TRUE(asked.declined.empty());
  EXPECT_EQ(actions, before);
}

TEST(RepeatQuestion, AnUpdateTakesItsTitleFromTheShownTasks) {
  auto update = [](std::optional<std::string> task_title) {
    return store::Action::UpdateTask{.task_id = "t1", .task_title = std::move(task_title), .title = "New name",
                                     .repeat = "sometimes"};
  };
  std::vector<ShownTask> shown{{"t1", "Water the plants"}};
  // A missing and a blank task_title must both fall through to the shown task "t1"; without shown
  // tasks the update's new title is used.
  std::vector<store::Action> actions{update(std::nullopt), update("  ")};
  EXPECT_EQ(ask_how_often(actions, {}, std::nullopt, shown).questions.at(0).question, kQuestion);
  EXPECT_EQ(ask_how_often(actions, {}, std::nullopt, {}).questions.at(0).question,
            "How often should \"New name\" repeat?");
}

TEST(RepeatQuestion, TheTitleReadsBackFromTheQuestion) {
  EXPECT_EQ(title_from_question(kQuestion), "Water the plants");
  // The spaces survive here because trimming is left to same_title.
  EXPECT_EQ(title_from_question("How often should \" x \" repeat?"), " x ");
  // With an empty title the text is exactly prefix plus suffix, which the length test turns down.
  EXPECT_FALSE(title_from_question("How often should \"\" repeat?"));
  EXPECT_FALSE(title_from_question("Which list should this go on?"));
  EXPECT_TRUE(same_title(" ÉTÉ ", "été"));
  EXPECT_FALSE(same_title("Water", "Waters"));
}

}  // namespace repeat_question_test
}  // namespace vantu::repeat_question
