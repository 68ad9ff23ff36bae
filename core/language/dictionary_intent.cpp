/*
 * Finds spoken requests to add or remove dictionary words in a transcript. parse_transcript splits
 * the text into sentences, strips polite openers, and sorts each sentence into a plain decline, a
 * negated request or a real one. parse_sentence then matches the rest against fixed phrases and
 * passes the captured words through clean_term, so a term that comes out is lower case,
 * single-spaced and at most 200 bytes before lower-casing. Quotes matter at each stage: they hold
 * a sentence together, mark a whole sentence as not a request, and are removed around a term.
 */
#include "core/language/dictionary_intent.h"

#include <cstddef>

#include "shared/base/regex.h"
#include "shared/base/unicode.h"

namespace vantu::dictionary_intent {

namespace {

constexpr std::size_t kMaxSentenceBytes = 600;
constexpr std::size_t kMaxTermBytes = 200;

// The closer of the quote that `c` opens, or 0 when it opens none. The
// straight apostrophe is left to the caller: whether it opens depends on
// its neighbours.
char32_t closer_of(char32_t c) {
  switch (c) {
    case U'"': return U'"';
    case U'`': return U'`';
    case U'\'': return U'\'';
    case U'\u2018': return U'\u2019';
    case U'\u201C': return U'\u201D';
    default: return 0;
  }
}

// At least one comma or white space must follow the opener, so "please" alone or "android" is not
// cut.
const regex::Regex& filler_prefix() {
  static const regex::Regex re(R"((?i)^(?:please|also|then|and|actually)[,\s]+)");
  return re;
}
const regex::Regex& negation_prefix() {
  static const regex::Regex re(R"((?i)^(?:do not|don['’]t|never|not)\s+(?:ever\s+)?)");
  return re;
}
// Used only on what follows a negation, to tell "don't remember that", which declines, from "don't
// worry", which does not.
const regex::Regex& dictionary_verb() {
  static const regex::Regex re(
      R"((?i)^(?:add|remove|delete|forget|learn|change|edit|update|replace|correct|save|remember)\b)");
  return re;
}
const regex::Regex& not_a_dictionary_request() {
  static const regex::Regex re(
      R"((?i)^(?:(?:add|create|make)\s+(?:a|the|this)\s+task\b|(?:the|this|that)\s+(?:task|title)\b|(?:read|write|quote|say)\b))");
  return re;
}
// The first group is lazy, so the term ends at the earliest "to my dictionary" that lets the whole
// sentence match. In "add sookie to my dictionary, spelled S U K I" the groups are "sookie" and "S
// U K I"; without a spelling the second is unmatched.
const regex::Regex& add_phrase() {
  static const regex::Regex re(
      R"((?i)^add\s+(?:the\s+(?:word|term|phrase)\s+)?(.+?)\s+to\s+(?:(?:my|the)\s+)?dictionary(?:,?\s+(?:spelt|spelled)\s+(.+))?$)");
  return re;
}
const regex::Regex& learn_phrase() {
  static const regex::Regex re(R"((?i)^learn\s+the\s+word\s+(.+)$)");
  return re;
}
const regex::Regex& when_i_say_phrase() {
  static const regex::Regex re(R"((?i)^when\s+i\s+say\s+(.+?),?\s+i\s+mean\s+(.+)$)");
  return re;
}
const regex::Regex& written_phrase() {
  static const regex::Regex re(R"((?i)^(.+?)\s+should\s+be\s+written\s+(.+)$)");
  return re;
}
const regex::Regex& two_words_phrase() {
  static const regex::Regex re(
      R"((?i)^vantu\s+keeps\s+writing\s+(.+?)\s+as\s+two\s+words,?\s+it\s+should\s+be\s+(.+)$)");
  return re;
}
const regex::Regex& remove_phrase() {
  static const regex::Regex re(
      R"((?i)^(?:remove|delete)\s+(?:the\s+(?:word|term|phrase)\s+)?(.+?)\s+from\s+(?:(?:my|the)\s+)?dictionary$)");
  return re;
}
// The lead-in words are optional and not captured, so "forget about the meeting" matches too.
// forget_is_meant must therefore look at the sentence as well as the term.
const regex::Regex& forget_phrase() {
  static const regex::Regex re(
      R"((?i)^forget\s+(?:(?:(?:the\s+)?dictionary\s+entry\s+(?:for\s+)?)|(?:(?:the\s+)?word\s+))?(.+)$)");
  return re;
}

// The pieces between runs of white space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    std::size_t at = pos;
    char32_t c = unicode::next_code_point(text, pos);
    if (unicode::is_white_space(c)) {
      if (start != std::string_view::npos) pieces.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

// Works on single bytes, so chars must be ASCII; a byte of a longer UTF-8 character then never
// matches.
std::string_view trim_end_of(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

// Callers make sure the text is not empty before calling this or last_char.
char32_t first_char(std::string_view text) {
  std::size_t pos = 0;
  return unicode::next_code_point(text, pos);
}

char32_t last_char(std::string_view text) {
  std::size_t pos = text.size();
  return unicode::prev_code_point(text, pos);
}

bool only_letters(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!unicode::is_alphabetic(unicode::next_code_point(text, pos))) return false;
  }
  return true;
}

// The two intents of "add X to my dictionary, spelled S U K I": the spelling
// as a word of its own, then X written that way. A spelling that is neither
// one word of letters nor single letters apart makes the whole request void.
std::vector<DictionaryIntent> add_with_spelling(std::string heard, std::string_view spelled) {
  auto pieces = split_white_space(spelled);
  if (pieces.empty()) return {};
  std::string joined;
  for (auto piece : pieces) {
    if (!only_letters(piece)) return {};
    // Several pieces must be single letters: "S U K I" joins to "suki", while "su ki" voids the
    // request.
    if (pieces.size() >= 2 && unicode::char_count(piece) > 1) return {};
    joined.append(piece);
  }
  std::string spelling = unicode::to_lower(joined);
  // For "sookie" spelled "S U K I" this yields "suki" on its own, then "sookie" written as "suki".
  return {DictionaryIntent{DictionaryIntentKind::Add, spelling, std::nullopt},
          DictionaryIntent{DictionaryIntentKind::Add, std::move(heard), spelling}};
}

std::vector<DictionaryIntent> one(DictionaryIntentKind kind, std::string_view term) {
  auto heard = clean_term(term, true);
  if (!heard) return {};
  return {DictionaryIntent{kind, std::move(*heard), std::nullopt}};
}

std::vector<DictionaryIntent> heard_and_written(const regex::Captures& m) {
  auto heard = clean_term(trim_end_of(m.str(1), ","), true);
  auto written = clean_term(m.str(2), true);
  // Both sides must survive cleaning; half a pair is dropped instead of being added as a plain
  // word.
  if (!heard || !written) return {};
  return {DictionaryIntent{DictionaryIntentKind::Add, std::move(*heard), std::move(*written)}};
}

// The one-word, quoted or explicit forms of "forget X"; "forget about the
// meeting" is no dictionary request.
bool forget_is_meant(std::string_view sentence, std::string_view term) {
  // The term has lost its lead-in by now, so the explicit forms are looked for in the whole
  // sentence.
  std::string lowered = unicode::to_lower(sentence);
  return lowered.find("dictionary entry") != std::string::npos || lowered.starts_with("forget the word ") ||
         lowered.starts_with("forget word ") || is_quoted(term) || split_white_space(term).size() == 1;
}

bool ignored_sentence(std::string_view sentence) {
  return not_a_dictionary_request().is_match(sentence) || is_quoted(sentence);
}

}  // namespace

// Splits at line breaks, semicolons, and full stops followed by white space or the end, so
// "node.js" stays whole. Nothing splits inside quotes, and an unclosed quote runs to the end of
// the text. The separators are dropped, and empty sentences are possible: "a." gives "a" and "".
std::vector<std::string> split_sentences(std::string_view text) {
  struct Char {
    char32_t c;
    std::string_view bytes;
  };
  std::vector<Char> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t at = pos;
    char32_t c = unicode::next_code_point(text, pos);
    chars.push_back({c, text.substr(at, pos - at)});
  }
  const std::size_t n = chars.size();
  // An apostrophe between two letters or digits is a contraction ("don't").
  auto inside_word = [&](std::size_t i) {
    return i > 0 && i + 1 < n && unicode::is_alphanumeric(chars[i - 1].c) && unicode::is_alphanumeric(chars[i + 1].c);
  };

