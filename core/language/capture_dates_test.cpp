/*
 * Runs correct_capture_dates on hand-built answers and calls the small parsing helpers directly.
 * The usual path is corrected: it builds a one-task answer with task_due, runs the check and
 * returns the due date as text, so a refusal shows as the model's date coming back. Many cases
 * share a capture on Monday at 09:00 and a model date of Saturday 2026-12-19, where a correction
 * to Friday gives 2026-12-18. Tests about the shape of the answer build their own action lists.
 */
#include "core/language/capture_dates.h"

#include <gtest/gtest.h>

namespace vantu::capture_dates {
namespace {

using prompt::LlmResponse;
using std::nullopt;
using store::Action;

// The name in brackets agrees with the date, as the label reader demands. Friday is four days on
// from here, the 18th.
constexpr const char* kMonday9 = "2026-12-14 (Monday) 09:00";

LlmResponse task_due(std::string due_date) {
  LlmResponse answer;
  // Project and title are both filled in, since a new task lacking either is refused before its
  // date is looked at.
  answer.actions.push_back(Action::CreateTask{.project = "Home", .title = "Call the plumber", .due_date = due_date});
  answer.summary = "Added.";
  return answer;
}

// Looks at the first create or update only. The result is nullopt both for a task without a due
// date and for an answer without such a task.
std::optional<std::string> due_of(const LlmResponse& answer) {
  for (const auto& action : answer.actions) {
    if (const auto* c = action.get_if<Action::CreateTask>()) return c->due_date;
    if (const auto* u = action.get_if<Action::UpdateTask>()) return u->due_date;
  }
  return nullopt;
}

// The due date after the check; the answer must be untouched when it does
// not change.
std::string corrected(const char* transcript, const char* model_date, const char* now = kMonday9) {
  LlmResponse answer = task_due(model_date);
  // Copied before the call, because the check edits the answer in place.
  LlmResponse before = answer;
  bool changed = correct_capture_dates(transcript, answer, now);
  if (!changed) {
    EXPECT_EQ(answer, before) << transcript;
  }
  return due_of(answer).value_or("");
}

// The one test that reads the new summary. The model's date is a Saturday, so it misses the named
// day and is moved back to the 18th.
TEST(CaptureDates, MovesTheDateToTheNamedWeekday) {
  LlmResponse answer = task_due("2026-12-19");
  ASSERT_TRUE(correct_capture_dates("Add call the plumber on Friday", answer, kMonday9));
  EXPECT_EQ(due_of(answer), "2026-12-18");
  EXPECT_EQ(answer.summary, "Task due date: Friday, 2026-12-18.");
}

// Two rows show the week rule on a Monday. "next Monday" with the model on Tuesday the 15th has
// offset 0 and adds 7 days, giving the 21st. "on Monday" with the model on Wednesday the 16th has
// the same offset but adds nothing, giving the 14th.
TEST(CaptureDates, DecisionTable) {
  struct Case {
    const char* transcript;
    const char* model;
    // Differs from kMonday9 where the time of day or the form of the label decides the outcome.
    const char* now;
    // Equal to model in rows where the command is refused or the date is already right.
    const char* expected;
  } cases[] = {
      // A date already on the named weekday stays, "next" or not.
      {"Add call the plumber on Friday", "2026-12-18", kMonday9, "2026-12-18"},
      {"Add call the plumber on Friday", "2026-12-25", kMonday9, "2026-12-25"},
      {"Add call the plumber next Friday", "2026-12-25", kMonday9, "2026-12-25"},
      // Today, once the named part of today has passed.
      {"Schedule the dentist on Monday morning", "2026-12-14", "2026-12-14 (Monday) 13:00", "2026-12-21"},
      {"Schedule the dentist on Monday morning", "2026-12-14", "2026-12-14 (Monday) 11:59", "2026-12-14"},
      {"Schedule the review on Monday afternoon", "2026-12-14", "2026-12-14 (Monday) 18:00", "2026-12-21"},
      {"Schedule the review on Monday afternoon", "2026-12-14", "2026-12-14 (Monday) 17:59", "2026-12-14"},
      {"Schedule the review on Monday evening", "2026-12-14", "2026-12-14 (Monday) 23:00", "2026-12-14"},
      // "next" matters only for the capture's own weekday.
      {"Add dentist next Monday", "2026-12-14", kMonday9, "2026-12-14"},
      {"Add dentist next Monday", "2026-12-15", kMonday9, "2026-12-21"},
      {"Add dentist on Monday", "2026-12-16", kMonday9, "2026-12-14"},
      // Accepted phrasing around the weekday.
      {"Please add gym on Friday at 7 pm please.", "2026-12-19", kMonday9, "2026-12-18"},
      {"Book the car for Friday morning at 9:30", "2026-12-19", kMonday9, "2026-12-18"},
      {"Move the report due Friday!", "2026-12-19", "2026-12-14 09:00", "2026-12-18"},
      // Refused phrasing.
      {"Add gym on Friday at 13 pm", "2026-12-19", kMonday9, "2026-12-19"},
      {"Add gym on Friday at 7:75", "2026-12-19", kMonday9, "2026-12-19"},
      {"Add call mom Friday", "2026-12-19", kMonday9, "2026-12-19"},
      {"Add call on Friday or Saturday", "2026-12-19", kMonday9, "2026-12-19"},
      {"Add call on Fri", "2026-12-19", kMonday9, "2026-12-19"},
      {"Friday add the call", "2026-12-19", kMonday9, "2026-12-19"},
      {"Call the plumber on Friday", "2026-12-19", kMonday9, "2026-12-19"},
      {"Please", "2026-12-19", kMonday9, "2026-12-19"},
      {"Add the call on  Friday with Bob", "2026-12-19", kMonday9, "2026-12-19"},
      // The capture label must be readable and consistent.
      {"Add call the plumber on Friday", "2026-12-19", "2026-12-14 (Tuesday) 10:00", "2026-12-19"},
      {"Add call the plumber on Friday", "2026-12-19", "2026-12-14 (Monday) 24:00", "2026-12-19"},
      {"Add call the plumber on Friday", "2026-12-19", "2026-12-14T09:00", "2026-12-19"},
      // Only full fixed dates are replaced.
      {"Add call the plumber on Friday", "2026-12-18T09:00", kMonday9, "2026-12-18T09:00"},
      {"Add call the plumber on Friday", "Friday", kMonday9, "Friday"},
      {"Add call the plumber on Friday", "2026-02-30", kMonday9, "2026-02-30"},
  };
  for (const auto& c : cases) EXPECT_EQ(corrected(c.transcript, c.model, c.now), c.expected) << c.transcript;
}

// A correction would show here as the 18th. "dont" is written without an apostrophe so that it
// reaches the word list; with one, the quote check would refuse it first. The curly apostrophe in
// one transcript tests that quote check.
TEST(CaptureDates, TranscriptsThatAreNeverCorrected) {
  for (const char* transcript : {
           "Add call the plumber on Friday?",
           "Add \"call the plumber\" on Friday",
           "Add call the plumber on Friday, it’s urgent",
           "Add call the plumber\non Friday",
           "Add call the plumber on Friday the 3rd",
           "Add call the plumber on Friday 12/5",
           "Add call the plumber on Friday 2026-12-18",
           "Add call the plumber tomorrow on Friday",
           "Add call the plumber every Friday",
           "Add dont call the plumber on Friday",
           "Add call the plumber on Friday from now on",
           "Add call the plumber on Friday going forward",
           "Add call the plumber before Friday",
           "Add call the plumber on Friday after lunch",
           "Add call the plumber on Friday in May",
       }) {
    EXPECT_EQ(corrected(transcript, "2026-12-19"), "2026-12-19") << transcript;
  }
}

// The reminder tail starts at the comma, so the check sees "add pay rent by friday" and the
// "before" in the tail does no harm.
TEST(CaptureDates, AReminderForTheSameTaskMayComeAlong) {
  const char* transcript = "Add pay rent by Friday, remind me 30 minutes before it";
  LlmResponse answer;
  answer.actions.push_back(Action::CreateTask{.project = "Home", .title = "Pay rent", .due_date = "2026-12-19"});
  answer.actions.push_back(Action::SetReminder{.task_title = "Pay rent", .offset = "30m"});
  // Both copies are taken before the correction, so they still hold the 19th and the original
  // reminder for the checks below.
  LlmResponse with_id = answer;
  LlmResponse two_tasks = answer;

  ASSERT_TRUE(correct_capture_dates(transcript, answer, kMonday9));
  EXPECT_EQ(due_of(answer), "2026-12-18");
  // Only the task's date may change; the reminder beside it must come through as it was.
  EXPECT_EQ(answer.actions[1], with_id.actions[1]);

  // A new task is matched by title alone, so a reminder that also carries an id no longer counts
  // as its own.
  with_id.actions[1].get_if<Action::SetReminder>()->task_id = "t1";
  EXPECT_FALSE(correct_capture_dates(transcript, with_id, kMonday9));
  // The second action now equals the first, yet two tasks are refused: anything beside the first
  // task must be a reminder.
  two_tasks.actions[1] = Action::CreateTask{.project = "Home", .title = "Pay rent", .due_date = "2026-12-19"};
  EXPECT_FALSE(correct_capture_dates(transcript, two_tasks, kMonday9));
  // Without the reminder the tail is part of the command and says "before".
  LlmResponse alone = task_due("2026-12-19");
  EXPECT_FALSE(correct_capture_dates(transcript, alone, kMonday9));
}

// One good update comes first, to show that the transcript itself is acceptable. The refusals
// after it are then due to the answer alone.
TEST(CaptureDates, AnswerShapes) {
  const char* transcript = "Move the dentist on Friday";
  LlmResponse update;
  update.actions.push_back(Action::UpdateTask{.task_id = "t1", .due_date = "2026-12-19"});
  ASSERT_TRUE(correct_capture_dates(transcript, update, kMonday9));
  EXPECT_EQ(due_of(update), "2026-12-18");

  LlmResponse no_date;
  // The due date is left unset, and the check replaces dates but does not invent one.
  no_date.actions.push_back(Action::UpdateTask{.task_id = "t1"});
  EXPECT_FALSE(correct_capture_dates(transcript, no_date, kMonday9));
  LlmResponse blank_id;
  // An id of one space is trimmed to nothing and names no task.
  blank_id.actions.push_back(Action::UpdateTask{.task_id = " ", .due_date = "2026-12-19"});
  EXPECT_FALSE(correct_capture_dates(transcript, blank_id, kMonday9));
  LlmResponse other;
  // Completing a task is neither a create nor an update, so there is no date to aim at.
  other.actions.push_back(Action::CompleteTask{.task_id = "t1"});
  EXPECT_FALSE(correct_capture_dates(transcript, other, kMonday9));

  LlmResponse asking = task_due("2026-12-19");
  // One open question is enough to refuse an answer that would otherwise be corrected.
  asking.clarifications.push_back({"x", "When?", {}});
  EXPECT_FALSE(correct_capture_dates(transcript, asking, kMonday9));
  LlmResponse three = task_due("2026-12-19");
  // Both reminders match the task, so the count of three actions is what refuses the answer.
  three.actions.push_back(Action::SetReminder{.task_title = "Call the plumber", .offset = "5m"});
  three.actions.push_back(Action::SetReminder{.task_title = "Call the plumber", .offset = "1h"});
  EXPECT_FALSE(correct_capture_dates(transcript, three, kMonday9));
}

// 2024 is a leap year and 2026 is not, so 29 February exists only in the first. Year 0 and a
// one-digit month are refused as well.
TEST(CaptureDates, CalendarEdges) {
  EXPECT_EQ(parse_fixed_date("2024-02-29"), occurrences::parse_date("2024-02-29"));
  EXPECT_EQ(parse_fixed_date("2026-02-29"), nullopt);
  EXPECT_EQ(parse_fixed_date("0000-01-01"), nullopt);
  EXPECT_EQ(parse_fixed_date("2026-1-01"), nullopt);
  // The next Friday after the last day of the calendar does not exist.
  EXPECT_EQ(corrected("Add the call on Saturday", "9999-12-30", "9999-12-31 (Friday) 09:00"), "9999-12-30");
  // Thursday to Friday is one day, which here crosses into the next year.
  EXPECT_EQ(corrected("Add the call on Friday", "2026-12-30", "2026-12-31 (Thursday) 09:00"), "2027-01-01");
  EXPECT_TRUE(is_schedule_verb("postpone"));
  EXPECT_FALSE(is_schedule_verb("Add"));
  EXPECT_TRUE(is_weekday_word("sunday"));
  EXPECT_FALSE(is_weekday_word("Sunday"));
}

}  // namespace
}  // namespace vantu::capture_dates
