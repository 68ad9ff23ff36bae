// What the two reminder corrections rest on: their fixed English patterns, the
// table of spoken offset phrases, and the word tests that decide whether the
// words of a transcript name the reminder's task.
//
// Every pattern is compiled once, on first use, and shared read-only between
// threads. The word functions are pure.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/json.h"
#include "shared/base/regex.h"

namespace vantu::reminders::correction {

// ---- Patterns ---------------------------------------------------------------

// Negation, a standing rule or quoted material anywhere in the transcript:
// neither correction acts.
const regex::Regex& negation_or_rule();
// A double quote, a curly quote or a backtick, or a single quote opening a
// word: the wording may be quoted, neither correction acts.
const regex::Regex& quoted();
// A second request or a calendar wish: no explicit-time correction.
const regex::Regex& calendar_or_list();
// A remind-me phrase, searched anywhere.
const regex::Regex& remind_phrase();
// "to", "exactly", "precisely" right after the remind-me phrase (may match
// the empty text).
const regex::Regex& lead_in();
// ", overriding my usual warning" closing the text after an offset phrase.
const regex::Regex& override_tail();
// "it", "this task", "that task", "the task".
const regex::Regex& task_reference();
// "for" and a subject; group 1 is the subject.
const regex::Regex& for_subject();
// Connective words, digits, ',' ';' ':': a subject holding one names no task.
const regex::Regex& connector();
// A whole reminder request; its last group is what follows the request words.
const regex::Regex& reminder_request_tail();
// "about/for <subject> at <time>": group 2 the subject, group 3 the time.
const regex::Regex& about_at();
// "at <time> about/for <subject>": group 1 the time, group 3 the subject.
const regex::Regex& at_about();
// "HH:MM" on lower-cased text.
const regex::Regex& clock_24h();
// An hour (digits or a number word), optional minutes and a part of the day,
// on lower-cased text: group 1 the hour, group 3 the minutes, group 4 the part.
const regex::Regex& spoken_time();
// The YYYY-MM-DD shape of a due date.
const regex::Regex& due_date_shape();

// ---- Offset phrases ---------------------------------------------------------

struct OffsetPhrase {
  const regex::Regex* pattern;  // anchored at the start of the text
  std::string_view code;        // the reminder offset code it stands for
  std::string_view note;        // what the summary says for that code
};

// The six rows in the order they are tried: 5m, 15m, 30m, 1h, 1d, at.
std::span<const OffsetPhrase> offset_phrases();

// The summary note for a new reminder value: the row's note for a table code,
// the value itself for anything else (a clock time such as 17:00).
std::string_view offset_note(std::string_view value);

// ---- Words ------------------------------------------------------------------

// The correction words of a text: its white-space separated pieces folded by
// capture_words::fold_key, empty keys and the articles a, an, the left out;
// order and repeats kept.
std::vector<std::string> title_words(std::string_view text);

// Whether a spoken word is the title word or its -ing form: call/calling,
// move/moving, set/setting, plan/planning. Plural forms do not count.
bool word_matches(std::string_view word, std::string_view title_word);

// Whether the subject names the task with this title: the same number of
// words (the word "task" left out on both sides), each subject word paired
// with a distinct title word by word_matches or a noun ending (renew/renewal,
// educate/education). A subject holding a connective or a digit names nothing.
bool names_task(std::string_view subject, std::string_view title);

// Every subject word matches the title word at the same position; only the
// positions both lists have are compared.
bool words_match_in_order(std::span<const std::string> subject_words, std::span<const std::string> title_words);

// The JSON form of an update_task sets something beyond the due date and time.
bool changes_more_than_due(const json::Value& update);

}  // namespace vantu::reminders::correction
