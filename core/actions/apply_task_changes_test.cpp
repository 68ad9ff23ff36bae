/*
 * Runs the single-task actions (delete, complete, tick, estimate, reminder, link and unlink)
 * against a small store, and also tests choose_tick_slot directly. Each test applies an action and
 * then compares the returned Applied, the undo data written into the action, and the stored
 * columns. Actions applied one after another share the store, so the state one leaves is often the
 * starting point of the next. Tick tests build their rules from the current date, while the direct
 * tests of the slot choice use fixed dates.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/actions/apply.h"
#include "core/actions/apply_test_fixture.h"
#include "core/store/time.h"

namespace vantu::store {
namespace {

class TaskChangeTest : public ApplyTest {
 protected:
  void SetUp() override {
    add_project("P1", "Home Life");
    add_task("T1", "P1", "Fix tap");
    add_task("T2", "P1", "Buy washer");
  }

  // Asks for the date the same way the tick code does, with the same time zone, so that the
  // expected slots line up with the ones it writes.
  static occurrences::DayNumber today() { return today_date(current_timezone()); }
  static std::string day(occurrences::DayNumber d) { return occurrences::format_date(d); }
  // The weekday name of a day, as weekly rules spell it.
  static std::string weekday_name(occurrences::DayNumber d) {
    // The index runs from Monday as 0 to Sunday as 6, so this order has to follow what
    // occurrences::weekday returns.
    static const char* names[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    return names[occurrences::weekday(d)];
  }
};

// ---- delete_task ---------------------------------------------------------------------

TEST_F(TaskChangeTest, DeleteChecksTheProjectItWasSaidToBeIn) {
  // T1 is in "Home Life", so naming another project must block the delete. The note shows the
  // project trimmed, though the request had spaces around it.
  Action wrong = Action::DeleteTask{.task_id = "T1", .title = "Fix tap", .project = " Garden "};
  Applied applied = apply_one(wrong);
  EXPECT_EQ(applied.pipeline_notes,
            std::vector<std::string>{"Did not delete 'Fix tap': you said it was in 'Garden', but that task is in "
                                     "'Home Life'. Nothing was removed."});
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE id = 'T1'"), 1);

  // The hyphen and lower case fold away, so this counts as the same project and the delete goes
  // through.
  Action right = Action::DeleteTask{.task_id = "T1", .title = "Fix tap", .project = "home-life"};
  applied = apply_one(right);
  EXPECT_EQ(applied.tasks_deleted, std::vector<std::string>{"Fix tap"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE id = 'T1'"), 0);

  // No project is given, so the project check is skipped and the delete fails at reading the row,
  // which the step above removed. An empty previous shows there is nothing to undo.
  Action gone = Action::DeleteTask{.task_id = "T1", .title = "Fix tap"};
  applied = apply_one(gone);
  EXPECT_EQ(applied.pipeline_notes, std::vector<std::string>{"No task 'Fix tap' to delete - it may already be gone"});
  EXPECT_FALSE(gone.get_if<Action::DeleteTask>()->previous);
}

TEST_F(TaskChangeTest, DeleteRecordsTheRowAndWhatWentWithIt) {
  sql("UPDATE tasks SET details = 'under sink', due_date = '2025-03-07', repeat = 'daily;from=2025-01-01' "
      "WHERE id = 'T1'");
  sql("INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES ('A1', 'T1', 'a.png', 'image/png', x'00'),"
      " ('A2', 'T1', 'b.png', 'image/png', x'00')");
  // T1 is on the receiving side of this link, which shows that links are counted from either end.
  sql("INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('L1', 'T2', 'T1', 'blocks')");
  sql("INSERT INTO calendar_events (task_id, event_id, title, date, start_time) "
      "VALUES ('T1', 'ev', 'Fix tap', '2025-03-07', '09:00')");
  Action action = Action::DeleteTask{.task_id = "T1", .title = "Fix tap"};
  apply_one(action);
  const auto& a = *action.get_if<Action::DeleteTask>();
  // The nullopt is the due time, which was not set here. The record holds the whole row as it
  // stood before the delete, including its repeat text.
  EXPECT_EQ(a.previous, (PrevTask{"Fix tap", "under sink", "normal", "2025-03-07", std::nullopt, "P1", "open",
                                  "daily;from=2025-01-01"}));
  // Two attachments, one link and a calendar event, all counted while the rows still pointed at
  // T1.
  EXPECT_EQ(a.lost, (DeletedWith{2, 1, true}));
  EXPECT_EQ(json_of(action).find("\"lost\":{\"attachments\":2,\"links\":1,\"calendar_event\":true}") !=
                std::string::npos,
            true);
  // The link row disappears with the task, but the attachments stay and merely lose their task_id,
  // so the counts could not be taken afterwards.
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_links"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachments WHERE task_id IS NULL"), 2);

  // A task with nothing attached still gets a record, filled with zeros and false.
  Action bare = Action::DeleteTask{.task_id = "T2", .title = "Buy washer"};
  apply_one(bare);
  EXPECT_EQ(bare.get_if<Action::DeleteTask>()->lost, (DeletedWith{0, 0, false}));
}

// ---- complete_task -------------------------------------------------------------------

TEST_F(TaskChangeTest, CompletingStopsAReadableRepeatOnly) {
  sql("UPDATE tasks SET repeat = 'weekly:mon;from=2025-01-06' WHERE id = 'T1'");
  // This text does not parse as a rule, so completing T2 must leave it in place, while T1 loses
  // its readable one.
  sql("UPDATE tasks SET repeat = 'whenever' WHERE id = 'T2'");
  std::vector<Action> list{Action::CompleteTask{.task_id = "T1"}, Action::CompleteTask{.task_id = "T2"},
                           Action::CompleteTask{.task_id = "nope"}};
  Applied applied = apply(list);
  // The unknown id matches no row, so three actions give a count of two, and no note appears for
  // it.
  EXPECT_EQ(applied.tasks_completed, 2u);
  EXPECT_EQ(list[0].get_if<Action::CompleteTask>()->stopped_repeat, "weekly:mon;from=2025-01-06");
  EXPECT_EQ(column("T1", "repeat"), std::nullopt);
  EXPECT_FALSE(list[1].get_if<Action::CompleteTask>()->stopped_repeat);
  EXPECT_EQ(column("T2", "repeat"), "whenever");
  for (const char* id : {"T1", "T2"}) {
    EXPECT_EQ(column(id, "status"), "done");
    EXPECT_NE(column(id, "completed_at"), std::nullopt);
  }
  EXPECT_TRUE(applied.pipeline_notes.empty());
}

// ---- tick_occurrence ---------------------------------------------------------------

TEST_F(TaskChangeTest, TickingTodaysOccurrenceMovesTheDueDateOn) {
  // The rule is built for today's weekday with a start long past, so today is always one of its
  // days, whenever the test runs.
  const auto t = today();
  sql("UPDATE tasks SET repeat = ?1, due_date = ?2, due_time = '07:30' WHERE id = 'T1'",
      "weekly:" + weekday_name(t) + ";from=2020-01-06", day(t));
  sql("INSERT INTO occurrences (id, task_id, slot, done_at) VALUES (?1, 'T1', ?2, NULL)",
      "T1@" + day(t) + "T07:30", day(t) + "T07:30");  // ticked once, then un-ticked
  Action tick = Action::TickOccurrence{.task_id = "T1"};
  Applied applied = apply_one(tick);
  EXPECT_EQ(applied.tasks_updated, 1u);
  const std::string slot = day(t) + "T07:30";
  // The third field is empty because the planted row had no done_at; the last is the due date
  // before the tick, which undo needs.
  EXPECT_EQ(tick.get_if<Action::TickOccurrence>()->ticked, (Ticked{"T1@" + slot, slot, std::nullopt, day(t)}));
  // A weekly rule ticked today next matches seven days later.
  EXPECT_EQ(column("T1", "due_date"), day(t + 7));
  EXPECT_EQ(count("SELECT COUNT(*) FROM occurrences WHERE done_at IS NOT NULL AND origin = 'voice'"), 1);

  // The second tick finds today's occurrence done and changes nothing. Without that stop the due
  // date could slip another week, to t + 14.
  Action again = Action::TickOccurrence{.task_id = "T1"};
  applied = apply_one(again);
  EXPECT_EQ(applied, Applied{});
  EXPECT_FALSE(again.get_if<Action::TickOccurrence>()->ticked);
  EXPECT_EQ(column("T1", "due_date"), day(t + 7));
}

TEST_F(TaskChangeTest, TickingWhatIsNotDueOrDoesNotRepeat) {
  const auto t = today();
  // The rule names tomorrow's weekday, so the first match is one day ahead and the label reads
  // "tomorrow". The zero-width space in the title comes out as an ordinary space in the note.
  sql("UPDATE tasks SET title = 'Bins\u200bout', repeat = ?1 WHERE id = 'T1'",
      "weekly:" + weekday_name(t + 1) + ";from=2020-01-06");
  // Only the first entry leaves a note; a task without a repeat and an unknown id are both passed
  // over silently.
  std::vector<Action> list{Action::TickOccurrence{.task_id = "T1"}, Action::TickOccurrence{.task_id = "T2"},
                           Action::TickOccurrence{.task_id = "nope"}};
  Applied applied = apply(list);
  EXPECT_EQ(applied.pipeline_notes, std::vector<std::string>{"\"Bins out\" is not due yet (next due tomorrow)"});
  EXPECT_EQ(applied.tasks_updated, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM occurrences"), 0);
}

TEST(ChooseTickSlot, Outcomes) {
  // This rule matches 1, 4 and 7 January 2025 and so on, every third day from the anchor.
  const auto rule = *occurrences::parse_repeat_rule("every:3d;from=2025-01-01");
  const auto anchor = *occurrences::parse_date("2025-01-01");
  using Kind = TickSlot::Kind;
  EXPECT_EQ(choose_tick_slot(rule, anchor, anchor, false), (TickSlot{Kind::Tick, anchor, anchor + 3}));
  EXPECT_EQ(choose_tick_slot(rule, anchor, anchor, true), (TickSlot{Kind::AlreadyDone, anchor, 0}));
  // Done only counts for today: another day's tick is still a tick.
  EXPECT_EQ(choose_tick_slot(rule, anchor, anchor + 1, true), (TickSlot{Kind::Tick, anchor, anchor + 3}));
  // From 2 January the next match is 4 January, which is anchor + 3 and not three days after the
  // day asked about.
  EXPECT_EQ(choose_tick_slot(rule, anchor + 1, anchor + 1, false), (TickSlot{Kind::NotDueYet, anchor + 3, 0}));
  // Ten days before the start there is no match yet, so the first due day is the anchor itself.
  EXPECT_EQ(choose_tick_slot(rule, anchor - 10, anchor - 10, false), (TickSlot{Kind::NotDueYet, anchor, 0}));
}

// ---- set_estimate ---------------------------------------------------------------------

TEST_F(TaskChangeTest, EstimatesAreClampedAndRecordWhatWasThere) {
  struct Case {
    std::int64_t minutes;
    std::string stored;
    std::string previous;
  };
  // The cases run on one task and must stay in this order: each previous value is what the case
  // before it stored, going from null to 5, to 480 and back to 5.
  const std::vector<Case> cases{{2, "5", "{\"value\":null}"}, {1000, "480", "{\"value\":5}"},
                                {0, "5", "{\"value\":480}"}, {90, "90", "{\"value\":5}"}};
  for (const auto& c : cases) {
    Action action = Action::SetEstimate{.task_id = "T1", .minutes = c.minutes};
    Applied applied = apply_one(action);
    EXPECT_EQ(applied.estimates_set, 1u);
    // The cast lets an integer column be compared as text, like the other columns these tests
    // read.
    EXPECT_EQ(column("T1", "CAST(estimate_minutes AS TEXT)"), c.stored) << c.minutes;
    // Checking the JSON shows that having had no estimate is written out as an explicit null value
    // and not dropped.
    EXPECT_NE(json_of(action).find("\"previous\":" + c.previous), std::string::npos) << json_of(action);
  }

  Action missing = Action::SetEstimate{.task_id = "nope", .minutes = 30};
  Applied applied = apply_one(missing);
  EXPECT_EQ(applied.pipeline_notes, std::vector<std::string>{"Couldn't set an estimate: no task 'nope' to put it on"});

  // A value that does not read as a number is not overwritten blind.
  sql("UPDATE tasks SET estimate_minutes = 'lots' WHERE id = 'T2'");
  // SQLite has kept the word as text in this column, so reading it as an integer fails and the
  // action stops before it writes.
  Action odd = Action::SetEstimate{.task_id = "T2", .minutes = 30};
  applied = apply_one(odd);
  // The count is asserted first because the next line reads element 0; only the start of the note
  // is compared, as the rest carries the database's own error text.
  ASSERT_EQ(applied.pipeline_notes.size(), 1u);
  EXPECT_TRUE(applied.pipeline_notes[0].starts_with("Couldn't read the current estimate for 'T2' ("));
  EXPECT_EQ(column("T2", "estimate_minutes"), "lots");
  EXPECT_EQ(applied.estimates_set, 0u);
}

// ---- set_reminder --------------------------------------------------------------------

TEST_F(TaskChangeTest, Reminders) {
  // T1 gets a due time so that the 15m reminder has something to count back from and no warning is
  // added.
  sql("UPDATE tasks SET due_date = '2025-03-07', due_time = '09:00', remind_offset = '1h' WHERE id = 'T1'");
  Action quarter = Action::SetReminder{.task_id = "T1", .offset = "15m"};
  Applied applied = apply_one(quarter);
  EXPECT_TRUE(applied.pipeline_notes.empty());
  EXPECT_EQ(column("T1", "remind_offset"), "15m");
  EXPECT_EQ(quarter.get_if<Action::SetReminder>()->previous, PrevReminder{"1h"});

  Action off = Action::SetReminder{.task_id = "T2", .offset = "off"};
  applied = apply_one(off);
  EXPECT_TRUE(applied.pipeline_notes.empty());  // no time-of-day check for "off"
  EXPECT_EQ(column("T2", "remind_offset"), std::nullopt);
  EXPECT_EQ(off.get_if<Action::SetReminder>()->previous, PrevReminder{});

  struct Case {
    Action::SetReminder action;
    std::string note;
  };
  // One refusal for each check: an offset with a leading space, a title that matches no task, and
  // an unknown id. The last two share a note, with the title or the id in brackets.
  const std::vector<Case> refused{
      {{.task_id = "T1", .offset = " 15m"},
       "' 15m' is not a reminder Vantu understands, so nothing was set. Try a number of minutes before the task is "
       "due, up to a week, a time like 18:05, or a date and time like 1 October at 09:00."},
      {{.task_title = "No such task", .offset = "15m"},
       "Couldn't tell which task to remind you about (No such task), so no reminder was set."},
      {{.task_id = "nope", .offset = "15m"},
       "Couldn't tell which task to remind you about (nope), so no reminder was set."},
  };
  for (const auto& c : refused) {
    // The case is copied into a fresh Action, because applying writes into the action and the list
    // of cases is const.
    Action action = c.action;
    applied = apply_one(action);
    EXPECT_EQ(applied.pipeline_notes, std::vector<std::string>{c.note});
    EXPECT_EQ(applied.reminders_set, 0u);
  }
  // The refused offset for T1 must leave the 15m set earlier untouched.
  EXPECT_EQ(column("T1", "remind_offset"), "15m");
}

// ---- link_tasks and unlink_tasks ---------------------------------------------------------

TEST_F(TaskChangeTest, LinksAreMadeOnceAndBetweenTwoTasks) {
  // One side is given as a title in lower case and the other as an id, so both ways of naming a
  // task are used in one link.
  Action link = Action::LinkTasks{.from_title = "fix tap", .to_task_id = "T2", .kind = "blocks"};
  Applied applied = apply_one(link);
  EXPECT_EQ(applied.links_created, 1u);
  const auto& link_id = link.get_if<Action::LinkTasks>()->link_id;
  ASSERT_TRUE(link_id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_links WHERE from_task = 'T1' AND to_task = 'T2' AND kind = 'blocks'"), 1);

  // Each entry fails for its own reason: the link exists, the title leads back to T1 itself, or
  // the title matches nothing. All three leave Applied empty and link_id unset.
  std::vector<Action> passed{
      Action::LinkTasks{.from_task_id = "T1", .to_task_id = "T2", .kind = "blocks"},  // already there
      Action::LinkTasks{.from_task_id = "T1", .to_title = "Fix tap", .kind = "related"},
      Action::LinkTasks{.from_task_id = "T1", .to_title = "nothing like it", .kind = "related"},
  };
  applied = apply(passed);
  EXPECT_EQ(applied, Applied{});
  for (const auto& a : passed) EXPECT_FALSE(a.get_if<Action::LinkTasks>()->link_id);

  // "depends" is not a known kind and is stored as "related". The link runs from T2 to T1, so it
  // is a second row next to the earlier one and not a duplicate.
  Action other_kind = Action::LinkTasks{.from_task_id = "T2", .to_task_id = "T1", .kind = "depends"};
  apply_one(other_kind);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_links WHERE kind = 'related'"), 1);

  Action unlink = Action::UnlinkTasks{.from_task_id = "T2", .to_task_id = "T1"};
  applied = apply_one(unlink);
  // The pair is named as T2 and T1, yet the T1 to T2 "blocks" link goes as well as the T2 to T1
  // "related" one, since neither direction nor kind is considered.
  EXPECT_EQ(applied.links_removed, 2u);  // both directions
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_links"), 0);
}

}  // namespace
}  // namespace vantu::store
