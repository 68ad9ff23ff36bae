/*
 * Finds phrases for places that only the person could locate, and picks out the words of a text
 * that may name a real one. The search runs over a lowered copy with the same byte offsets as the
 * text. Four finders offer their spans to one shared Best, and the longest is cut from the text as
 * given. user_place_phrase is a separate, narrower finder that place_phrase and has_place_phrase
 * turn to when the first four see nothing. place_words and capitalised_words do not use spans:
 * they split the text at non-alphanumeric characters and filter the pieces.
 */
#include "core/language/unresolved_place.h"

#include <algorithm>
#include <array>

#include "core/language/common_words.h"
#include "core/language/unresolved_place_words.h"
#include "shared/base/unicode.h"

namespace vantu::unresolved_place {

namespace {

// Entries are compared byte for byte with lowered text; trailing spaces belong to them.
constexpr std::array<std::string_view, 15> kPlaceNouns = {
    "home",  "flat",   "work",     "room",     "gaff",      "area",         "house",        "place",
    "hotel", "office", "location", "vicinity", "apartment", "neighborhood", "neighbourhood"};
// "in-laws" can match only after a determiner: is_owner_char lets the hyphen through there, while
// run_start in find_possessive_names stops at it and sees "laws".
constexpr std::array<std::string_view, 26> kFamilyWords = {
    "ma",     "pa",     "mum",     "mom",     "dad",     "nan",     "nana",    "gran",   "aunt",
    "mummy",  "daddy",  "nanna",   "uncle",   "folks",   "mother",  "father",  "granny", "sister",
    "auntie", "cousin", "grandma", "grandad", "grandpa", "brother", "parents", "in-laws"};
constexpr std::array<std::string_view, 14> kApproachWords = {
    "near ",      "near to ",    "nearer ", "nearer to ", "nearest ", "nearest to ", "close to ",
    "closer to ", "closest to ", "at ",     "by ",        "round ",   "around ",     "outside "};
// Narrower than kApproachWords: without "at ", "by ", "round " and "outside ", "at home" is no
// vague phrase but "near home" is.
constexpr std::array<std::string_view, 10> kNearnessWords = {"near ",       "near to ",    "nearer ",   "nearer to ",
                                                             "nearest ",    "nearest to ", "close to ", "closer to ",
                                                             "closest to ", "around "};
constexpr std::array<std::string_view, 5> kDeterminers = {"my ", "our ", "the ", "your ", "their "};
constexpr std::array<std::string_view, 3> kStandingPhrases = {"nearby", "our usual place", "the usual place"};
constexpr std::array<std::string_view, 7> kHomePhrases = {"where we live", "my home", "the house", "home",
                                                          "here",          "us",      "me"};
constexpr std::array<std::string_view, 4> kVagueLeadIns = {"somewhere ", "someplace ", "some place ", "anywhere "};
constexpr std::array<std::string_view, 3> kUserPlacePrefixes = {"the user's ", "the users ", "your "};
constexpr std::array<std::string_view, 4> kUserPlaceQualifiers = {"current ", "own ", "general ", "immediate "};
constexpr std::array<std::string_view, 12> kNumberWords = {"one",   "two",   "three", "four", "five",   "six",
                                                           "seven", "eight", "nine",  "ten",  "eleven", "twelve"};

template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::ranges::find(list, word) != list.end();
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool starts_upper(std::string_view word) {
  std::size_t pos = 0;
  return !word.empty() && unicode::is_uppercase(unicode::next_code_point(word, pos));
}

// Any byte but an ASCII letter or digit separates words, a non-ASCII byte included.
bool at_word_start(std::string_view text, std::size_t p) { return p == 0 || !is_ascii_alnum(text[p - 1]); }

// `pos` must be below the text's size and on a character boundary. It is a copy, so the caller's
// position does not move.
bool alnum_at(std::string_view text, std::size_t pos) {
  return unicode::is_alphanumeric(unicode::next_code_point(text, pos));
}

// End of the alphanumeric run that starts at `pos` (pos itself when none does).
std::size_t run_end(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!unicode::is_alphanumeric(unicode::next_code_point(text, next))) break;
    pos = next;
  }
  return pos;
}

// Start of the alphanumeric run that ends at `pos`.
std::size_t run_start(std::string_view text, std::size_t pos) {
  while (pos > 0) {
    std::size_t prev = pos;
    if (!unicode::is_alphanumeric(unicode::prev_code_point(text, prev))) break;
    pos = prev;
  }
  return pos;
}

