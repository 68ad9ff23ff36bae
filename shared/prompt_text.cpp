#include "shared/prompt_text.h"

#include <unicode/uchar.h>

#include "shared/base/unicode.h"

namespace vantu::prompt_text {

// A code-point predicate rather than a regex: the multi-line set is the
// one-line set minus the line feed, and PCRE2 has no class intersection.
bool is_invisible(char32_t c) {
  if (c >= 0xE0000 && c <= 0xE007F) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return false;
  }
}

namespace {

// Copies the text, replacing invisible characters by a space. Other characters
// keep their original bytes (an invalid byte decodes as U+FFFD, which is
// visible), so invalid UTF-8 passes unchanged.
std::string replace(std::string_view text, bool keep_line_feed) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    char32_t c = unicode::next_code_point(text, pos);
    if (is_invisible(c) && !(keep_line_feed && c == U'\n')) {
      out += ' ';
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace

std::string replace_invisible(std::string_view text) { return replace(text, false); }

std::string replace_invisible_multiline(std::string_view text) { return replace(text, true); }

}  // namespace vantu::prompt_text
