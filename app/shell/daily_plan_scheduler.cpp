/*
 * Turns the clock, the saved plan settings and the capture flags into at most one plan start per
 * tick. The loop waits, copies the plan fields and calls the tick, which returns at the first
 * reason not to go on; when none applies, the service is asked first and a local plan is the
 * fallback. A day is closed here by writing its date to last_daily_plan, after a service plan, a
 * missed window or used-up tries. Starting a local plan writes no date, so the day stays open for
 * another try.
 */
#include "app/shell/daily_plan_scheduler.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "app/settings/file.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "core/store/time.h"
#include "shared/base/unicode.h"
#include "shared/occurrences.h"

namespace vantu::lib {

namespace {

auto plan_log() { return logging::logger(logging::kLibTarget); }

// A whole number written as an optional sign and decimal digits only.
std::optional<std::int64_t> read_whole_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Must come before from_chars, which takes a minus sign itself: "--5" has lost one sign by now
  // and is refused here for the other.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // With digits only, this catches a number too large for 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

bool day_on(const settings::PlanDays& days, int weekday) {
  switch (weekday) {
    case 1: return days.mon;
    case 2: return days.tue;
    case 3: return days.wed;
    case 4: return days.thu;
    case 5: return days.fri;
    case 6: return days.sat;
    case 7: return days.sun;
    default: return false;
  }
}

// Two zones' dates lie at most this far apart, so a mark this much ahead of
// today was made for a later date in another zone: moving the zone back
// must not plan that date's earlier days again.
constexpr occurrences::DayNumber kWidestZoneGap = 2;

// With today 2026-03-02, a mark of 2026-03-04 is two days ahead and counts as planned, while
// 2026-03-05 does not. An earlier mark, or a different one that does not parse as a date, leaves
// the day open.
bool day_planned(const std::optional<std::string>& mark, const std::string& today) {
  if (!mark) return false;
  if (*mark == today) return true;
  auto marked = occurrences::parse_date(*mark);
  auto day = occurrences::parse_date(today);
  return marked && day && *day < *marked && *marked - *day <= kWidestZoneGap;
}

// Marks `day` done in the settings and saves them once the lock is released.
void mark_day_done(AppState& state, const std::string& day) {
  settings::Settings copy = state.settings.with([&](settings::Settings& s) {
    s.last_daily_plan = day;
    return s;
  });
  save_settings(state.data_dir, copy);
}

// The firing's last resort, when the service gave no plan and no capture
// is busy: the plan is made here, in the widget.
DailyPlanTick start_local_plan(const AppHandle& app, DailyPlanServices& services, const std::string& today,
                               bool waited_in_vain, DailyPlanTries& tries) {
  AppState& state = app.state();
  state.context_slot.set(nullptr);
  // Later ticks answer CaptureBusy for as long as this stays set, so a running local plan is not
  // started twice.
  state.capture_busy.store(true);
  const std::uint64_t generation = state.capture_generation.load();
  services.show_widget(app);
  if (waited_in_vain) {
    services.emit_widget_state(app, "processing", {{"stage", "planning_here"}});
    plan_log()->info("daily plan: {}", "Vantu's service has not finished your plan, so Vantu is making it here.");
  }
  plan_log()->info("daily plan: firing for {} - widget shown, asking the model", today);
  // Counts starts, not failures: the third start brings this to 3, and the next tick that finds
  // the day still open and no capture busy gives it up.
  ++tries.local_plans;
  services.start_local_plan(app, today, generation);
  return DailyPlanTick::LocalPlanStarted;
}

DailyPlanTick fire(const AppHandle& app, DailyPlanServices& services, const std::string& today,
                   DailyPlanTries& tries) {
  AppState& state = app.state();
  const std::uint64_t generation = state.capture_generation.load();
  // The service gets the live capture flags, so it can notice a capture that begins while it is
  // being asked.
  DailyPlanWatch watch{state.capture_busy, state.capture_generation, generation, false};
  ServicePlanAnswer answer = services.ask_service(app, today, watch);
  // The generation also reveals a capture that both began and ended during the ask, when the busy
  // flag is clear again. Read once, so the log line and the returned result agree.
  const bool capture_started = state.capture_busy.load() || state.capture_generation.load() != generation;

  if (answer.capture_id) {
    std::string_view outcome = "shown";
    if (capture_started) {
      outcome = "left in Transcripts, a capture was under way";
    } else {
      services.show_service_plan(app, *answer.capture_id);
    }
    // Marked even when the plan was not shown, or the next tick would ask for the same day again.
    mark_day_done(state, today);
    plan_log()->info("daily plan: the service made {}'s plan ({}) - {}", today, *answer.capture_id, outcome);
    return capture_started ? DailyPlanTick::ServicePlanLeft : DailyPlanTick::ServicePlanShown;
  }
  // The day is not marked and no try is used, so a later tick can fire again once the capture is
  // over.
  if (state.capture_busy.load()) return DailyPlanTick::LeftForCapture;
  const bool waited_in_vain = answer.gave_up && state.capture_generation.load() == generation;
  return start_local_plan(app, services, today, waited_in_vain, tries);
}

}  // namespace

std::optional<std::string> daily_plan_window_close(std::string_view time, std::int64_t window_hours) {
  auto colon = time.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto hour = read_whole_number(unicode::trim(time.substr(0, colon)));
  auto minute = read_whole_number(unicode::trim(time.substr(colon + 1)));
  if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59) return std::nullopt;
  // Zero or negative hours become 1 and large ones 23, so "08:30" with 0 closes at "09:30". The
  // sum stays at 46 or less.
  std::int64_t close = *hour + std::clamp<std::int64_t>(window_hours, 1, 23);
  // The window never runs into the next day: "22:30" plus 2 hours gives "23:59".
  if (close > 23) return std::string("23:59");
  return fmt::format("{:02}:{:02}", close, *minute);
}

