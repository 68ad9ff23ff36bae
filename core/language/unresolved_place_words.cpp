/*
 * Cuts an answer into lower-case words worth matching, in one pass that ends a piece at each
 * character that is no letter or digit.
 */
#include "core/language/unresolved_place_words.h"

#include <algorithm>

#include "shared/base/unicode.h"

namespace vantu::unresolved_place {

std::vector<std::string> answer_words(std::string_view text) {
  std::vector<std::string> words;
  auto take = [&](std::string_view piece) {
    if (piece.size() < 2) return;
    std::string word = unicode::to_lower(piece);
    if (std::ranges::find(STOP_WORDS, word) == STOP_WORDS.end()) words.push_back(std::move(word));
  };
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t here = pos;
    if (!unicode::is_alphanumeric(unicode::next_code_point(text, pos))) {
      take(text.substr(start, here - start));
      // pos is already past the separator and here is where it began, so neither piece contains
      // it.
      start = pos;
    }
  }
  take(text.substr(start));
  return words;
}

}  // namespace vantu::unresolved_place
