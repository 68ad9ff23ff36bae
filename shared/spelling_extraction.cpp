/*
 * Compares a title before and after an edit and yields a heard/written pair when exactly one word
 * was corrected. extract_spelling runs a chain of checks, each ending in nullopt: clean text,
 * aligned words, a single change, valid terms, closeness in spelling and a mention in the
 * transcript. Only then does it build the context from the new title. Words are handled as views
 * into the caller's text and copied into strings at the end.
 */
#include "shared/spelling_extraction.h"

#include <algorithm>
#include <array>
#include <vector>

#include "shared/spelling_records.h"
#include "shared/base/unicode.h"

namespace vantu::extraction {

namespace {

constexpr std::size_t kMaxTitleBytes = 2000;
constexpr std::size_t kMaxContextBytes = spellings::kMaxContextBytes;

// Entries must be lower case, because is_date_word lowers its input before comparing. Keep the
// array size equal to the list: a larger one would add empty entries, which an empty text would
// match.
constexpr std::array<std::string_view, 22> kDateWords = {
    "monday",   "tuesday",  "wednesday", "thursday", "friday",   "saturday",  "sunday", "january",
    "february", "march",    "april",     "may",      "june",     "july",      "august", "september",
    "october",  "november", "december",  "today",    "tomorrow", "yesterday",
};

// Pieces between runs of White_Space; empty pieces are dropped.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    // next_code_point advances pos, so the start of the character is kept to cut the word just
    // before the white space.
    std::size_t at = pos;
    char32_t c = unicode::next_code_point(text, pos);
    if (unicode::is_white_space(c)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  // The last word has no white space after it to close it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

bool starts_upper(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  char32_t c = unicode::next_code_point(text, pos);
  if (c < 0x80) return c >= U'A' && c <= U'Z';
  return unicode::is_uppercase(c);
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(unicode::next_code_point(text, pos));
  return out;
}

// Takes words from `from` up to but not including `to`. Single spaces replace whatever separated
// them in the title.
std::string join(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t k = from; k < to; ++k) {
    if (k > from) out += ' ';
    out += words[k];
  }
  return out;
}

// The words of the title after around position i: two either side, then
// shrunk one word at a time from the fuller side (the left on a tie) until the
// text fits. None when the corrected word alone does not fit.
std::optional<std::string> context_around(const std::vector<std::string_view>& words, std::size_t i) {
  // The test avoids wrapping below zero in unsigned arithmetic. For word 3 of 7 the window runs
  // from 1 up to but not including 6.
  std::size_t from = i >= 2 ? i - 2 : 0;
  std::size_t to = std::min(words.size(), i + 3);
  for (;;) {
    std::string joined = join(words, from, to);
    if (joined.size() <= kMaxContextBytes) return joined;
    std::size_t left = i - from;
    std::size_t right = to - i - 1;
    if (left == 0 && right == 0) return std::nullopt;
    // Each pass drops one word and never word i, so the loop ends. With 100-byte words around
    // "John" the sizes go from 408 to 307 (left dropped on the tie) to 206, which fits in 240.
    if (left >= right && left >= 1) {
      ++from;
    } else {
      --to;
    }
  }
}

}  // namespace

// Only the ends are trimmed, so "R2-D2" gives "R2-D". Without any letter, start reaches the end
// and the slice is empty.
std::string_view trim_to_letters(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (unicode::is_alphabetic(unicode::next_code_point(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t prev = end;
    if (unicode::is_alphabetic(unicode::prev_code_point(text, prev))) break;
    end = prev;
  }
  return text.substr(start, end - start);
}

bool is_date_word(std::string_view text) {
  std::string lower = unicode::ascii_lower(text);
  return std::find(kDateWords.begin(), kDateWords.end(), lower) != kDateWords.end();
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<char32_t> from = code_points(a);
  std::vector<char32_t> to = code_points(b);
  // One row of counts, one more than the characters of `to`.
  std::vector<std::size_t> row(to.size() + 1);
  // The starting row is the cost of building each prefix of `to` from nothing, so an empty `a`
  // against "abc" gives 3.
  for (std::size_t j = 0; j <= to.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    // Holds the previous row's value one column to the left, which the single row is about to
    // overwrite.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      std::size_t above = row[j];
      std::size_t substitution = diagonal + (from[i - 1] == to[j - 1] ? 0 : 1);
      // The three choices are dropping a character of `from`, inserting one of `to`, and replacing
      // or keeping one. "shawn" to "sean" costs 2: h becomes e, and w is dropped.
      row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[to.size()];
}

bool transcript_mentions(std::string_view transcript, std::string_view heard, std::string_view written) {
  for (std::string_view word : split_words(transcript)) {
    std::string_view letters = trim_to_letters(word);
    // Whole words are compared, so "(JON)" mentions Jon but "jonathan" does not.
    if (unicode::ascii_iequals(letters, heard) || unicode::ascii_iequals(letters, written)) return true;
  }
  return false;
}

std::optional<ExtractedSpelling> extract_spelling(std::string_view before, std::string_view after,
                                                  std::string_view transcript) {
  if (!spellings::is_clean_text(before, kMaxTitleBytes) || !spellings::is_clean_text(after, kMaxTitleBytes)) {
    return std::nullopt;
  }
  if (before == after) return std::nullopt;

  std::vector<std::string_view> before_words = split_words(before);
  std::vector<std::string_view> after_words = split_words(after);
  // Equal counts let the words be compared by position. "Call Jon today" against "Call John Smith
  // today" is 3 words against 4 and stops here.
  if (before_words.size() != after_words.size() || before_words.size() < 2) return std::nullopt;

  std::optional<std::size_t> changed;
  for (std::size_t k = 0; k < before_words.size(); ++k) {
    if (before_words[k] == after_words[k]) continue;
    if (changed) return std::nullopt;
    changed = k;
  }
  // Nothing is marked as changed when the titles differ only in white space between words.
  if (!changed || *changed == 0) return std::nullopt;
  std::size_t i = *changed;

  std::string_view heard = trim_to_letters(before_words[i]);
  std::string_view written = trim_to_letters(after_words[i]);
  if (!spellings::is_valid_term(heard) || !spellings::is_valid_term(written)) return std::nullopt;
  // Trimming comes first, so an edit that only touches punctuation at the word's ends or ASCII
  // case, such as "jon" to "Jon", is dropped here.
  if (unicode::ascii_iequals(heard, written)) return std::nullopt;
  if (!starts_upper(written)) return std::nullopt;
  if (is_date_word(heard) || is_date_word(written)) return std::nullopt;

  std::size_t longest = std::max(unicode::char_count(heard), unicode::char_count(written));
  // Integer division keeps the allowance at 2 up to seven characters. "Kate" to "Catherine" allows
  // 18 / 5 = 3 but needs 6 edits, while "Shawn" to "Sean" needs 2 and passes.
  std::size_t allowance = std::max<std::size_t>(2, 2 * longest / 5);
  if (edit_distance(unicode::to_lower(heard), unicode::to_lower(written)) > allowance) return std::nullopt;

  if (!transcript_mentions(transcript, heard, written)) return std::nullopt;

  // Uses the untrimmed words of the new title, so punctuation stays: "Ask John, then leave".
  auto context = context_around(after_words, i);
  if (!context) return std::nullopt;
  return ExtractedSpelling{std::string(heard), std::string(written), std::move(*context)};
}

}  // namespace vantu::extraction
