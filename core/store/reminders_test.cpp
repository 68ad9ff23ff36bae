#include "core/store/reminders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/store/tasks_test_fixture.h"

namespace vantu::store {
namespace {

class ReminderTest : public TaskStoreTest {
 protected:
  void SetUp() override { add_project("P1", "Home"); }

  void due(std::string_view id, std::optional<std::string_view> date, std::optional<std::string_view> time,
           std::optional<std::string_view> offset = std::nullopt) {
    add_task(id, "P1", std::string("Task ") + std::string(id));
    sql("UPDATE tasks SET due_date = ?2, due_time = ?3, remind_offset = ?4 WHERE id = ?1", id, date, time, offset);
  }

  // "<task>@<moment>" plus "!" for the due-moment reminder.
  std::vector<std::string> at(std::string_view now) {
    auto r = due_reminders(store, now, 120);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    std::vector<std::string> out;
    if (r) {
      for (const DueReminder& d : *r) out.push_back(d.task_id + "@" + d.fire_at + (d.at_due ? "!" : ""));
    }
    return out;
  }

  void mark(std::string_view task, std::string_view fire_at) {
    ASSERT_TRUE(mark_reminder_announced(store, task, fire_at));
  }

  using List = std::vector<std::string>;
};

TEST_F(ReminderTest, DueMomentOnceAndWithinTheLookback) {
  due("A", "2025-03-07", "09:00");
  EXPECT_EQ(at("2025-03-07T08:59"), List{});
  EXPECT_EQ(at("2025-03-07T09:00"), List{"A@2025-03-07T09:00!"});
  EXPECT_EQ(at("2025-03-07T11:00"), List{"A@2025-03-07T09:00!"});
  EXPECT_EQ(at("2025-03-07T11:01"), List{});  // older than two hours, never raised
  mark("A", "2025-03-07T09:00");
  mark("A", "2025-03-07T09:00");  // twice is harmless
  EXPECT_EQ(at("2025-03-07T09:01"), List{});

  // A moved due time is a new reminder.
  sql("UPDATE tasks SET due_time = '10:00' WHERE id = 'A'");
  EXPECT_EQ(at("2025-03-07T10:00"), List{"A@2025-03-07T10:00!"});
}

TEST_F(ReminderTest, OffsetReminderBeforeTheDueOne) {
  due("A", "2025-03-07", "09:00", "15m");
  auto r = due_reminders(store, "2025-03-07T08:45", 120);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<DueReminder>{{"A", "Task A", "2025-03-07T08:45", "2025-03-07", "09:00", false}}));
  EXPECT_EQ(at("2025-03-07T09:00"), (List{"A@2025-03-07T08:45", "A@2025-03-07T09:00!"}));

  sql("UPDATE tasks SET remind_offset = 'at' WHERE id = 'A'");  // the same moment is listed once
  EXPECT_EQ(at("2025-03-07T09:00"), List{"A@2025-03-07T09:00!"});
}

TEST_F(ReminderTest, ClockTimeOffsetComesFirstUntilMarked) {
  due("A", "2025-03-07", "09:00", "08:30");
  EXPECT_EQ(at("2025-03-07T09:00"), (List{"A@2025-03-07T08:30", "A@2025-03-07T09:00!"}));
  mark("A", "2025-03-07T08:30");
  EXPECT_EQ(at("2025-03-07T09:00"), List{"A@2025-03-07T09:00!"});
}

TEST_F(ReminderTest, WhichTasksCount) {
  due("no-time", "2025-03-07", std::nullopt);
  due("no-time-clock", "2025-03-07", std::nullopt, "08:00");  // a clock time needs a due time
  due("absolute", std::nullopt, std::nullopt, "2025-03-07T18:05");
  due("done", "2025-03-07", "18:00");
  sql("UPDATE tasks SET status = 'done' WHERE id = 'done'");
  EXPECT_EQ(at("2025-03-07T18:05"), List{"absolute@2025-03-07T18:05"});
}

TEST_F(ReminderTest, OrderByMomentThenAsFound) {
  due("late", "2025-03-07", "09:30");
  due("early", "2025-03-07", "09:00");
  due("same", "2025-03-07", "09:30");
  auto listed = at("2025-03-07T10:00");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], "early@2025-03-07T09:00!");
  // Equal moments keep the candidate query's order, which is not fixed.
  List rest(listed.begin() + 1, listed.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (List{"late@2025-03-07T09:30!", "same@2025-03-07T09:30!"}));
}

