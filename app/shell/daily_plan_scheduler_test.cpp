/*
 * Drives the scheduler in two ways: single ticks at chosen instants through the Scheduler fixture,
 * and the real loop on a fake clock for behaviour that spans many ticks. The fake services record
 * each call as a line of text, so a test can check both which steps ran and their order. Results
 * are read from three places: the returned tick value, the stored day mark and the captured log. A
 * failing local plan is the default because it frees the capture flag without marking the day,
 * which lets the next tick fire again.
 */
#include "app/shell/daily_plan_scheduler.h"

#include <functional>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "app/base/logging.h"
#include "app/capture/run/control.h"
#include "app/shell/test_app.h"

namespace vantu::lib {
namespace daily_plan_scheduler_test {

using namespace std::chrono;

// 2 March 2026 is a Monday.
Clock::TimePoint at(int hour, int minute, unsigned day = 2) {
  // The instant is in UTC, so the arguments equal the local time only for tests whose zone is UTC.
  return sys_days{year{2026} / March / day} + hours(hour) + minutes(minute);
}

// The fixed zone keeps results independent of the computer's own, and last_daily_plan is left
// unset so that the first day is open.
settings::Settings plan_settings(std::string time, bool wait, std::int64_t window = 5) {
  settings::Settings s;
  s.daily_plan_time = std::move(time);
  s.timezone = "UTC";
  s.plan_wait_for_presence = wait;
  s.plan_window_hours = window;
  s.plan_days = {true, true, true, true, true, true, true};
  return s;
}

// Records every call; the service answers `answer`, a local plan fails at
// once (clearing capture_busy) unless told otherwise, or lands at once.
struct FakePlanServices final : DailyPlanServices {
  // Needed by the loop tests, where the scheduler records calls from the loop while the test takes
  // them.
  std::mutex mutex;
  std::vector<std::string> calls;
  std::function<ServicePlanAnswer(const AppHandle&, DailyPlanWatch&)> answer = [](const AppHandle&, DailyPlanWatch&) {
    return ServicePlanAnswer{};
  };
  bool local_plans_fail = true;
  // Enough by itself: the day is marked and the capture flag freed even with local_plans_fail
  // still true.
  bool local_plans_land = false;

  void record(std::string line) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(line));
  }
  // Empties the record as well, so each check sees only the calls made since the one before.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }

  ServicePlanAnswer ask_service(const AppHandle& app, const std::string& today, DailyPlanWatch& watch) override {
    record("ask " + today);
    return answer(app, watch);
  }
  void show_service_plan(const AppHandle&, const std::string& id) override { record("show " + id); }
  void start_local_plan(const AppHandle& app, std::string today, std::uint64_t generation) override {
    // Recorded before the flag is cleared below, to show that the scheduler had already set it.
    record(fmt::format("local {} {} busy={}", today, generation, app.state().capture_busy.load()));
    if (local_plans_land) mark_daily_plan_done(app, today, "landed");
    if (local_plans_fail || local_plans_land) app.state().capture_busy.store(false);
  }
  void show_widget(const AppHandle&) override { record("widget"); }
  void emit_widget_state(const AppHandle&, std::string_view state, const json::Value& payload) override {
    record(fmt::format("state {} {}", state, json::dump(payload)));
  }
};

struct Scheduler {
  explicit Scheduler(settings::Settings s) : t(std::move(s)) {}
  test_support::TestApp t;
  FakePlanServices services;
  DailyPlanTries tries;
  logging::LogCapture log;

  // Copies the settings afresh as the loop does, so a mark made by one tick is seen by the next.
  DailyPlanTick tick(Clock::TimePoint now) {
    return daily_plan_tick(t.app, services, daily_plan_settings_of(t.state().settings.copy()), now, tries);
  }
  std::optional<std::string> last_plan() { return t.state().settings.copy().last_daily_plan; }
};