  std::vector<std::string> sentences;
  std::string current;
  char32_t closer = 0;  // the quote being waited for; 0 outside quotes
  bool escaped = false;
  auto end_sentence = [&] {
    sentences.push_back(std::move(current));
    current.clear();
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = chars[i].c;
    // The character after a backslash inside quotes is copied without being examined, so an
    // escaped quote does not close the quote. The backslash itself is kept.
    if (escaped) {
      current.append(chars[i].bytes);
      escaped = false;
      continue;
    }
    if (closer == 0) {
      if (c == U'\n' || c == U'\r' || c == U';') {
        end_sentence();
        continue;
      }
      if (c == U'.' && (i + 1 == n || unicode::is_white_space(chars[i + 1].c))) {
        end_sentence();
        continue;
      }
      if (c == U'\'') {
        // An apostrophe inside a word, as in "don't", must not open a quote, or later sentence
        // ends would be swallowed.
        if (!inside_word(i)) closer = U'\'';
      } else if (c != U'\u2019') {
        closer = closer_of(c);
      }
    } else if (c == U'\\') {
      escaped = true;
    } else if ((c == U'\'' || c == U'\u2019') && inside_word(i)) {
      // A contraction inside a quote never closes it.
    } else if (c == closer) {
      closer = 0;
    }
    current.append(chars[i].bytes);
  }
  sentences.push_back(std::move(current));
  return sentences;
}

