/*
 * Hands the readiness guard answers built by hand and checks both the outcome it returns and what
 * it leaves in the answer. The guard works on the answer in place, so a test reads the result from
 * the object it passed in. Ready keeps the actions, with their offsets tidied; Clarify swaps them
 * for questions; Skip drops them without asking. The last test calls the helpers for clock times
 * and reminder targets directly. Questions are compared word for word, so rewording one in the
 * guard means changing it here too.
 */
#include "core/language/reminder_readiness.h"

#include <gtest/gtest.h>

#include "core/language/reminder_test_support.h"

namespace vantu::reminder_readiness {
namespace {

using prompt::LlmResponse;
using std::nullopt;
using store::Action;

using reminder_test::reminder_on;

// An answer that also replies, which a guard that stops it clears.
LlmResponse answer_of(std::vector<Action> actions) {
  LlmResponse answer = reminder_test::answer_of(std::move(actions));
  answer.reply = "Done.";
  return answer;
}

// Reduces the clarifications to their texts, so one comparison covers the wording, the order and
// the number of questions.
std::vector<std::string> questions_of(const LlmResponse& answer) {
  std::vector<std::string> questions;
  for (const auto& c : answer.clarifications) questions.push_back(c.question);
  return questions;
}

class ReadinessGuard : public ::testing::Test {
 protected:
  // One task without a due date or time, one with both, one with a time alone, and one whose date
  // is not on the calendar. Many expected questions follow from these gaps. GoogleTest builds a
  // new fixture for each test, so a test may add rows without disturbing the others.
  std::vector<KnownTaskInput> known{
      {"t1", "Dentist", nullopt, nullopt},
      {"t2", "Report", "2026-05-06", "10:00"},
      {"t3", "Standup", nullopt, "09:00"},
      {"t4", "Rent", "2026-02-30", "09:00"},
  };

