/*
 * Builds the quoted form in one pass over the code points: the fixed short escapes come first,
 * then ICU's general category decides between copying a character and writing its number in hex.
 */
#include "shared/base/quote.h"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "shared/base/unicode.h"

namespace vantu::quote {

namespace {

bool prints(char32_t c) {
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string debug(std::string_view text) {
  std::string out = "\"";
  // No increment here: next_code_point moves pos forward.
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_code_point(text, pos);
    switch (c) {
      case U'\0': out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      default:
        if (prints(c)) {
          unicode::append_utf8(out, c);
        } else {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace vantu::quote