DailyPlanSettings daily_plan_settings_of(const settings::Settings& s) {
  return DailyPlanSettings{s.daily_plan_time,        s.timezone,          s.last_daily_plan,
                           s.plan_wait_for_presence, s.plan_window_hours, s.plan_days};
}

// Time, date and weekday come from the same local time, so they agree around midnight: 23:30 UTC
// on Monday 2 March 2026 is 08:30, 2026-03-03 and weekday 2 in Tokyo.
PlanClock plan_clock_at(Clock::TimePoint now, const std::optional<std::string>& zone) {
  using namespace std::chrono;
  std::optional<std::string_view> name;
  if (zone) name = *zone;
  store::ZonedDateTime zoned = store::now_in_zone(name, floor<seconds>(now));
  const local_days day = floor<days>(zoned.local);
  const year_month_day date(day);
  const hh_mm_ss clock(zoned.local - day);
  return PlanClock{fmt::format("{:02}:{:02}", clock.hours().count(), clock.minutes().count()),
                   fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                               static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())),
                   static_cast<int>(weekday(day).iso_encoding())};
}

DailyPlanTick daily_plan_tick(const AppHandle& app, DailyPlanServices& services, const DailyPlanSettings& plan,
                              Clock::TimePoint now, DailyPlanTries& tries) {
  if (!plan.daily_plan_time) return DailyPlanTick::NoPlanTime;
  const PlanClock local = plan_clock_at(now, plan.timezone);
  if (!day_on(plan.plan_days, local.weekday)) return DailyPlanTick::DayOff;
  if (local.time < *plan.daily_plan_time) return DailyPlanTick::NotYet;
  // Tested before the busy flag, so a finished day answers AlreadyDone even during a capture.
  if (day_planned(plan.last_daily_plan, local.day)) return DailyPlanTick::AlreadyDone;
  AppState& state = app.state();
  if (state.capture_busy.load()) return DailyPlanTick::CaptureBusy;

  if (plan.plan_wait_for_presence) {
    auto close = daily_plan_window_close(*plan.daily_plan_time, plan.plan_window_hours);
    // The closing minute is already outside the window. Both sides are two-digit "HH:MM", so
    // comparing text gives clock order. A plan time that does not read has no close and never
    // counts as missed.
    if (close && !(local.time < *close)) {
      mark_day_done(state, local.day);
      plan_log()->info("daily plan: nobody at the computer between {} and the window close - skipped today",
                       *plan.daily_plan_time);
      return DailyPlanTick::WindowMissed;
    }
  }

  // Every local plan that landed marked the day done, so reaching this point
  // after the tries means each of them failed: without this the widget would
  // show the same error every tick for the rest of the day.
  if (tries.day != local.day) tries = DailyPlanTries{local.day, 0};
  if (tries.local_plans >= kDailyPlanLocalTries) {
    mark_day_done(state, local.day);
    plan_log()->info("daily plan: three tries failed today - trying again tomorrow");
    return DailyPlanTick::TriesUsedUp;
  }
  return fire(app, services, local.day, tries);
}

void run_daily_plan_scheduler(const AppHandle& app, DailyPlanServices& services, std::stop_token stop,
                              Clock& clock) {
  // Outlives the ticks but is not saved, so a restart on the same day begins again with no tries
  // used.
  DailyPlanTries tries;
  while (clock.wait_for(stop, kDailyPlanTick)) {
    try {
      DailyPlanSettings plan = app.state().settings.with(
          [](const settings::Settings& s) { return daily_plan_settings_of(s); });
      daily_plan_tick(app, services, plan, clock.now(), tries);
    } catch (...) {
      detail::log_job_failure("daily plan", std::current_exception());
    }
  }
}

}  // namespace vantu::lib
