// The reminder values that a task's `remind_offset` may hold, as the desktop
// program and the sync service both check them, and the two small readers they
// are built from. Every test is exact and case-sensitive: no trimming.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantu::sync_types {

// A wall-clock date and time read from "YYYY-MM-DDTHH:MM": no seconds and no
// zone. Always a real calendar date.
struct LocalDateTime {
  int year = 1;    // 1..9999
  int month = 1;   // 1..12
  int day = 1;     // 1..length of the month
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  bool operator==(const LocalDateTime&) const = default;
};

// A clock time read from "HH:MM".
struct TimeOfDay {
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  bool operator==(const TimeOfDay&) const = default;
};

// Whether the store accepts `text` as a reminder value: "at", "5m", "15m",
// "30m", "1h", "1d", "off", a clock time "HH:MM", a count of minutes "Nm", or
// a local date-time "YYYY-MM-DDTHH:MM".
bool is_valid_remind_offset(std::string_view text);

// "Nm" with N from 1 to 10080 (seven days), written without a leading zero.
std::optional<std::uint32_t> parse_minutes_offset(std::string_view text);

// "YYYY-MM-DDTHH:MM", exactly 16 bytes, year 1 to 9999, a real date.
std::optional<LocalDateTime> parse_local_datetime(std::string_view text);

// Exactly five bytes, the colon third; each half is two digits or a plus sign
// and one digit ("+7:05" reads as 07:05). A minus sign is never accepted.
std::optional<TimeOfDay> parse_time_of_day(std::string_view text);

}  // namespace vantu::sync_types