bool is_quoted(std::string_view text) {
  // With fewer than two characters, a lone quote mark would count as both opener and closer.
  if (unicode::char_count(text) < 2) return false;
  char32_t closer = closer_of(first_char(text));
  return closer != 0 && last_char(text) == closer;
}

std::optional<std::string> clean_term(std::string_view text, bool unquote) {
  // End punctuation is cut before the quotes are looked at, so it goes only from outside them:
  // "yahoo!" in quotes followed by a full stop becomes yahoo! with its mark kept.
  text = unicode::trim(trim_end_of(unicode::trim(text), ".!?"));
  if (unquote && is_quoted(text)) {
    // Offsets come from decoding because a curly quote is three bytes long in UTF-8 and a straight
    // one is one.
    std::size_t first_end = 0;
    unicode::next_code_point(text, first_end);
    std::size_t last_start = text.size();
    unicode::prev_code_point(text, last_start);
    text = text.substr(first_end, last_start - first_end);
  }
  if (text.empty() || text.size() > kMaxTermBytes) return std::nullopt;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_code_point(text, pos);
    // Refuses control characters and double or back quotes left inside. A tab is a control
    // character, so it is refused here and never reaches the joining of white space below. Two
    // quoted words joined by "and" also fail here, on their inner quotes.
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'"' || c == U'`' || c == U'\u201C' || c == U'\u201D') {
      return std::nullopt;
    }
  }
  char32_t first = first_char(text);
  char32_t last = last_char(text);
  // An apostrophe within a term is fine, but at either edge it looks like half of a quote pair.
  if (first == U'\'' || first == U'\u2018' || last == U'\'' || last == U'\u2019') return std::nullopt;
  std::string joined;
  // Runs of white space become one space, so the same term spoken with different spacing gives the
  // same text.
  for (auto piece : split_white_space(text)) {
    if (!joined.empty()) joined += ' ';
    joined.append(piece);
  }
  // Only white space inside a pair of quotes: no term at all.
  if (joined.empty()) return std::nullopt;
  return unicode::to_lower(joined);
}

