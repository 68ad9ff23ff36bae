#include "app/model/clip_chars.h"

#include "shared/base/unicode.h"

namespace vantu::pipeline {

std::string clip_chars(std::string_view text, std::size_t max) {
  std::string_view trimmed = unicode::trim(text);
  if (unicode::char_count(trimmed) <= max) return std::string(trimmed);
  std::string_view cut = unicode::truncate_chars(trimmed, max);
  // A late space ends the text on a whole word: more than 0.6 x max
  // characters (not bytes) before it, compared in integers.
  if (auto space = cut.rfind(' ');
      space != std::string_view::npos && unicode::char_count(cut.substr(0, space)) * 10 > max * 6) {
    cut = cut.substr(0, space);
  }
  std::string out(cut);
  out += "\u2026";
  return out;
}

}  // namespace vantu::pipeline
