// Small pure text helpers shared by the store and the capture pipeline:
// cleaning names, limiting titles, cutting texts and normalising spoken clock
// times. Lengths count Unicode code points, never bytes. The location line of
// a task's details is read by core/language/location.h.
//
// Task details keep their line breaks: their cleaning is
// prompt_text::replace_invisible_multiline.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::text {

// The most characters a task title keeps.
inline constexpr std::size_t TITLE_LIMIT = 500;

// Hour 1-12 (optional leading zero), a comma with an optional space, a space
// or a dot, minutes 00-59, an optional space, and a.m./p.m. in any case with
// an optional dot: "5, 30 pm", "5.30pm", "10 15 A.M.".
inline constexpr std::string_view SPOKEN_TIME_PATTERN =
    R"(\b(1[0-2]|0?[1-9])(?:, ?| |\.)([0-5][0-9]) ?([AaPp]\.?[Mm])\b)";

struct LimitedTitle {
  std::string title;                // at most TITLE_LIMIT characters
  std::optional<std::string> full;  // the whole cleaned title, only when it was cut
  bool operator==(const LimitedTitle&) const = default;
};

// A name as the store keeps and compares it: invisible characters become
// spaces, white space at both ends goes; inner runs of spaces stay.
std::string clean_name(std::string_view text);

// clean_name, with every inner run of white space made one space.
std::string collapse_whitespace(std::string_view text);

// Invisible characters become spaces (no trimming); a title longer than
// TITLE_LIMIT is cut, and the uncut text comes along so that the caller can
// decide what a cut title means.
LimitedTitle limit_title(std::string_view title);

// One line, trimmed, and at most `n` characters followed by "..." when longer.
std::string truncate_chars(std::string_view text, std::size_t n);

// "5, 30 pm" becomes "5:30 pm": every match of SPOKEN_TIME_PATTERN is written
// hour, colon, minutes, one space, meridiem as spoken.
std::string normalize_spoken_times(std::string_view text);

}  // namespace vantu::text
