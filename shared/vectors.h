// The JSON tables held inside the program: the files of shared/vectors/ as
// they read at build time, byte for byte. Each file name.json becomes the
// function name_json() (dashes as underscores).
#pragma once

#include <string_view>

namespace vantu::vectors {

std::string_view common_words_json();  // shared/vectors/common-words.json

}  // namespace vantu::vectors
