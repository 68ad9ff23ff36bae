// Quoting text for messages: a double-quoted form with escapes for quotes,
// backslashes and characters that do not print, as diagnostics show them.
#pragma once

#include <string>
#include <string_view>

namespace vantu::quote {

// "a\"b\\c\n" style: \0 \t \r \n \\ \" and \u{hex} for characters that do
// not print (controls, format characters, separators other than space,
// unassigned and private-use code points).
std::string debug(std::string_view text);

}  // namespace vantu::quote
