/*
 * Looks up phrases by language and key in a table read from JSON and fills their {name} slots. It
 * also works the other way, recognising answers that were built from those phrases. The table is
 * parsed on the first call of table() and then shared unchanged by every lookup, so the views,
 * spans and pointers handed out refer to its own storage. Languages are reduced to a code the
 * table knows, or to its fallback, before a phrase is sought. The JSON readers pass errors up with
 * an offset, and a table that does not parse ends the process.
 */
#include "core/language/guard_phrases.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "shared/base/json.h"
#include "shared/base/unicode.h"
#include "shared/vectors.h"

namespace vantu::guard_phrases {

namespace {

// Used only to name the file in the error message; the text itself comes from the vectors module.
constexpr std::string_view kFileName = "shared/vectors/guard-phrases.json";

json::Result<void> invalid_type(const json::Node& node, std::string_view expected) {
  return std::unexpected(json::Error{fmt::format("invalid type: {}, expected {}", json::describe(node), expected),
                                     node.end()});
}

// Reads an object of language code (or phrase key) to value into `out`,
// refusing a key given twice: the file is hand-written, and a repeated key
// would silently drop one of its texts.
template <class V, class R>
json::Result<void> read_map(const json::Node& node, std::map<std::string, V>& out, R read_value) {
  if (!node.is_object()) return invalid_type(node, "a map");
  const auto& members = node.members();
  for (std::size_t m = 0; m < members.size(); ++m) {
    const auto& [key, value] = members[m];
    if (out.contains(key)) {
      // Points at the end of the repeated key if the parser recorded it, otherwise the error
      // carries no position.
      std::size_t key_end = m < node.key_ends().size() ? node.key_ends()[m] : json::kNoOffset;
      return std::unexpected(json::Error{fmt::format("duplicate field `{}`", key), key_end});
    }
    auto read = read_value(value);
    if (!read) {
      // An error that already has an offset keeps it, as it is nearer the cause. Only one without
      // a position gets the end of the whole value.
      if (read.error().offset == json::kNoOffset) read.error().offset = value.end();
      return std::unexpected(std::move(read.error()));
    }
    // The duplicate check above ensures that this inserts.
    out.emplace(key, std::move(*read));
  }
  return {};
}

json::Result<RepeatOption> read_repeat_option(const json::Node& node) {
  static const std::array<json::Field<RepeatOption>, 2> fields = {
      json::field("label", &RepeatOption::label, json::read_string),
      json::field("rule", &RepeatOption::rule, json::read_opt_string, json::Presence::Optional),
  };
  return json::read_record<RepeatOption>(node, fields, {"struct RepeatOption", "struct RepeatOption with 2 elements"});
}

json::Result<std::vector<RepeatOption>> read_repeat_list(const json::Node& node) {
  if (!node.is_array()) {
    // The helper returns a result without a value, so its error is taken out and wrapped again for
    // this return type.
    return std::unexpected(invalid_type(node, "a sequence").error());
  }
  std::vector<RepeatOption> options;
  options.reserve(node.elements().size());
  for (const auto& element : node.elements()) {
    auto option = read_repeat_option(element);
    if (!option) return std::unexpected(std::move(option.error()));
    options.push_back(std::move(*option));
  }
  return options;
}

json::Result<std::map<std::string, std::string>> read_phrases(const json::Node& node) {
  std::map<std::string, std::string> phrases;
  if (auto done = read_map(node, phrases, json::read_string); !done) return std::unexpected(done.error());
  return phrases;
}

// The two maps need their own lambdas because read_map fills an existing map and takes a reader
// for its values. Only "repeat_options" may be left out of the file.
const std::array<json::Field<Table>, 3>& table_fields() {
  static const std::array<json::Field<Table>, 3> fields = {
      json::field("fallback", &Table::fallback, json::read_string),
      json::Field<Table>{"repeat_options", json::Presence::Optional,
                         [](Table& table, const json::Node& node) -> json::Result<void> {
                           return read_map(node, table.repeat_options, read_repeat_list);
                         }},
      json::Field<Table>{"languages", json::Presence::Required,
                         [](Table& table, const json::Node& node) -> json::Result<void> {
                           return read_map(node, table.languages, read_phrases);
                         }},
  };
  return fields;
}

// A language tag reduced to the form the table's codes have.
std::string normalise_language(std::string_view language) {
  std::string_view text = unicode::trim(language);
  // Keeps what stands before the first hyphen or underscore: " EN-gb " ends up as "en". Without
  // either, the whole text is kept.
  text = text.substr(0, text.find_first_of("_-"));
  return unicode::to_lower(text);
}

// Expects a code exactly as the table has it and does no reduction of its own. Null means that the
// table has no phrases for that code.
const std::map<std::string, std::string>* phrases_of(std::string_view code) {
  const auto& langs = table().languages;
  auto it = langs.find(std::string(code));
  return it == langs.end() ? nullptr : &it->second;
}

// Capitals and digits are not name characters, so "{Name}" and "{x1}" stay in a phrase as plain
// text.
bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

std::expected<Table, std::string> read_table(std::string_view text) {
  auto node = json::parse_node(text);
  if (!node) return std::unexpected(node.error().text(text));
  auto read = json::read_record<Table>(*node, table_fields(), {"struct GuardPhraseTable",
                                                               "struct GuardPhraseTable with 3 elements"});
  if (!read) return std::unexpected(read.error().text(text));
  return std::move(*read);
}

// Without the table no phrase could be produced, so a broken one stops the program at once with
// the reason on stderr.
Table read_table_or_stop(std::string_view text) {
  auto read = read_table(text);
  if (!read) {
    std::string line = fmt::format("{} must parse: {}\n", kFileName, read.error());
    std::fputs(line.c_str(), stderr);
    std::abort();
  }
  return std::move(*read);
}

const Table& table() {
  // Initialised once, even if several threads make the first call together.
  static const Table held = read_table_or_stop(vectors::guard_phrases_json());
  return held;
}

// The returned view points into the table, not at the argument, so it may outlive the language
// string passed in. An unknown or absent language gives the fallback code, even if the table has
// no phrases under it.
std::string_view resolve_language(Language language) {
  const Table& t = table();
  if (!language) return t.fallback;
  auto it = t.languages.find(normalise_language(*language));
  return it == t.languages.end() ? std::string_view(t.fallback) : std::string_view(it->first);
}

// Tries the resolved language and then the fallback, and returns an empty view if neither has the
// key. A phrase that is present but empty is returned as it is, without going on to the fallback.
std::string_view phrase(Language language, std::string_view key) {
  for (std::string_view code : {resolve_language(language), std::string_view(table().fallback)}) {
    if (const auto* phrases = phrases_of(code)) {
      auto it = phrases->find(std::string(key));
      if (it != phrases->end()) return it->second;
    }
  }
  return {};
}

// Copies the text in one pass and replaces each {name} that has a pair. Inserted values are not
// scanned again, so a title that itself contains "{titles}" appears literally.
std::string fill_placeholders(std::string_view text, const Pairs& pairs) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    std::size_t end = open + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    // Needs at least one name character and the closing brace, so "{}" and an unclosed "{name" are
    // not placeholders.
    if (end > open + 1 && end < text.size() && text[end] == '}') {
      std::string_view name = text.substr(open + 1, end - open - 1);
      // If a name is given twice, the first pair wins.
      auto it = std::find_if(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.first == name; });
      if (it != pairs.end()) {
        out.append(it->second);
      } else {
        // A name without a pair stays in the output with its braces.
        out.append(text.substr(open, end + 1 - open));
      }
      pos = end + 1;
    } else {
      // Not a placeholder: the brace is plain text and scanning resumes right after it.
      out += '{';
      // Moving on by one character lets "{{name}" keep its first brace and still fill the
      // placeholder after it.
      pos = open + 1;
    }
  }
  return out;
}