TEST_F(ReminderTest, RepeatingTaskMovesToItsNextSlot) {
  due("R", "2025-03-07", "09:00");
  sql("UPDATE tasks SET repeat = 'daily;from=2025-03-01' WHERE id = 'R'");
  EXPECT_EQ(at("2025-03-07T09:00"), List{"R@2025-03-07T09:00!"});

  // Ticked today: the reminder belongs to tomorrow's slot, whatever due_date says.
  sql("INSERT INTO occurrences (id, task_id, slot, done_at) VALUES "
      "('R@2025-03-07T09:00', 'R', '2025-03-07T09:00', 'x')");
  EXPECT_EQ(at("2025-03-07T09:00"), List{});
  auto r = due_reminders(store, "2025-03-08T09:00", 120);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].fire_at, "2025-03-08T09:00");
  EXPECT_EQ((*r)[0].due_date, "2025-03-08");
}

TEST_F(ReminderTest, AnOpenSlotsTaskIsAlsoLookedAtOnItsNextSlot) {
  // Daily at 00:05 with 15 minutes' warning; the slot of the 7th is open.
  due("R", "2025-03-07", "00:05", "15m");
  sql("UPDATE tasks SET repeat = 'daily;from=2025-03-01' WHERE id = 'R'");
  EXPECT_EQ(at("2025-03-07T23:49"), List{});
  auto evening = due_reminders(store, "2025-03-07T23:50", 120);
  ASSERT_TRUE(evening);
  EXPECT_EQ(*evening, (std::vector<DueReminder>{{"R", "Task R", "2025-03-07T23:50", "2025-03-08", "00:05", false}}));
  // Unmarked, the warning is still one reminder once the date has turned.
  EXPECT_EQ(at("2025-03-08T00:04"), List{"R@2025-03-07T23:50"});
  mark("R", "2025-03-07T23:50");
  EXPECT_EQ(at("2025-03-08T00:04"), List{});
  EXPECT_EQ(at("2025-03-08T00:05"), List{"R@2025-03-08T00:05!"});

  // The next slot ticked ahead: nothing of it.
  due("T", "2025-03-07", "00:05", "15m");
  sql("UPDATE tasks SET repeat = 'daily;from=2025-03-01' WHERE id = 'T'");
  sql("INSERT INTO occurrences (id, task_id, slot, done_at) VALUES "
      "('T@2025-03-08T00:05', 'T', '2025-03-08T00:05', 'x')");
  EXPECT_EQ(at("2025-03-07T23:50"), List{});
}

TEST_F(ReminderTest, AMomentBothSlotsGiveIsTodaysOnce) {
  // A 1-day warning of tomorrow's slot falls on today's due moment; an
  // absolute reminder is the same moment for every slot.
  due("D", "2025-03-07", "09:00", "1d");
  due("A", "2025-03-07", "09:00", "2025-03-07T08:00");
  sql("UPDATE tasks SET repeat = 'daily;from=2025-03-01' WHERE id IN ('D', 'A')");
  auto r = due_reminders(store, "2025-03-07T09:00", 120);
  ASSERT_TRUE(r);
  // Equal moments keep the candidate query's order, which is not fixed.
  std::vector<DueReminder> listed = *r;
  std::stable_sort(listed.begin(), listed.end(), [](const DueReminder& a, const DueReminder& b) {
    return std::tie(a.fire_at, a.task_id) < std::tie(b.fire_at, b.task_id);
  });
  EXPECT_EQ(listed, (std::vector<DueReminder>{{"A", "Task A", "2025-03-07T08:00", "2025-03-07", "09:00", false},
                                              {"A", "Task A", "2025-03-07T09:00", "2025-03-07", "09:00", true},
                                              {"D", "Task D", "2025-03-07T09:00", "2025-03-07", "09:00", true}}));
}

TEST_F(ReminderTest, UnreadableNowHasNoLowerBound) {
  due("A", "2025-03-07", "09:00");
  EXPECT_EQ(at("2025-03-07T9"), List{"A@2025-03-07T09:00!"});  // no window, moment <= now as text
}

}  // namespace
}  // namespace vantu::store
