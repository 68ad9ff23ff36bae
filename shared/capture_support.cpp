/*
 * Shortens an overlong text and notes how much was dropped.
 */
#include "shared/capture_support.h"

#include <fmt/format.h>

#include "shared/base/unicode.h"

namespace vantu::capture_support {

std::string clip_report_text(std::string_view text) {
  constexpr std::size_t kLimit = 2000;
  // Leaves room for the note: with 41 characters cut, 1,960 + 20 = 1,980.
  constexpr std::size_t kKept = 1960;
  std::size_t count = unicode::char_count(text);
  if (count <= kLimit) return std::string(text);
  return fmt::format("{}\u2026[cut {} characters]", unicode::truncate_chars(text, kKept), count - kKept);
}

}  // namespace vantu::capture_support