// The first phrase that matches decides. If its term then proves unusable the result is empty, and
// no later phrase is tried.
std::vector<DictionaryIntent> parse_sentence(std::string_view sentence) {
  if (sentence.size() > kMaxSentenceBytes || ignored_sentence(sentence)) return {};
  if (auto m = add_phrase().captures(sentence)) {
    auto heard = clean_term(m->str(1), true);
    if (!heard) return {};
    if (!m->matched(2)) return {DictionaryIntent{DictionaryIntentKind::Add, std::move(*heard), std::nullopt}};
    return add_with_spelling(std::move(*heard), m->str(2));
  }
  if (auto m = learn_phrase().captures(sentence)) return one(DictionaryIntentKind::Add, m->str(1));
  // written_phrase may begin with any words, so the stricter "when i say" form is tried before it.
  for (const regex::Regex* re : {&when_i_say_phrase(), &written_phrase(), &two_words_phrase()}) {
    if (auto m = re->captures(sentence)) return heard_and_written(*m);
  }
  if (auto m = remove_phrase().captures(sentence)) return one(DictionaryIntentKind::Remove, m->str(1));
  if (auto m = forget_phrase().captures(sentence)) {
    // Without this test an ordinary reminder such as "forget about the meeting" would remove a
    // term.
    if (!forget_is_meant(sentence, m->str(1))) return {};
    return one(DictionaryIntentKind::Remove, m->str(1));
  }
  return {};
}

DictionaryIntents parse_transcript(std::string_view text) {
  DictionaryIntents intents;
  for (const std::string& whole : split_sentences(text)) {
    // Full stops were handled by the split, so only question and exclamation marks remain.
    // sentence is a view into whole and is valid for this round of the loop only.
    std::string_view sentence = trim_end_of(unicode::trim(whole), "?!");
    // Repeats because openers stack: "Please, also add" loses "Please, " and then "also ". Each
    // round removes at least one character, so the loop ends.
    while (true) {
      sentence = unicode::trim(sentence);
      auto filler = filler_prefix().find(sentence);
      if (!filler) break;
      sentence.remove_prefix(filler->end);
    }
    if (ignored_sentence(sentence)) continue;

    std::string lowered = unicode::to_lower(sentence);
    // The whole sentence must match, so "cancel that meeting" is not a decline.
    if (lowered == "nevermind" || lowered == "never mind" || lowered == "cancel that") {
      intents.declined = true;
      continue;
    }
    if (sentence.size() == 25 && unicode::ascii_iequals(sentence, "Leave my dictionary alone")) {
      intents.declined = true;
      continue;
    }
    if (auto negation = negation_prefix().find(sentence)) {
      // What follows the negation is parsed like a normal request: "don't add kubectl to my
      // dictionary" puts an Add of "kubectl" into refused.
      std::string_view rest = unicode::trim(sentence.substr(negation->end));
      auto refused = parse_sentence(rest);
      if (refused.empty()) {
        std::string rest_lowered = unicode::to_lower(rest);
        // Nothing specific was refused, but a mention of the dictionary, a leading dictionary verb
        // or a bare "do it" still counts as a general no.
        if (rest_lowered.find("dictionary") != std::string::npos || dictionary_verb().is_match(rest) ||
            rest_lowered == "do it" || rest_lowered == "do that") {
          intents.declined = true;
        }
      }
      intents.refused.insert(intents.refused.end(), refused.begin(), refused.end());
      // A negated sentence ends here, so its terms cannot also land in requested.
      continue;
    }
    auto requested = parse_sentence(sentence);
    // Appended in spoken order, and terms repeated across sentences are kept.
    intents.requested.insert(intents.requested.end(), requested.begin(), requested.end());
  }
  return intents;
}

}  // namespace vantu::dictionary_intent
