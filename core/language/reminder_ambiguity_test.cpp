#include "core/language/reminder_ambiguity.h"

#include <gtest/gtest.h>

#include "core/language/guard_phrases.h"

namespace vantu::reminder_ambiguity {
namespace {

using prompt::LlmResponse;
using std::nullopt;
using store::Action;

constexpr const char* kDentistCall = "Remind me about the dentist call 15 minutes before";
constexpr const char* kWaiting = "Waiting for you to choose a task for the reminder.";

LlmResponse reminder_answer(std::string id = "t1") {
  LlmResponse answer;
  answer.actions.push_back(Action::SetReminder{.task_id = std::move(id), .offset = "15m"});
  answer.summary = "Reminder set.";
  answer.reply = "Will do.";
  return answer;
}

class SubjectGuard : public ::testing::Test {
 protected:
  std::vector<WindowTask> window{
      {"t1", "Dentist call", "Health"},
      {"t2", "Call dentist about invoice", "Work"},
      {"t3", "Book dentist", "Home"},
  };

  // Runs the guard; an answer it leaves alone must be exactly as it was.
  bool run(std::string_view transcript, LlmResponse& answer, std::vector<AnsweredPair> answered = {},
           std::optional<std::string_view> language = nullopt) {
    LlmResponse before = answer;
    bool changed = reminder_subject_guard(transcript, answer, window, answered, language);
    if (!changed) {
      EXPECT_EQ(answer, before) << transcript;
    }
    return changed;
  }
};

TEST_F(SubjectGuard, AsksWhenTheWordsFitSeveralTasks) {
  LlmResponse answer = reminder_answer();
  ASSERT_TRUE(run(kDentistCall, answer));
  EXPECT_TRUE(answer.actions.empty());
  EXPECT_EQ(answer.summary, kWaiting);
  EXPECT_EQ(answer.reply, "Will do.");
  ASSERT_EQ(answer.clarifications.size(), 1u);
  const auto& question = answer.clarifications[0];
  EXPECT_EQ(question.id, "reminder-subject");
  EXPECT_EQ(question.question,
            "Which task is this reminder for? Dentist call — Health or Call dentist about invoice — Work");
  EXPECT_EQ(question.options,
            (std::vector<std::string>{"Dentist call — Health", "Call dentist about invoice — Work", "Skip"}));
}

TEST_F(SubjectGuard, ANamedProjectNarrowsToOneTask) {
  LlmResponse answer = reminder_answer();
  ASSERT_TRUE(run(std::string(kDentistCall) + " in the work project", answer));
  ASSERT_EQ(answer.clarifications.size(), 1u);
  EXPECT_EQ(answer.clarifications[0].options, (std::vector<std::string>{"Call dentist about invoice — Work", "Skip"}));

  // Pointing at that very task, nothing is asked.
  LlmResponse right = reminder_answer("t2");
  EXPECT_FALSE(run(std::string(kDentistCall) + " in the work project", right));
}

TEST_F(SubjectGuard, AnsweringTheQuestion) {
  const std::string question =
      "Which task is this reminder for? Dentist call — Health or Call dentist about invoice — Work";
  LlmResponse answer = reminder_answer();
  EXPECT_FALSE(run(kDentistCall, answer, {{question, "Dentist call — Health"}}));
  EXPECT_FALSE(run(kDentistCall, answer, {{question, " dentist call "}}));
  EXPECT_FALSE(run(kDentistCall, answer, {{question, "the health one"}}));

  // The answer names another task than the model chose: asked again, with it.
  ASSERT_TRUE(run(kDentistCall, answer, {{question, "Call dentist about invoice — Work"}}));
  EXPECT_EQ(answer.clarifications[0].options, (std::vector<std::string>{"Call dentist about invoice — Work", "Skip"}));

  // An answer that narrows nothing asks again with every candidate.
  LlmResponse vague = reminder_answer();
  ASSERT_TRUE(run(kDentistCall, vague, {{question, "the dentist one"}}));
  EXPECT_EQ(vague.clarifications[0].options.size(), 4u);
}

TEST_F(SubjectGuard, SkipDropsTheReminderInAnyLanguage) {
  const std::string question = "Which task is this reminder for? Dentist call — Health or Book dentist — Home";
  for (const char* skip : {"Skip", "  skip ", "SKIP", "Überspringen", "スキップ", "ignorar"}) {
    LlmResponse answer = reminder_answer();
    answer.rule_proposals.emplace_back();
    answer.clarifications.push_back({"x", "Something else?", {}});
    ASSERT_TRUE(run(kDentistCall, answer, {{question, skip}})) << skip;
    EXPECT_TRUE(answer.actions.empty());
    EXPECT_TRUE(answer.rule_proposals.empty());
    EXPECT_TRUE(answer.clarifications.empty());
    EXPECT_EQ(answer.summary, "Reminder left unchanged.");
  }
  // Only the last reminder question counts.
  LlmResponse answer = reminder_answer();
  EXPECT_FALSE(run(kDentistCall, answer, {{question, "Skip"}, {question, "Dentist call — Health"}}));
}

TEST_F(SubjectGuard, PhrasesTheQuestionInTheLanguage) {
  LlmResponse answer = reminder_answer();
  ASSERT_TRUE(run(kDentistCall, answer, {}, "de"));
  const auto& question = answer.clarifications[0];
  EXPECT_TRUE(question.question.starts_with(guard_phrases::phrase("de", "reminder_prefix")));
  EXPECT_NE(question.question.find(guard_phrases::phrase("de", "list_or")), std::string::npos);
  EXPECT_EQ(question.options.back(), "Überspringen");
}

TEST_F(SubjectGuard, LeavesOtherRequestsAlone) {
  for (const char* transcript : {
           "Remind me about the dentist call and the invoice 15 minutes before",
           "Remind me about every dentist call",
           "Remind me about the dentist call from now on",
           "Remind me about the dentist call; thanks",
           "Remind me about the dentist call\n15 minutes before",
           "Please add a task to call the dentist and remind me",
           "Remind me to call the dentist",
           "The dentist call needs a reminder",
           "Call the dentist 15 minutes before",
       }) {
    LlmResponse answer = reminder_answer();
    EXPECT_FALSE(run(transcript, answer)) << transcript;
  }
}

TEST_F(SubjectGuard, LeavesOtherAnswersAlone) {
  LlmResponse by_title;
  by_title.actions.push_back(Action::SetReminder{.task_id = "t1", .task_title = "Dentist call", .offset = "15m"});
  EXPECT_FALSE(run(kDentistCall, by_title));
  LlmResponse outside = reminder_answer("t9");
  EXPECT_FALSE(run(kDentistCall, outside));
  LlmResponse completing = reminder_answer();
  completing.actions.push_back(Action::CompleteTask{.task_id = "t3"});
  EXPECT_FALSE(run(kDentistCall, completing));
  LlmResponse renaming = reminder_answer();
  renaming.actions.push_back(Action::UpdateTask{.task_id = "t1", .title = "Dentist"});
  EXPECT_FALSE(run(kDentistCall, renaming));
  LlmResponse asking = reminder_answer();
  asking.clarifications.push_back({"x", "Which?", {}});
  EXPECT_FALSE(run(kDentistCall, asking));
  LlmResponse empty;
  EXPECT_FALSE(run(kDentistCall, empty));

  // A due-time update of the same task may come along.
  LlmResponse timed = reminder_answer();
  timed.actions.push_back(Action::UpdateTask{.task_id = "t1", .due_time = "16:00"});
  EXPECT_TRUE(run(kDentistCall, timed));
}

TEST_F(SubjectGuard, SameTitlesAndDuplicateLabels) {
  window = {{"t1", "Dentist call", "Health"}, {"t2", "Dentist call", "Work"}};
  LlmResponse answer = reminder_answer();
  EXPECT_FALSE(run(kDentistCall, answer));  // same title in two projects: not asked here

  window = {{"t1", "Dentist call", "Health"}, {"t2", "Dentist call", "Health"}, {"t3", "Call dentist", "Work"}};
  LlmResponse repeated = reminder_answer();
  ASSERT_TRUE(run(kDentistCall, repeated));
  EXPECT_EQ(repeated.clarifications[0].options,
            (std::vector<std::string>{"Dentist call — Health", "Call dentist — Work", "Skip"}));
}

TEST(ReminderAmbiguityWords, KeysFormsAndProjects) {
  EXPECT_EQ(word_keys("Mom's follow-up/notes"),
            (std::vector<std::string>{"mom", "followupnotes", "follow", "up", "notes"}));
  EXPECT_EQ(word_keys("(Dentist) dentist, ’s"), (std::vector<std::string>{"dentist", "s"}));
  EXPECT_TRUE(is_significant_word("dentist", true));
  EXPECT_FALSE(is_significant_word("call", true));
  EXPECT_TRUE(is_significant_word("call", false));
  EXPECT_FALSE(is_significant_word("remind", false));
  EXPECT_FALSE(is_significant_word("2026", false));
  EXPECT_FALSE(is_significant_word("go", false));
  EXPECT_TRUE(is_significant_word("née", false));

  std::vector<std::string> words = {"calling", "make"};
  EXPECT_TRUE(has_word_form(words, "call"));
  EXPECT_TRUE(has_word_form(words, "making"));
  EXPECT_TRUE(has_word_form(std::vector<std::string>{"making"}, "make"));
  EXPECT_FALSE(has_word_form(words, "calls"));

  EXPECT_TRUE(project_is_named("remind me in Work", "work"));
  EXPECT_TRUE(project_is_named("the Home Office project please", "Home office"));
  EXPECT_TRUE(project_is_named("move it under my stuff", "My stuff"));
  EXPECT_FALSE(project_is_named("move it under my-stuff", "My stuff"));  // one word, "mystuff", first
  EXPECT_FALSE(project_is_named("I work from home", "Work"));
  EXPECT_FALSE(project_is_named("in anything", "!!"));
  EXPECT_EQ(policy().request_noise.size(), 137u);
  EXPECT_EQ(policy().subject_noise.size(), 30u);
}

}  // namespace
}  // namespace vantu::reminder_ambiguity
