/*
 * Replaces a summary that claims more changes than were made. The text is lower-cased and split at
 * white space, each word that reads as a number is judged by its neighbours, and the largest claim
 * found is compared with the real count. The word lists hold lower case only, so lower-casing must
 * come first.
 */
#include "shared/summary_counts.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "shared/base/unicode.h"

namespace vantu::summary_counts {
namespace {

// The position gives the value: "three" at index 2 means 3. A new word fits only at the end, in
// counting order.
constexpr std::array<std::string_view, 12> kNumberWords = {"one",   "two",   "three", "four", "five",   "six",
                                                           "seven", "eight", "nine",  "ten",  "eleven", "twelve"};

constexpr std::array<std::string_view, 24> kNouns = {"task",     "tasks",     "item",  "items",  "thing",   "things",
                                                     "todo",     "todos",     "note",  "notes",  "event",   "events",
                                                     "folder",   "folders",   "list",  "lists",  "project", "projects",
                                                     "reminder", "reminders", "other", "others", "more",    "them"};

constexpr std::array<std::string_view, 15> kStopWords = {"or",  "at",   "to",   "on",   "in",   "by",    "and",   "for",
                                                         "but", "with", "from", "into", "plus", "after", "before"};

constexpr std::array<std::string_view, 6> kDeterminers = {"the", "all", "both", "those", "these", "remaining"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& words, std::string_view token) {
  return std::find(words.begin(), words.end(), token) != words.end();
}

bool is_token_char(char32_t c) { return unicode::is_alphabetic(c) || unicode::is_numeric(c); }

// The word without the characters that are neither letters nor numbers at
// either end.
std::string_view token_of(std::string_view word) {
  // Only the ends are stripped: "(two)" gives "two", while "jean-luc" keeps its hyphen. A word of
  // punctuation alone gives an empty view. The result points into `word`.
  std::size_t begin = 0;
  while (begin < word.size()) {
    std::size_t next = begin;
    if (is_token_char(unicode::next_code_point(word, next))) break;
    begin = next;
  }
  std::size_t end = word.size();
  while (end > begin) {
    std::size_t prev = end;
    if (is_token_char(unicode::prev_code_point(word, prev))) break;
    end = prev;
  }
  return word.substr(begin, end - begin);
}

bool ends_phrase(std::string_view word) {
  if (word.empty()) return false;
  std::size_t pos = word.size();
  switch (unicode::prev_code_point(word, pos)) {
    case U',':
    case U'.':
    case U'!':
    case U'?':
    case U';':
    case U')':
    case U'\u2014':
      return true;
    default:
      return false;
  }
}

std::optional<std::uint64_t> number_of(std::string_view token) {
  for (std::size_t i = 0; i < kNumberWords.size(); ++i) {
    if (kNumberWords[i] == token) return i + 1;
  }
  if (token.empty() || !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  // A number above 4294967295 does not fit and counts as no number, so "99999999999 tasks" makes
  // no claim.
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

// Whether one of the (at most two) words after `j` is a counted noun, before
// a phrase ends, a stop word comes or the summary runs out.
bool noun_follows(const std::vector<std::string_view>& words, std::size_t j) {
  for (std::size_t look = j + 1; look <= j + 2; ++look) {
    // Looks at the word before the candidate, starting with the number itself, so "3, tasks" stops
    // at once while "2 new tasks" reaches its noun. The phrase end is tested first, when `look -
    // 1` is still a valid index.
    if (ends_phrase(words[look - 1]) || look >= words.size()) return false;
    std::string_view token = token_of(words[look]);
    if (is_one_of(kStopWords, token)) return false;
    if (is_one_of(kNouns, token)) return true;
  }
  return false;
}

// After a determiner a number can stand without a noun: "all 4." and "all 4 to Home" are claims,
// but "all 4 quickly" is not. Any other number needs a noun.
bool is_claim(const std::vector<std::string_view>& words, std::size_t j) {
  const bool determined = j > 0 && is_one_of(kDeterminers, token_of(words[j - 1]));
  if (!determined) return noun_follows(words, j);
  // Returning at the last word keeps `words[j + 1]` below in range.
  if (j + 1 == words.size() || ends_phrase(words[j])) return true;
  if (is_one_of(kStopWords, token_of(words[j + 1]))) return true;
  return noun_follows(words, j);
}

}  // namespace

std::string changed_sentence(std::uint64_t changes) {
  if (changes == 0) return "I did not manage that - nothing was changed.";
  if (changes == 1) return "Changed 1 task.";
  return fmt::format("Changed {} tasks.", changes);
}

std::optional<std::string> summary_text(std::string_view summary, std::uint64_t actions, std::uint64_t changes) {
  if (actions == 0) return std::nullopt;
  // `words` holds views into this string, so it must stay alive and unchanged through the loop.
  const std::string lowered = unicode::to_lower(summary);
  const std::vector<std::string_view> words = unicode::split_white_space(lowered);
  std::optional<std::uint64_t> claimed;
  for (std::size_t j = 0; j < words.size(); ++j) {
    auto n = number_of(token_of(words[j]));
    if (!n || !is_claim(words, j)) continue;
    // Claims are not added up: "2 lists and 5 items" claims 5, not 7.
    claimed = std::max(claimed.value_or(0), *n);
  }
  if (!claimed || changes >= *claimed) return std::nullopt;
  return changed_sentence(changes);
}

}  // namespace vantu::summary_counts