std::string render(Language language, std::string_view key, const Pairs& pairs) {
  return fill_placeholders(phrase(language, key), pairs);
}

// From two upwards the "_many" form of the key is used if it has any text; zero and one take the
// plain key. The count only chooses the phrase, so a number that should appear must also be among
// the pairs. The lookup of the plural includes the fallback language, whose plural therefore comes
// before the plain form in the requested language.
std::string render_counted(Language language, std::string_view key, std::uint64_t count, const Pairs& pairs) {
  if (count >= 2) {
    std::string plural = std::string(key) + "_many";
    if (!phrase(language, plural).empty()) return render(language, plural, pairs);
  }
  return render(language, key, pairs);
}

std::string render_question(Language language, std::string_view prefix_key, std::string_view question_key,
                            const Pairs& pairs) {
  Pairs all;
  all.reserve(pairs.size() + 1);
  // Placed first so that it wins over a "prefix" among the given pairs. As inserted text is not
  // scanned again, slots inside the prefix phrase itself are not filled.
  all.emplace_back("prefix", phrase(language, prefix_key));
  all.insert(all.end(), pairs.begin(), pairs.end());
  return fill_placeholders(phrase(language, question_key), all);
}

std::string join_and(std::span<const std::string> names, Language language, std::string_view quote) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is preceded by "list_and" and the earlier ones by "list_comma": three names
    // give a, comma, b, and, c, while two use only "list_and". No spaces are added here, so the
    // phrases must bring their own.
    if (i > 0) out.append(phrase(language, i + 1 == names.size() ? "list_and" : "list_comma"));
    out.append(quote);
    out.append(names[i]);
    out.append(quote);
  }
  return out;
}

