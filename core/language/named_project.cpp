/*
 * Finds the project named in a text by comparing folded keys. Both the text and the names are
 * folded first; then each trigger word opens a phrase that grows word by word and is compared with
 * every name. A single best match is kept across all triggers, and its name is returned as the
 * caller wrote it.
 */
#include "core/language/named_project.h"

#include <algorithm>
#include <array>

#include "shared/capture_words.h"
#include "shared/base/unicode.h"

namespace vantu::named_project {

namespace {

constexpr std::array<std::string_view, 6> kTriggers = {"in", "of", "from", "under", "inside", "within"};
constexpr std::array<std::string_view, 4> kSkipped = {"a", "my", "the", "our"};
// Counted in words after the skipped ones, so "in the a b c d" can still use all of "b c d" and
// one more.
constexpr std::size_t kLongestPhrase = 4;

bool is_one_of(std::string_view word, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The comparison keys of the text's white-space separated words; words with
// an empty key are dropped.
std::vector<std::string> word_keys(std::string_view text) {
  std::vector<std::string> keys;
  std::size_t pos = 0;
  std::size_t word_start = 0;
  // Folds the word that ends here; a run of white space gives empty ranges, which are passed over.
  auto flush = [&](std::size_t end) {
    if (end > word_start) {
      std::string key = capture_words::fold_key(text.substr(word_start, end - word_start));
      if (!key.empty()) keys.push_back(std::move(key));
    }
  };
  while (pos < text.size()) {
    std::size_t start = pos;
    if (unicode::is_white_space(unicode::next_code_point(text, pos))) {
      flush(start);
      word_start = pos;
    }
  }
  flush(text.size());
  return keys;
}

}  // namespace

std::optional<std::string> match_project_name(std::string_view text, std::span<const std::string_view> names) {
  std::vector<std::string> words = word_keys(text);
  if (words.empty()) return std::nullopt;
  struct NameKey {
    std::string key;
    std::size_t index;
  };
  // The index is kept because names with an empty key are left out, so positions here and in
  // `names` can differ.
  std::vector<NameKey> name_keys;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string key = capture_words::fold_key(names[i]);
    if (!key.empty()) name_keys.push_back({std::move(key), i});
  }

  std::optional<std::size_t> best;  // index into `names`
  // Length in bytes of the joined key, not in words.
  std::size_t best_length = 0;
  bool ambiguous = false;
  for (std::size_t w = 0; w < words.size(); ++w) {
    if (!is_one_of(words[w], kTriggers)) continue;
    std::size_t first = w + 1;
    while (first < words.size() && is_one_of(words[first], kSkipped)) ++first;
    // Words are joined without spaces, as in a folded name: "home" and "office" make "homeoffice".
    std::string phrase;
    for (std::size_t k = first; k < words.size() && k < first + kLongestPhrase; ++k) {
      phrase += words[k];
      for (const auto& name : name_keys) {
        if (name.key != phrase) continue;
        if (!best || phrase.size() > best_length) {
          best = name.index;
          best_length = phrase.size();
          ambiguous = false;
        } else if (phrase.size() == best_length && name.index != *best) {
          ambiguous = true;
        }
      }
    }
  }
  // A tie is lifted only by a longer match, so it is judged after all triggers.
  if (!best || ambiguous) return std::nullopt;
  return std::string(names[*best]);
}

}  // namespace vantu::named_project
