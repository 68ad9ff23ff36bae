// Reminder values and the moments they fire at, and the body line of the
// notification that shows a due reminder.
//
// A moment is a wall-clock date-time written "YYYY-MM-DDTHH:MM" (year 0000 to
// 9999). All arithmetic is on the proleptic Gregorian calendar with no time
// zone and no daylight saving; nothing here reads the clock, the store or the
// settings. Every refusal is an absent result, never a message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::reminders {

struct ReminderOffset {
  std::string_view code;
  std::int64_t minutes;  // before the due moment
};

// The offset codes in tie-break order for `nearest_offset`.
inline constexpr std::array<ReminderOffset, 6> REMINDER_OFFSETS = {{
    {"at", 0},
    {"5m", 5},
    {"15m", 15},
    {"30m", 30},
    {"1h", 60},
    {"1d", 1440},
}};

// Index 0 is Sunday.
inline constexpr std::array<std::string_view, 7> WEEKDAY_NAMES = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

struct Clock {
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  bool operator==(const Clock&) const = default;
};

struct CivilDate {
  std::int64_t year = 1970;
  std::int64_t month = 1;
  std::int64_t day = 1;
  bool operator==(const CivilDate&) const = default;
};

// "HH:MM" exactly, hours up to 23 and minutes up to 59; a half may be a plus
// sign and one digit ("+9:30"), never a minus sign.
std::optional<Clock> parse_clock(std::string_view text);

// The minutes of an offset code: a table code, or "Nm" with N from 1 to 10080
// and no leading zero. Anything else (off, 2h, 05m, 1D) has none.
std::optional<std::uint32_t> offset_minutes(std::string_view code);

// The table code closest to how long before `due_time` the reminder clock lies,
// both read as the same day; a clock at or after the due time counts as "at".
// Ties go to the earlier table entry.
std::optional<std::string_view> nearest_offset(std::optional<std::string_view> due_time, std::string_view clock);

// Day number (days since 1970-01-01) of a civil date. Days past the month's end
// roll into the next month and day 0 is the previous month's last day. A month
// outside 1..12 gives some day, never an overflow, but no meaningful one. Meant
// for years and days well inside +-10^12, where nothing can overflow.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
// The exact inverse of `days_from_civil` for real dates.
CivilDate civil_from_days(std::int64_t days);

// The moment `minutes_before` minutes before the due date and time. The date is
// read as year (0 to 9999), month 1 to 12 and day 1 to 31 from its first three
// '-' pieces (day not checked against the month: 2024-02-31 is 2 March); the
// time as hours 0 to 23 and minutes 0 to 59 from its first two ':' pieces.
// Absent when either is missing or unreadable, or when the moment falls outside
// the years 0000 to 9999.
std::optional<std::string> reminder_at(std::optional<std::string_view> due_date,
                                       std::optional<std::string_view> due_time, std::int64_t minutes_before);

// The minute number (day number x 1440 + hours x 60 + minutes) of a moment
// text. Only the year is range-checked (0 to 9999): callers pass moments made
// by `reminder_at` or kept by the store. Absent when unreadable or when the
// number would not fit.
std::optional<std::int64_t> moment_minutes(std::string_view moment);

// The moment a reminder value fires at: a local date-time is its own moment
// (no due date needed); a clock time is that time on the due date (only for a
// task with a due time); an offset code counts back from the due moment.
// "off" and anything unreadable give none.
std::optional<std::string> resolve_reminder_time(std::optional<std::string_view> due_date,
                                                 std::optional<std::string_view> due_time, std::string_view value);

// The notification's body line, relative to the moment the reminder fires:
// "Due in 15 minutes, at 10:00", "Was due at 10:00", "Due Monday 05-06",
// "Reminder". An empty due time means the task has none. Never fails.
std::string notification_body(std::optional<std::string_view> due_date, std::string_view due_time,
                              std::string_view fire_at);

// "2 days 1 hour 1 minute": every nonzero unit, no rounding; "0 minutes" for 0.
std::string duration_text(std::int64_t minutes);

}  // namespace vantu::reminders
