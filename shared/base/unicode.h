// The Unicode layer on ICU: character properties, trimming, lower-casing and
// code-point lengths. Lengths and limits count code points, never bytes or
// UTF-16 units. Lower-casing uses the root locale, never the user's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::unicode {

bool is_white_space(char32_t c);  // White_Space
bool is_alphabetic(char32_t c);   // Alphabetic
bool is_numeric(char32_t c);      // general category Nd, Nl or No
bool is_uppercase(char32_t c);    // Uppercase
bool is_lowercase(char32_t c);    // Lowercase
bool is_alphanumeric(char32_t c);

bool is_valid_utf8(std::string_view text);

// Decodes the code point at byte `pos` and moves `pos` past it. Invalid bytes
// decode one at a time as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos);
// Decodes the code point that ends at byte `pos` and moves `pos` to its start.
char32_t prev_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);
std::string to_utf8(char32_t c);

// Text with White_Space removed at both ends (or one end).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The full lower-case mapping (ß stays, İ becomes i̇, final sigma is ς).
std::string to_lower(std::string_view text);
// The full upper-case mapping.
std::string to_upper(std::string_view text);
// ASCII letters only.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// The pieces between runs of White_Space, empty pieces skipped.
std::vector<std::string_view> split_white_space(std::string_view text);

// Number of code points.
std::size_t char_count(std::string_view text);
// The first `max_chars` code points.
std::string_view truncate_chars(std::string_view text, std::size_t max_chars);
// The byte offset of code point number `index`, or text.size() past the end.
std::size_t byte_offset_of_char(std::string_view text, std::size_t index);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace vantu::unicode
