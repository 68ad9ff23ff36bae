// Invisible-character cleaning for text that goes into a prompt, a one-line
// message or a stored name. The invisible set is the Unicode general
// categories Cc, Cf, Zl, Zp and Zs plus the tag characters U+E0000..U+E007F;
// each such character becomes one plain space, so the character count never
// changes. Runs are not merged and nothing is trimmed.
#pragma once

#include <string>
#include <string_view>

namespace vantu::prompt_text {

// Whether `c` belongs to the invisible set (line feed included).
bool is_invisible(char32_t c);

// Every invisible character, line breaks included, becomes one space: the
// result is a single line.
std::string replace_invisible(std::string_view text);

// The same, except that line feeds survive (a CR LF pair becomes a space and a
// line feed), for texts whose lines matter.
std::string replace_invisible_multiline(std::string_view text);

}  // namespace vantu::prompt_text