// The first alphanumeric run at or after `pos`, skipping everything else.
std::optional<PlaceSpan> next_run(std::string_view text, std::size_t pos) {
  while (pos < text.size() && !alnum_at(text, pos)) unicode::next_code_point(text, pos);
  if (pos >= text.size()) return std::nullopt;
  return PlaceSpan{pos, run_end(text, pos) - pos};
}

// Start of the first listed word that ends exactly at `p` and itself starts a word.
template <std::size_t N>
std::optional<std::size_t> word_before(std::string_view text, std::size_t p,
                                       const std::array<std::string_view, N>& list) {
  std::string_view head = text.substr(0, p);
  for (auto entry : list) {
    // The word-start test keeps "round " from matching the tail of "around ", so the order of a
    // list does not decide the result.
    if (head.ends_with(entry) && at_word_start(text, p - entry.size())) return p - entry.size();
  }
  return std::nullopt;
}

// Occurrences of `needle`, left to right and not overlapping.
template <class F>
void for_each_occurrence(std::string_view text, std::string_view needle, F&& f) {
  // An empty `needle` would be found at the same position forever, so callers pass listed phrases
  // with text in them.
  for (std::size_t pos = text.find(needle); pos != std::string_view::npos; pos = text.find(needle, pos)) {
    f(pos);
    pos += needle.size();
  }
}

// The longest span offered so far; the earlier one stays on a tie.
struct Best {
  std::optional<PlaceSpan> span;
  void offer(std::size_t start, std::size_t end) {
    // Earlier means offered first, so on equal length the order of the finders and of their lists
    // decides, not the position in the text.
    if (!span || end - start > span->length) span = PlaceSpan{start, end - start};
  }
};

std::string_view strip_trailing(std::string_view word, std::string_view suffix) {
  while (word.ends_with(suffix)) word.remove_suffix(suffix.size());
  return word;
}

// "Sarah's house": a possessive before a place noun or, for family, alone.
void find_possessive_names(std::string_view text, std::string_view low, Best& best) {
  for (std::size_t a = low.find('\''); a != std::string_view::npos; a = low.find('\'', a + 1)) {
    if (a == 0) continue;
    std::size_t xs = run_start(low, a);
    if (a - xs < 2 || low.substr(a, 2) != "'s") continue;
    std::string_view head = low.substr(0, xs);
    // An owner after a determiner is left to find_possessive_determiners, which is stricter: "the
    // chef's office" gives no phrase there, because "the" is not first person and "chef" is no
    // family word.
    if (std::ranges::any_of(kDeterminers, [&](std::string_view d) { return head.ends_with(d); })) continue;
    // The name test reads the text as given: "Sarah" is a name, "sarah" and "Mum" are not.
    std::string_view name = text.substr(xs, a - xs);
    bool proper = starts_upper(name) && !common_words::is_common(name);
    std::optional<std::size_t> approach = xs > 0 ? word_before(low, xs, kApproachWords) : std::nullopt;
    std::size_t start = approach.value_or(xs);
    // next_run skips punctuation and line feeds, so the noun may stand on the next line.
    std::optional<PlaceSpan> noun = next_run(low, a + 2);
    if (noun && in_list(kPlaceNouns, low.substr(noun->start, noun->length))) {
      if (!proper) best.offer(start, noun->end());
    } else if (in_list(kFamilyWords, low.substr(xs, a - xs)) &&
               stands_alone_on_line(low, start, a + 2, approach.has_value())) {
      // A family owner needs no noun if the line ends there: "at mum's" counts, "at mum's
      // birthday" does not.
      best.offer(start, a + 2);
    }
  }
}

bool is_owner_char(std::string_view text, std::size_t pos) {
  if (text[pos] == '-' || text[pos] == '\'') return true;
  return alnum_at(text, pos);
}

