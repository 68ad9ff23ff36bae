// The word layer of the language rules: comparison keys of names and words,
// splitting a text into words, matching two words, and the small tests the
// capture guards ask of a transcript. Everything is a pure function of texts.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::capture_words {

// Word tables. The key tables hold keys (lower-cased and folded); a word
// belongs to one when its key equals an entry.
extern const std::array<std::string_view, 129> STOP_WORDS;          // dropped from significant words
extern const std::array<std::string_view, 107> EDIT_VERBS;          // en, pt, es, fr, de
extern const std::array<std::string_view, 53> TITLE_DETERMINERS;    // may stand between verb and title word
extern const std::array<std::string_view, 74> EDIT_FOLLOWERS;       // may follow the title word in an edit order
extern const std::array<std::string_view, 23> DELETE_WORDS;         // mean deletion
extern const std::array<std::string_view, 16> TIME_OF_DAY_PHRASES;  // matched inside the lower-cased text

// The comparison key of a name: lower-cased, the accents of common Latin
// letters removed, only letters and digits kept. Two names are the same
// project, folder, list or alias when their keys are equal; an empty key
// matches nothing.
std::string fold_key(std::string_view text);

// The key of one word: trailing punctuation and a possessive "'s" / "’s"
// removed before folding, so "Mom's," and "mom" meet. May be empty.
std::string word_key(std::string_view word);

// The pieces between separators (White_Space, '-' and '/'), in order, empty
// pieces included.
std::vector<std::string_view> split_words(std::string_view text);

// The significant word keys: keys of at least 3 characters that are not
// stop words, in order, repeats kept.
std::vector<std::string> word_keys(std::string_view text);

// Equal keys, or both of at least 5 characters and one inside the other.
bool words_match(std::string_view a, std::string_view b);
// `a` is `b` with "s" or "es" added, `b` having at least 3 characters.
bool is_plural_of(std::string_view a, std::string_view b);
// Both of at least 5 characters sharing a start of at least 4 characters and
// three fifths of the shorter one.
bool shares_long_prefix(std::string_view a, std::string_view b);
// words_match, either plural form, or a long shared start.
bool words_match_loosely(std::string_view a, std::string_view b);

// The word's last character is neither a letter nor a digit (false when empty).
bool ends_with_punctuation(std::string_view word);

using WordMatcher = bool (*)(std::string_view transcript_key, std::string_view title_key);

// Whether the transcript refers to the task with this title firmly enough to
// change it: a significant title word other than the first was heard, or the
// title's first word stands in an explicit edit order ("move dentist to ...").
bool asks_to_edit_title(std::string_view transcript, std::string_view title, WordMatcher matcher);
// asks_to_edit_title with words_match.
bool asks_to_edit_task(std::string_view transcript, std::string_view title);

// The text says a task is finished ("done", "tick it off") and says nothing
// of deleting it.
bool says_done_not_deleted(std::string_view text);

// `base`, a space and the trimmed `extra`, unless `extra` is empty or holds a
// delete word (then `base` alone).
std::string append_unless_deleting(std::string_view base, std::string_view extra);

// The text names a time of day: a part of the day, a meal, a clock time
// ("9:30", "7 p.m.", "14h30") or an anchor like "after my".
bool mentions_time_of_day(std::string_view text);

}  // namespace vantu::capture_words
