// Ordinary English words that are not places: the last filter of the place
// guards, so that "Monday", "Mum" or "Lunch" is never taken for a place name.
// The set is held in the program (shared/vectors/common-words.json) and
// built once, on first use, from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vantu::common_words {

// A word-list file: a JSON object whose one required "words" member is an
// array of strings; other members (the maintainers' "note") are skipped.
struct File {
  std::vector<std::string> words;  // in file order, as written
};

// Reads a word-list file; a missing or repeated "words", or one that is not
// an array of strings, is an error.
std::expected<File, std::string> read_word_list(std::string_view text);

// The entries of a word-list file held in the program, as a set. A file
// that does not read stops the process with "<file_name> must parse" and the
// reader's error: a build defect no input can cause.
std::unordered_set<std::string> word_set_or_stop(std::string_view file_name, std::string_view text);

// The common-word set, built on first use.
const std::unordered_set<std::string>& word_set();

// Whether the word, lower-cased, is a common word; nothing is trimmed or
// folded, so "Lunch." and "mum's" are not.
bool is_common(std::string_view word);
inline bool is_common_word(std::string_view word) { return is_common(word); }

}  // namespace vantu::common_words
