// Whether a question asks about place ("Where should I look?", "Which
// town?"): the unresolved-place guard uses it to see that a place question
// was already asked and answered. The words are held in the program
// (shared/vectors/where-question.json), read once on first use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/language/common_words.h"

namespace vantu::where_question {

// The where-question file has the common-words file's format.
using File = common_words::File;

// Reads the held word file; one that does not read is a build defect and
// stops the process with "shared/vectors/where-question.json must parse" and
// the reader's error.
std::vector<std::string> read_words_or_stop(std::string_view text);

// The word list, in file order, built on first use.
const std::vector<std::string>& words();

// True when the lower-cased text holds an entry of the list standing alone:
// no ASCII letter or digit right before or after it.
bool is_where_question(std::string_view text);

}  // namespace vantu::where_question
