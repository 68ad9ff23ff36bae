/*
 * Checks the task write calls against a real store, then the pure functions that clean their
 * input. The store tests share one pattern: they seed rows through the fixture or plain SQL, make
 * a call, compare its message or row count, and read the columns back, so that a refusal is also
 * shown to leave the row as it was. Setters such as rename_task answer with a success or a
 * message, while calls such as set_task_status answer with the number of rows changed, where a
 * missing task gives 0 instead of an error. The TaskNormalisers tests at the end need no store and
 * pass text straight to the functions.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/permissions/permissions.h"
#include "core/store/tasks.h"
#include "core/store/tasks_test_fixture.h"

namespace vantu::store {
namespace {

// The tests in this class start from one project, P1, holding one task, T1, titled "Original".
// They name both ids directly, so changing these rows changes what many of the counts below mean.
class TaskWriteTest : public TaskStoreTest {
 protected:
  void SetUp() override {
    add_project("P1", "Home");
    add_task("T1", "P1", "Original");
  }

  // Turns a result into text so one comparison covers both outcomes: a call that wrongly succeeds
  // shows up as "(ok)" in the failure output instead of having its absent error read.
  static std::string error_of(const SentenceResult& r) { return r ? std::string("(ok)") : r.error(); }
};

TEST_F(TaskWriteTest, RenameCleansAndLimitsTheTitle) {
  // The zero-width space becomes an ordinary blank and the outer white space goes, so two words
  // joined by an invisible character stay two words.
  EXPECT_TRUE(rename_task(store, "T1", "  New\u200btitle \t"));
  EXPECT_EQ(column("T1", "title"), "New title");

  std::string exactly(500, 'x');
  EXPECT_TRUE(rename_task(store, "T1", exactly));
  EXPECT_EQ(column("T1", "title"), exactly);
  // Each "é" takes two bytes in UTF-8, so this title is 1000 bytes but 500 characters and must
  // pass.
  std::string wide;
  for (int i = 0; i < 500; ++i) wide += "é";  // characters, not bytes, count
  EXPECT_TRUE(rename_task(store, "T1", wide));

  EXPECT_EQ(error_of(rename_task(store, "T1", std::string(501, 'x'))),
            "That title is longer than 500 characters. Titles are re-sent to the model in every later capture, so a "
            "long one costs more than the task it is on - put the detail in the task's details instead.");
  // A blank, a zero-width space and a no-break space clean down to nothing, which counts as no
  // title at all.
  EXPECT_EQ(error_of(rename_task(store, "T1", " \u200b\u00a0 ")), "A task needs a title");
  EXPECT_EQ(error_of(rename_task(store, "nope", "Fine")), "Task not found");
  // The three refusals above left the last accepted title in place.
  EXPECT_EQ(column("T1", "title"), wide);
}

TEST_F(TaskWriteTest, SetTaskDue) {
  // Dates must have the full YYYY-MM-DD shape; an unpadded month or day is refused, not padded.
  EXPECT_EQ(error_of(set_task_due(store, "T1", "2025-3-7", std::nullopt)),
            "'2025-3-7' is not a date I can read (YYYY-MM-DD)");
  // The message quotes the text after trimming, without the blanks around it.
  EXPECT_EQ(error_of(set_task_due(store, "T1", " 2025/03/07 ", std::nullopt)),
            "'2025/03/07' is not a date I can read (YYYY-MM-DD)");

  // Times are more lenient than dates: "7:5" is accepted and padded to "07:05" before it is
  // stored.
  EXPECT_TRUE(set_task_due(store, "T1", "2025-03-07", "7:5"));
  EXPECT_EQ(column("T1", "due_date"), "2025-03-07");
  EXPECT_EQ(column("T1", "due_time"), "07:05");

  // The date here is good and only the time is bad, so this shows that both are checked before
  // either is written.
  EXPECT_EQ(error_of(set_task_due(store, "T1", "2025-03-08", " 24:00 ")), "'24:00' is not a time I can read (HH:MM)");
  EXPECT_EQ(column("T1", "due_date"), "2025-03-07");  // a refusal writes nothing

  EXPECT_TRUE(set_task_due(store, "T1", "2025-02-31", ""));  // shape only; an empty time stores none
  EXPECT_EQ(column("T1", "due_date"), "2025-02-31");
  EXPECT_EQ(column("T1", "due_time"), std::nullopt);

  EXPECT_TRUE(set_task_due(store, "T1", "2025-03-07", "09:00"));
  EXPECT_TRUE(set_task_due(store, "T1", std::nullopt, "09:00"));  // no date clears both
  EXPECT_EQ(column("T1", "due_date"), std::nullopt);
  EXPECT_EQ(column("T1", "due_time"), std::nullopt);
  // A blank date means no date, not a malformed one, so it succeeds.
  EXPECT_TRUE(set_task_due(store, "T1", "  ", std::nullopt));

  // The date is valid, so the refusal can come only from the missing row.
  EXPECT_EQ(error_of(set_task_due(store, "nope", "2025-03-07", std::nullopt)), "Task not found");
}

TEST_F(TaskWriteTest, DetailsEstimatePriorityReminderOrigin) {
  // Details lose white space at the end only; the leading blanks survive, since they may be
  // indentation.
  EXPECT_TRUE(set_task_details(store, "T1", "  keep the lead\n\t "));
  EXPECT_EQ(column("T1", "details"), "  keep the lead");
  // Details that are nothing but white space are stored as NULL, not as an empty text.
  EXPECT_TRUE(set_task_details(store, "T1", " \n "));
  EXPECT_EQ(column("T1", "details"), std::nullopt);

  for (std::int64_t bad : {0, -5}) {
    EXPECT_EQ(error_of(set_task_estimate(store, "T1", bad)), "An estimate is a whole number of minutes, at least 1");
  }
  EXPECT_TRUE(set_task_estimate(store, "T1", 30));
  EXPECT_EQ(count("SELECT estimate_minutes FROM tasks WHERE id = 'T1'"), 30);
  // No estimate clears the column, which is different from 0, a value refused above.
  EXPECT_TRUE(set_task_estimate(store, "T1", std::nullopt));
  EXPECT_EQ(count("SELECT estimate_minutes IS NULL FROM tasks WHERE id = 'T1'"), 1);

  EXPECT_TRUE(set_task_priority(store, "T1", "HIGH"));
  EXPECT_EQ(column("T1", "priority"), "high");
  // Clearing a priority stores "normal" rather than NULL.
  EXPECT_TRUE(set_task_priority(store, "T1", std::nullopt));
  EXPECT_EQ(column("T1", "priority"), "normal");

  EXPECT_TRUE(set_task_reminder(store, "T1", " 45m "));
  EXPECT_EQ(column("T1", "remind_offset"), "45m");
  // "off" is a word the call understands, blanks around it included, and it clears the offset.
  EXPECT_TRUE(set_task_reminder(store, "T1", " off "));
  EXPECT_EQ(column("T1", "remind_offset"), std::nullopt);
  // A week is 7 * 24 * 60 = 10080 minutes, so 20000 is past the limit although its form is right.
  EXPECT_EQ(error_of(set_task_reminder(store, "T1", "20000m")),
            "'20000m' is not a reminder Vantu understands. Try a number of minutes before the task is due, up to a "
            "week, a time like 18:05, or a date and time like 1 October at 09:00.");

  EXPECT_TRUE(set_task_origin(store, "T1", "mcp"));
  EXPECT_EQ(column("T1", "origin"), "mcp");
  // "voice" can be stored as an origin, as ProjectOrigins does with SQL, but this call does not
  // let it be assigned.
  EXPECT_EQ(error_of(set_task_origin(store, "T1", "voice")), "'voice' is not an origin a person can assign");
}

TEST_F(TaskWriteTest, StatusCompletesOnlyOnExactlyDone) {
  // The rule is seeded to show that completing through set_task_status keeps it; complete_task,
  // tested in RepeatOnAndOff, drops it.
  sql("UPDATE tasks SET repeat = 'daily;from=2025-03-01' WHERE id = 'T1'");
  EXPECT_EQ(*set_task_status(store, "T1", "done"), 1);
  EXPECT_EQ(column("T1", "status"), "done");
  EXPECT_NE(column("T1", "completed_at"), std::nullopt);
  EXPECT_EQ(column("T1", "repeat"), "daily;from=2025-03-01");

  // The comparison is case-sensitive: "Done" is not "done", so the finished task goes back to open
  // and loses its completion time. It still counts as one changed row.
  EXPECT_EQ(*set_task_status(store, "T1", "Done"), 1);
  EXPECT_EQ(column("T1", "status"), "open");
  EXPECT_EQ(column("T1", "completed_at"), std::nullopt);
  EXPECT_EQ(*set_task_status(store, "nope", "done"), 0);
}

TEST_F(TaskWriteTest, ProjectOrigins) {
  add_task("T2", "P1", "second");
  add_task("T3", "P1", "third");
  sql("UPDATE tasks SET origin = 'voice' WHERE id = 'T2'");

  // Filling touches just the tasks without an origin, T1 and T3, hence 2; T2 keeps its "voice".
  EXPECT_EQ(*fill_task_origins(store, "P1", TaskOrigin::Manual), 2);
  EXPECT_EQ(column("T2", "origin"), "voice");
  EXPECT_EQ(column("T3", "origin"), "manual");

  // Setting overwrites existing origins, "voice" included, so all three tasks change. The repeat
  // gives 0 because rows that already hold the value are not counted.
  EXPECT_EQ(*set_project_origins(store, "P1", "mcp"), 3);
  EXPECT_EQ(*set_project_origins(store, "P1", "mcp"), 0);
  auto refused = set_project_origins(store, "P1", "voice");
  // Stops the test here if the call succeeded, because the next line reads the error.
  ASSERT_FALSE(refused);
  EXPECT_EQ(sqlite_error_message(refused.error()), "'voice' is not an origin a person can assign");
}

TEST_F(TaskWriteTest, MoveTask) {
  add_project("P2", "Work");
  // Both ids are unknown, and the message is about the project, so the project is checked before
  // the task.
  EXPECT_EQ(error_of(move_task(store, "nope", "gone")), "That project no longer exists");
  EXPECT_EQ(error_of(move_task(store, "nope", "P2")), "Task not found");
  EXPECT_TRUE(move_task(store, "T1", "P2"));
  EXPECT_EQ(column("T1", "project_id"), "P2");
}

TEST_F(TaskWriteTest, DeleteTakesEverythingButAnnouncedReminders) {
  add_task("T2", "P1", "other");
  sql("INSERT INTO attachments (id, task_id, filename, mime) VALUES ('A1', 'T1', 'a.png', 'image/png')");
  // The link points from T2 to T1. T2 survives, so the row goes only if the delete also covers
  // links that end at the task.
  sql("INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('L1', 'T2', 'T1', 'blocks')");
  sql("INSERT INTO comments (id, task_id, body) VALUES ('C1', 'T1', 'hello')");
  sql("INSERT INTO occurrences (id, task_id, slot, done_at) VALUES ('T1@2025-03-07', 'T1', '2025-03-07', 'x')");
  sql("INSERT INTO calendar_events (task_id, event_id, title, date, start_time) "
      "VALUES ('T1', 'E1', 'Original', '2025-03-07', '09:00')");
  sql("INSERT INTO reminders_announced (task_id, fire_at) VALUES ('T1', '2025-03-07T09:00')");

  ASSERT_TRUE(delete_task(store, "T1"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE id = 'T1'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachments"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_links"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM comments"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM occurrences"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM calendar_events"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reminders_announced"), 1);
  EXPECT_EQ(error_of(delete_task(store, "T1")), "Task not found");
  // The failed second delete must not leave its transaction open, or later writes would land
  // inside it.
  EXPECT_FALSE(store.in_transaction());
}

TEST_F(TaskWriteTest, DeleteOfAMissingTaskKeepsOrphanAttachments) {
  // The delete finds no task, so its first statement is rolled back too.
  sql("PRAGMA foreign_keys = OFF");
  // With foreign keys enforced, SQLite would refuse an attachment whose task does not exist.
  sql("INSERT INTO attachments (id, task_id, filename, mime) VALUES ('A1', 'ghost', 'a.png', 'image/png')");
  sql("PRAGMA foreign_keys = ON");
  EXPECT_EQ(error_of(delete_task(store, "ghost")), "Task not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachments"), 1);
}

TEST_F(TaskWriteTest, RepeatOnAndOff) {
  EXPECT_EQ(*reopen_task(store, "T1", "daily"), 0);  // no anchor: not a stored rule
  EXPECT_EQ(column("T1", "repeat"), std::nullopt);
  // The task is finished by hand so that the next call has to reopen it as well as give it a rule.
  sql("UPDATE tasks SET status = 'done', completed_at = 'x' WHERE id = 'T1'");
  EXPECT_EQ(*reopen_task(store, "T1", "weekly:mon;from=2025-03-03"), 1);
  EXPECT_EQ(column("T1", "status"), "open");
  EXPECT_EQ(column("T1", "completed_at"), std::nullopt);
  EXPECT_EQ(column("T1", "repeat"), "weekly:mon;from=2025-03-03");
  // A task that has a rule is left alone, so the count is 0 and the weekly rule is not replaced by
  // the daily one.
  EXPECT_EQ(*reopen_task(store, "T1", "daily;from=2025-03-03"), 0);  // already repeats
  EXPECT_EQ(column("T1", "repeat"), "weekly:mon;from=2025-03-03");

  // Completion stores the caller's timestamp as given and ends the repeat.
  EXPECT_EQ(*complete_task(store, "T1", "2025-03-07T10:00:00.000Z"), 1);
  EXPECT_EQ(column("T1", "status"), "done");
  EXPECT_EQ(column("T1", "completed_at"), "2025-03-07T10:00:00.000Z");
  EXPECT_EQ(column("T1", "repeat"), std::nullopt);
}

TEST_F(TaskWriteTest, RestoresAndReinsert) {
  // The restore calls take the old value first and the id last, the reverse of the setters above.
  EXPECT_EQ(*restore_task_details(store, "old details", "T1"), 1);
  EXPECT_EQ(column("T1", "details"), "old details");
  EXPECT_EQ(*restore_task_details(store, std::nullopt, "T1"), 1);
  EXPECT_EQ(column("T1", "details"), std::nullopt);
  EXPECT_EQ(*restore_task_remind_offset(store, "1h", "T1"), 1);
  EXPECT_EQ(column("T1", "remind_offset"), "1h");
  EXPECT_EQ(*restore_task_estimate(store, 20, "T1"), 1);
  EXPECT_EQ(*restore_task_estimate(store, std::nullopt, "nope"), 0);

  // Only four fields are filled in; the priority and status read back below are the defaults
  // "normal" and "open".
  ReinsertedTask back;
  back.id = "T9";
  back.project_id = "P1";
  back.title = "Back";
  back.due_date = "2025-03-07";
  EXPECT_EQ(*reinsert_task(store, back), 1);
  EXPECT_EQ(column("T9", "priority"), "normal");
  EXPECT_EQ(column("T9", "status"), "open");
  EXPECT_EQ(column("T9", "due_date"), "2025-03-07");
  // The id T9 is taken by now, so reinserting changes nothing and returns 0 instead of overwriting
  // the title.
  back.title = "Again";
  EXPECT_EQ(*reinsert_task(store, back), 0);
  EXPECT_EQ(column("T9", "title"), "Back");
}

TEST_F(TaskWriteTest, ViewOnlyProjectRefusesWritesWithTheTriggerText) {
  add_project("P2", "Shared");
  add_task("S1", "P2", "Theirs");
  // The rows are added while the project is still writable; once the role is "viewer", writes to
  // it are refused.
  sql("INSERT INTO attachments (id, task_id, filename, mime) VALUES ('A1', 'S1', 'a.png', 'image/png')");
  sql("UPDATE projects SET shared = 1 WHERE id = 'P2'");
  sql("UPDATE project_permissions SET role = 'viewer' WHERE project_id = 'P2'");

  auto t = get_task(store, "S1");
  // Two checks in one: t says the read worked, *t that it found a task.
  ASSERT_TRUE(t && *t);
  EXPECT_FALSE((*t)->can_edit);
  EXPECT_EQ((*t)->membership_role, "viewer");
  EXPECT_EQ((*t)->read_only_reason, "This project is view only. Ask its owner for Editor access to make changes.");

  const std::string refusal(permissions::kReadOnlyMessage);
  EXPECT_EQ(error_of(rename_task(store, "S1", "Mine now")), refusal);
  // T1 lives in the writable P1, so it is the destination that causes this refusal.
  EXPECT_EQ(error_of(move_task(store, "T1", "P2")), refusal);
  // The delete's first statement, on the task's attachments, is refused already.
  EXPECT_EQ(error_of(delete_task(store, "S1")), permissions::kReadOnlyLinkedMessage);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachments"), 1);  // the refused delete took nothing with it
  EXPECT_EQ(column("S1", "title"), "Theirs");
  EXPECT_FALSE(store.in_transaction());
}

TEST(TaskNormalisers, DueTime) {
  struct Case {
    std::optional<std::string_view> in;
    std::optional<std::string> out;
  };
  // Fields may carry a plus sign or extra leading zeros as long as the number is in range. Both
  // sides of the colon are required, a third field is refused, and an hour too large for 64 bits
  // gives none instead of wrapping.
  for (const Case& c : std::initializer_list<Case>{{"9:30", "09:30"},
                                                   {" 9:30 ", "09:30"},
                                                   {"7:5", "07:05"},
                                                   {"+9:05", "09:05"},
                                                   {"009:00", "09:00"},
                                                   {"23:59", "23:59"},
                                                   {"24:00", std::nullopt},
                                                   {"12:60", std::nullopt},
                                                   {"09:30:00", std::nullopt},
                                                   {"9", std::nullopt},
                                                   {":30", std::nullopt},
                                                   {"9:", std::nullopt},
                                                   {"-1:30", std::nullopt},
                                                   {"9:3a", std::nullopt},
                                                   {"99999999999999999999:00", std::nullopt},
                                                   {std::nullopt, std::nullopt}}) {
    // All cases share this line, so the input is printed to tell which one failed.
    EXPECT_EQ(normalize_due_time(c.in), c.out) << c.in.value_or("(none)");
  }
}

TEST(TaskNormalisers, Priority) {
  EXPECT_EQ(normalize_priority("HIGH"), "high");
  EXPECT_EQ(normalize_priority("Critical"), "critical");
  EXPECT_EQ(normalize_priority("low"), "low");
  // Unknown words fall back to "normal". Case is ignored but blanks are not, so " high" is unknown
  // too.
  EXPECT_EQ(normalize_priority("urgent"), "normal");
  EXPECT_EQ(normalize_priority(""), "normal");
  EXPECT_EQ(normalize_priority(" high"), "normal");
  EXPECT_EQ(normalize_priority(std::nullopt), "normal");
}

TEST(TaskNormalisers, AnchorRepeatRule) {
  const occurrences::DayNumber today = *occurrences::parse_date("2025-03-07");
  // A readable due date becomes the anchor, and the weekdays are put in week order.
  EXPECT_EQ(anchor_repeat_rule("weekly:thu,mon", "2025-03-10", today), "weekly:mon,thu;from=2025-03-10");
  // "2025-3-10" is not a readable date, so the anchor falls back to today.
  EXPECT_EQ(anchor_repeat_rule(" daily ", "2025-3-10", today), "daily;from=2025-03-07");
  EXPECT_EQ(anchor_repeat_rule("every:07d", std::nullopt, today), "every:7d;from=2025-03-07");
  // A rule that already has an anchor gives none; it is not anchored again.
  EXPECT_EQ(anchor_repeat_rule("daily;from=2025-01-01", "2025-03-10", today), std::nullopt);
  EXPECT_EQ(anchor_repeat_rule("fortnightly", "2025-03-10", today), std::nullopt);
}

TEST(TaskNormalisers, SanitizeTaskField) {
  auto text = [](std::string_view column, std::string_view value) {
    return sanitize_task_field(column, SqlValue(std::string(value)));
  };
  EXPECT_EQ(text("status", "closed"), SqlValue(std::string("open")));
  EXPECT_EQ(text("status", "done"), SqlValue(std::string("done")));
  EXPECT_EQ(text("estimate_minutes", " 30 "), SqlValue(std::int64_t{30}));
  // The sanitiser checks only that the text is a whole number; the minimum of 1 belongs to
  // set_task_estimate.
  EXPECT_EQ(text("estimate_minutes", "-5"), SqlValue(std::int64_t{-5}));
  EXPECT_EQ(text("estimate_minutes", "-9223372036854775808"), SqlValue(INT64_MIN));
  // One past the largest 64-bit value: it becomes null rather than wrapping or being clamped.
  EXPECT_EQ(text("estimate_minutes", "9223372036854775808"), SqlValue(nullptr));
  EXPECT_EQ(text("estimate_minutes", "abc"), SqlValue(nullptr));
  EXPECT_EQ(text("estimate_minutes", ""), SqlValue(nullptr));
  EXPECT_EQ(text("origin", "agent"), SqlValue(nullptr));
  EXPECT_EQ(text("origin", "voice"), SqlValue(std::string("voice")));
  // Details keep their line breaks, while the name below has them turned into blanks.
  EXPECT_EQ(text("details", "a\tb\nc\u200bd"), SqlValue(std::string("a b\nc d")));
  EXPECT_EQ(text("name", "a\tb\nc"), SqlValue(std::string("a b c")));
  EXPECT_EQ(text("priority", "HIGH"), SqlValue(std::string("high")));
  // Here an overlong title is cut to 500 characters, where rename_task refuses it.
  EXPECT_EQ(text("title", std::string(600, 'x')), SqlValue(std::string(500, 'x')));
  EXPECT_EQ(text("due_date", " \t"), SqlValue(std::string(" \t")));  // unlisted columns pass
  // Values that are not text pass through unchanged, even in a listed column.
  EXPECT_EQ(sanitize_task_field("status", SqlValue(std::int64_t{3})), SqlValue(std::int64_t{3}));
  EXPECT_EQ(sanitize_task_field("origin", SqlValue(nullptr)), SqlValue(nullptr));
}

}  // namespace
}  // namespace vantu::store
