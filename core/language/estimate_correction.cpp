/*
 * Replaces the minutes of a lone set_estimate with the amount the user said after the comma.
 * correct_estimate is a chain of refusals: the shape of the answer, the wording of the transcript,
 * the command pattern, the day span, the amount and finally the task. The answer is written only
 * after the last of them, so a false return leaves it untouched. Amounts pass through
 * parse_estimate_minutes, which leaves number words to spelled_quantity and number_words_value.
 * References and titles both pass through word_keys, so they are compared in the same folded form.
 */
#include "core/language/estimate_correction.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "shared/capture_words.h"
#include "shared/base/regex.h"
#include "shared/base/unicode.h"

namespace vantu::estimate_correction {

namespace {

using prompt::LlmResponse;
using store::Action;

constexpr std::int64_t kMaxExactInteger = 9007199254740991;  // 2^53 - 1
// Both ends are allowed: "5 minutes" and "8h" (480) pass.
constexpr double kLeastMinutes = 5;
constexpr double kMostMinutes = 480;

// The position of a word is its value, so the order must not change.
constexpr std::array<std::string_view, 20> kNumberWords = {
    "zero", "one",    "two",    "three",    "four",     "five",    "six",     "seven",     "eight",    "nine",
    "ten",  "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Starts at twenty, so the value is the index plus two, times ten: "forty" at index 2 gives 40.
// "ten" is absent, which keeps "ten five" from being read as 15.
constexpr std::array<std::string_view, 8> kTensWords = {"twenty", "thirty",  "forty",  "fifty",
                                                        "sixty",  "seventy", "eighty", "ninety"};

std::optional<std::int64_t> number_word(std::string_view word) {
  for (std::size_t i = 0; i < kNumberWords.size(); ++i) {
    if (kNumberWords[i] == word) return static_cast<std::int64_t>(i);
  }
  return std::nullopt;
}

std::optional<std::int64_t> tens_word(std::string_view word) {
  for (std::size_t i = 0; i < kTensWords.size(); ++i) {
    if (kTensWords[i] == word) return static_cast<std::int64_t>(i + 2) * 10;
  }
  return std::nullopt;
}

// "one" to "nine".
std::optional<std::int64_t> digit_word(std::string_view word) {
  auto value = number_word(word);
  // Zero is left out so that "twenty zero" and "zero hundred" have no value.
  if (value && *value >= 1 && *value <= 9) return value;
  return std::nullopt;
}

std::string join_spaced(std::span<const std::string_view> words) {
  std::string out;
  for (std::string_view word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string dashes_to_spaces(std::string text) {
  for (char& c : text) {
    if (c == '-') c = ' ';
  }
  return text;
}

// The value of a number-word quantity: a number phrase, or "N hundred"
// optionally followed by "and" and a number phrase.
std::optional<double> spelled_quantity(std::string_view quantity) {
  // The words are views into this string, so it has to outlive them.
  std::string spaced = dashes_to_spaces(std::string(quantity));
  std::vector<std::string_view> words = unicode::split_white_space(spaced);
  if (words.size() >= 2 && words[1] == "hundred") {
    auto hundreds = digit_word(words[0]);
    if (!hundreds) return std::nullopt;
    if (words.size() == 2) return static_cast<double>(*hundreds * 100);
    // "two hundred and forty" skips the "and" and adds 40 to 200; "one hundred twenty" has none
    // and starts at the third word.
    std::size_t from = words[2] == "and" ? 3 : 2;
    // Nothing follows the "and", as in "one hundred and".
    if (from >= words.size()) return std::nullopt;
    auto rest = number_words_value(std::span(words).subspan(from));
    if (!rest) return std::nullopt;
    return static_cast<double>(*hundreds * 100 + *rest);
  }
  auto value = number_words_value(words);
  if (!value) return std::nullopt;
  return static_cast<double>(*value);
}

// A straight or curly quotation mark that does not sit inside a word: an
// apostrophe as in "team's" does not count.
bool has_quotes(std::string_view text) {
  char32_t previous = 0;
  bool at_start = true;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_code_point(text, pos);
    // Peeks at the next character through a copy, so the loop's own position does not move.
    std::size_t after = pos;
    bool at_end = after >= text.size();
    bool space_next = !at_end && unicode::is_white_space(unicode::next_code_point(text, after));
    if (c == '"' || c == U'\u201C' || c == U'\u201D' || c == '`') return true;
    // A single mark opens a quotation only at the start or after white space, and closes one only
    // at the end or before it. The mark in "team's" has letters on both sides and matches neither,
    // but the one in "teams' page" counts as a closer.
    if ((c == '\'' || c == U'\u2018') && (at_start || unicode::is_white_space(previous))) return true;
    if ((c == '\'' || c == U'\u2019') && (at_end || space_next)) return true;
    previous = c;
    at_start = false;
  }
  return false;
}

}  // namespace

std::optional<std::int64_t> number_words_value(std::span<const std::string_view> words) {
  if (words.size() == 1) {
    if (auto value = number_word(words[0])) return value;
    return tens_word(words[0]);
  }
  if (words.size() == 2) {
    auto tens = tens_word(words[0]);
    auto unit = digit_word(words[1]);
    if (tens && unit) return *tens + *unit;
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_estimate_minutes(std::string_view amount) {
  static const regex::Regex exactly_prefix(R"((?i)^(?:exactly|precisely)\s+)");
  static const regex::Regex amount_unit(R"((?i)^(.+?)\s*(hours?|hrs?|h|minutes?|mins?|m)$)");
  static const regex::Regex decimal_number(R"(^[0-9]+(?:\.[0-9]+)?$)");

  std::string_view text = unicode::trim(amount);
  // The pattern is anchored at the start, so the end of the match is also the length to drop.
  if (auto prefix = exactly_prefix.find(text)) text.remove_prefix(prefix->end);
  auto m = amount_unit.captures(text);
  if (!m) return std::nullopt;
  // The unit pattern admits only spellings of hours and minutes, and those for hours are the ones
  // that begin with "h".
  double factor = unicode::ascii_lower(m->str(2)).starts_with("h") ? 60 : 1;
  std::string quantity = unicode::to_lower(unicode::trim(m->str(1)));

  std::optional<double> value;
  // Checking the form first keeps from_chars from accepting exponents or words such as "inf".
  if (decimal_number.is_match(quantity)) {
    double number = 0;
    auto [end, ec] = std::from_chars(quantity.data(), quantity.data() + quantity.size(), number);
    if (ec != std::errc() || end != quantity.data() + quantity.size()) return std::nullopt;
    value = number;
  } else if (quantity.empty() || quantity.starts_with("-")) {
    return std::nullopt;
  } else if (quantity == "a" || quantity == "an") {
    value = 1;
  } else if (quantity == "half" || quantity == "a half" || quantity == "half a" || quantity == "half an") {
    value = 0.5;
  } else {
    value = spelled_quantity(quantity);
  }
  if (!value) return std::nullopt;

  double minutes = *value * factor;
  // Fractions of a minute are refused, not rounded: 1.5 hours is 90, but 1.33 hours is 79.8 and
  // gives nothing.
  if (!std::isfinite(minutes) || minutes != std::floor(minutes)) return std::nullopt;
  if (minutes < kLeastMinutes || minutes > kMostMinutes) return std::nullopt;
  return static_cast<std::int64_t>(minutes);
}

std::vector<std::string> word_keys(std::string_view text) {
  // An apostrophe between letters does not end the word, so "team's" makes one key instead of two.
  static const regex::Regex title_word(R"([\p{L}\p{N}]+(?:['’][\p{L}\p{N}]+)*)");
  std::vector<std::string> keys;
  for (const auto& span : title_word.find_all(text))
    keys.push_back(capture_words::fold_key(text.substr(span.start, span.size())));
  return keys;
}

bool title_has_all_words(std::span<const std::string> reference_keys, std::string_view title) {
  std::vector<std::string> title_keys = word_keys(title);
  for (const auto& key : reference_keys) {
    if (std::find(title_keys.begin(), title_keys.end(), key) == title_keys.end()) return false;
  }
  return true;
}

bool correct_estimate(std::string_view transcript, LlmResponse& answer, std::span<const WindowTask> window) {
  if (!answer.clarifications.empty() || !answer.rule_proposals.empty() || answer.actions.size() != 1) return false;
  auto* estimate = answer.actions.front().get_if<Action::SetEstimate>();
  // The null test must come first, since the other two read through the pointer.
  if (estimate == nullptr || estimate->minutes > kMaxExactInteger || estimate->minutes < -kMaxExactInteger) {
    return false;
  }
  // This looks at the untrimmed transcript, so even a line break at the very end refuses it.
  if (transcript.find_first_of("?;\r\n") != std::string_view::npos || has_quotes(transcript)) return false;

  // Any of these words may change what is asked, so the sentence is left alone. They match as
  // whole words anywhere, including inside the task's name: "notes" passes, "not" does not.
  static const regex::Regex blocker(
      R"((?i)\b(?:plus|another|additional|extra|more|also|then|not|no|never|don['’]t|without|except|unless|if|always|every|each|all|both|future|rules?|defaults?|quoted?|clipboard|copied|example|says|said)\b|\bfrom\s+now\s+on\b|\bgoing\s+forward\b)");
  if (blocker.is_match(transcript)) return false;

  std::string_view sentence = unicode::trim(transcript);
  // Only one end mark is removed. With "4 hours.." a period remains after the unit and the amount
  // fails to parse.
  if (sentence.ends_with('.') || sentence.ends_with('!')) sentence.remove_suffix(1);
  // The groups are the task, the day span and the amount: "the login page", "half a day" and "four
  // hours". Neither of the last two may contain a comma, so a further comma after the amount is
  // refused.
  static const regex::Regex command(
      R"((?i)^(?:please\s+)?(?:set|change|update|adjust)\s+(?:(?:the|my|a|an)\s+)?estimate\s+(?:for|of|on)\s+(.+?)\s+to\s+([^,]+),\s*([^,]+)$)");
  auto m = command.captures(sentence);
  if (!m) return false;
  // Either word could join two tasks. Only the task part is tested, because an amount may rightly
  // contain "and", as in "two hundred and forty minutes".
  static const regex::Regex and_or(R"((?i)\b(?:and|or)\b)");
  if (and_or.is_match(m->str(1))) return false;

  static const regex::Regex day_span(
      R"(^(?:(?:a|an|one)\s+)?(?:(?:half|full)\s+)?(?:day|workday|working day|week|morning|afternoon|evening)$|^half\s+(?:a|an)\s+(?:day|workday|working day|week)$)");
  // Lower case, hyphens as spaces and single spacing let the pattern stay simple: "Half-Day" is
  // tested as "half day".
  std::string span_text = dashes_to_spaces(unicode::to_lower(m->str(2)));
  if (!day_span.is_match(join_spaced(unicode::split_white_space(span_text)))) return false;

  auto minutes = parse_estimate_minutes(m->str(3));
  // An amount that is already right counts as no change, so the summary is kept too.
  if (!minutes || *minutes == estimate->minutes) return false;

  static const regex::Regex leading_article(R"((?i)^(?:the|my|a|an)\s+)");
  static const regex::Regex trailing_task(R"((?i)(?:^|\s+)task$)");
  // The article goes first, then a final "task": "the API task" becomes "API", and "the task"
  // becomes empty.
  std::string reference = trailing_task.replace_first(leading_article.replace_first(unicode::trim(m->str(1)), ""), "");
  std::vector<std::string> keys = word_keys(reference);
  // An empty list would match every title in the window.
  if (keys.empty()) return false;

  const WindowTask* named = nullptr;
  for (const auto& task : window) {
    if (!title_has_all_words(keys, task.title)) continue;
    // A second matching title makes the reference ambiguous.
    if (named != nullptr) return false;
    named = &task;
  }
  // The chosen task is never changed; if the sentence names a different one, the minutes stay as
  // well.
  if (named == nullptr || named->id != estimate->task_id) return false;

  estimate->minutes = *minutes;
  answer.summary = fmt::format("Estimate: {} minutes.", *minutes);
  return true;
}

}  // namespace vantu::estimate_correction
