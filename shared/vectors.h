// The JSON tables held inside the program: the files of shared/vectors/ as
// they read at build time, byte for byte. Each file name.json becomes the
// function name_json() (dashes as underscores).
#pragma once

#include <string_view>

namespace vantu::vectors {

std::string_view common_words_json();    // shared/vectors/common-words.json
std::string_view guard_phrases_json();   // shared/vectors/guard-phrases.json
std::string_view repeat_rules_json();    // shared/vectors/repeat-rules.json
std::string_view rule_operations_json(); // shared/vectors/rule-operations.json
std::string_view where_question_json();  // shared/vectors/where-question.json

}  // namespace vantu::vectors
