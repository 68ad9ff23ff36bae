/*
 * Compares what the user said with the one reminder in the answer and edits the answer where the
 * words are unambiguous. The readers explicit_reminder_offset and explicit_reminder_time take a
 * transcript and return a value or none, without touching the answer. The two functions at the end
 * check the answer first, call the readers, and write once every check has passed, which is how a
 * refusal leaves no trace. Completion requires the reminder to hold the spoken time already, so it
 * can build on a time that the offset correction has just written, but not the other way round.
 */
#include "core/language/reminders_correction.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "core/store/action_json.h"
#include "core/text/reminders.h"
#include "core/language/reminders_correction_patterns.h"
#include "shared/base/unicode.h"

namespace vantu::reminders::correction {

namespace {

using prompt::LlmResponse;
using store::Action;

// Shortens the view without copying, so the result lives as long as the caller's text. A trailing
// space stops it, which is why callers trim first.
std::string_view strip_trailing_marks(std::string_view text) {
  while (!text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == '?')) text.remove_suffix(1);
  return text;
}

// Reads one or two ASCII digits.
std::optional<int> small_number(std::string_view digits) {
  // The limit of two digits keeps the value at 99 or below; whether it fits an hour or a minute is
  // for the caller to check.
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<int> hour_word(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kWords = {"one",   "two",   "three", "four", "five",   "six",
                                                              "seven", "eight", "nine",  "ten",  "eleven", "twelve"};
  // Compares exactly, so the word must already be in lower case. "seven" sits at index 6 and gives
  // 7.
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (kWords[i] == word) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

// The 24-hour hour of a 12-hour clock hour in a part of the day, or none
// where the pair makes no sense ("12 in the morning", "3 in the evening").
std::optional<int> day_hour(int hour, std::string_view part) {
  // Expects an hour from 1 to 12 and a part without dots; normalize_time_phrase sees to both.
  bool twelve = hour == 12;
  bool early = hour >= 1 && hour <= 5;
  // Twelve is the exception on both sides: 12 am is 0 and 12 pm stays 12, while 5 pm becomes 17.
  if (part == "am") return twelve ? 0 : hour;
  if (part == "pm") return twelve ? 12 : hour + 12;
  if (part.ends_with("morning")) return twelve ? std::nullopt : std::optional<int>(hour);
  // Accepts 12 and 1 to 5, giving 12 to 17; "7 in the afternoon" gives none.
  if (part.ends_with("afternoon")) {
    if (twelve) return 12;
    return early ? std::optional<int>(hour + 12) : std::nullopt;
  }
  // Accepts 5 to 11, giving 17 to 23, so 5 is valid in the afternoon and in the evening alike.
  if (part.ends_with("evening")) {
    if (twelve || (early && hour != 5)) return std::nullopt;
    return hour + 12;
  }
  // Accepts 6 to 11 as 18 to 23 and 12 as 0; 1 to 5 give none.
  if (part == "at night") {
    if (twelve) return 0;
    return early ? std::nullopt : std::optional<int>(hour + 12);
  }
  return std::nullopt;
}

std::string clock_text(int hours, int minutes) { return fmt::format("{:02}:{:02}", hours, minutes); }

std::size_t count_set_reminders(const LlmResponse& answer) {
  std::size_t n = 0;
  for (const auto& action : answer.actions) n += action.is<Action::SetReminder>() ? 1 : 0;
  return n;
}

// Index of the first set_reminder; callers checked that there is one.
std::size_t set_reminder_index(const LlmResponse& answer) {
  for (std::size_t i = 0; i < answer.actions.size(); ++i) {
    if (answer.actions[i].is<Action::SetReminder>()) return i;
  }
  return answer.actions.size();
}

// An update_task of this task that changes nothing but its due date and time.
bool is_due_update_of(const Action& action, std::string_view task_id) {
  const auto* update = action.get_if<Action::UpdateTask>();
  // The update is judged in its JSON form, so a set field counts even if this code does not know
  // its name.
  return update != nullptr && update->task_id == task_id && !changes_more_than_due(store::action_to_value(action));
}

// The offset correction's fallback from the spoken offset code to the
// explicit clock time: only for a reminder named by id alone that exactly one
// window task carries.
std::optional<std::string> explicit_offset_or_time(std::optional<std::string_view> explicit_code,
                                                   std::string_view task_title, std::size_t pairs_with_id,
                                                   std::string_view transcript, std::string_view task_id,
                                                   const LlmResponse& answer, std::span<const WindowPair> window) {
  if (explicit_code) return std::string(*explicit_code);
  if (task_title.empty() && pairs_with_id == 1) return explicit_reminder_time(transcript, task_id, answer, window);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> normalize_time_phrase(std::string_view text) {
  // Lower case is needed here because the spoken-time pattern and hour_word compare
  // case-sensitively.
  std::string lower = unicode::to_lower(strip_trailing_marks(unicode::trim(text)));
  if (lower == "midnight") return "00:00";
  if (lower == "noon") return "12:00";
  if (auto clock = clock_24h().captures(lower)) {
    auto hours = small_number(clock->str(1));
    auto minutes = small_number(clock->str(2));
    // The pattern checks the shape alone, so "24:00" gets this far and is refused for its hour.
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    return clock_text(*hours, *minutes);
  }
  // "5:30 p.m." gives hour 5, minutes 30 and part "p.m.", and ends as "17:30".
  auto spoken = spoken_time().captures(lower);
  if (!spoken) return std::nullopt;
  std::string_view hour_text = spoken->str(1);
  // Group 1 matches at least one character, so front() has something to read. A word that is no
  // hour gives none.
  std::optional<int> hour =
      hour_text.front() >= '0' && hour_text.front() <= '9' ? small_number(hour_text) : hour_word(hour_text);
  // Group 3 is unset when no minutes were spoken, and "5pm" then means 5:00.
  std::optional<int> minutes = spoken->matched(3) ? small_number(spoken->str(3)) : std::optional<int>(0);
  if (!hour || !minutes || *hour < 1 || *hour > 12 || *minutes > 59) return std::nullopt;
  std::string part;
  // Drops the dots so that "p.m." and "pm" reach day_hour as the same text.
  for (char c : spoken->str(4)) {
    if (c != '.') part += c;
  }
  auto hours = day_hour(*hour, part);
  if (!hours) return std::nullopt;
  return clock_text(*hours, *minutes);
}

bool offset_tail_names_task(std::string_view rest, std::string_view code, std::optional<std::string_view> title) {
  std::string cleaned(unicode::trim(rest));
  // Has to go before the words are compared, since its leading comma would make the connector
  // check refuse the tail.
  if (auto tail = override_tail().find(cleaned)) cleaned.erase(tail->start, tail->size());
  std::string_view tail = unicode::trim(strip_trailing_marks(cleaned));
  // These forms point at the reminder's task without naming it, so they pass even when no title is
  // known.
  if (tail.empty() || task_reference().is_match(tail)) return true;
  if (!title) return false;
  std::string_view subject = tail;
  if (code == "at") {
    auto for_match = for_subject().captures(tail);
    if (!for_match) return false;
    subject = for_match->str(1);
  }
  // Checked after "for" has been cut off, because "for" is itself one of the connectors.
  if (connector().is_match(subject)) return false;
  std::vector<std::string> subject_words = title_words(subject);
  std::vector<std::string> task_words = title_words(*title);
  if (subject_words.empty() || task_words.empty()) return false;
  if (code == "at") {
    // The subject is an in-order selection of the title: "the standup" for
    // "Daily standup".
    std::size_t next = 0;
    // next moves forward alone, so a title word serves one subject word at most and order matters:
    // "standup daily" runs off the end of "Daily standup" and is refused.
    for (const auto& word : subject_words) {
      while (next < task_words.size() && !word_matches(word, task_words[next])) ++next;
      if (next == task_words.size()) return false;
      ++next;
    }
    return true;
  }
  // The sizes must be compared here because words_match_in_order looks no further than the shorter
  // list. "standup" therefore fails for "Daily standup" with "15m", though it passes with "at".
  return subject_words.size() == task_words.size() && words_match_in_order(subject_words, task_words);
}

std::optional<std::string_view> explicit_reminder_offset(std::string_view transcript,
                                                         std::optional<std::string_view> title) {
  if (negation_or_rule().is_match(transcript) || quoted().is_match(transcript)) return std::nullopt;
  std::vector<regex::Span> phrases = remind_phrase().find_all(transcript);
  // Two phrases may mean two reminders, and nothing tells which one the offset belongs to.
  if (phrases.size() != 1) return std::nullopt;
  std::string_view rest = unicode::trim_start(transcript.substr(phrases.front().end));
  if (auto lead = lead_in().find(rest)) rest.remove_prefix(lead->end);
  // The first pattern that matches decides; if its tail names something else, the search ends.
  // "Remind me 15 minutes before the dentist" matches the "15m" row, leaves "the dentist", and
  // returns "15m" for the title "Dentist".
  for (const auto& row : offset_phrases()) {
    auto phrase = row.pattern->find(rest);
    if (!phrase) continue;
    if (offset_tail_names_task(rest.substr(phrase->end), row.code, title)) return row.code;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> explicit_reminder_time(std::string_view transcript, std::string_view task_id,
                                                  const LlmResponse& answer, std::span<const WindowPair> window) {
  if (task_id.empty()) return std::nullopt;
  if (negation_or_rule().is_match(transcript) || quoted().is_match(transcript) ||
      calendar_or_list().is_match(transcript)) {
    return std::nullopt;
  }
  for (const auto& action : answer.actions) {
    if (!action.is<Action::SetReminder>() && !is_due_update_of(action, task_id)) return std::nullopt;
  }
  std::string_view request = strip_trailing_marks(unicode::trim(transcript));
  const regex::Regex& whole = reminder_request_tail();
  auto request_match = whole.captures(request);
  if (!request_match) return std::nullopt;
  // The text after the request phrase is the pattern's last group, so it is taken by count and
  // stays right if groups are added before it.
  std::string_view tail = request_match->str(whole.group_count());

  std::string_view subject;
  std::string_view time;
  // The two orders begin with different words, so at most one can match. "about lunch at noon"
  // gives subject "lunch" and time "noon".
  if (auto m = about_at().captures(tail)) {
    subject = m->str(2);
    time = m->str(3);
  } else if (auto m2 = at_about().captures(tail)) {
    time = m2->str(1);
    subject = m2->str(3);
  } else {
    return std::nullopt;
  }

  const WindowPair* named = nullptr;
  // Runs on after the first match, because a second task with a fitting title makes the subject
  // ambiguous.
  for (const auto& pair : window) {
    if (!names_task(subject, pair.title)) continue;
    if (named != nullptr) return std::nullopt;
    named = &pair;
  }
  if (named == nullptr || named->id != task_id) return std::nullopt;
  return normalize_time_phrase(time);
}

bool correct_reminder_offset(std::string_view transcript, LlmResponse& answer, std::span<const WindowPair> window) {
  if (!answer.clarifications.empty() || !answer.rule_proposals.empty()) return false;
  if (count_set_reminders(answer) != 1) return false;
  auto& reminder = *answer.actions[set_reminder_index(answer)].get_if<Action::SetReminder>();

  const std::string& current = reminder.offset;
  // The character test comes first so that parse_clock is asked about digits and colons alone. A
  // current value that is neither a clock time nor a readable offset is left as it is.
  bool clock_digits = current.find_first_not_of("0123456789:") == std::string::npos && parse_clock(current);
  if (!clock_digits && !offset_minutes(current)) return false;

  std::string_view id = unicode::trim(reminder.task_id);
  std::string_view name = reminder.task_title ? unicode::trim(*reminder.task_title) : std::string_view();
  // Exactly one of id and name must be given; both or neither is refused.
  if (id.empty() == name.empty()) return false;

  std::size_t pairs_with_id = 0;
  std::optional<std::string_view> title;
  if (!id.empty()) {
    for (const auto& pair : window) {
      if (pair.id != id) continue;
      ++pairs_with_id;
      title = pair.title;
    }
    // With a missing or duplicated id the title is unknown, so an offset is accepted just for
    // tails that need no title, such as "it".
    if (pairs_with_id != 1) title.reset();
  } else {
    std::size_t creating = 0;
    for (const auto& action : answer.actions) {
      const auto* create = action.get_if<Action::CreateTask>();
      creating += create != nullptr && create->title == name ? 1 : 0;
    }
    // A name must belong to exactly one task created in this answer, with the same spelling; the
    // window is not searched for it.
    if (creating != 1) return false;
    title = name;
  }

  auto value = explicit_offset_or_time(explicit_reminder_offset(transcript, title), name, pairs_with_id, transcript, id,
                                       answer, window);
  if (!value || *value == current) return false;
  // Written before the next line moves the value away. "15m" reads "Reminder: 15 minutes before."
  // and "17:00" reads "Reminder: 17:00."
  answer.summary = fmt::format("Reminder: {}.", offset_note(*value));
  reminder.offset = std::move(*value);
  return true;
}

bool complete_reminder_time(std::string_view transcript, LlmResponse& answer, std::span<const WindowTask> window) {
  if (!answer.clarifications.empty() || !answer.rule_proposals.empty()) return false;
  if (count_set_reminders(answer) != 1) return false;
  std::size_t at = set_reminder_index(answer);
  const auto& reminder = *answer.actions[at].get_if<Action::SetReminder>();
  const std::string& task_id = reminder.task_id;
  if (task_id.empty() || (reminder.task_title && !unicode::trim(*reminder.task_title).empty())) return false;

  const WindowTask* task = nullptr;
  for (const auto& candidate : window) {
    if (candidate.id != task_id) continue;
    if (task != nullptr) return false;
    task = &candidate;
  }
  if (task == nullptr || !task->due_date || task->due_time) return false;
  std::string_view due_date = *task->due_date;
  if (!due_date_shape().is_match(due_date)) return false;
  // Day numbers roll over (2024-02-30 is 1 March), so only a real date comes
  // back as itself.
  if (resolve_reminder_time(due_date, "00:00", "at") != fmt::format("{}T00:00", due_date)) return false;

  // Other actions may only restate this task's due date. A different date or a due time already
  // given would conflict with the update to be inserted.
  for (std::size_t i = 0; i < answer.actions.size(); ++i) {
    if (i == at) continue;
    const auto* update = answer.actions[i].get_if<Action::UpdateTask>();
    if (update == nullptr || update->task_id != task_id || update->due_time) return false;
    if (update->due_date && *update->due_date != due_date) return false;
    if (changes_more_than_due(store::action_to_value(answer.actions[i]))) return false;
  }

  // The pairs are views into the window's own texts, so they must not outlive it.
  std::vector<WindowPair> pairs;
  pairs.reserve(window.size());
  for (const auto& candidate : window) pairs.push_back({candidate.id, candidate.title});
  auto time = explicit_reminder_time(transcript, task_id, answer, pairs);
  // "Remind me about the dentist at 5pm" gives "17:00", and the reminder must hold exactly that
  // before a due time is added.
  if (!time || *time != reminder.offset) return false;

  json::Value update = json::Value::object();
  update["type"] = "update_task";
  update["task_id"] = task_id;
  update["due_time"] = *time;
  auto action = store::action_from_value(update);
  if (!action) return false;
  // Inserting can move the vector's elements, so the references reminder and task_id are not to be
  // used after this line. The id has already been put into the update.
  answer.actions.insert(answer.actions.begin() + static_cast<std::ptrdiff_t>(at), std::move(*action));
  answer.summary = fmt::format("Reminder: {}.", *time);
  return true;
}

}  // namespace vantu::reminders::correction
