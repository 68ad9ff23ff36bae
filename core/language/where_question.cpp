/*
 * Decides whether a text asks about place by searching its lower-cased form for each entry of a
 * held word list, accepting a hit only where no ASCII letter or digit touches it. The list is
 * parsed once, on the first call to words().
 */
#include "core/language/where_question.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "shared/base/unicode.h"
#include "shared/vectors.h"

namespace vantu::where_question {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::vector<std::string> read_words_or_stop(std::string_view text) {
  auto file = common_words::read_word_list(text);
  if (!file) {
    std::string line = fmt::format("shared/vectors/where-question.json must parse: {}\n", file.error());
    std::fputs(line.c_str(), stderr);
    std::abort();
  }
  return std::move(file->words);
}

const std::vector<std::string>& words() {
  static const std::vector<std::string> held = read_words_or_stop(vectors::where_question_json());
  return held;
}

bool is_where_question(std::string_view text) {
  const std::string lowered = unicode::to_lower(text);
  const std::string_view hay = lowered;
  for (const auto& word : words()) {
    // An empty entry would match at once and, with a step of zero, keep the search at the same
    // position for good.
    if (word.empty()) continue;
    // Boundaries are single bytes, so punctuation, '_' and every byte of a
    // non-ASCII character all separate words.
    for (std::size_t at = hay.find(word); at != std::string_view::npos; at = hay.find(word, at + word.size())) {
      std::size_t end = at + word.size();
      // In "somewhere" the hit for "where" is at 4 with 'e' before it, so it is refused.
      bool free_before = at == 0 || !is_ascii_alnum(hay[at - 1]);
      bool free_after = end == hay.size() || !is_ascii_alnum(hay[end]);
      if (free_before && free_after) return true;
    }
  }
  return false;
}

}  // namespace vantu::where_question
