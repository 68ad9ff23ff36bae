// The reminder loop's checks on a store of its own, at chosen moments.
#include "app/tasks/reminder_loop.h"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/base/logging.h"
#include "app/shell/test_app.h"

namespace vantu::reminder_loop {
namespace reminder_loop_test {

using namespace std::chrono;

// 2 March 2026, in UTC, which the program's zone setting names.
lib::Clock::TimePoint at(int hour, int minute, unsigned day = 2) {
  return sys_days{year{2026} / March / day} + hours(hour) + minutes(minute);
}

struct Reminders : ::testing::Test {
  lib::test_support::TestApp t;
  logging::LogCapture log;

  void SetUp() override {
    t.state().settings.with([](settings::Settings& s) { s.timezone = "UTC"; });
    sql("INSERT INTO projects (id, name, order_key) VALUES ('p1', 'Home', 'a1')");
    sql("INSERT INTO tasks (id, project_id, title, due_date, due_time, remind_offset) "
        "VALUES ('t1', 'p1', 'Call the plumber', '2026-03-02', '14:30', '15m')");
  }
  void sql(std::string_view text) { ASSERT_TRUE(store::execute(*t.state().store.lock(), text)); }
  std::vector<std::string> shown() {
    auto calls = t.desktop.notifier->calls();
    t.desktop.notifier->clear_calls();
    return calls;
  }
};

TEST_F(Reminders, EachMomentIsShownOnceAndOldOnesNever) {
  ASSERT_TRUE(tick(t.app, at(14, 14)));
  EXPECT_TRUE(shown().empty());
  ASSERT_TRUE(tick(t.app, at(14, 15)));
  EXPECT_EQ(shown(), std::vector<std::string>{"notify Call the plumber: Due in 15 minutes, at 14:30"});
  ASSERT_TRUE(tick(t.app, at(14, 16)));
  EXPECT_TRUE(shown().empty());
  ASSERT_TRUE(tick(t.app, at(14, 30)));
  EXPECT_EQ(shown(), std::vector<std::string>{"notify Call the plumber: Due at 14:30"});
  ASSERT_TRUE(tick(t.app, at(14, 31)));
  EXPECT_TRUE(shown().empty());

  // Slept through a 15:00 reminder: at 17:01 it is more than two hours old
  // and too old to show (exactly two hours old would still be shown).
  sql("INSERT INTO tasks (id, project_id, title, due_date, due_time) VALUES ('t2', 'p1', 'Pay rent', '2026-03-02', "
      "'15:00')");
  ASSERT_TRUE(tick(t.app, at(17, 1)));
  EXPECT_TRUE(shown().empty());
}

TEST_F(Reminders, AWarningBeforeMidnightComesOnItsEveningWhateverTheTaskRepeats) {
  // Each due at 00:05 on 3 March with 15 minutes' warning: a daily task whose
  // slot of the 2nd is still open, one whose slot of the 2nd is ticked, and
  // a plain task.
  sql("INSERT INTO tasks (id, project_id, title, due_date, due_time, remind_offset, repeat) VALUES "
      "('open', 'p1', 'Pills', '2026-03-02', '00:05', '15m', 'daily;from=2026-03-01'), "
      "('ticked', 'p1', 'Feed the cat', '2026-03-03', '00:05', '15m', 'daily;from=2026-03-01'), "
      "('plain', 'p1', 'Night call', '2026-03-03', '00:05', '15m', NULL)");
  sql("INSERT INTO occurrences (id, task_id, slot, done_at) VALUES "
      "('ticked@2026-03-02T00:05', 'ticked', '2026-03-02T00:05', '2026-03-02T00:06:00Z')");
  // A check a minute from 23:45 to 00:10; the tasks of one minute come in no
  // fixed order.
  std::vector<std::string> seen;
  for (int minute = 23 * 60 + 45; minute <= 24 * 60 + 10; ++minute) {
    ASSERT_TRUE(tick(t.app, at(0, minute)));
    std::vector<std::string> calls = shown();
    std::sort(calls.begin(), calls.end());
    for (const std::string& call : calls) {
      seen.push_back(fmt::format("{:02}:{:02} {}", minute / 60 % 24, minute % 60, call));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "23:50 notify Feed the cat: Due in 15 minutes, at 00:05",
                      "23:50 notify Night call: Due in 15 minutes, at 00:05",
                      "23:50 notify Pills: Due in 15 minutes, at 00:05",
                      "00:05 notify Feed the cat: Due at 00:05",
                      "00:05 notify Night call: Due at 00:05",
                      "00:05 notify Pills: Due at 00:05",
                  }));
}

TEST_F(Reminders, ANotificationThatFailsIsLoggedAndNotShownAgain) {
  t.desktop.notifier->fail("notify", "no notification daemon");
  ASSERT_TRUE(tick(t.app, at(14, 15)));
  EXPECT_EQ(log.count("reminders: could not show the one for task t1: no notification daemon"), 1u);
  t.desktop.notifier->succeed("notify");
  shown();
  ASSERT_TRUE(tick(t.app, at(14, 16)));
  EXPECT_TRUE(shown().empty());
}

TEST_F(Reminders, TheLoopLogsARepeatedFailureOnceAndItsEnd) {
  TickLog record;
  record.record(std::unexpected(std::string("database is locked")));
  record.record(std::unexpected(std::string("database is locked")));
  record.record({});
  record.record({});
  EXPECT_EQ(log.count("reminders: database is locked"), 1u);
  EXPECT_EQ(log.count("reminders: reading again"), 1u);
}

TEST_F(Reminders, TheFirstCheckComesAMinuteAfterTheStart) {
  auto clock = std::make_shared<lib::FakeClock>(at(14, 14) + seconds(30));
  {
    lib::BackgroundLoop loop("reminders", clock, [&](std::stop_token stop, lib::Clock& c) {
      run(t.app, std::move(stop), c);
    });
    clock->await_sleepers(1);
    EXPECT_TRUE(shown().empty());
    clock->advance(seconds(60));
    clock->await_sleepers(1);
  }
  EXPECT_EQ(shown(), std::vector<std::string>{"notify Call the plumber: Due in 15 minutes, at 14:30"});
}

}  // namespace reminder_loop_test
}  // namespace vantu::reminder_loop
