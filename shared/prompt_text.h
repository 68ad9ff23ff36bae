// Cleaning text before it is quoted into a prompt line or a one-line message:
// control, format and separator characters (general categories Cc, Cf, Zl,
// Zp, Zs) and the tag characters U+E0000 to U+E007F each become one space.
#pragma once

#include <string>
#include <string_view>

namespace vantu::prompt_text {

// Whether `c` is one of the characters replaced.
bool is_invisible(char32_t c);

// One line: every invisible character, tab, CR and LF included, becomes one
// space. Runs are kept and nothing is trimmed, so the result has as many
// characters as the text.
std::string replace_invisible(std::string_view text);

// The same, except that line feeds stay (a CR LF pair becomes " \n").
std::string replace_invisible_multiline(std::string_view text);

}  // namespace vantu::prompt_text
