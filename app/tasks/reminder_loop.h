// The reminder loop: once a minute, for the life of the program, the store
// is asked which task reminders have come due; each is recorded as
// announced on this computer, then shown as a desktop notification, so it
// is raised once here (another computer of the account raises its own).
// A check holds the store lock from the query to the last notification.
#pragma once

#include <expected>
#include <optional>
#include <stop_token>
#include <string>

#include "app/base/clock.h"

namespace vantu::lib {
class AppHandle;
}  // namespace vantu::lib

namespace vantu::reminder_loop {

inline constexpr std::chrono::seconds kTick{60};
// Moments older than this are never announced.
inline constexpr std::int64_t kLookbackMinutes = 120;

// One check at `now`, in the `timezone` setting's wall-clock time. A
// notification that cannot be shown is logged and stays announced; a store
// failure ends the check with its text, keeping the reminders marked so far.
std::expected<void, std::string> tick(const lib::AppHandle& app, lib::Clock::TimePoint now);

// What a failed check leaves for the next: the text last logged, so a
// repeated failure is logged once and a success after it says so.
struct TickLog {
  std::optional<std::string> last_failure;
  void record(const std::expected<void, std::string>& outcome);
};

// The loop's body: a check every 60 s (the first 60 s after the start)
// until `stop`.
void run(const lib::AppHandle& app, std::stop_token stop, lib::Clock& clock);

// Starts run on a thread of its own with a copy of `app`, as one of the
// program's background loops: it ends when the event loop ends. A thread
// that cannot be started stops the program with "failed to spawn thread".
void spawn_reminder_loop(const lib::AppHandle& app);

}  // namespace vantu::reminder_loop
