// The guard phrase table: every fixed sentence a guard shows the person
// (questions, answer options, done-card notes, list joiners) in six
// languages, and the few operations on it: looking a phrase up with
// fallback, filling its {name} placeholders, joining names, and recognising
// the program's own earlier questions and the answers it offered, whatever
// language they were phrased in.
//
// The table is held in the program (shared/vectors/guard-phrases.json) and
// built once, on first use, from any thread; afterwards it is only read.
// A language argument is a tag as the model or the settings give it
// ("PT-br", "en_GB"); none or an unknown one means the table's fallback.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::guard_phrases {

// One answer of the how-often question.
struct RepeatOption {
  std::string label;                // shown, and what the person answers
  std::optional<std::string> rule;  // the repeat rule asked for; none: file it once
  bool operator==(const RepeatOption&) const = default;
};

struct Table {
  std::string fallback;                                                // "en"
  std::map<std::string, std::vector<RepeatOption>> repeat_options;     // by language code
  std::map<std::string, std::map<std::string, std::string>> languages;  // code -> key -> text
};

// A name and the value that replaces {name}.
using Pair = std::pair<std::string_view, std::string_view>;
using Pairs = std::vector<Pair>;
using Language = std::optional<std::string_view>;

// Reads a phrase file: "fallback" and "languages" required, "repeat_options"
// optional, other members skipped; a member given twice anywhere, or a value
// of the wrong type, is an error (with its line and column).
std::expected<Table, std::string> read_table(std::string_view text);

// Reads the held phrase file; one that does not read is a build defect and
// stops the process with "shared/vectors/guard-phrases.json must parse" and
// the reader's error.
Table read_table_or_stop(std::string_view text);

// The table held in the program, built on first use.
const Table& table();

// The table's code for a language tag: trimmed, cut before the first '_' or
// '-', lower-cased; the fallback when that is not a language of the table.
std::string_view resolve_language(Language language);

// The phrase of `key` in the language, else in the fallback language, else
// the empty text. Borrowed from the table.
std::string_view phrase(Language language, std::string_view key);

// Replaces each {name} (a run of a-z and '_') with the value of the first
// pair of that name, in one left-to-right pass: values are never scanned
// again, and a {name} without a pair stays as it is.
std::string fill_placeholders(std::string_view text, const Pairs& pairs);

// The phrase with its placeholders filled.
std::string render(Language language, std::string_view key, const Pairs& pairs);
// `key`, or for a count of 2 or more `key` + "_many" when that phrase exists.
std::string render_counted(Language language, std::string_view key, std::uint64_t count, const Pairs& pairs);
// The question phrase with {prefix} filled by the prefix phrase (which wins
// over any "prefix" pair of the caller's), so the answer round can recognise it.
std::string render_question(Language language, std::string_view prefix_key, std::string_view question_key,
                            const Pairs& pairs);

// The names, each between `quote`s, joined by the language's list_comma and,
// before the last, list_and: "a, b and c", "a、bとc".
std::string join_and(std::span<const std::string> names, Language language, std::string_view quote);
std::string join_and_quoted(std::span<const std::string> names, Language language);

// Whether the text begins, byte for byte, with the phrase of `key` in any
// language of the table.
bool starts_with_prefix(std::string_view text, std::string_view key);

// The answer is exactly some language's skip phrase.
bool is_skip(std::string_view answer);
// The trimmed answer is some language's skip phrase in any letter case.
bool is_skip_any_case(std::string_view answer);

// The titles named by an answer built from some language's yes phrase: the
// texts between pairs of double quotes after its prefix, trimmed, empty ones
// dropped. Empty when the answer is no such answer.
std::vector<std::string> yes_prefixes(std::string_view answer);

// The table's language codes, fallback first, then the rest in byte order.
std::vector<std::string_view> languages();

// The how-often answers to offer in the language (else the fallback's).
std::span<const RepeatOption> repeat_options(Language language);
// The option whose label is the trimmed answer in any language, or nullptr.
const RepeatOption* repeat_rule_for_label(std::string_view answer);

// The language to phrase guard sentences in: the reported tag as given when
// the table has its language, else the fallback as given, else none.
std::optional<std::string> reply_language(std::optional<std::string> reported, Language fallback);

}  // namespace vantu::guard_phrases

namespace vantu {
using GuardPhraseTable = guard_phrases::Table;
}  // namespace vantu
