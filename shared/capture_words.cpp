/*
 * Reduces words to folded keys, compares them strictly or loosely, and judges from word tables
 * whether a text asks to edit a title, reports something done or deleted, or names a time of day.
 * Text goes through split_words, then word_key on each piece, and the keys are looked up in the
 * tables or compared with each other. mentions_time_of_day works on the lowered text instead,
 * because it needs the colons, dots and spaces.
 */
#include "shared/capture_words.h"

#include <algorithm>
#include <unordered_set>

#include "shared/base/unicode.h"

namespace vantu::capture_words {

constexpr std::array<std::string_view, 129> STOP_WORDS = {
    "the", "and", "for", "with", "from", "that", "this", "these", "those", "into", "onto", "about", "over", "under",
    "after", "before", "task", "tasks", "call", "make", "take", "get", "set", "add", "put", "new", "one", "some",
    "then", "them", "they", "your", "our", "its", "his", "her", "him", "out", "off", "all", "any", "not", "but",
    "you", "are", "was", "were", "will", "can", "should", "need", "needs", "please", "also", "again", "check",
    "update", "fix", "finish", "done", "mark", "move", "today", "tomorrow", "week", "next", "now", "just", "thing",
    "things", "stuff", "have", "has", "had", "been", "what", "when", "where", "which", "who", "how", "why", "let",
    "lets", "help", "want", "work", "start", "stop", "send", "look", "see", "find", "know", "think", "does", "did",
    "goes", "went", "come", "back", "more", "less", "very", "really", "still", "yet", "ago", "per", "via", "each",
    "every", "other", "another", "same", "only", "own", "than", "too", "sure", "okay", "follow", "ready", "review",
    "write", "read", "open", "close", "create",
};

// Stored in the form word_key returns, lower case and without accents: "déplace" is found as
// deplace and "ändern" as andern. An entry with an accent or a capital would never match.
constexpr std::array<std::string_view, 107> EDIT_VERBS = {
    "move", "reschedule", "postpone", "push", "shift", "bump", "delay", "cancel", "delete", "remove", "rename",
    "change", "update", "edit", "mova", "mover", "mude", "muda", "mudar", "passe", "passa", "passar", "adie", "adia",
    "adiar", "remarque", "remarca", "remarcar", "reagende", "reagenda", "reagendar", "cancele", "cancela", "cancelar",
    "apague", "apaga", "apagar", "remova", "remover", "renomeie", "renomeia", "renomear", "altere", "altera",
    "alterar", "empurre", "empurra", "empurrar", "mueve", "cambia", "cambiar", "pasa", "pospon", "posponer", "aplaza",
    "aplazar", "reprograma", "reprogramar", "borra", "borrar", "elimina", "eliminar", "quita", "quitar", "renombra",
    "renombrar", "deplace", "deplacer", "bouge", "bouger", "changer", "decale", "decaler", "reporte", "reporter",
    "repousse", "repousser", "annule", "annuler", "supprime", "supprimer", "efface", "effacer", "enleve", "enlever",
    "renomme", "renommer", "modifie", "modifier", "verschieb", "verschiebe", "verschieben", "verleg", "verlege",
    "verlegen", "ander", "andere", "andern", "losch", "losche", "loschen", "entfern", "entferne", "entfernen",
    "streich", "streiche", "streichen",
};

constexpr std::array<std::string_view, 53> TITLE_DETERMINERS = {
    "the", "my", "a", "an", "our", "your", "his", "her", "their", "that", "this", "o", "os", "as", "um", "uma", "meu",
    "minha", "meus", "minhas", "esse", "essa", "este", "esta", "el", "la", "los", "las", "una", "mi", "mis", "ese",
    "le", "les", "une", "mon", "ma", "mes", "ce", "cet", "cette", "den", "die", "das", "der", "dem", "einen", "eine",
    "meinen", "meine", "mein", "diesen", "diese",
};

// Words that may come after a title's first word without being part of a longer name, as "to" does
// in "move dentist to friday".
constexpr std::array<std::string_view, 74> EDIT_FOLLOWERS = {
    "to", "for", "from", "until", "till", "on", "at", "by", "into", "onto", "back", "forward", "up", "off", "out",
    "over", "next", "this", "tomorrow", "today", "tonight", "please", "and", "then", "again", "instead", "para",
    "pra", "pro", "ate", "em", "no", "na", "de", "do", "da", "amanha", "hoje", "por", "e", "depois", "a", "al",
    "hasta", "en", "del", "manana", "hoy", "y", "luego", "au", "pour", "jusqua", "du", "demain", "aujourdhui", "et",
    "puis", "sil", "auf", "nach", "zu", "zum", "zur", "bis", "am", "um", "ab", "und", "dann", "morgen", "heute",
    "bitte", "vor",
};

constexpr std::array<std::string_view, 23> DELETE_WORDS = {
    "delete", "deleted", "deleting", "remove", "removed", "removing", "rid", "bin", "binned", "trash", "trashed",
    "scrap", "scrapped", "erase", "erased", "cancel", "cancelled", "canceled", "drop", "dropped", "discard",
    "discarded", "kill",
};

// Searched for as plain substrings of the lowered text, unlike the tables above, so entries may
// contain spaces and apostrophes.
constexpr std::array<std::string_view, 16> TIME_OF_DAY_PHRASES = {
    "morning", "afternoon", "evening", "tonight", "noon", "midday", "midnight", "lunchtime", "lunch time",
    "breakfast", "dinner", "o'clock", "oclock", "half past", "quarter past", "quarter to",
};

// With fewer entries than the written size, the rest of an array would be empty views. One of
// those would equal the empty key of a word that is only punctuation, and an empty phrase would be
// found in every text.
static_assert(std::ranges::none_of(STOP_WORDS, &std::string_view::empty));
static_assert(std::ranges::none_of(EDIT_VERBS, &std::string_view::empty));
static_assert(std::ranges::none_of(TITLE_DETERMINERS, &std::string_view::empty));
static_assert(std::ranges::none_of(EDIT_FOLLOWERS, &std::string_view::empty));
static_assert(std::ranges::none_of(DELETE_WORDS, &std::string_view::empty));
static_assert(std::ranges::none_of(TIME_OF_DAY_PHRASES, &std::string_view::empty));

namespace {

// The 25 accented small letters that fold to their base letter.
char32_t fold_accent(char32_t c) {
  switch (c) {
    case U'à': case U'á': case U'â': case U'ã': case U'ä': case U'å': return U'a';
    case U'ç': return U'c';
    case U'è': case U'é': case U'ê': case U'ë': return U'e';
    case U'ì': case U'í': case U'î': case U'ï': return U'i';
    case U'ñ': return U'n';
    case U'ò': case U'ó': case U'ô': case U'õ': case U'ö': return U'o';
    case U'ù': case U'ú': case U'û': case U'ü': return U'u';
    default: return c;
  }
}

bool is_ascii_alnum(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

template <std::size_t N>
bool in_table(const std::array<std::string_view, N>& table, std::string_view key) {
  return std::ranges::find(table, key) != table.end();
}

// STOP_WORDS as a set: every title's every word is looked up.
bool is_stop_word(std::string_view key) {
  static const std::unordered_set<std::string_view> set(STOP_WORDS.begin(), STOP_WORDS.end());
  return set.contains(key);
}

// A text's characters, so that lengths and prefixes count code points.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out += unicode::next_code_point(text, pos);
  return out;
}

// Hyphen and slash split too, so "follow-up" gives follow and up. Other punctuation stays in the
// piece until word_key drops it.
bool is_separator(char32_t c) { return c == U'-' || c == U'/' || unicode::is_white_space(c); }

// Every non-empty word key of the text, without the length or stop-word
// filter of word_keys.
std::vector<std::string> all_word_keys(std::string_view text) {
  std::vector<std::string> keys;
  for (std::string_view piece : split_words(text)) {
    std::string key = word_key(piece);
    if (!key.empty()) keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace

// Lowering comes first because fold_accent knows small letters only: É becomes é and then e. What
// is neither letter nor digit is dropped without leaving a gap, so "São Paulo" gives saopaulo.
std::string fold_key(std::string_view text) {
  std::string lower = unicode::to_lower(text);
  std::string key;
  key.reserve(lower.size());
  for (std::size_t pos = 0; pos < lower.size();) {
    char32_t c = fold_accent(unicode::next_code_point(lower, pos));
    if (c < 0x80) {
      if (is_ascii_alnum(c)) key += static_cast<char>(c);
    } else if (c >= 0xAA && (unicode::is_alphabetic(c) || (c >= 0xB2 && unicode::is_numeric(c)))) {
      unicode::append_utf8(key, c);
    }
  }
  return key;
}

// Trailing punctuation goes first so that a possessive ending can be seen: "Ana's," becomes
// "Ana's", and its key is ana. A word with no letters or digits gives an empty key. Both paths
// must agree on ASCII words.
std::string word_key(std::string_view word) {
  // ASCII words, nearly all of them, in one pass and one string: the same
  // key the general path below makes.
  if (std::ranges::all_of(word, [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
    std::size_t end = word.size();
    while (end > 0 && !is_ascii_alnum(static_cast<unsigned char>(word[end - 1]))) --end;
    // Nothing has been lowered yet on this path, so both s and S are tested.
    if (end >= 2 && word[end - 2] == '\'' && (word[end - 1] == 's' || word[end - 1] == 'S')) end -= 2;
    std::string key;
    key.reserve(end);
    for (char ch : word.substr(0, end)) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (is_ascii_alnum(static_cast<unsigned char>(ch))) key += ch;
    }
    return key;
  }
  std::size_t end = word.size();
  while (end > 0) {
    std::size_t before = end;
    if (unicode::is_alphanumeric(unicode::prev_code_point(word, before))) break;
    end = before;
  }
  std::string lower = unicode::to_lower(word.substr(0, end));
  std::string_view rest = lower;
  if (rest.ends_with("'s")) {
    rest.remove_suffix(2);
  } else if (rest.ends_with("\u2019s")) {
    rest.remove_suffix(std::string_view("\u2019s").size());
  }
  return fold_key(rest);
}

// Neighbouring separators give empty pieces: "a - b" becomes a, two empty pieces and b. Even an
// empty text gives one piece. The pieces are views, so text must outlive them.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t here = pos;
    if (is_separator(unicode::next_code_point(text, pos))) {
      pieces.push_back(text.substr(start, here - start));
      start = pos;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string> word_keys(std::string_view text) {
  std::vector<std::string> keys;
  for (std::string_view piece : split_words(text)) {
    std::string key = word_key(piece);
    // The filter looks at the finished key and counts characters, not bytes. "Call the dentist re:
    // MRI" leaves dentist and mri: call and the are stop words, and re is too short.
    if (unicode::char_count(key) >= 3 && !is_stop_word(key)) keys.push_back(std::move(key));
  }
  return keys;
}

// Equal keys match at any length, containment only when both have five characters or more: dentist
// matches dentists, but art does not match start.
bool words_match(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (unicode::char_count(a) < 5 || unicode::char_count(b) < 5) return false;
  return a.find(b) != std::string_view::npos || b.find(a) != std::string_view::npos;
}

// Here a is the longer form, so callers try both orders. It accepts short pairs that words_match
// turns down, such as plans and plan.
bool is_plural_of(std::string_view a, std::string_view b) {
  if (unicode::char_count(b) < 3 || !a.starts_with(b)) return false;
  std::string_view ending = a.substr(b.size());
  return ending == "s" || ending == "es";
}

bool shares_long_prefix(std::string_view a, std::string_view b) {
  std::u32string x = code_points(a);
  std::u32string y = code_points(b);
  if (x.size() < 5 || y.size() < 5) return false;
  std::size_t shorter = std::min(x.size(), y.size());
  std::size_t common = 0;
  while (common < shorter && x[common] == y[common]) ++common;
  // The second test asks for 60 percent of the shorter word in whole numbers. Present and pressure
  // share 4 letters and the shorter has 7: 20 < 21, so no match. The minimum of four matters at
  // length five, where three shared letters would give 15 >= 15.
  return common >= 4 && common * 5 >= shorter * 3;
}

bool words_match_loosely(std::string_view a, std::string_view b) {
  return words_match(a, b) || is_plural_of(a, b) || is_plural_of(b, a) || shares_long_prefix(a, b);
}

bool ends_with_punctuation(std::string_view word) {
  if (word.empty()) return false;
  std::size_t pos = word.size();
  return !unicode::is_alphanumeric(unicode::prev_code_point(word, pos));
}

// Hearing a title word other than the first is enough; the first word alone needs an edit verb
// acting on it, unless the title has no other key. For the title "Dentist appointment", "the
// dentist called" gives false and "move dentist to friday" gives true.
bool asks_to_edit_title(std::string_view transcript, std::string_view title, WordMatcher matcher) {
  std::vector<std::string> title_keys = word_keys(title);
  // A title of short and common words alone, like "Call me", has no key to look for, so the answer
  // is true without reading the transcript.
  if (title_keys.empty()) return true;

  std::vector<std::string> heard = all_word_keys(transcript);
  std::vector<std::string_view> matched;
  for (const std::string& key : title_keys) {
    if (std::ranges::any_of(heard, [&](const std::string& w) { return matcher(w, key); })) matched.push_back(key);
  }
  if (matched.empty()) return false;

  // Taken without the word_keys filter, so it may be a stop word: for "Call dentist" it is call,
  // and hearing dentist then counts as a later word.
  std::string first;
  for (std::string_view piece : split_words(title)) {
    first = word_key(piece);
    if (!first.empty()) break;
  }
  if (std::ranges::all_of(title_keys, [&](const std::string& k) { return k == first; })) return true;
  if (std::ranges::any_of(matched, [&](std::string_view k) { return k != first; })) return true;

  // Only the first title word was heard: it counts when an edit verb acts on
  // it ("move dentist to friday", "move the dentist.").
  std::vector<std::string_view> words = unicode::split_white_space(transcript);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!in_table(EDIT_VERBS, word_key(words[i])) || ends_with_punctuation(words[i])) continue;
    std::size_t p = i + 1;
    if (p < words.size() && in_table(TITLE_DETERMINERS, word_key(words[p])) && !ends_with_punctuation(words[p])) {
      p = i + 2;
    }
    if (p >= words.size() || word_key(words[p]) != first) continue;
    // The word must end its phrase or the transcript, or have a known follower, so "move dentist
    // chair" is not accepted. The middle test also keeps words[p + 1] inside the list.
    if (ends_with_punctuation(words[p]) || p + 1 == words.size() || in_table(EDIT_FOLLOWERS, word_key(words[p + 1]))) {
      return true;
    }
  }
  return false;
}

bool asks_to_edit_task(std::string_view transcript, std::string_view title) {
  return asks_to_edit_title(transcript, title, words_match);
}

bool says_done_not_deleted(std::string_view text) {
  std::vector<std::string> keys = all_word_keys(text);
  if (keys.empty()) return false;
  // A delete word outweighs the rest: "done, remove it" gives false.
  if (std::ranges::any_of(keys, [](const std::string& k) { return in_table(DELETE_WORDS, k); })) return false;
  static constexpr std::array<std::string_view, 6> kDone = {"done", "finished", "completed", "complete", "sorted",
                                                            "ticked"};
  if (std::ranges::any_of(keys, [](const std::string& k) { return in_table(kDone, k); })) return true;
  static constexpr std::array<std::string_view, 6> kTickOff = {"tick", "ticked", "check", "checked", "cross",
                                                               "crossed"};
  // The word off may stand anywhere: "check the milk off" counts, "check the milk" does not.
  return std::ranges::find(keys, "off") != keys.end() &&
         std::ranges::any_of(keys, [](const std::string& k) { return in_table(kTickOff, k); });
}

// Whole words are compared, so "and cancel it" leaves base as it was, while "cancellation fee" is
// appended.
std::string append_unless_deleting(std::string_view base, std::string_view extra) {
  for (std::string_view piece : split_words(extra)) {
    if (in_table(DELETE_WORDS, word_key(piece))) return std::string(base);
  }
  std::string_view trimmed = unicode::trim(extra);
  if (trimmed.empty()) return std::string(base);
  std::string out(base);
  out += ' ';
  out += trimmed;
  return out;
}

bool mentions_time_of_day(std::string_view text) {
  std::string lower = unicode::to_lower(text);
  for (std::string_view phrase : TIME_OF_DAY_PHRASES) {
    if (lower.find(phrase) != std::string::npos) return true;
  }
  for (std::string_view anchor : {"after my", "before my", "after the"}) {
    if (lower.find(anchor) != std::string::npos) return true;
  }
  std::string_view all = lower;
  // Bytes can be scanned singly: in UTF-8 no byte of a longer character looks like an ASCII digit,
  // so rest begins on a character boundary.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!is_ascii_digit(all[i])) continue;
    std::string_view rest = all.substr(i);
    // "9:30", "10:15"; the first character is an ASCII digit, so the
    // second and third characters start at bytes 1 and 2.
    if (rest.size() > 2 && (rest[1] == ':' || (is_ascii_digit(rest[1]) && rest[2] == ':'))) return true;

    std::string_view window = unicode::truncate_chars(rest, 8);
    // "7pm", "7 p.m.", "11 am"
    std::string squeezed;
    // Turns "7 p.m." into 7pm, so one test covers the spellings with spaces and dots.
    for (char c : window) {
      if (c != ' ' && c != '.') squeezed += c;
    }
    std::string_view after_digits = squeezed;
    while (!after_digits.empty() && is_ascii_digit(after_digits.front())) after_digits.remove_prefix(1);
    if (after_digits.starts_with("am") || after_digits.starts_with("pm")) return true;

    // "9h", "14h30", "9 h", but not "2 hours"
    std::string_view tail = window;
    while (!tail.empty() && is_ascii_digit(tail.front())) tail.remove_prefix(1);
    if (tail.starts_with(' ')) tail.remove_prefix(1);
    if (tail.starts_with('h')) {
      tail.remove_prefix(1);
      if (tail.empty()) return true;
      std::size_t pos = 0;
      // A letter after the h means a longer word: "14h30" has 3 there and counts, "2 hours" has o
      // and does not.
      if (!unicode::is_alphabetic(unicode::next_code_point(tail, pos))) return true;
    }
  }
  return false;
}

}  // namespace vantu::capture_words