// "near my office", "my sister's flat", "the folks'".
void find_possessive_determiners(std::string_view low, Best& best) {
  for (auto det : kDeterminers) {
    bool first_person = det == "my " || det == "our ";
    for_each_occurrence(low, det, [&](std::size_t p) {
      if (!at_word_start(low, p)) return;
      std::size_t q = p + det.size();
      if (q == low.size()) return;
      std::size_t e1 = q;
      while (e1 < low.size() && is_owner_char(low, e1)) unicode::next_code_point(low, e1);
      if (e1 == q) return;
      std::string_view w1 = low.substr(q, e1 - q);
      bool possessive = w1.ends_with("'s") || w1.ends_with("'");
      bool noun1 = in_list(kPlaceNouns, strip_trailing(w1, "'s"));
      std::optional<PlaceSpan> w2 = next_run(low, e1);
      bool noun2 = possessive && w2 && in_list(kPlaceNouns, low.substr(w2->start, w2->length));
      std::size_t end = noun2 ? w2->end() : e1;
      std::optional<std::size_t> approach = word_before(low, p, kApproachWords);
      // With an approach word a first-person place noun or any possessive is enough: "near my
      // office", "near my dentist's". For "near my sister's flat" `p` is 5, `e1` is 16 and the
      // noun ends at 21, so the span is 0 to 21.
      if (first_person && approach && (noun1 || possessive)) {
        best.offer(*approach, end);
      } else if (first_person && !approach && noun2) {
        // Without an approach word the possessive and the noun must both be there: "my sister's
        // flat" counts, "my office" does not.
        best.offer(p, end);
      } else if (possessive && in_list(kFamilyWords, strip_trailing(strip_trailing(w1, "'s"), "'")) &&
                 stands_alone_on_line(low, p, e1, approach.has_value())) {
        // The only branch open to "the ", "your " and "their "; the owner has to be family and
        // nothing alphanumeric may follow on the line.
        best.offer(approach.value_or(p), e1);
      }
    });
  }
}

// "nearby", "the usual place": anywhere, no word test.
void find_standing_phrases(std::string_view low, Best& best) {
  for (auto phrase : kStandingPhrases) {
    // One search per phrase is enough: later occurrences have the same length and could not
    // replace the first.
    std::size_t p = low.find(phrase);
    if (p != std::string_view::npos) best.offer(p, p + phrase.size());
  }
}

// "around here", "close to me"; "where we live" also alone.
void find_home_phrases(std::string_view low, Best& best) {
  for (auto phrase : kHomePhrases) {
    for_each_occurrence(low, phrase, [&](std::size_t p) {
      std::size_t end = p + phrase.size();
      // Both ends are tested because the short phrases occur inside words: "us" in "bus", "me" in
      // "menu".
      if (!at_word_start(low, p) || (end < low.size() && alnum_at(low, end))) return;
      if (auto near = word_before(low, p, kNearnessWords)) {
        best.offer(*near, end);
      } else if (phrase == "where we live") {
        best.offer(p, end);
      }
    });
  }
}

// Splits at every character that is not alphanumeric, calling `f` with each piece.
template <class F>
void for_each_piece(std::string_view text, F&& f) {
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t here = pos;
    if (!unicode::is_alphanumeric(unicode::next_code_point(text, pos))) {
      if (here > start) f(text.substr(start, here - start));
      start = pos;
    }
  }
  if (start < text.size()) f(text.substr(start));
}

bool is_stop_word(std::string_view lowered) { return in_list(STOP_WORDS, lowered); }

}  // namespace

std::string_view strip_bullet_run(std::string_view text) {
  // Stops at the first space, so "- * x" loses only its first mark; stands_alone_on_line trims on
  // both sides of the call.
  while (!text.empty()) {
    if (text.front() == '*' || text.front() == '-') {
      text.remove_prefix(1);
    } else if (text.starts_with("\u2022")) {
      text.remove_prefix(std::string_view("\u2022").size());
    } else {
      break;
    }
  }
  return text;
}

std::string lower_aligned(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    char32_t c = unicode::next_code_point(text, pos);
    std::string_view original = text.substr(start, pos - start);
    if (c < 0x80) {
      lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
      continue;
    }
    // Only final sigma depends on context, and both sigmas have the same
    // length. An invalid byte would lower to a longer U+FFFD, so it stays.
    std::string lower = unicode::to_lower(original);
    lowered += lower.size() == original.size() ? std::string_view(lower) : original;
  }
  return lowered;
}

