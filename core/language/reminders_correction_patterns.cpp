/*
 * Holds the patterns and word comparisons that decide how much of a transcript may be trusted to
 * mean one reminder. Some patterns refuse a text, others cut it into parts, and the word functions
 * then compare what is left with a task's title. Each pattern is built on its first call and
 * shared afterwards. Callers read groups by number, so a new capturing group can shift what they
 * get.
 */
#include "core/language/reminders_correction_patterns.h"

#include <algorithm>
#include <array>

#include "shared/capture_words.h"
#include "shared/base/unicode.h"

namespace vantu::reminders::correction {

// Searches the whole transcript, task names included, so a title with "no" or "any" in it also
// leads to a refusal. The word boundaries let "nothing" through.
const regex::Regex& negation_or_rule() {
  static const regex::Regex re(
      R"((?i)\b(don['’]t|do\s+not|not|never|without|cancel|remove|no|always|whenever|every|each|any|all|both|future|from\s+now\s+on|rules?|defaults?|quoted?|clipboard|copied|pasted|example|says|said|wrote)\b)");
  return re;
}

// Double quotes and backticks count anywhere, \x60 being the backtick. A single quote counts at
// the start or after a space or bracket, so the apostrophe in "dentist's" does not.
const regex::Regex& quoted() {
  static const regex::Regex re(R"re(["“”\x60]|(^|[\s(])['‘])re");
  return re;
}

const regex::Regex& calendar_or_list() {
  static const regex::Regex re(R"((?i)\b(and|or|also|calendar|schedule|block|event)\b|[;\n])");
  return re;
}

const regex::Regex& remind_phrase() {
  static const regex::Regex re(
      R"((?i)\b(remind\s+me|(set|add|create)\s+((a|the|my)\s+)?reminder|give\s+me\s+(a\s+)?heads\s+up|nudge\s+me)\b)");
  return re;
}

// Every part is optional, so this also matches an empty lead and then removes nothing.
const regex::Regex& lead_in() {
  static const regex::Regex re(R"((?i)^(?:to\s+)?(?:(?:exactly|precisely)\s+)?)");
  return re;
}

const regex::Regex& override_tail() {
  static const regex::Regex re(R"((?i),\s*overriding my usual (warning|reminder)[.!?]*$)");
  return re;
}

const regex::Regex& task_reference() {
  static const regex::Regex re(R"((?i)^(it|(this|that|the) task)$)");
  return re;
}

const regex::Regex& for_subject() {
  static const regex::Regex re(R"((?i)^for\s+(.+)$)");
  return re;
}

// Besides joining words, digits and commas count, so a subject such as "Task 2" is refused even
// when a title has the same words.
const regex::Regex& connector() {
  static const regex::Regex re(
      R"((?i)\b(and|or|also|instead|rather|after|before|ahead|at|in|am|pm|to|for|of|until|when|while|as)\b|\d|[,;:])");
  return re;
}

// The rest of the request must stay the last group, since explicit_reminder_time takes it by the
// group count.
const regex::Regex& reminder_request_tail() {
  static const regex::Regex re(
      R"((?i)^(please\s+)?((can|could|would)\s+you\s+)?(please\s+)?(remind\s+me|nudge\s+me|(set|add|create)\s+((a|the|my)\s+)?reminder|give\s+me\s+(a\s+)?heads\s+up|i\s+(want|need|would\s+like)\s+((a|the|my)\s+)?reminder)\s+(.+)$)");
  return re;
}

// The subject stops at the first "at": "about the party at home at 5pm" leaves "home at 5pm" as
// the time, which is then refused as unreadable.
const regex::Regex& about_at() {
  static const regex::Regex re(R"((?i)^(about|for)\s+(.+?)\s+at\s+(.+)$)");
  return re;
}

const regex::Regex& at_about() {
  static const regex::Regex re(R"((?i)^at\s+(.+?)\s+(about|for)\s+(.+)$)");
  return re;
}

const regex::Regex& clock_24h() {
  static const regex::Regex re(R"(^([0-9]{2}):([0-9]{2})$)");
  return re;
}

// Groups 1, 3 and 4 are hour, minutes and part of the day. The part is required, which is why
// "5:30" alone does not match, and any word can stand as the hour until hour_word checks it.
const regex::Regex& spoken_time() {
  static const regex::Regex re(
      R"(^([a-z]+|[0-9]{1,2})(:([0-9]{2}))?\s*(a\.?m\.?|p\.?m\.?|in\s+(the\s+)?morning|in\s+(the\s+)?afternoon|in\s+(the\s+)?evening|at\s+night)$)");
  return re;
}

// Checks the digits' layout alone; 2024-02-30 passes here and is caught later by
// complete_reminder_time.
const regex::Regex& due_date_shape() {
  static const regex::Regex re(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}$)");
  return re;
}

std::span<const OffsetPhrase> offset_phrases() {
  static const regex::Regex five(R"((?i)^(5|five)\s+minutes?\s+(before|ahead)\b)");
  static const regex::Regex fifteen(R"((?i)^(15|fifteen)\s+minutes?\s+(before|ahead)\b)");
  static const regex::Regex thirty(R"((?i)^((30|thirty)\s+minutes?|half\s+an?\s+hour)\s+(before|ahead)\b)");
  static const regex::Regex hour(R"((?i)^(1|one|an?)\s+hour\s+(before|ahead)\b)");
  static const regex::Regex day(R"((?i)^(1|one|a)\s+day\s+(before|ahead)\b)");
  static const regex::Regex at_time(R"((?i)^at\s+the\s+time\b)");
  // The rows point at the static patterns above, so the returned span stays valid after the call.
  // The same rows supply the summary notes, so a new code needs its note here as well.
  static const std::array<OffsetPhrase, 6> table = {{
      {&five, "5m", "5 minutes before"},
      {&fifteen, "15m", "15 minutes before"},
      {&thirty, "30m", "30 minutes before"},
      {&hour, "1h", "1 hour before"},
      {&day, "1d", "1 day before"},
      {&at_time, "at", "at the task's due time"},
  }};
  return table;
}

std::string_view offset_note(std::string_view value) {
  for (const auto& row : offset_phrases()) {
    if (row.code == value) return row.note;
  }
  // A clock time has no row and comes back as it was given, as a view of the caller's own text.
  return value;
}

std::vector<std::string> title_words(std::string_view text) {
  std::vector<std::string> words;
  auto take = [&](std::string_view piece) {
    if (piece.empty()) return;
    std::string key = capture_words::fold_key(piece);
    // Articles are dropped after folding. A piece that folds to nothing goes too, so it cannot
    // upset the word counts.
    if (key.empty() || key == "a" || key == "an" || key == "the") return;
    words.push_back(std::move(key));
  };
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t here = pos;
    // Reading a character moves pos past it, so here marks the end of the word and pos the start
    // of the next. Repeated spaces give empty pieces, which take ignores.
    if (unicode::is_white_space(unicode::next_code_point(text, pos))) {
      take(text.substr(start, here - start));
      start = pos;
    }
  }
  // The last word has no space after it and would be lost without this call.
  take(text.substr(start));
  return words;
}

bool word_matches(std::string_view word, std::string_view title_word) {
  if (word == title_word) return true;
  // The endings work one way: "paying" matches the title word "pay", but "pay" does not match
  // "paying".
  std::string base(title_word);
  if (word == base + "ing") return true;
  // A final "e" gives way to the ending, as in "file" and "filing".
  if (!base.empty() && base.back() == 'e' && word == base.substr(0, base.size() - 1) + "ing") return true;
  // A doubled final letter: plan, planning.
  return !base.empty() && word == base + base.back() + "ing";
}

namespace {

// The word is the title word turned into a noun: renewal, movement, education.
bool has_noun_ending(std::string_view word, std::string_view title_word) {
  static constexpr std::array<std::string_view, 4> kEndings = {"al", "ment", "ion", "ation"};
  std::string base(title_word);
  for (std::string_view ending : kEndings) {
    if (word == base + std::string(ending)) return true;
  }
  // Tries the endings again without a final "e", so "invite" also matches "invitation".
  if (base.empty() || base.back() != 'e') return false;
  base.pop_back();
  for (std::string_view ending : kEndings) {
    if (word == base + std::string(ending)) return true;
  }
  return false;
}

std::vector<std::string> words_without_task(std::string_view text) {
  std::vector<std::string> words = title_words(text);
  // "the dentist task" can then name "Dentist", while a title of just "Task" has no words left to
  // be named by.
  std::erase(words, "task");
  return words;
}

}  // namespace

bool names_task(std::string_view subject, std::string_view title) {
  if (connector().is_match(subject)) return false;
  std::vector<std::string> subject_words = words_without_task(subject);
  std::vector<std::string> title_left = words_without_task(title);
  if (subject_words.empty() || subject_words.size() != title_left.size()) return false;
  // Order is free, but a title word is used up once paired. "rent payment" names "Pay rent":
  // "rent" pairs with itself and "payment" with "pay".
  for (const std::string& word : subject_words) {
    auto paired = std::find_if(title_left.begin(), title_left.end(), [&](const std::string& title_word) {
      return word_matches(word, title_word) || has_noun_ending(word, title_word);
    });
    if (paired == title_left.end()) return false;
    title_left.erase(paired);
  }
  return true;
}

bool words_match_in_order(std::span<const std::string> subject_words, std::span<const std::string> title_words) {
  // Words beyond the shorter list are ignored, so a caller that needs equal lengths must check
  // them itself.
  std::size_t n = std::min(subject_words.size(), title_words.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!word_matches(subject_words[i], title_words[i])) return false;
  }
  return true;
}

bool changes_more_than_due(const json::Value& update) {
  if (!update.is_object()) return false;
  for (const auto& [key, value] : update.items()) {
    if (key == "type" || key == "task_id" || key == "due_date" || key == "due_time") continue;
    // A null field counts as not set, so an update that lists a title as null still changes
    // nothing but the due date or time.
    if (!value.is_null()) return true;
  }
  return false;
}

}  // namespace vantu::reminders::correction
