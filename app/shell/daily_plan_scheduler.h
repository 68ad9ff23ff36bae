// The daily-plan scheduler: decides, once a day, when the user's plan is
// made. Every 30 seconds it reads the plan settings and, when the weekday,
// the time, the once-a-day mark and the capture state allow, first lets the
// sync service make the plan and otherwise starts the local planning
// capture. How a plan is asked for, shown or made belongs to the plan
// services (`DailyPlanServices`, tasks/daily_plan_services.h); this file
// owns the firing rule, the day marks it makes itself and the widget steps
// at the moment of firing.
//
// A tick holds the settings lock only to copy the plan fields or to mark
// the day, saves settings.json after releasing it, and never holds two
// locks. `AppState::capture_busy` is the only exclusion with captures: the
// scheduler never fires while it is set and sets it before a local plan.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/base/settings_record.h"
#include "app/base/clock.h"
#include "app/tasks/daily_plan_services.h"
#include "shared/base/json.h"

namespace vantu::lib {

class AppHandle;

inline constexpr std::chrono::seconds kDailyPlanTick{30};
// Local plans that may fail on one day before the day is given up.
inline constexpr int kDailyPlanLocalTries = 3;

// The close of the plan window: `time` ("HH:MM", each part trimmed, an
// optional sign and digits; hour 0..23, minute 0..59) plus `window_hours`
// (taken as 1..23), as two-digit "HH:MM"; a sum past 23 hours is "23:59".
// None when the time does not read.
std::optional<std::string> daily_plan_window_close(std::string_view time, std::int64_t window_hours);

// The plan fields a tick reads, copied under the settings lock.
struct DailyPlanSettings {
  std::optional<std::string> daily_plan_time;
  std::optional<std::string> timezone;
  std::optional<std::string> last_daily_plan;
  bool plan_wait_for_presence = true;
  std::int64_t plan_window_hours = 5;
  settings::PlanDays plan_days;
};
DailyPlanSettings daily_plan_settings_of(const settings::Settings& settings);

// One instant as the plan sees it in a zone: "HH:MM", "YYYY-MM-DD" and the
// ISO weekday (1 Monday .. 7 Sunday). An absent or unknown zone is the
// computer's own.
struct PlanClock {
  std::string time;
  std::string day;
  int weekday = 1;
};
PlanClock plan_clock_at(Clock::TimePoint now, const std::optional<std::string>& zone);

// How many local plans the scheduler started on which day; kept by the loop
// between ticks.
struct DailyPlanTries {
  std::string day;
  int local_plans = 0;
};

enum class DailyPlanTick {
  NoPlanTime,
  DayOff,
  NotYet,
  AlreadyDone,
  CaptureBusy,
  WindowMissed,       // nobody was there in the window: the day is skipped
  TriesUsedUp,        // the local plan failed too often: the day is given up
  ServicePlanShown,
  ServicePlanLeft,    // a capture started meanwhile: left in Transcripts
  LeftForCapture,     // no service plan, and a capture is now busy
  LocalPlanStarted,
};

// One tick at `now` over the copied `plan` settings and AppState's flags.
// Today counts as planned when it is `last_daily_plan` or at most two days
// before it, as after the zone moved back across a date.
DailyPlanTick daily_plan_tick(const AppHandle& app, DailyPlanServices& services, const DailyPlanSettings& plan,
                              Clock::TimePoint now, DailyPlanTries& tries);

// The scheduler's body: a tick every 30 s (the first 30 s after the start)
// until `stop`. A tick that throws is logged and the next one comes.
void run_daily_plan_scheduler(const AppHandle& app, DailyPlanServices& services, std::stop_token stop,
                              Clock& clock);

}  // namespace vantu::lib