bool stands_alone_on_line(std::string_view lowered, std::size_t start, std::size_t end, bool after_approach) {
  std::size_t line_end = std::min(lowered.find('\n', end), lowered.size());
  for (std::size_t pos = end; pos < line_end;) {
    if (unicode::is_alphanumeric(unicode::next_code_point(lowered, pos))) return false;
  }
  // What stands before the approach word does not matter: "Dinner at mum's" passes, while "Call
  // mum's" goes on to the test below and fails.
  if (after_approach) return true;
  std::size_t newline = lowered.substr(0, start).rfind('\n');
  std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  std::string_view before = lowered.substr(line_start, start - line_start);
  before = unicode::trim_start(strip_bullet_run(unicode::trim_start(before)));
  // For "- location: mum's" `before` is now "location: "; the plain label and its colon go, and
  // the blank rest passes. Only the first colon is tried, and a label such as "where to go?" is
  // not plain, so its text stays and the result is false.
  std::size_t colon = before.find(':');
  if (colon != std::string_view::npos) {
    std::string_view label = before.substr(0, colon);
    bool plain = true;
    for (std::size_t pos = 0; pos < label.size() && plain;) {
      char32_t c = unicode::next_code_point(label, pos);
      plain = c == U' ' || unicode::is_alphanumeric(c);
    }
    if (plain) before.remove_prefix(colon + 1);
  }
  return unicode::trim(before).empty();
}

std::optional<std::string> detect_place_phrase(std::string_view text) {
  std::string low = lower_aligned(text);
  Best best;
  // Only this finder gets the text as given, since it looks at capitals. The finders' order also
  // settles ties in Best.
  find_possessive_names(text, low, best);
  find_possessive_determiners(low, best);
  find_standing_phrases(low, best);
  find_home_phrases(low, best);
  if (!best.span) return std::nullopt;
  PlaceSpan span = *best.span;
  // The lead-in joins after the choice and so cannot affect which span wins. In "somewhere near my
  // office" the winner starts at 10; the lead-in moves the start to 0 and the end stays at 24.
  if (auto lead_in = word_before(low, span.start, kVagueLeadIns)) span = PlaceSpan{*lead_in, span.end() - *lead_in};
  return std::string(span.cut(text));
}

std::optional<PlaceSpan> user_place_phrase(std::string_view lowered) {
  Best best;
  for (auto prefix : kUserPlacePrefixes) {
    for_each_occurrence(lowered, prefix, [&](std::size_t d) {
      if (!at_word_start(lowered, d)) return;
      std::size_t g = d + prefix.size();
      for (auto qualifier : kUserPlaceQualifiers) {
        // At most one qualifier is skipped: in "your current location" `g` goes from 5 to 13 and
        // the noun ends at 21, while "your own current flat" has "current" where the noun must be
        // and gives nothing.
        if (lowered.substr(g).starts_with(qualifier)) {
          g += qualifier.size();
          break;
        }
      }
      std::size_t end = run_end(lowered, g);
      if (end > g && in_list(kPlaceNouns, lowered.substr(g, end - g))) best.offer(d, end);
    });
  }
  return best.span;
}

std::optional<std::string> place_phrase(std::string_view text) {
  if (auto phrase = detect_place_phrase(text)) return phrase;
  // The lowered copy is a temporary that ends with this initialisation; the span holds offsets,
  // not a view, so it stays usable on `text`.
  if (auto span = user_place_phrase(lower_aligned(text))) return std::string(span->cut(text));
  return std::nullopt;
}

// Must ask the same finders as place_phrase, so that true here means a phrase there.
bool has_place_phrase(std::string_view text) {
  if (detect_place_phrase(text)) return true;
  return user_place_phrase(lower_aligned(text)).has_value();
}

std::vector<std::string> place_words(std::string_view text) {
  std::vector<std::string> kept;
  for_each_piece(text, [&](std::string_view piece) {
    // Size is in bytes, so the digit "4" is dropped while a single two-byte letter goes on to the
    // tests below.
    if (piece.size() < 2) return;
    std::string lower = unicode::to_lower(piece);
    if (is_stop_word(lower)) return;
    bool digits = std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; });
    if (!starts_upper(piece) && !digits && !in_list(kNumberWords, lower)) return;
    if (std::ranges::any_of(kept, [&](const std::string& k) { return unicode::ascii_iequals(k, piece); })) return;
    kept.emplace_back(piece);
  });
  return kept;
}

std::vector<std::string> capitalised_words(std::string_view text) {
  std::vector<std::string> words;
  for_each_piece(text, [&](std::string_view piece) {
    if (piece.size() < 2 || !starts_upper(piece)) return;
    if (std::ranges::any_of(piece, [](char c) { return c >= '0' && c <= '9'; })) return;
    if (is_stop_word(unicode::to_lower(piece)) || common_words::is_common(piece)) return;
    // Repeats stay in, unlike in place_words.
    words.emplace_back(piece);
  });
  return words;
}

}  // namespace vantu::unresolved_place
