#include "app/capture/clip_chars.h"

#include "shared/base/unicode.h"

namespace vantu::pipeline {

std::string clip_chars(std::string_view text, std::size_t max) {
  std::string_view trimmed = unicode::trim(text);
  if (unicode::char_count(trimmed) <= max) return std::string(trimmed);
  std::string_view cut = unicode::truncate_chars(trimmed, max);
  // The space's byte position against a character limit, as the rule has it;
  // the comparison is kept in integers: pos > 0.6 * max.
  if (auto space = cut.rfind(' '); space != std::string_view::npos && space * 10 > max * 6) {
    cut = cut.substr(0, space);
  }
  std::string out(cut);
  out += "\u2026";
  return out;
}

}  // namespace vantu::pipeline
