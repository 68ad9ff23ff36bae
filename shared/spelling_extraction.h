// Learning how speech-to-text misheard a name from the user's correction of a
// task title: one word changed, not the first, into a capitalised word close
// in spelling that the capture's transcript mentions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::extraction {

struct ExtractedSpelling {
  std::string heard;    // the corrected word of the title before, trimmed to letters
  std::string written;  // the word of the title after at that position, trimmed to letters
  std::string context;  // up to two words either side in the title after, at most 240 bytes
  bool operator==(const ExtractedSpelling&) const = default;
};

// The one heard/written pair that the correction from `before` to `after`
// shows, or nothing when it is not such a correction. Never fails otherwise.
std::optional<ExtractedSpelling> extract_spelling(std::string_view before, std::string_view after,
                                                  std::string_view transcript);

// The slice from the first to the last alphabetic character; empty without one.
std::string_view trim_to_letters(std::string_view text);
// A weekday or month name, "today", "tomorrow" or "yesterday", in any ASCII case.
bool is_date_word(std::string_view text);
// Levenshtein distance in code points (no transpositions).
std::size_t edit_distance(std::string_view a, std::string_view b);
// Some word of the transcript, trimmed to letters, equals heard or written
// with ASCII letters compared without case.
bool transcript_mentions(std::string_view transcript, std::string_view heard, std::string_view written);

}  // namespace vantu::extraction
