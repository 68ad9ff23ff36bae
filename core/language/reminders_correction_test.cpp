/*
 * Drives the two reminder corrections and the word, title and time functions beneath them with
 * short transcripts, most of them held in tables. The pure functions are compared by return value,
 * while the corrections edit an answer in place and report whether they changed it. A refusal is
 * therefore often checked twice, by the false result and by comparing the answer with a copy taken
 * beforehand. Titles come from a small window of known tasks or from a create_task in the same
 * answer. The refusal rows matter as much as the accepted ones, since they fix where a correction
 * must leave the answer alone.
 */
#include "core/language/reminders_correction.h"

#include <gtest/gtest.h>

#include "core/store/action_json.h"
#include "core/language/reminder_test_support.h"
#include "core/language/reminders_correction_patterns.h"

namespace vantu::reminders::correction {
namespace {

using prompt::LlmResponse;
using std::nullopt;
using store::Action;

using reminder_test::answer_of;
using reminder_test::reminder_on;

// Returns the offset of the first set_reminder in the answer. The result is a reference into that
// answer, so it must not be used after the answer is gone or its actions change.
const std::string& offset_of(const LlmResponse& answer) {
  for (const auto& action : answer.actions) {
    if (const auto* r = action.get_if<Action::SetReminder>()) return r->offset;
  }
  // Static, because the function returns a reference and a local string would be gone by the time
  // the caller reads it.
  static const std::string none;
  return none;
}

// The -ing form may drop a final e (move, moving) or double the last consonant (set, setting). The
// test is one-way: the spoken word may carry the ending, the title word may not, so "call" does
// not match "calling".
TEST(WordMatches, IngFormsOnly) {
  EXPECT_TRUE(word_matches("call", "call"));
  EXPECT_TRUE(word_matches("calling", "call"));
  EXPECT_TRUE(word_matches("moving", "move"));
  EXPECT_TRUE(word_matches("setting", "set"));
  EXPECT_TRUE(word_matches("planning", "plan"));
  EXPECT_TRUE(word_matches("reviewing", "review"));
  EXPECT_FALSE(word_matches("calls", "call"));
  EXPECT_FALSE(word_matches("call", "calling"));
}

// Both sides are reduced to words before pairing, so case, articles and the word "task" make no
// difference: "the report task" and "Report" both come down to one word.
TEST(NamesTask, PairsWordsWithFormsAndNounEndings) {
  EXPECT_TRUE(names_task("the dentist appointment", "Dentist appointment"));
  EXPECT_TRUE(names_task("the meeting", "Meet"));
  EXPECT_TRUE(names_task("planning the trip", "Plan trip"));
  EXPECT_TRUE(names_task("renewal", "Renew"));
  EXPECT_TRUE(names_task("education", "Educate"));
  EXPECT_TRUE(names_task("the report task", "Report"));
  EXPECT_TRUE(names_task("trip planning", "Plan trip"));  // pairing ignores order
  // "renewal" is the title word plus an ending and "education" only swaps the final e, but
  // "registration" also loses an e inside the stem, which the noun endings do not cover.
  EXPECT_FALSE(names_task("registration", "Register"));
  // Both sides hold the same words, so the digit in the subject alone causes this refusal.
  EXPECT_FALSE(names_task("room 4 booking", "Room 4 booking"));  // a digit
  EXPECT_FALSE(names_task("the dentist and the call", "Dentist call"));
  EXPECT_FALSE(names_task("the dentist", "Dentist call"));  // one word against two
  EXPECT_FALSE(names_task("the task", "Report"));           // no words left
}

TEST(TitleWords, FoldsAndDropsArticles) {
  // Splitting on white space comes before folding. "a-call" is thus one piece that folds to
  // "acall", and its a is not taken for an article; the apostrophe in "Dentist's" just disappears.
  EXPECT_EQ(title_words("  The Dentist's  a-call "), (std::vector<std::string>{"dentists", "acall"}));
  // The lone "!" folds to an empty key and is dropped like the articles, which leaves no words at
  // all.
  EXPECT_EQ(title_words("an ! the"), std::vector<std::string>{});
}

TEST(ChangesMoreThanDue, OnlyNonNullOtherKeysCount) {
  // Carries an id, a date and a time, and still counts as no further change; the second action
  // differs by its title.
  Action due = Action::UpdateTask{.task_id = "t1", .due_date = "2024-05-06", .due_time = "10:00"};
  Action titled = Action::UpdateTask{.task_id = "t1", .title = "New"};
  EXPECT_FALSE(changes_more_than_due(store::action_to_value(due)));
  EXPECT_TRUE(changes_more_than_due(store::action_to_value(titled)));
}

TEST(OffsetNote, TableCodesAndOtherValues) {
  EXPECT_EQ(offset_note("at"), "at the task's due time");
  EXPECT_EQ(offset_note("1d"), "1 day before");
  // A clock time has no row in the phrase table and comes back as it was given.
  EXPECT_EQ(offset_note("17:00"), "17:00");
}

// The part of the day both shifts the hour and limits it. Twelve is the special case: 12 am and 12
// at night give 00:00, 12 pm and 12 in the afternoon give 12:00, and 12 in the morning is refused.
// The edges are pinned too: 5 in the evening is 17:00 but 3 is refused, and 2 in the afternoon is
// 14:00 but 7 is refused. A bare 5:30 could be either half of the day and gives nothing, whereas
// 17:05 stands by itself.
TEST(NormalizeTimePhrase, SpokenAndWrittenTimes) {
  struct Case {
    const char* text;
    std::optional<std::string> clock;
  } cases[] = {
      {"5pm", "17:00"},
      {"5:30 p.m.", "17:30"},
      {"5 PM!", "17:00"},
      {"seven in the evening", "19:00"},
      {"5 in the evening", "17:00"},
      {"3 in the evening", nullopt},
      {"12 am", "00:00"},
      {"12 pm", "12:00"},
      {"12 at night", "00:00"},
      {"3 at night", nullopt},
      {"11 at night", "23:00"},
      {"9 in the morning", "09:00"},
      {"12 in the morning", nullopt},
      {"2 in the afternoon", "14:00"},
      {"12 in the afternoon", "12:00"},
      {"7 in the afternoon", nullopt},
      {"17:05", "17:05"},
      {"24:00", nullopt},
      {"5:30", nullopt},
      {"13 pm", nullopt},
      {"0 am", nullopt},
      {"5:60 pm", nullopt},
      {"thirteen pm", nullopt},
      {"noon", "12:00"},
      {" Midnight. ", "00:00"},
      {"soon", nullopt},
  };
  // The phrase is streamed into the failure message because all rows share this one expectation.
  for (const auto& c : cases) EXPECT_EQ(normalize_time_phrase(c.text), c.clock) << c.text;
}

// What follows the offset phrase decides the result. Nothing, "it" or "the task" needs no title;
// other words must name the given title, so "before the dentist" without a title gives nothing.
// The standup rows show that "for" asks less than "before": one word of "Daily standup" is enough
// after "at the time for", but not after "5 minutes before".
TEST(ExplicitReminderOffset, OffsetPhrasesAndTails) {
  struct Case {
    const char* transcript;
    std::optional<std::string_view> title;
    std::optional<std::string_view> code;
  } cases[] = {
      {"Remind me 15 minutes before", nullopt, "15m"},
      {"Remind me half an hour ahead of it", "Dentist", nullopt},
      {"Remind me half an hour ahead, overriding my usual warning.", nullopt, "30m"},
      {"Remind me exactly one day before the dentist appointment", "Dentist appointment", "1d"},
      {"Remind me at the time for the dentist appointment", "Dentist appointment", "at"},
      {"Remind me at the time of the dentist appointment", "Dentist appointment", nullopt},
      {"Remind me 5 minutes before the meeting and the call", "Meet", nullopt},
      {"Remind me 5 minutes before it and remind me an hour before", "Dentist", nullopt},
      {"Don't remind me 5 minutes before", nullopt, nullopt},
      {"Remind me 5 minutes before \"it\"", nullopt, nullopt},
      {"Remind me 5 minutes before the dentist's (‘big’ day)", "Dentist", nullopt},
      {"Remind me 5 minutes before Mom's call", "Mom's call", "5m"},  // an apostrophe inside a word
      {"Remind me 5 minutes before the task", nullopt, "5m"},
      {"Remind me 5 minutes before the dentist", nullopt, nullopt},  // words but no title
      {"Remind me to 5 minutes before calling mom", "Call mom", "5m"},
      {"remind me at the time for the standup", "Daily standup", "at"},
      {"remind me 5 minutes before the standup", "Daily standup", nullopt},
      {"Remind me in a while", "Dentist", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(explicit_reminder_offset(c.transcript, c.title), c.code) << c.transcript;
}

// The offset correction with the window task t1 "Dentist".
TEST(CorrectReminderOffset, DentistTable) {
  // The only title the rows can be compared with, so "before the meeting" finds no match and
  // changes nothing.
  const WindowPair window[] = {{"t1", "Dentist"}};
  // The row pairs what was said with the offset the answer already holds. An offset that is
  // already right counts as unchanged, so false does not mean that the phrase was missed. Existing
  // offsets of 2h, off and +9:30 are left alone even when the transcript is clear, while the clock
  // time 09:30 is replaced.
  struct Case {
    const char* transcript;
    const char* offset;
    const char* expected;  // nullptr: unchanged
    const char* summary;
  } cases[] = {
      {"Remind me 15 minutes before the dentist", "5m", "15m", "Reminder: 15 minutes before."},
      {"Remind me 15 minutes before the dentist", "15m", nullptr, nullptr},
      {"Don't remind me 5 minutes before the dentist", "1h", nullptr, nullptr},
      {"Remind me 5 minutes before the dentist and remind me an hour before", "1h", nullptr, nullptr},
      {"Remind me 5 minutes before it", "1h", "5m", "Reminder: 5 minutes before."},
      {"Remind me 5 minutes before the meeting", "1h", nullptr, nullptr},
      {"Remind me exactly half an hour before the dentist", "1h", "30m", "Reminder: 30 minutes before."},
      {"Remind me an hour before the dentist.", "5m", "1h", "Reminder: 1 hour before."},
      {"Remind me a day before the dentist, overriding my usual reminder", "at", "1d", "Reminder: 1 day before."},
      {"Remind me at the time for the dentist", "1h", "at", "Reminder: at the task's due time."},
      {"Remind me about the dentist at 5pm", "1h", "17:00", "Reminder: 17:00."},
      {"Remind me 15 minutes before the dentist", "2h", nullptr, nullptr},
      {"Remind me 15 minutes before the dentist", "off", nullptr, nullptr},
      {"Remind me 15 minutes before the dentist", "+9:30", nullptr, nullptr},
      {"Remind me 15 minutes before the dentist", "09:30", "15m", "Reminder: 15 minutes before."},
  };
  for (const auto& c : cases) {
    // Built afresh for each row, since the correction writes into the answer it is given.
    LlmResponse answer = answer_of({reminder_on("t1", c.offset)});
    LlmResponse before = answer;
    bool changed = correct_reminder_offset(c.transcript, answer, window);
    if (c.expected == nullptr) {
      EXPECT_FALSE(changed) << c.transcript;
      // Compares the whole answer, so a refusal that still touched the summary would fail here.
      EXPECT_EQ(answer, before) << c.transcript;
    } else {
      EXPECT_TRUE(changed) << c.transcript;
      EXPECT_EQ(offset_of(answer), c.expected) << c.transcript;
      EXPECT_EQ(answer.summary, c.summary) << c.transcript;
      // The existing reminder is rewritten in place; no second one is added.
      EXPECT_EQ(answer.actions.size(), 1u);
    }
  }
}

TEST(CorrectReminderOffset, HowTheReminderNamesItsTask) {
  const WindowPair window[] = {{"t1", "Dentist"}};
  const char* transcript = "Remind me 15 minutes before the dentist";

  // By title: only with exactly one create_task of that title.
  Action by_title = Action::SetReminder{.task_title = "Dentist", .offset = "5m"};
  Action create = Action::CreateTask{.project = "Health", .title = "Dentist"};
  LlmResponse one = answer_of({create, by_title});
  // The window is empty here, so the title can only come from the create_task in the same answer.
  EXPECT_TRUE(correct_reminder_offset(transcript, one, {}));
  EXPECT_EQ(offset_of(one), "15m");
  // Two creations with the same title leave it open which task the reminder belongs to.
  LlmResponse two = answer_of({create, create, by_title});
  EXPECT_FALSE(correct_reminder_offset(transcript, two, {}));
  // The window does hold a task called Dentist, but a reminder that goes by title is not matched
  // against the window.
  LlmResponse none = answer_of({by_title});
  EXPECT_FALSE(correct_reminder_offset(transcript, none, window));

  // Both names, or neither: left alone.
  LlmResponse both = answer_of({Action::SetReminder{.task_id = "t1", .task_title = "Dentist", .offset = "5m"}});
  EXPECT_FALSE(correct_reminder_offset(transcript, both, window));
  // A task_id of one space counts as no id at all.
  LlmResponse neither = answer_of({Action::SetReminder{.task_id = " ", .offset = "5m"}});
  EXPECT_FALSE(correct_reminder_offset(transcript, neither, window));

  // A task outside the window has no title to compare with.
  LlmResponse unknown = answer_of({reminder_on("t9", "5m")});
  EXPECT_FALSE(correct_reminder_offset(transcript, unknown, window));
  // "it" makes no claim about a title, so the correction works even though t9 is unknown; "the
  // dentist" just above could not be checked.
  LlmResponse it = answer_of({reminder_on("t9", "1h")});
  EXPECT_TRUE(correct_reminder_offset("Remind me 5 minutes before it", it, window));
}

// The transcript and window are ones that would otherwise lead to a correction, so each refusal
// comes from the one thing added to the answer.
TEST(CorrectReminderOffset, RefusesAnswersThatAskOrHoldSeveralReminders) {
  const WindowPair window[] = {{"t1", "Dentist"}};
  const char* transcript = "Remind me 15 minutes before the dentist";
  LlmResponse asking = answer_of({reminder_on("t1", "5m")});
  asking.clarifications.push_back({"x", "Which?", {}});
  EXPECT_FALSE(correct_reminder_offset(transcript, asking, window));
  LlmResponse proposing = answer_of({reminder_on("t1", "5m")});
  proposing.rule_proposals.emplace_back();
  EXPECT_FALSE(correct_reminder_offset(transcript, proposing, window));
  // Even two identical reminders are refused; there has to be exactly one.
  LlmResponse twice = answer_of({reminder_on("t1", "5m"), reminder_on("t1", "5m")});
  EXPECT_FALSE(correct_reminder_offset(transcript, twice, window));
}

// The time completion with window record t2 "Report", due 2024-05-06, no due
// time, and a single set_reminder for t2 at 17:00.
class CompleteReminderTime : public ::testing::Test {
 protected:
  // Tests change this member before calling run, which passes it on as it then stands. The second
  // task gives the refusal cases another id to act on.
  std::vector<WindowTask> window{{"t2", "Report", "2024-05-06", nullopt}, {"t3", "Dentist", "2024-05-07", nullopt}};

  // Builds the answer with the extra actions first and the reminder last, then runs the
  // completion. Both answer and before stay readable afterwards, so a test can compare positions
  // and contents.
  bool run(std::string_view transcript, std::vector<Action> extra = {}, std::string offset = "17:00") {
    answer = answer_of({});
    for (auto& action : extra) answer.actions.push_back(std::move(action));
    answer.actions.push_back(reminder_on("t2", std::move(offset)));
    before = answer;
    bool changed = complete_reminder_time(transcript, answer, window);
    // Checked here so that every refusal in the tests below also proves the answer untouched.
    if (!changed) {
      EXPECT_EQ(answer, before) << transcript;
    }
    return changed;
  }

  LlmResponse answer;
  LlmResponse before;
};

TEST_F(CompleteReminderTime, InsertsTheDueTimeBeforeTheReminder) {
  for (const char* transcript : {"Remind me about the report at 5pm", "Remind me at 5 pm about the report",
                                 "Please can you remind me about the report at 17:00"}) {
    ASSERT_TRUE(run(transcript)) << transcript;
    // Asserted rather than expected, because the next lines index into the actions.
    ASSERT_EQ(answer.actions.size(), 2u);
    // The inserted update holds only the id and the due time; the date is already known from the
    // window and is not repeated.
    EXPECT_EQ(answer.actions[0], Action(Action::UpdateTask{.task_id = "t2", .due_time = "17:00"}));
    EXPECT_EQ(answer.actions[1], before.actions[0]);
    EXPECT_EQ(answer.summary, "Reminder: 17:00.");
  }
}

TEST_F(CompleteReminderTime, RefusesWhatItCannotBeSureOf) {
  // An offset of 1h is no clock time, so the reminder does not call for a due time.
  EXPECT_FALSE(run("Remind me about the report at 5pm", {}, "1h"));
  EXPECT_FALSE(run("Remind me about the report at 5:30"));
  EXPECT_FALSE(run("Remind me about the report at 5pm and block an hour"));
  // An action on a different task is enough to refuse, even though it leaves t2 alone.
  EXPECT_FALSE(run("Remind me about the report at 5pm", {Action::CompleteTask{.task_id = "t3"}}));
  // These three updates touch t2 itself: a different date, a due time already given, and a new
  // title. Each one goes beyond restating what the window knows.
  EXPECT_FALSE(
      run("Remind me about the report at 5pm", {Action::UpdateTask{.task_id = "t2", .due_date = "2024-05-07"}}));
  EXPECT_FALSE(run("Remind me about the report at 5pm", {Action::UpdateTask{.task_id = "t2", .due_time = "16:00"}}));
  EXPECT_FALSE(run("Remind me about the report at 5pm", {Action::UpdateTask{.task_id = "t2", .title = "Rep"}}));

  // A task that already has a due time must not have it replaced.
  window[0].due_time = "09:00";
  EXPECT_FALSE(run("Remind me about the report at 5pm"));
  window[0].due_time.reset();
  // Has the right shape but is no day of the calendar, so the shape test alone would let it
  // through.
  window[0].due_date = "2024-02-30";
  EXPECT_FALSE(run("Remind me about the report at 5pm"));
  window[0].due_date = "2024-5-06";
  EXPECT_FALSE(run("Remind me about the report at 5pm"));
  // Puts the valid date back; otherwise the next refusal would come from the date and not from the
  // second task.
  window[0].due_date = "2024-05-06";

  // With two tasks called Report, the spoken subject no longer points to a single one.
  window.push_back({"t4", "Report", "2024-05-06", nullopt});
  EXPECT_FALSE(run("Remind me about the report at 5pm"));
}

TEST_F(CompleteReminderTime, TheSameDueDateMayBeRestated) {
  ASSERT_TRUE(
      run("Remind me about the report at 5pm", {Action::UpdateTask{.task_id = "t2", .due_date = "2024-05-06"}}));
  // The restated update stays at index 0 and the new one goes in at index 1, directly before the
  // reminder, rather than being merged into the first.
  ASSERT_EQ(answer.actions.size(), 3u);
  EXPECT_TRUE(answer.actions[1].is<Action::UpdateTask>());
  EXPECT_TRUE(answer.actions[2].is<Action::SetReminder>());
}

TEST(ExplicitReminderTime, NeedsAPlainSingleRequest) {
  const WindowPair window[] = {{"t2", "Report"}};
  LlmResponse answer = answer_of({reminder_on("t2", "1h")});
  // The reminder in the answer says 1h, yet the spoken time is returned: the function reads the
  // transcript and does not require the offset to agree.
  EXPECT_EQ(explicit_reminder_time("Remind me about the report at 5pm.", "t2", answer, window), "17:00");
  EXPECT_EQ(explicit_reminder_time("I need a reminder for the report at noon", "t2", answer, window), "12:00");
  // The wording is the accepted one; only the task id differs here and in the next check, where t1
  // is not in the window.
  EXPECT_EQ(explicit_reminder_time("Remind me about the report at 5pm", "", answer, window), nullopt);
  EXPECT_EQ(explicit_reminder_time("Remind me about the report at 5pm", "t1", answer, window), nullopt);
  // The request has to fill the whole transcript. A closing full stop is accepted, but "; thanks"
  // behind it or "Hey," in front of it is not.
  EXPECT_EQ(explicit_reminder_time("Remind me about the report at 5pm; thanks", "t2", answer, window), nullopt);
  EXPECT_EQ(explicit_reminder_time("Hey, remind me about the report at 5pm", "t2", answer, window), nullopt);
  EXPECT_EQ(explicit_reminder_time("Remind me about the report tomorrow", "t2", answer, window), nullopt);
}

}  // namespace
}  // namespace vantu::reminders::correction
