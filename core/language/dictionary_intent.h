// Dictionary intents: the dictionary changes the user's own words ask for.
// A language model readily invents add_dictionary and remove_dictionary
// actions, so such an action is applied only when a transcript sentence in
// one of a fixed set of English phrasings asked for it; whatever is not
// recognised here is no request. Pure functions of text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::dictionary_intent {

enum class DictionaryIntentKind { Add, Remove };

// One requested change. Terms are normalised (clean_term): non-empty,
// lower-case, single spaces, no quotes or control characters.
struct DictionaryIntent {
  DictionaryIntentKind kind = DictionaryIntentKind::Add;
  std::string heard;
  std::optional<std::string> written;  // add intents only
  bool operator==(const DictionaryIntent&) const = default;
};

// What a whole transcript asks of the dictionary.
struct DictionaryIntents {
  std::vector<DictionaryIntent> requested;  // in the order the sentences state them
  std::vector<DictionaryIntent> refused;    // stated under a negation ("don't add foo ...")
  bool declined = false;                    // some sentence turned dictionary changes down
  bool operator==(const DictionaryIntents&) const = default;
};

// Reads every sentence of the text (callers append the clarification
// answers one a line, so each answer is a sentence of its own).
DictionaryIntents parse_transcript(std::string_view text);

// The intents of one sentence: none, one, or for a spelled-out addition two
// (the spelling itself, then the heard term written that way).
std::vector<DictionaryIntent> parse_sentence(std::string_view sentence);

// The text cut into sentences at line breaks, ';' and a '.' before white
// space or the end, never inside quotes; the ends themselves are dropped.
std::vector<std::string> split_sentences(std::string_view text);

// The normalised form of a term, or none when it is unusable (empty, over
// 200 bytes, holding a control character or a double quote, or starting or
// ending with a single quote). With `unquote`, one pair of quotes around the
// whole term is removed first.
std::optional<std::string> clean_term(std::string_view text, bool unquote);

// At least two characters, the first opening a quote pair ("", '', ``, ‘’,
// “”) and the last that pair's closer.
bool is_quoted(std::string_view text);

}  // namespace vantu::dictionary_intent
