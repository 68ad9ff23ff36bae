// Repeat rules and occurrences: the small texts that say when a repeating
// task falls due, and the slots and ids of its single occurrences.
//
// Dates are day numbers: signed days since 1970-01-01 on the proleptic
// Gregorian calendar, no time zone involved. Callers pass today as a day
// number. Readers return nothing on any deviation, never a partial value.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shared/base/json.h"

namespace vantu::occurrences {

using DayNumber = std::int64_t;

struct OccurrenceSlot {
  DayNumber day = 0;
  std::optional<std::string> time;  // "HH:MM" as written
  bool operator==(const OccurrenceSlot&) const = default;
};

struct Daily {
  bool operator==(const Daily&) const = default;
};
struct Weekly {
  std::array<bool, 7> days{};  // Monday to Sunday, at least one set
  bool operator==(const Weekly&) const = default;
};
struct EveryNDays {
  std::uint16_t n = 2;  // 2 to 366, counted from the anchor
  bool operator==(const EveryNDays&) const = default;
};
struct Monthly {
  std::uint8_t day = 1;  // 1 to 31; shorter months fall on their last day
  bool operator==(const Monthly&) const = default;
};
struct Yearly {
  std::uint8_t month = 1;  // 1 to 12
  std::uint8_t day = 1;    // 1 to the month's greatest length (February 29)
  bool operator==(const Yearly&) const = default;
};

struct RepeatRule {
  std::variant<Daily, Weekly, EveryNDays, Monthly, Yearly> kind;
  DayNumber anchor = 0;  // the first day the rule may fall on
  bool operator==(const RepeatRule&) const = default;
};

// Weekday of a day number: 0 is Monday, 6 is Sunday.
int weekday(DayNumber day);
DayNumber days_from_civil(std::int64_t year, unsigned month, unsigned day);

// "YYYY-MM-DD", years 0000 to 9999.
std::optional<DayNumber> parse_date(std::string_view text);
std::string format_date(DayNumber day);

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM".
std::optional<OccurrenceSlot> parse_slot(std::string_view text);
// The time, when given, is written as it is.
std::string format_slot(DayNumber day, std::optional<std::string_view> time);
// "<task_id>@<slot>".
std::string occurrence_id(std::string_view task_id, std::string_view slot);

// The stored form, "<head>;from=YYYY-MM-DD"; case-sensitive, nothing trimmed.
std::optional<RepeatRule> parse_repeat_rule(std::string_view text);
std::string format_repeat_rule(const RepeatRule& rule);
// The canonical head of a rule the organizer or the user wrote
// ("every:07d" to "every:7d"), or nothing when it does not read.
std::optional<std::string> normalize_repeat_rule(std::string_view text);

bool rule_matches_day(const RepeatRule& rule, DayNumber day);
// The first day at or after `day` (and the anchor) on which the rule falls,
// searched over 1,464 days.
std::optional<DayNumber> first_matching_day(const RepeatRule& rule, DayNumber day);
// The slot of the next occurrence at or after `day` (after it, with
// `strictly_after`), carrying the time of day when there is one.
std::optional<std::string> next_occurrence(const std::optional<RepeatRule>& rule, std::optional<std::string_view> time,
                                           DayNumber day, bool strictly_after);
// A short label of the next occurrence from today: "today", "tomorrow",
// "Fri", "5 Mar", followed by the time when there is one.
std::optional<std::string> next_occurrence_label(const RepeatRule& rule, std::optional<std::string_view> time,
                                                 DayNumber today);

// The occurrence checks of a synced operation; the error is the one fixed
// sentence of the first rule it breaks.
std::expected<void, std::string> validate_occurrence_op(std::string_view entity_id, const json::Value& fields,
                                                        bool deleted);

}  // namespace vantu::occurrences
