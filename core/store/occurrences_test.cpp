/*
 * Runs ticking and listing against a store with one project and one task. Each test gives the task
 * a rule, ticks with a fixed day instead of the clock, and then checks the outcome together with
 * the rows and the due date, since an outcome alone would not show what was written. The last test
 * makes the second write fail to prove that the first is undone.
 */
#include "core/store/occurrences.h"

#include <gtest/gtest.h>

#include "core/store/tasks_test_fixture.h"

namespace vantu::store {
namespace {

using Kind = TickOutcome::Kind;

// The weekday matters: the weekly test needs a day that is not a Monday.
const occurrences::DayNumber kFriday = *occurrences::parse_date("2025-03-07");

class OccurrenceTest : public TaskStoreTest {
 protected:
  void SetUp() override {
    add_project("P1", "Home");
    add_task("T1", "P1", "Water the plants");
  }

  // Sets the due date to kFriday as well, so a later check can tell a moved date from an untouched
  // one.
  void repeat(std::string_view rule, std::optional<std::string_view> due_time = std::nullopt) {
    sql("UPDATE tasks SET repeat = ?2, due_time = ?3, due_date = '2025-03-07' WHERE id = ?1", "T1", rule, due_time);
  }

  // Passes the same done time for every status, so the un-tick test also shows that the time is
  // ignored there. On an error the test is marked failed and a placeholder outcome is returned,
  // which avoids reading an empty result.
  TickOutcome tick(std::string_view status, occurrences::DayNumber today = kFriday,
                   std::string_view task = "T1") {
    auto r = tick_occurrence(store, task, status, today, "2025-03-07T08:00:00.000Z");
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : TickOutcome{Kind::NotRepeating, "(failed)"};
  }

  std::vector<Occurrence> occurrences_of(std::string_view task = "T1") {
    auto r = list_occurrences(store, task);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : std::vector<Occurrence>{};
  }
};

TEST_F(OccurrenceTest, DailyTickUntickAndTickAgain) {
  repeat("daily;from=2025-03-01");
  EXPECT_EQ(tick("done").kind, Kind::Written);
  EXPECT_EQ(occurrences_of(),
            (std::vector<Occurrence>{{"T1@2025-03-07", "2025-03-07", "2025-03-07T08:00:00.000Z", "app"}}));
  EXPECT_EQ(column("T1", "due_date"), "2025-03-08");
  EXPECT_EQ(column("T1", "status"), "open");  // a repeating task stays open

  // The slot already has a done time, so a second tick writes nothing.
  EXPECT_EQ(tick("done").kind, Kind::Unchanged);

  EXPECT_EQ(tick("open").kind, Kind::Written);
  EXPECT_EQ(occurrences_of(), (std::vector<Occurrence>{{"T1@2025-03-07", "2025-03-07", std::nullopt, "app"}}));
  EXPECT_EQ(column("T1", "due_date"), "2025-03-07");

  EXPECT_EQ(tick("done").kind, Kind::Written);  // the same row, ticked again
  EXPECT_EQ(occurrences_of().size(), 1u);
  EXPECT_EQ(occurrences_of()[0].done_at, "2025-03-07T08:00:00.000Z");
}

TEST_F(OccurrenceTest, SlotCarriesTheDueTime) {
  repeat("daily;from=2025-03-01", "09:30");
  EXPECT_EQ(tick("done").kind, Kind::Written);
  auto listed = occurrences_of();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "T1@2025-03-07T09:30");
  EXPECT_EQ(listed[0].slot, "2025-03-07T09:30");
}

TEST_F(OccurrenceTest, NextDueWhenTodayIsNoSlot) {
  repeat("weekly:mon;from=2025-03-01");
  // The next Monday is the 10th, three days away, and the label is just the weekday. The date
  // further off below is shown with its day, month and time.
  EXPECT_EQ(tick("done"), (TickOutcome{Kind::NextDue, "Next due Mon"}));
  repeat("daily;from=2025-03-20", "18:00");  // anchored after today
  EXPECT_EQ(tick("done"), (TickOutcome{Kind::NextDue, "Next due 20 Mar 18:00"}));
  EXPECT_TRUE(occurrences_of().empty());
  EXPECT_EQ(column("T1", "due_date"), "2025-03-07");
}

TEST_F(OccurrenceTest, NothingToDoOrNotRepeating) {
  repeat("daily;from=2025-03-01");
  EXPECT_EQ(tick("open").kind, Kind::Unchanged);  // today's slot was never ticked
  EXPECT_TRUE(occurrences_of().empty());

  sql("UPDATE tasks SET repeat = NULL WHERE id = 'T1'");
  EXPECT_EQ(tick("done").kind, Kind::NotRepeating);
  sql("UPDATE tasks SET repeat = 'daily' WHERE id = 'T1'");  // no anchor: does not read
  EXPECT_EQ(tick("done").kind, Kind::NotRepeating);
  // An unknown task gives the same outcome as a task without a rule, not an error.
  EXPECT_EQ(tick("done", kFriday, "nope").kind, Kind::NotRepeating);
  EXPECT_TRUE(occurrences_of("nope").empty());
}

TEST_F(OccurrenceTest, ListsNewestSlotFirst) {
  // Inserted as 5, 7, 6, so neither insertion order nor its reverse would pass for newest first.
  sql("INSERT INTO occurrences (id, task_id, slot, done_at, origin) VALUES "
      "('T1@2025-03-05', 'T1', '2025-03-05', 'a', 'voice'), ('T1@2025-03-07', 'T1', '2025-03-07', NULL, 'app'), "
      "('T1@2025-03-06', 'T1', '2025-03-06', 'b', 'app')");
  auto listed = occurrences_of();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].slot, "2025-03-07");
  EXPECT_EQ(listed[0].done_at, std::nullopt);
  EXPECT_EQ(listed[2].slot, "2025-03-05");
  EXPECT_EQ(json::dump(to_json(listed[2])),
            R"({"id":"T1@2025-03-05","slot":"2025-03-05","done_at":"a","origin":"voice"})");
}

TEST_F(OccurrenceTest, AFailedWriteLeavesBothUnchanged) {
  repeat("daily;from=2025-03-01");
  // A trigger that refuses the due-date move: the occurrence must go with it.
  sql("CREATE TEMP TRIGGER refuse_due BEFORE UPDATE OF due_date ON tasks BEGIN SELECT RAISE(ABORT, 'no'); END");
  // Called directly because the tick helper expects success.
  auto r = tick_occurrence(store, "T1", "done", kFriday, "2025-03-07T08:00:00.000Z");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no");
  EXPECT_TRUE(occurrences_of().empty());
  EXPECT_EQ(column("T1", "due_date"), "2025-03-07");
  // A savepoint left open would keep later writes inside an unfinished transaction.
  EXPECT_FALSE(store.in_transaction());
}

}  // namespace
}  // namespace vantu::store
