/*
 * Turns due task reminders into desktop notifications from a background loop. The loop alternates
 * a wait with one check and hands each outcome to a log record that lives as long as the loop. A
 * check converts the clock's moment to a local minute, reads the due rows and handles them one by
 * one.
 */
#include "app/tasks/reminder_loop.h"

#include <fmt/format.h>

#include "app/base/handle.h"
#include "app/base/logging.h"
#include "core/text/reminders.h"
#include "core/store/reminders.h"
#include "core/store/time.h"

namespace vantu::reminder_loop {
namespace {

auto reminder_log() { return logging::logger(logging::kLibTarget); }

// Seconds are dropped, not rounded: 14:15:59 gives "2026-03-02T14:15". The fixed-width fields make
// text order equal time order.
std::string local_minute(lib::Clock::TimePoint now, const std::optional<std::string>& zone) {
  using namespace std::chrono;
  std::optional<std::string_view> name;
  if (zone) name = *zone;
  const store::ZonedDateTime zoned = store::now_in_zone(name, floor<seconds>(now));
  const local_days day = floor<days>(zoned.local);
  const year_month_day date(day);
  const hh_mm_ss clock(zoned.local - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count());
}

}  // namespace

std::expected<void, std::string> tick(const lib::AppHandle& app, lib::Clock::TimePoint now) {
  lib::AppState& state = app.state();
  const auto zone = state.settings.with([](const settings::Settings& s) { return s.timezone; });
  const std::string moment = local_minute(now, zone);
  auto db = state.store.lock();
  auto due = store::due_reminders(*db, moment, kLookbackMinutes);
  if (!due) return store::as_failure(due.error());
  for (const auto& reminder : *due) {
    // Marking comes before showing, so a stop between the two loses a notification instead of
    // repeating it.
    if (auto marked = store::mark_reminder_announced(*db, reminder.task_id, reminder.fire_at); !marked) {
      return store::as_failure(marked.error());
    }
    std::optional<std::string_view> due_date;
    if (reminder.due_date) due_date = *reminder.due_date;
    const std::string body =
        reminders::notification_body(due_date, reminder.due_time.value_or(std::string()), reminder.fire_at);
    // Starts out as the failure, so a platform without a notifier is logged like a notification
    // that failed.
    std::expected<void, std::string> shown = std::unexpected(std::string("no notification service"));
    if (auto& notifier = app.platform().notifier) shown = notifier->notify(reminder.title, body);
    if (!shown) {
      reminder_log()->error("reminders: could not show the one for task {}: {}", reminder.task_id, shown.error());
    }
  }
  return {};
}

void TickLog::record(const std::expected<void, std::string>& outcome) {
  if (!outcome) {
    // Only the latest text is compared: failures A, A, B, A are logged as A, B, A.
    if (last_failure != outcome.error()) {
      reminder_log()->error("reminders: {}", outcome.error());
      last_failure = outcome.error();
    }
    return;
  }
  if (last_failure) {
    reminder_log()->info("reminders: reading again");
    last_failure.reset();
  }
}

void run(const lib::AppHandle& app, std::stop_token stop, lib::Clock& clock) {
  TickLog log;
  // The wait starts after the previous check ends, so a slow check pushes later ones back.
  while (clock.wait_for(stop, kTick)) {
    try {
      log.record(tick(app, clock.now()));
    } catch (...) {
      // An exception costs this one check; the loop goes on.
      lib::detail::log_job_failure("reminders", std::current_exception());
    }
  }
}

void spawn_reminder_loop(const lib::AppHandle& app) {
  app.state().background.start("reminder loop", [app](std::stop_token stop, lib::Clock& clock) {
    run(app, std::move(stop), clock);
  });
}

}  // namespace vantu::reminder_loop
