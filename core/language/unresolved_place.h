// Vague place phrases: places only the user can locate ("near my office",
// "at mum's", "somewhere around here", "your current location"). A web
// searcher cannot use them, so the capture guards ask where instead, and a
// task's location line that holds nothing but such a phrase does not count.
//
// Searching runs on a lowered copy of the text (lower_aligned); phrases are
// cut from the text as given, at positions that never split a character.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::unresolved_place {

// A byte span of a lowered text.
struct PlaceSpan {
  std::size_t start = 0;
  std::size_t length = 0;
  std::size_t end() const { return start + length; }
  // The spanned part of a text of the same length as the one searched.
  std::string_view cut(std::string_view text) const { return text.substr(start, length); }
  bool operator==(const PlaceSpan&) const = default;
};

// The text lowered character by character with the full lower-case mapping,
// except that a character whose lower case has another UTF-8 length (U+0130
// grows by a byte) and an invalid byte stay as they are. Offsets into the
// result are therefore offsets into the text, on the same character
// boundaries; the finders search this form and cut the text at its offsets.
std::string lower_aligned(std::string_view text);

// The vague place phrase of a text, cut from it, or none. Of the phrases its
// finders see (possessive names, possessive determiners, standing phrases,
// home phrases) the longest wins, the earlier on a tie; a leading
// "somewhere " and the like joins the winner.
std::optional<std::string> detect_place_phrase(std::string_view text);

// Phrasing that speaks of the user's own place ("your current location",
// "the user's office") in an already lowered text: the longest such span.
// Lower with lower_aligned when the span is to be cut from the original.
std::optional<PlaceSpan> user_place_phrase(std::string_view lowered);

// detect_place_phrase, else the user-place phrase cut from the text.
std::optional<std::string> place_phrase(std::string_view text);

// Whether either finder sees a phrase.
bool has_place_phrase(std::string_view text);

// Whether a phrase found at [start, end) of the lowered text stands alone on
// its line: nothing alphanumeric after it on the line and, unless an approach
// word led it, nothing but bullets and a "label:" before it.
bool stands_alone_on_line(std::string_view lowered, std::size_t start, std::size_t end, bool after_approach);

// The words of an answer that can name a place or a number: letter and digit
// runs of at least 2 bytes, no stop words, kept when capitalised, all ASCII
// digits, or a number word up to "twelve"; repeats (ASCII case ignored) and
// everything else dropped; as written, in order.
std::vector<std::string> place_words(std::string_view text);

// The capitalised words of a text that may be names: letter and digit runs of
// at least 2 bytes that start upper case, hold no ASCII digit and are neither
// stop words nor common words; as written, in order.
std::vector<std::string> capitalised_words(std::string_view text);

// `text` without the bullet marks ("*", "-", "\u2022") it starts with.
std::string_view strip_bullet_run(std::string_view text);

}  // namespace vantu::unresolved_place
