/*
 * Tests the estimate correction from its helpers up to the full check on an answer. The amount,
 * number word and title tests call the helpers directly. The fixture then builds an answer with
 * one set_estimate, passes it through correct_estimate with a small window of tasks, and hands
 * back the resulting minutes. A refusal must leave the whole answer equal to a copy taken before
 * the call, so each refused sentence also proves that nothing was half written.
 */
#include "core/language/estimate_correction.h"

#include <gtest/gtest.h>

namespace vantu::estimate_correction {
namespace {

using prompt::LlmResponse;
using std::nullopt;
using store::Action;

// The rows cover both ends of the range and the forms just outside it: 3 minutes is too short and
// 9 hours, 540 minutes, too long. "4" has no unit and "hours" has no quantity, and each alone is
// refused. "ten hundred" fails because only one to nine may stand before "hundred".
TEST(ParseEstimateMinutes, Amounts) {
  struct Case {
    const char* amount;
    std::optional<std::int64_t> minutes;
  } cases[] = {
      {"4 hours", 240},
      {"1.5h", 90},
      {"90 minutes", 90},
      {"an hour", 60},
      {"half an hour", 30},
      {"forty-five mins", 45},
      {"exactly two hours", 120},
      {"  Precisely 3 HRS ", 180},
      {"one hundred twenty minutes", 120},
      {"two hundred and forty minutes", 240},
      {"one hundred minutes", 100},
      {"twenty five m", 25},
      {"8h", 480},
      {"5 minutes", 5},
      {"3 minutes", nullopt},
      {"9 hours", nullopt},
      {"1.33 hours", nullopt},
      {"two and a half hours", nullopt},
      {"one hundred and minutes", nullopt},
      {"ten hundred minutes", nullopt},
      {"twenty zero minutes", nullopt},
      {"ten five minutes", nullopt},
      {"-5 minutes", nullopt},
      {"hours", nullopt},
      {"4 days", nullopt},
      {"4", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_estimate_minutes(c.amount), c.minutes) << c.amount;
}

TEST(NumberWordsValue, OneOrTwoWords) {
  using W = std::vector<std::string_view>;
  EXPECT_EQ(number_words_value(W{"zero"}), 0);
  EXPECT_EQ(number_words_value(W{"nineteen"}), 19);
  EXPECT_EQ(number_words_value(W{"ninety"}), 90);
  EXPECT_EQ(number_words_value(W{"forty", "five"}), 45);
  // A tens word takes only one to nine after it; a plain "twenty" is the way to say 20.
  EXPECT_EQ(number_words_value(W{"twenty", "zero"}), nullopt);
  EXPECT_EQ(number_words_value(W{"twenty", "one", "two"}), nullopt);
  EXPECT_EQ(number_words_value(W{}), nullopt);
}

TEST(TitleHasAllWords, WholeKeysAnyOrder) {
  std::vector<std::string> keys = word_keys("Login page");
  EXPECT_EQ(keys, (std::vector<std::string>{"login", "page"}));
  EXPECT_TRUE(title_has_all_words(keys, "Fix the page for login"));
  // Keys are compared whole, so "page" does not match "pages".
  EXPECT_FALSE(title_has_all_words(keys, "Login pages"));
  EXPECT_TRUE(title_has_all_words({}, "anything"));
  // A title without letters or digits has no keys, so it cannot contain any.
  EXPECT_FALSE(title_has_all_words(keys, "!!"));
  // Folding removes the apostrophe, so "team's" and "teams" give the same key.
  EXPECT_EQ(word_keys("team's board"), (std::vector<std::string>{"teams", "board"}));
}

class CorrectEstimate : public ::testing::Test {
 protected:
  // "login" and "page" occur together in one title only, which lets the sentences below name a
  // single task. The ambiguity test adds a second such title.
  std::vector<WindowTask> window{{"t1", "Login page redesign"}, {"t2", "API cleanup"}, {"t3", "Reports"}};

  // The minutes after the check; the answer must be untouched when it does
  // not change.
  std::int64_t run(std::string_view transcript, std::int64_t minutes = 480, std::string task_id = "t1") {
    // Starts afresh on each call, so several runs in one test do not affect each other. The answer
    // is a member so that a test can read its summary afterwards.
    answer = LlmResponse{};
    answer.actions.push_back(Action::SetEstimate{.task_id = std::move(task_id), .minutes = minutes});
    answer.summary = "Estimate set.";
    LlmResponse before = answer;
    if (!correct_estimate(transcript, answer, window)) {
      EXPECT_EQ(answer, before) << transcript;
    }
    return answer.actions.front().get_if<Action::SetEstimate>()->minutes;
  }

  LlmResponse answer;
};

TEST_F(CorrectEstimate, TakesTheAmountAfterTheComma) {
  EXPECT_EQ(run("Set the estimate for the login page to half a day, four hours."), 240);
  EXPECT_EQ(answer.summary, "Estimate: 240 minutes.");
  // The minutes are already 240, so this counts as unchanged and the earlier summary stays.
  EXPECT_EQ(run("Set the estimate for the login page to half a day, four hours.", 240), 240);
  EXPECT_EQ(answer.summary, "Estimate set.");
  // "my" and "task" are dropped from the reference, leaving "API", which is found in "API
  // cleanup".
  EXPECT_EQ(run("Update my estimate of the API task to a full day, 6 h", 480, "t2"), 360);
  EXPECT_EQ(run("Set the estimate for reports to a morning, 3 hours", 480, "t3"), 180);
  // Starts from 60, since the amount equals the default of 480 and a correction would not show.
  EXPECT_EQ(run("Set the estimate for reports to half a week, 8 hours", 60, "t3"), 480);
  EXPECT_EQ(run("please adjust estimate on reports to Half-Day, 4 hours!", 60, "t3"), 240);
  // The key "teams" is not in the title, and one absent word is enough to refuse.
  EXPECT_EQ(run("Set the estimate for the team's login page to a day, 4 hours", 480), 480);  // no such word
}

// Each sentence is close to an accepted one but holds something that makes it doubtful: a second
// task, a blocking word, a quote, a span that is not allowed or an amount out of range. "the task"
// leaves no words to look for. The default of 480 differs from the 240 in most sentences, so a
// wrong correction would be seen.
TEST_F(CorrectEstimate, LeavesDoubtfulSentencesAlone) {
  for (const char* transcript : {
           "Set the estimate for login and signup to a day, 4 hours",
           "Set the estimate for the login page to a day, 4 hours plus review",
           "Also set the estimate for the login page to a day, 4 hours",
           "Don't set the estimate for the login page to a day, 4 hours",
           "Set the estimate for the login page to a day, 4 hours from now on",
           "Set the estimate for the login page to a day, 4 hours?",
           "Set the estimate for the login page to a day; 4 hours",
           "Set the estimate for the login page to a day,\n4 hours",
           "Set the estimate for the \"login page\" to a day, 4 hours",
           "Set the estimate for the 'login page' to a day, 4 hours",
           "Set the estimate for reports to two days, 4 hours",
           "Set the estimate for the login page to a day, 9 hours",
           "Set the estimate for the login page to a day",
           "Set the estimate for the page to a day, 4 hours..",
           "Set the estimate for the task to a day, 4 hours",
       }) {
    EXPECT_EQ(run(transcript), 480) << transcript;
  }
  // Two window tasks hold the words, or the organizer chose another task.
  window.push_back({"t4", "Login page copy"});
  // Both login titles contain every word, so neither is picked.
  EXPECT_EQ(run("Set the estimate for the login page to a day, 4 hours"), 480);
  window.pop_back();
  // The words point to t1 while the answer is for t2, and the id must agree.
  EXPECT_EQ(run("Set the estimate for the login page to a day, 4 hours", 480, "t2"), 480);
}

TEST_F(CorrectEstimate, OnlyASingleSetEstimate) {
  // The sentence is acceptable in itself, so each refusal below comes from the answer: two
  // actions, another kind of action, an open clarification or minutes that are too large.
  const char* transcript = "Set the estimate for the login page to a day, 4 hours";
  LlmResponse two;
  two.actions.push_back(Action::SetEstimate{.task_id = "t1", .minutes = 480});
  two.actions.push_back(Action::SetEstimate{.task_id = "t1", .minutes = 480});
  EXPECT_FALSE(correct_estimate(transcript, two, window));
  LlmResponse reminder;
  reminder.actions.push_back(Action::SetReminder{.task_id = "t1", .offset = "5m"});
  EXPECT_FALSE(correct_estimate(transcript, reminder, window));
  LlmResponse asking;
  asking.actions.push_back(Action::SetEstimate{.task_id = "t1", .minutes = 480});
  asking.clarifications.push_back({"x", "Which?", {}});
  EXPECT_FALSE(correct_estimate(transcript, asking, window));
  LlmResponse huge;
  // This is 2^53, one above the largest accepted value.
  huge.actions.push_back(Action::SetEstimate{.task_id = "t1", .minutes = 9007199254740992});
  EXPECT_FALSE(correct_estimate(transcript, huge, window));
}

}  // namespace
}  // namespace vantu::estimate_correction