std::string join_and_quoted(std::span<const std::string> names, Language language) {
  return join_and(names, language, "\"");
}

// Looks through every language, since no language is passed in to say which one the text was
// written in.
bool starts_with_prefix(std::string_view text, std::string_view key) {
  for (const auto& [code, phrases] : table().languages) {
    auto it = phrases.find(std::string(key));
    // An empty phrase is passed over because every text starts with it.
    if (it != phrases.end() && !it->second.empty() && text.starts_with(it->second)) return true;
  }
  return false;
}

// Compares exactly, with no trimming and no change of case; the variant below does both.
bool is_skip(std::string_view answer) {
  for (const auto& [code, phrases] : table().languages) {
    auto it = phrases.find("skip");
    if (it != phrases.end() && it->second == answer) return true;
  }
  return false;
}

bool is_skip_any_case(std::string_view answer) {
  std::string lowered = unicode::to_lower(unicode::trim(answer));
  // A blank answer is never a skip, even if some language had an empty phrase for it.
  if (lowered.empty()) return false;
  for (const auto& [code, phrases] : table().languages) {
    auto it = phrases.find("skip");
    if (it != phrases.end() && unicode::to_lower(it->second) == lowered) return true;
  }
  return false;
}

// Recovers the titles from an answer that was built from a "yes" phrase. With a phrase such as
// Yes, add {titles} the prefix is the part before the slot, and the titles are read from the
// quotes that follow. The fallback language is tried first, and the first language that yields a
// title decides.
std::vector<std::string> yes_prefixes(std::string_view answer) {
  for (std::string_view code : languages()) {
    const auto* phrases = phrases_of(code);
    if (phrases == nullptr) continue;  // a fallback the file has no phrases for
    auto it = phrases->find("yes");
    if (it == phrases->end()) continue;
    std::string_view yes = it->second;
    std::size_t slot = yes.find("{titles}");
    // A slot at the very start would leave an empty prefix, which any answer matches.
    if (slot == std::string_view::npos || slot == 0) continue;
    std::string_view prefix = yes.substr(0, slot);
    if (!answer.starts_with(prefix)) continue;

    // Every second piece between double quotes is a title.
    std::vector<std::string> titles;
    std::string_view rest = answer.substr(prefix.size());
    std::size_t piece = 0;
    std::size_t start = 0;
    while (true) {
      std::size_t quote = rest.find('"', start);
      std::string_view text = rest.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote - start);
      // Cutting at each quote puts the quoted text at odd positions: "A" and "B" gives an empty
      // piece, A, the word between, B and an empty piece. After an unclosed quote the rest of the
      // answer counts as a title.
      if (piece % 2 == 1) {
        std::string_view title = unicode::trim(text);
        if (!title.empty()) titles.emplace_back(title);
      }
      if (quote == std::string_view::npos) break;
      start = quote + 1;
      ++piece;
    }
    // A matching prefix without titles is not final; the next language may still fit.
    if (!titles.empty()) return titles;
  }
  return {};
}

// The fallback comes first, even if the table has no phrases for it, so callers must allow for a
// code without an entry. The others follow in the map's order, without repeating it.
std::vector<std::string_view> languages() {
  const Table& t = table();
  std::vector<std::string_view> codes;
  codes.reserve(t.languages.size() + 1);
  codes.emplace_back(t.fallback);
  for (const auto& [code, phrases] : t.languages) {
    if (code != t.fallback) codes.emplace_back(code);
  }
  return codes;
}

std::span<const RepeatOption> repeat_options(Language language) {
  const Table& t = table();
  for (std::string_view code : {resolve_language(language), std::string_view(t.fallback)}) {
    auto it = t.repeat_options.find(std::string(code));
    // An entry with an empty list is still returned, and only an absent one leads on to the
    // fallback.
    if (it != t.repeat_options.end()) return it->second;
  }
  return {};
}

// The label must match exactly apart from outer white space. If two languages share a label, the
// one whose code sorts first is returned. Null means no such label, which differs from an option
// found without a rule.
const RepeatOption* repeat_rule_for_label(std::string_view answer) {
  std::string_view label = unicode::trim(answer);
  for (const auto& [code, options] : table().repeat_options) {
    for (const auto& option : options) {
      if (option.label == label) return &option;
    }
  }
  return nullptr;
}

std::optional<std::string> reply_language(std::optional<std::string> reported, Language fallback) {
  // The tag is reduced only for the check and returned as it was reported, so "en-US" keeps its
  // region when the table has "en".
  if (reported && table().languages.contains(normalise_language(*reported))) return reported;
  // The given fallback is passed on without checking it against the table.
  if (fallback) return std::string(*fallback);
  return std::nullopt;
}

}  // namespace vantu::guard_phrases