TEST(ParseDailyPlanTime, ClosesTheWindowWithinTheDay) {
  struct Case {
    std::string_view time;
    std::int64_t hours;
    std::optional<std::string> close;
  };
  // Hours are clamped to 1..23, so -4 acts as 1 and 99 as 23. "-1:00" reads as a number but fails
  // the hour range, while "+:00" has a sign without digits.
  const Case cases[] = {
      {"08:30", 2, "10:30"}, {"08:30", 0, "09:30"}, {"08:30", -4, "09:30"}, {"22:30", 1, "23:30"},
      {"22:30", 2, "23:59"}, {"00:05", 99, "23:05"}, {" 7 : 5 ", 1, "08:05"}, {"+7:05", 1, "08:05"},
      {"24:00", 2, std::nullopt}, {"08:60", 2, std::nullopt}, {"0830", 2, std::nullopt},
      {"-1:00", 2, std::nullopt}, {"8h:00", 2, std::nullopt}, {"+:00", 2, std::nullopt}, {":", 2, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(daily_plan_window_close(c.time, c.hours), c.close) << c.time << " " << c.hours;
}

TEST(PlanClock, TakesTheZoneAndFallsBackToTheComputersOwn) {
  PlanClock tokyo = plan_clock_at(at(23, 30), "Asia/Tokyo");
  EXPECT_EQ(tokyo.time, "08:30");
  EXPECT_EQ(tokyo.day, "2026-03-03");
  EXPECT_EQ(tokyo.weekday, 2);
  PlanClock sunday = plan_clock_at(at(12, 0, 1), "UTC");
  // ISO numbering makes Sunday 7, not 0.
  EXPECT_EQ(sunday.weekday, 7);
  PlanClock unknown = plan_clock_at(at(9, 15), "Nowhere/Land");
  // The computer's zone differs between machines, so the two results are compared with each other
  // instead of with fixed text.
  PlanClock system = plan_clock_at(at(9, 15), std::nullopt);
  EXPECT_EQ(unknown.time, system.time);
  EXPECT_EQ(unknown.day, system.day);
}

TEST(DailyPlanScheduler, FiresAtTheFirstTickAndGivesTheDayUpAfterThreeFailedLocalPlans) {
  test_support::TestApp t(plan_settings("08:00", false));
  FakePlanServices services;
  logging::LogCapture log;
  // Six hours past the plan time, yet the plan still fires because waiting for presence is off and
  // no window applies.
  auto clock = std::make_shared<FakeClock>(at(14, 0));
  BackgroundLoop loop("daily plan", clock, [&](std::stop_token stop, Clock& c) {
    run_daily_plan_scheduler(t.app, services, std::move(stop), c);
  });
  auto tick = [&] {
    // The loop must be asleep before the clock moves, and asleep again before the calls are read,
    // or the tick might not have finished.
    clock->await_sleepers(1);
    clock->advance(kDailyPlanTick);
    clock->await_sleepers(1);
    return services.taken();
  };
  const std::vector<std::string> fired = {"ask 2026-03-02", "widget", "local 2026-03-02 0 busy=true"};
  EXPECT_EQ(tick(), fired);
  EXPECT_EQ(log.count("daily plan: firing for 2026-03-02 - widget shown, asking the model"), 1u);
  // A failed local plan leaves the day unmarked, which is what lets the next two ticks fire again.
  EXPECT_FALSE(t.state().settings.copy().last_daily_plan);
  EXPECT_EQ(tick(), fired);
  EXPECT_EQ(tick(), fired);
  // The fourth tick finds three tries used and marks the day without asking the service; the fifth
  // then stops at that mark.
  EXPECT_TRUE(tick().empty());
  EXPECT_EQ(t.state().settings.copy().last_daily_plan, "2026-03-02");
  EXPECT_EQ(log.count("daily plan: three tries failed today - trying again tomorrow"), 1u);
  EXPECT_TRUE(tick().empty());
  EXPECT_NE(testing::slurp(t.dir.path() / "settings.json").find("2026-03-02"), std::string::npos);
}

TEST(DailyPlanScheduler, AZoneMovedBackAcrossADatePlansEachDateOnce) {
  auto settings = plan_settings("08:00", false);
  settings.timezone = "Asia/Tokyo";  // UTC+9
  test_support::TestApp t(std::move(settings));
  FakePlanServices services;
  services.local_plans_land = true;
  logging::LogCapture log;
  auto clock = std::make_shared<FakeClock>(at(23, 0));  // 08:00 on 3 March in Tokyo
  BackgroundLoop loop("daily plan", clock, [&](std::stop_token stop, Clock& c) {
    run_daily_plan_scheduler(t.app, services, std::move(stop), c);
  });
  std::vector<std::string> plans;
  // A tick every ten minutes is enough to see each date's plan time pass.
  auto run_for = [&](minutes span) {
    for (minutes passed{0}; passed < span; passed += minutes(10)) {
      clock->await_sleepers(1);
      clock->advance(minutes(10));
      clock->await_sleepers(1);
      for (std::string& call : services.taken()) {
        // Skips the six characters of "local " and takes the ten of the date.
        if (call.starts_with("local ")) plans.push_back(call.substr(6, 10));
      }
    }
  };
  run_for(hours(1));
  EXPECT_EQ(plans, std::vector<std::string>{"2026-03-03"});
  // Los Angeles (UTC-8) is still on 2 March, well past its plan time.
  t.state().settings.with([](settings::Settings& s) { s.timezone = "America/Los_Angeles"; });
  // The hour above ended at 16:00 on 2 March in Los Angeles, so 48 hours reach 16:00 on 4 March.
  // The Tokyo mark, 3 March, covers the 2nd as one day ahead and the 3rd as equal, so only the 4th
  // is planned anew.
  run_for(hours(48));  // through 08:00 on 3 and 4 March there
  EXPECT_EQ(plans, (std::vector<std::string>{"2026-03-03", "2026-03-04"}));
  EXPECT_EQ(t.state().settings.copy().last_daily_plan, "2026-03-04");
  EXPECT_EQ(log.count("daily plan: three tries failed today - trying again tomorrow"), 0u);
}

TEST(DailyPlanScheduler, AMarkMoreThanTwoDaysAheadCountsForNothing) {
  struct Case {
    std::string mark;
    DailyPlanTick tick;
  };
  // Today is 2026-03-02 in every case. "2026-3-4" does not parse as a date, so it does not count
  // as two days ahead.
  const Case cases[] = {
      {"2026-03-02", DailyPlanTick::AlreadyDone},      {"2026-03-04", DailyPlanTick::AlreadyDone},
      {"2026-03-05", DailyPlanTick::LocalPlanStarted}, {"2026-03-01", DailyPlanTick::LocalPlanStarted},
      {"2026-3-4", DailyPlanTick::LocalPlanStarted},
  };
  // One scheduler serves all cases, and the three that start a local plan use up the day's three
  // tries. A fourth such case would answer TriesUsedUp.
  Scheduler s(plan_settings("08:00", false));
  for (const Case& c : cases) {
    s.t.state().settings.with([&](settings::Settings& stored) { stored.last_daily_plan = c.mark; });
    EXPECT_EQ(s.tick(at(9, 0)), c.tick) << c.mark;
  }
}

TEST(DailyPlanScheduler, AMissedWindowSkipsTheDayAndTheNextDayFires) {
  Scheduler s(plan_settings("08:00", true, 2));
  // The window is 08:00 to 10:00, so 14:00 is past its close.
  EXPECT_EQ(s.tick(at(14, 0)), DailyPlanTick::WindowMissed);
  EXPECT_TRUE(s.services.taken().empty());
  EXPECT_EQ(s.last_plan(), "2026-03-02");
  EXPECT_NE(testing::slurp(s.t.dir.path() / "settings.json").find("\"2026-03-02\""), std::string::npos);
  EXPECT_EQ(
      s.log.count("daily plan: nobody at the computer between 08:00 and the window close - skipped today"), 1u);
  EXPECT_EQ(s.tick(at(14, 0, 2)), DailyPlanTick::AlreadyDone);
  EXPECT_EQ(s.tick(at(7, 59, 3)), DailyPlanTick::NotYet);
  // The opening minute belongs to the window, and the mark from the day before does not hold this
  // day back.
  EXPECT_EQ(s.tick(at(8, 0, 3)), DailyPlanTick::LocalPlanStarted);
}

TEST(DailyPlanScheduler, ALateWindowClosesAtOneMinuteToMidnight) {
  Scheduler s(plan_settings("22:30", true, 3));
  // 22:30 plus 3 hours would pass midnight, so the close is 23:59.
  EXPECT_EQ(s.tick(at(22, 29)), DailyPlanTick::NotYet);
  // This local plan fails without marking the day, so the next tick still gets as far as the
  // window check.
  EXPECT_EQ(s.tick(at(23, 58)), DailyPlanTick::LocalPlanStarted);
  EXPECT_EQ(s.tick(at(23, 59)), DailyPlanTick::WindowMissed);
}

TEST(DailyPlanScheduler, ADaySwitchedOffOrAPlanTimeUnsetDoesNothing) {
  auto settings = plan_settings("08:00", false);
  settings.plan_days.mon = false;
  Scheduler s(settings);
  EXPECT_EQ(s.tick(at(14, 0)), DailyPlanTick::DayOff);
  EXPECT_EQ(s.tick(at(14, 0, 3)), DailyPlanTick::LocalPlanStarted);  // Tuesday
  Scheduler none(settings::Settings{});
  EXPECT_EQ(none.tick(at(14, 0)), DailyPlanTick::NoPlanTime);
  // The three calls are Tuesday's ask, widget and local plan; the day off added none.
  EXPECT_TRUE(s.services.taken().size() == 3u && none.services.taken().empty());
}

TEST(DailyPlanScheduler, ABusyCaptureMakesThePlanWait) {
  Scheduler s(plan_settings("08:00", false));
  s.t.state().capture_busy.store(true);
  EXPECT_EQ(s.tick(at(8, 0)), DailyPlanTick::CaptureBusy);
  // The service is not asked either while a capture is busy.
  EXPECT_TRUE(s.services.taken().empty());
  s.t.state().capture_busy.store(false);
  EXPECT_EQ(s.tick(at(8, 0)), DailyPlanTick::LocalPlanStarted);
}

TEST(DailyPlanScheduler, AServicePlanIsShownUnlessACaptureStartedMeanwhile) {
  Scheduler s(plan_settings("08:00", false));
  s.services.answer = [](const AppHandle&, DailyPlanWatch& watch) {
    // Only the generation moves and the busy flag stays clear, as after a capture that began and
    // ended during the ask.
    watch.capture_generation.fetch_add(1);  // the user started a capture
    return ServicePlanAnswer{"cap-1", false};
  };
  EXPECT_EQ(s.tick(at(9, 0)), DailyPlanTick::ServicePlanLeft);
  EXPECT_EQ(s.services.taken(), std::vector<std::string>{"ask 2026-03-02"});
  // The day counts as done although the plan was not shown.
  EXPECT_EQ(s.last_plan(), "2026-03-02");
  EXPECT_EQ(s.log.count("daily plan: the service made 2026-03-02's plan (cap-1) - left in Transcripts, a capture "
                        "was under way"),
            1u);

  s.services.answer = [](const AppHandle&, DailyPlanWatch&) { return ServicePlanAnswer{"cap-2", false}; };
  // Uses the next day because 2 March is marked. The generation is read afresh at each firing, so
  // the earlier bump does not count as a new capture.
  EXPECT_EQ(s.tick(at(9, 0, 3)), DailyPlanTick::ServicePlanShown);
  EXPECT_EQ(s.services.taken(), (std::vector<std::string>{"ask 2026-03-03", "show cap-2"}));
  EXPECT_EQ(s.log.count("daily plan: the service made 2026-03-03's plan (cap-2) - shown"), 1u);
}

TEST(DailyPlanScheduler, AServiceThatNeverFinishedHandsOverToTheLocalPlan) {
  Scheduler s(plan_settings("08:00", false));
  // The screenshot's type belongs to the pipeline; the scheduler only empties the slot.
  auto owner = std::make_shared<int>(0);
  // The pointer shares ownership of the int and is never dereferenced; it only makes the slot
  // non-empty.
  s.t.state().context_slot.set(
      std::shared_ptr<pipeline::HeldScreenshot>(owner, reinterpret_cast<pipeline::HeldScreenshot*>(owner.get())));
  s.services.answer = [](const AppHandle&, DailyPlanWatch&) { return ServicePlanAnswer{std::nullopt, true}; };
  // The fake now leaves the capture flag set, like a plan still being made.
  s.services.local_plans_fail = false;
  EXPECT_EQ(s.tick(at(9, 0)), DailyPlanTick::LocalPlanStarted);
  // The widget is shown before its state is sent, and the local plan starts last.
  EXPECT_EQ(s.services.taken(),
            (std::vector<std::string>{"ask 2026-03-02", "widget", R"(state processing {"stage":"planning_here"})",
                                      "local 2026-03-02 0 busy=true"}));
  EXPECT_FALSE(s.t.state().context_slot.copy());
  EXPECT_EQ(s.log.count("daily plan: Vantu's service has not finished your plan, so Vantu is making it here."), 1u);
  // The local plan runs: the next tick waits for it.
  EXPECT_EQ(s.tick(at(9, 1)), DailyPlanTick::CaptureBusy);

  // No plan, and the user's capture took over while the service was asked.
  Scheduler busy(plan_settings("08:00", false));
  busy.services.answer = [](const AppHandle& app, DailyPlanWatch&) {
    // Here the flag itself is set during the ask, so no local plan may start over the user's
    // capture.
    app.state().capture_busy.store(true);
    return ServicePlanAnswer{std::nullopt, true};
  };
  EXPECT_EQ(busy.tick(at(9, 0)), DailyPlanTick::LeftForCapture);
  EXPECT_EQ(busy.services.taken(), std::vector<std::string>{"ask 2026-03-02"});
  // The day stays open, so the plan can still be made after the capture.
  EXPECT_FALSE(busy.last_plan());
}

}  // namespace daily_plan_scheduler_test
}  // namespace vantu::lib
