// Re-deriving the due date of "add call the plumber on Friday" from the
// capture's own local date and time, instead of the organizer's reckoning.
//
// Acts only on an answer that is one task (optionally with a reminder for it)
// with a full YYYY-MM-DD due date, and on a short scheduling command naming
// exactly one weekday ("on Friday", "by Friday", "next Friday", optionally a
// part of the day and a clock time). Everything else is left alone.
#pragma once

#include <optional>
#include <string_view>

#include "core/language/llm_response.h"
#include "shared/occurrences.h"

namespace vantu::capture_dates {

// Moves the task's due date to the named weekday when the organizer's date
// falls on another day, or on today after the named part of today has passed;
// the summary then says "Task due date: Friday, 2026-12-18.". `now_label` is
// the capture's local date and time as store::now_local_label writes it
// ("2026-12-14 (Monday) 09:00").
bool correct_capture_dates(std::string_view transcript, prompt::LlmResponse& answer, std::string_view now_label);

// "YYYY-MM-DD" naming a real day with a year above 0.
std::optional<occurrences::DayNumber> parse_fixed_date(std::string_view text);

// One of add, create, book, schedule, move, reschedule, change, set, make,
// update, push, postpone (exact, lower case).
bool is_schedule_verb(std::string_view word);

// A full lower-case weekday name: "friday", never "fri" or "Friday".
bool is_weekday_word(std::string_view word);

}  // namespace vantu::capture_dates
