// The word layer of the language rules: comparison keys of names and words.
#pragma once

#include <string>
#include <string_view>

namespace vantu::capture_words {

// The comparison key of a name: lower-cased, the accents of common Latin
// letters removed, only letters and digits kept. Two names are the same
// project, folder, list or alias when their keys are equal; an empty key
// matches nothing.
std::string fold_key(std::string_view text);

}  // namespace vantu::capture_words