  ReminderReadiness run(LlmResponse& answer, std::vector<AnsweredPair> answered = {}) {
    return reminder_readiness_guard(answer, known, answered);
  }
};

TEST_F(ReadinessGuard, MissingDueDateAndTimeIsAsked) {
  LlmResponse answer = answer_of({reminder_on("t1", "15m")});
  ASSERT_EQ(run(answer), ReminderReadiness::Clarify);
  // Asking takes the whole answer back: the actions and the reply go, and the summary is replaced,
  // so nothing claims that the reminder was set.
  EXPECT_TRUE(answer.actions.empty());
  EXPECT_EQ(answer.reply, nullopt);
  EXPECT_EQ(answer.summary, "Waiting for the information needed to set the reminder.");
  ASSERT_EQ(answer.clarifications.size(), 1u);
  EXPECT_EQ(answer.clarifications[0].id, "reminder-readiness-0");
  EXPECT_EQ(answer.clarifications[0].question, "To set this reminder, what date and time is \"Dentist\" due?");
  EXPECT_EQ(answer.clarifications[0].options, std::vector<std::string>{"Skip this capture"});
}

TEST_F(ReadinessGuard, AnUpdateInTheSameAnswerCounts) {
  LlmResponse answer = answer_of(
      {Action::UpdateTask{.task_id = "t1", .due_date = "2026-05-07", .due_time = "08:00"}, reminder_on("t1", "15m")});
  // The copy lets one comparison show that a ready answer whose offset is already tidy comes back
  // unchanged in every compared field.
  LlmResponse before = answer;
  EXPECT_EQ(run(answer), ReminderReadiness::Ready);
  EXPECT_EQ(answer, before);

  // An update that gives no due date drops the due time it had.
  LlmResponse dropped =
      answer_of({Action::UpdateTask{.task_id = "t3", .title = "Daily standup"}, reminder_on("t3", "5m")});
  // t3 starts with 09:00, but the title-only update loses it, so both date and time are asked for.
  // The question also uses the new title.
  ASSERT_EQ(run(dropped), ReminderReadiness::Clarify);
  EXPECT_EQ(questions_of(dropped),
            std::vector<std::string>{"To set this reminder, what date and time is \"Daily standup\" due?"});
  // Without the update t3 keeps its 09:00, and the date alone is missing.
  LlmResponse kept = answer_of({reminder_on("t3", "5m")});
  ASSERT_EQ(run(kept), ReminderReadiness::Clarify);
  EXPECT_EQ(questions_of(kept), std::vector<std::string>{"To set this reminder, what date is \"Standup\" due?"});
}

TEST_F(ReadinessGuard, QuestionKinds) {
  struct Case {
    std::vector<Action> actions;
    std::string question;
  };
  std::vector<Case> cases;
  cases.push_back({{reminder_on("t9", "5m")},
                   "To set this reminder, which task should I use? The referenced task could not be identified in "
                   "the final task list."});
  // t2 is known and fully dated, but the delete earlier in the same answer takes it off the final
  // list before the reminder looks for it.
  cases.push_back({{Action::DeleteTask{.task_id = "t2", .title = "Report"}, reminder_on("t2", "5m")},
                   "To set this reminder, which task should I use? The referenced task could not be identified in "
                   "the final task list."});
  // t2 has both date and time, so the offset itself is what the guard cannot use here.
  cases.push_back({{reminder_on("t2", "2h")},
                   "To set this reminder, which reminder offset or clock time should I use for \"Report\"?"});
  // 2026-02-30 does not count as a date, so the task is asked for one although the field is
  // filled.
  cases.push_back({{reminder_on("t4", "08:00")}, "To set this reminder, what date is \"Rent\" due?"});
  // The update supplies the date and "at" still needs a time, so the question asks for the time
  // alone and names the new date.
  cases.push_back({{Action::UpdateTask{.task_id = "t1", .due_date = "2026-05-07"}, reminder_on("t1", "at")},
                   "To set this reminder, what time is \"Dentist\" due on 2026-05-07? Its reminder needs a due time "
                   "to count from."});
  // The reminder stands before the action that creates its task. The tab in the title becomes a
  // space in the question.
  cases.push_back({{Action::SetReminder{.task_title = "Buy\tmilk", .offset = "5m"},
                    Action::CreateTask{.project = "Home", .title = "Buy\tmilk", .due_date = "2026-05-07"}},
                   "To set this reminder, should \"Buy milk\" be created before adding its reminder?"});
  // Giving both an id and a title leaves the target unidentified, even though the two agree on t1.
  cases.push_back({{Action::SetReminder{.task_id = "t1", .task_title = "Dentist", .offset = "5m"}},
                   "To set this reminder, which task should I use? The referenced task could not be identified in "
                   "the final task list."});
  for (auto& c : cases) {
    LlmResponse answer = answer_of(c.actions);
    ASSERT_EQ(run(answer), ReminderReadiness::Clarify) << c.question;
    EXPECT_EQ(questions_of(answer), std::vector<std::string>{c.question});
  }
}

TEST_F(ReadinessGuard, NewTasksDecideByPosition) {
  Action create =
      Action::CreateTask{.project = "Home", .title = " Pay rent ", .due_date = "2026-05-07", .due_time = "09:00"};
  // The titles differ in case and outer spaces, and the match still succeeds because the create
  // comes first and is the single candidate.
  LlmResponse before_it = answer_of({create, Action::SetReminder{.task_title = "pay RENT", .offset = "1h"}});
  EXPECT_EQ(run(before_it), ReminderReadiness::Ready);  // found by its folded title

  // The 09:00 does not count without a date: the question asks for both, where the known task t3
  // is asked for its date alone.
  Action undated = Action::CreateTask{.project = "Home", .title = "Pay rent", .due_time = "09:00"};
  LlmResponse no_date = answer_of({undated, Action::SetReminder{.task_title = "Pay rent", .offset = "1h"}});
  ASSERT_EQ(run(no_date), ReminderReadiness::Clarify);
  EXPECT_EQ(questions_of(no_date),
            std::vector<std::string>{"To set this reminder, what date and time is \"Pay rent\" due?"});

  // Two new tasks share the title, so the reminder's target is ambiguous and the guard asks,
  // although both are fully dated.
  LlmResponse two = answer_of({create, create, Action::SetReminder{.task_title = "Pay rent", .offset = "1h"}});
  EXPECT_EQ(run(two), ReminderReadiness::Clarify);
}

TEST_F(ReadinessGuard, OffAndDateTimesAlwaysPassAndAreWrittenAsJudged) {
  // t1 has no due date, which "off" does not need. The offset is stored in lower case, not as it
  // was typed.
  LlmResponse answer = answer_of({reminder_on("t1", "Off")});
  ASSERT_EQ(run(answer), ReminderReadiness::Ready);
  EXPECT_EQ(answer.actions[0].get_if<Action::SetReminder>()->offset, "off");

  // A full date and time stands on its own, so t1 passes again. Outer spaces go and the "t"
  // becomes "T".
  answer = answer_of({reminder_on("t1", " 2026-05-01t09:00 ")});
  ASSERT_EQ(run(answer), ReminderReadiness::Ready);
  EXPECT_EQ(answer.actions[0].get_if<Action::SetReminder>()->offset, "2026-05-01T09:00");

  answer = answer_of({reminder_on("t2", " 15M"), reminder_on("t1", "OFF")});
  ASSERT_EQ(run(answer), ReminderReadiness::Ready);
  EXPECT_EQ(answer.actions[0].get_if<Action::SetReminder>()->offset, "15m");
  EXPECT_EQ(answer.actions[1].get_if<Action::SetReminder>()->offset, "off");
  EXPECT_EQ(answer.summary, "Reminder set.");
}

TEST_F(ReadinessGuard, TheLastReminderOnATaskCountsInThePlaceOfTheFirst) {
  // The later "off" replaces "15m" on t1, so nothing is asked about Dentist and the one question
  // left is for the unusable offset on t2.
  LlmResponse answer = answer_of({reminder_on("t1", "15m"), reminder_on("t2", "banana"), reminder_on("t1", "off")});
  ASSERT_EQ(run(answer), ReminderReadiness::Clarify);
  EXPECT_EQ(questions_of(answer),
            std::vector<std::string>{
                "To set this reminder, which reminder offset or clock time should I use for \"Report\"?"});
}

TEST_F(ReadinessGuard, AtMostFourQuestionsAndNoRepeats) {
  const char* ids[] = {"n0", "n1", "n2", "n3", "n4"};
  const char* titles[] = {"Task 0", "Task 1", "Task 2", "Task 3", "Task 4"};
  std::vector<Action> actions;
  // Five undated tasks give five different questions, one more than the limit, so Task 4 is the
  // first to be cut.
  for (int i = 0; i < 5; ++i) {
    known.push_back({ids[i], titles[i], nullopt, nullopt});
    actions.push_back(reminder_on(ids[i], "5m"));
  }
  // These two come after the limit is reached and cannot show up in the first result; the second
  // run below tests them alone.
  actions.push_back(reminder_on("gone1", "5m"));
  actions.push_back(reminder_on("gone2", "5m"));
  LlmResponse answer = answer_of(actions);
  ASSERT_EQ(run(answer), ReminderReadiness::Clarify);
  ASSERT_EQ(answer.clarifications.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(answer.clarifications[i].id, "reminder-readiness-" + std::to_string(i));
    EXPECT_EQ(answer.clarifications[i].question,
              "To set this reminder, what date and time is \"Task " + std::to_string(i) + "\" due?");
  }
  // Six distinct questions of which the two unknown tasks share one.
  known.resize(4);
  LlmResponse unknown = answer_of({reminder_on("gone1", "5m"), reminder_on("gone2", "5m")});
  ASSERT_EQ(run(unknown), ReminderReadiness::Clarify);
  EXPECT_EQ(unknown.clarifications.size(), 1u);
}

TEST_F(ReadinessGuard, SkipAnswers) {
  // This has to be the guard's own wording for t1, since a reply counts by the question it was
  // given to.
  const std::string question = "To set this reminder, what date and time is \"Dentist\" due?";
  // Case and outer spaces do not matter, and the short forms "skip" and "ignorar" work like the
  // full option text.
  for (const char* reply : {"Skip This Capture", "  skip this capture ", "SKIP", " ignorar "}) {
    LlmResponse answer = answer_of({reminder_on("t1", "15m")});
    // Adds a proposal so that the check below proves Skip clears proposals as well as actions.
    answer.rule_proposals.emplace_back();
    ASSERT_EQ(run(answer, {{question, reply}}), ReminderReadiness::Skip) << reply;
    EXPECT_TRUE(answer.actions.empty());
    EXPECT_TRUE(answer.rule_proposals.empty());
    EXPECT_TRUE(answer.clarifications.empty());
    EXPECT_EQ(answer.summary, "Reminder left unchanged.");
    EXPECT_EQ(answer.reply, nullopt);
  }
  // Only the last answer to the same question counts.
  LlmResponse answer = answer_of({reminder_on("t2", "15m")});
  EXPECT_EQ(run(answer, {{question, "Skip this capture"}, {question, "Tomorrow at 9"}}), ReminderReadiness::Ready);
  // Another guard's question does not count.
  EXPECT_EQ(run(answer, {{"Which task is this reminder for? A or B", "Skip"}}), ReminderReadiness::Ready);
}

TEST_F(ReadinessGuard, AnAnswerThatAlreadyAsksIsLeftAlone) {
  // Untouched, this reminder would need a question for t1 and a trimmed offset. Equality with the
  // copy shows that the guard did neither.
  LlmResponse answer = answer_of({reminder_on("t1", " 15m")});
  answer.clarifications.push_back({"x", "Which one?", {}});
  LlmResponse before = answer;
  EXPECT_EQ(run(answer), ReminderReadiness::Ready);
  EXPECT_EQ(answer, before);
}

TEST(ReadinessHelpers, ClockTimesAndTargets) {
  EXPECT_TRUE(is_clock_time("00:00"));
  EXPECT_TRUE(is_clock_time("23:59"));
  // Just past the hour and minute limits, then a missing digit, a sign and a trailing space: the
  // form is exactly two digits, a colon and two digits, with no trimming.
  for (auto text : {"24:00", "12:60", "9:30", "+9:30", "09:30 "}) EXPECT_FALSE(is_clock_time(text)) << text;
  EXPECT_FALSE(is_clock_time(nullopt));
  EXPECT_EQ(outcome_name(ReminderReadiness::Clarify), "clarify");
  EXPECT_EQ(outcome_name(ReminderReadiness::Skip), "skip");

  // A blank id counts as no id, so the title decides the target.
  json::Value by_title = {{"type", "set_reminder"}, {"task_id", " "}, {"task_title", "Pay rent"}, {"offset", "5m"}};
  std::vector<CreatedTask> created = {{"Pay rent", 3}};
  // The task is created at position 3. A reminder at position 1 comes too early, while one at
  // position 4 finds it; the key is built from the creating position.
  ReminderTarget after = resolve_target(by_title, 1, created);
  EXPECT_EQ(after.key, "new:3");
  EXPECT_EQ(after.state, TargetState::CreatedAfter);
  EXPECT_EQ(resolve_target(by_title, 4, created).state, TargetState::Resolved);
  // A number as id and a null title give no usable name, and the result is a fixed invalid key
  // instead of a failure.
  json::Value odd = {{"type", "set_reminder"}, {"task_id", 7}, {"task_title", nullptr}};
  EXPECT_EQ(resolve_target(odd, 0, created).key, "invalid::");
}

}  // namespace
}  // namespace vantu::reminder_readiness
