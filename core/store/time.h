// The user's time zone and the local date and clock read in it.
//
// The zone is one process-wide IANA name (the `timezone` setting), set by the
// desktop program after it loads or saves its settings. A process that never
// sets it works in the computer's own zone. A name the time-zone database does
// not know falls back silently to the computer's zone, and to UTC when even
// that cannot be found; none of these helpers fails.
//
// Absolute and civil time stay apart: an `Instant` is a point on the UTC time
// line, `ZonedDateTime::local` is the wall clock it shows in one zone, and
// dates leave here only as "YYYY-MM-DD" texts. Every helper that reads "now"
// has an overload that takes the instant instead, so callers and tests can fix
// it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::store {

using Instant = std::chrono::sys_seconds;

// An instant together with the wall clock it shows in the zone that was used.
struct ZonedDateTime {
  Instant instant;
  std::chrono::local_seconds local;
  std::string zone;  // the name of the zone used, after any fall-back
};

// Replaces the process-wide zone name. Absent, empty or white-space-only
// stores none; anything else is kept exactly as given, not checked.
void set_timezone(std::optional<std::string_view> name);
// A copy of the process-wide zone name.
std::optional<std::string> current_timezone();

// Whether the time-zone database knows `name` exactly as given (links such
// as "US/Eastern" count).
bool is_known_timezone(std::string_view name);

// Moves this process's "now": from the call on, the helpers here that take
// no instant read `origin` plus the time passed since. The dev host calls
// it so the program's day agrees with its pages' fake clock.
void start_clock_at(Instant origin);

// The instant in the zone `name` names, or the fall-back zone.
ZonedDateTime now_in_zone(std::optional<std::string_view> name, Instant now);
ZonedDateTime now_in_zone(std::optional<std::string_view> name);

// The local date "YYYY-MM-DD".
std::string today_in_zone(std::optional<std::string_view> name, Instant now);
std::string today_in_zone(std::optional<std::string_view> name);

// "2025-03-07 (Friday) 14:05": local date, English weekday, 24-hour clock.
std::string now_local_label(std::optional<std::string_view> name, Instant now);
std::string now_local_label(std::optional<std::string_view> name);

// The local date of an RFC 3339 instant: a date, "T", "t" or a blank,
// HH:MM[:SS[.fraction]], then "Z", "z" or a numeric offset (+HH:MM, +HHMM or
// +HH), optionally followed by one annotation in square brackets, such as
// "2025-03-07 23:30:00.5+02:00[Europe/Berlin]". None when the text lacks the
// time of day or the offset, or does not parse.
std::optional<std::string> local_date_of(std::string_view instant, std::optional<std::string_view> name);

}  // namespace vantu::store
