/*
 * Recomputes the due date of a one-task answer from the weekday spoken in the command and the
 * capture's own local date and time. correct_capture_dates gets a pointer to the due date from
 * target_due_date, reads the capture label, puts the transcript through a row of refusals, and
 * only then compares weekdays and counts days forward. A refusal returns false before anything is
 * written, so an answer either stays as it came or gets both a new date and a new summary. Word
 * checks run on a lower-cased copy, and word positions index that copy, so it must not change
 * while they are in use.
 */
#include "core/language/capture_dates.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "shared/base/regex.h"
#include "shared/base/unicode.h"

namespace vantu::capture_dates {

namespace {

using occurrences::DayNumber;
using prompt::LlmResponse;
using store::Action;

// The order matters: results of occurrences::weekday index this array, and a name's position is
// compared with today's weekday, so Monday must stay 0 and Sunday 6.
constexpr std::array<std::string_view, 7> kWeekdayNames = {"monday", "tuesday",  "wednesday", "thursday",
                                                           "friday", "saturday", "sunday"};
constexpr std::string_view kScheduleVerbs =
    "add create book schedule move reschedule change set make update push postpone";
// A transcript holding any of these words is never corrected: negations,
// conditions, quoted names, repeats and rules, relative and calendar dates.
constexpr std::string_view kHandsOffWords =
    "no not never dont without except unless skip avoid cancel cancelled canceled\n"
    "if whether maybe perhaps depending named called titled name title label text wording phrase quote quoted says "
    "said states stated mentions mentioned according about\n"
    "always every each weekly weekdays weekends recurring repeat recurring daily monthly annually future\n"
    "rule rules whenever henceforth week weeks month months year years fortnight last previous following\n"
    "today tomorrow yesterday tonight ago overdue missed calendar\n"
    "january february march april may june july august september october november december\n"
    "jan feb mar apr jun jul aug sep sept oct nov dec";
constexpr std::array<std::string_view, 5> kLinkWords = {"next", "for", "due", "on", "by"};
// Both limits are minutes after local midnight: 720 is 12:00 and 1080 is 18:00. A part of the day
// counts as passed from that minute on, so 11:59 is still morning and 12:00 is not.
constexpr int kMorningEnd = 720;
constexpr int kAfternoonEnd = 1080;
constexpr DayNumber kLastDay = 2932896;  // 9999-12-31

bool is_hands_off(std::string_view word) {
  // Built once on first use. The set holds views into kHandsOffWords, which lives as long as the
  // program.
  static const std::unordered_set<std::string_view> words = [] {
    auto list = unicode::split_white_space(kHandsOffWords);
    return std::unordered_set<std::string_view>(list.begin(), list.end());
  }();
  return words.contains(word);
}

std::optional<int> digits(std::string_view text) {
  // Four characters at most keep the value at 9999 or below, so the sum cannot overflow. Empty
  // text gives nullopt, not 0.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Trimmed, without trailing ".", ",", "!" and ";", trimmed again.
std::string_view trim_rest(std::string_view text) {
  text = unicode::trim(text);
  while (!text.empty() && (text.back() == '.' || text.back() == ',' || text.back() == '!' || text.back() == ';')) {
    text.remove_suffix(1);
  }
  return unicode::trim(text);
}

// The task the answer schedules and the due date to correct, when the answer
// is that task alone or with a reminder for it.
std::optional<std::string>* target_due_date(LlmResponse& answer) {
  if (!answer.clarifications.empty() || !answer.rule_proposals.empty()) return nullptr;
  if (answer.actions.empty() || answer.actions.size() > 2) return nullptr;
  // Takes the first create or update. A second one is not skipped: the loop below meets it as an
  // action that is not a reminder and refuses the answer.
  auto target = std::find_if(answer.actions.begin(), answer.actions.end(), [](const Action& action) {
    return action.is<Action::CreateTask>() || action.is<Action::UpdateTask>();
  });
  if (target == answer.actions.end()) return nullptr;

  auto* update = target->get_if<Action::UpdateTask>();
  auto* create = target->get_if<Action::CreateTask>();
  std::string_view task_id = update ? unicode::trim(update->task_id) : std::string_view();
  std::string_view title = create ? unicode::trim(create->title) : std::string_view();
  // A task that cannot be told apart is refused: an update needs an id, a new task needs a project
  // and a title, and white space alone counts as empty.
  if (update && task_id.empty()) return nullptr;
  if (create && (unicode::trim(create->project).empty() || title.empty())) return nullptr;

  for (auto it = answer.actions.begin(); it != answer.actions.end(); ++it) {
    if (it == target) continue;
    const auto* reminder = it->get_if<Action::SetReminder>();
    if (reminder == nullptr) return nullptr;
    std::string_view reminder_id = unicode::trim(reminder->task_id);
    std::string_view reminder_title = reminder->task_title ? unicode::trim(*reminder->task_title) : std::string_view();
    // An updated task is matched by id and the reminder may carry no title. A new task is matched
    // by its trimmed title, case included, and the reminder may carry no id.
    bool same =
        update ? reminder_id == task_id && reminder_title.empty() : reminder_id.empty() && reminder_title == title;
    if (!same) return nullptr;
  }
  // The pointer leads into the answer's action list, so that list must not grow or shrink while
  // the caller holds it.
  return update ? &update->due_date : &create->due_date;
}

struct CaptureMoment {
  DayNumber date = 0;
  std::string date_text;
  int minute = 0;  // after local midnight
};

std::optional<CaptureMoment> read_capture_moment(std::string_view label) {
  static const regex::Regex capture_now(R"(^([0-9]{4}-[0-9]{2}-[0-9]{2})(?: \(([A-Za-z]+)\))? ([0-9]{2}):([0-9]{2})$)");
  auto m = capture_now.captures(unicode::trim(label));
  if (!m) return std::nullopt;
  auto date = parse_fixed_date(m->str(1));
  auto hour = digits(m->str(3));
  auto minute = digits(m->str(4));
  if (!date || !hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  // A weekday that contradicts the date voids the label: 2026-12-14 with "(Tuesday)" gives
  // nullopt. The bracketed name may be absent, and then the date is taken as it is.
  if (m->matched(2) && unicode::ascii_lower(m->str(2)) != kWeekdayNames[occurrences::weekday(*date)]) {
    return std::nullopt;
  }
  return CaptureMoment{*date, std::string(m->str(1)), *hour * 60 + *minute};
}

bool has_quote_or_break(std::string_view transcript) {
  if (transcript.find_first_of("?\"'`\r\n") != std::string_view::npos) return true;
  // Curly quotes take several bytes in UTF-8, so each is sought as a whole string; find_first_of
  // would match any single byte of them.
  for (std::string_view quote : {"“", "”", "‘", "’"}) {
    if (transcript.find(quote) != std::string_view::npos) return true;
  }
  return false;
}

// The clock time after the weekday and part of day, "at 7 pm please": only
// checked, never used.
bool is_valid_at_time(std::string_view rest) {
  static const regex::Regex at_time(R"(^at\s+([0-9]{1,2})(?::([0-9]{2}))?\s*(am|pm)?(?:\s+please)?$)");
  auto m = at_time.captures(rest);
  if (!m) return false;
  auto hour = digits(m->str(1));
  auto minute = m->matched(2) ? digits(m->str(2)) : std::optional<int>(0);
  if (!hour || !minute || *minute > 59) return false;
  // With am or pm the hour runs from 1 to 12, without it from 0 to 23: "at 7 pm" and "at 13" pass,
  // "at 13 pm" does not.
  return m->matched(3) ? *hour >= 1 && *hour <= 12 : *hour <= 23;
}

}  // namespace

std::optional<DayNumber> parse_fixed_date(std::string_view text) {
  static const regex::Regex fixed_date(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}$)");
  // The shape is checked before parse_date sees the text, so a one-digit month or a trailing time
  // is refused here.
  if (!fixed_date.is_match(text) || text.starts_with("0000")) return std::nullopt;
  return occurrences::parse_date(text);
}

bool is_schedule_verb(std::string_view word) {
  static const std::vector<std::string_view> verbs = unicode::split_white_space(kScheduleVerbs);
  return std::find(verbs.begin(), verbs.end(), word) != verbs.end();
}

bool is_weekday_word(std::string_view word) {
  return std::find(kWeekdayNames.begin(), kWeekdayNames.end(), word) != kWeekdayNames.end();
}

bool correct_capture_dates(std::string_view transcript, LlmResponse& answer, std::string_view now_label) {
  std::optional<std::string>* due_date = target_due_date(answer);
  if (due_date == nullptr) return false;
  auto now = read_capture_moment(now_label);
  if (!now) return false;
  if (!*due_date) return false;
  auto model_date = parse_fixed_date(**due_date);
  if (!model_date) return false;

  static const regex::Regex explicit_date(
      R"((?i)[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}|[0-9]{1,2}[/\-][0-9]{1,2}|\b[0-9]+(?:st|nd|rd|th)\b)");
  // A written date, a pair such as 12/5 or an ordinal such as 3rd competes with the weekday and
  // ends the attempt. A clock time such as 9:30 gets through.
  if (has_quote_or_break(transcript) || explicit_date.is_match(transcript)) return false;

  static const regex::Regex transcript_word(R"([\p{L}\p{N}_]+)");
  static const regex::Regex standing_instruction(R"(\bfrom\s+now\s+on\b|\bgoing\s+forward\b)");
  std::string lowered(unicode::trim(unicode::to_lower(transcript)));
  std::vector<regex::Span> spans = transcript_word.find_all(lowered);
  auto word_at = [&](std::size_t i) { return std::string_view(lowered).substr(spans[i].start, spans[i].size()); };
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // The whole transcript is searched, a reminder tail included, because the tail is cut only
    // further down.
    if (is_hands_off(word_at(i))) return false;
  }
  if (standing_instruction.is_match(lowered) || spans.empty()) return false;
  std::size_t command = word_at(0) == "please" ? 1 : 0;
  // The verb must be the first word, or the second after "please". The size check covers a
  // transcript that is nothing but "please".
  if (command >= spans.size() || !is_schedule_verb(word_at(command))) return false;
  std::optional<std::size_t> weekday_word;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (!is_weekday_word(word_at(i))) continue;
    // A second weekday is refused even when it repeats the first.
    if (weekday_word) return false;
    weekday_word = i;
  }
  if (!weekday_word || *weekday_word == 0) return false;

  // A trailing "remind me 30 minutes before it" belongs to the reminder.
  static const regex::Regex reminder_tail(
      R"((?:[.;,]\s*|\s+)(?:please\s+)?remind\s+me\s+(?:(?:[0-9]+|a|an|one|five|fifteen|thirty|sixty)\s+(?:minutes?|hours?|days?)\s+before(?:\s+(?:it|that))?|at\s+the\s+time)[.!]?\s*$)");
  static const regex::Regex before_after(R"(\b(?:before|after)\b)");
  std::string_view sentence = lowered;
  if (answer.actions.size() == 2) {
    // The cut sentence is a prefix of lowered, so word positions found earlier hold in both. "add
    // pay rent by friday, remind me 30 minutes before it" becomes "add pay rent by friday".
    if (auto tail = reminder_tail.find(lowered)) sentence = sentence.substr(0, tail->start);
  }
  // Must follow the cut, or the "before" of a reminder tail would refuse the command.
  if (before_after.is_match(sentence)) return false;
  regex::Span day_span = spans[*weekday_word];
  regex::Span link_span = spans[*weekday_word - 1];
  if (day_span.end > sentence.size()) return false;
  // Only white space may stand between the link word and the weekday, so "on, friday" is refused.
  if (!unicode::trim(sentence.substr(link_span.end, day_span.start - link_span.end)).empty()) return false;
  std::string_view link = word_at(*weekday_word - 1);
  if (std::find(kLinkWords.begin(), kLinkWords.end(), link) == kLinkWords.end()) return false;
  bool next = link == "next";

  static const regex::Regex part_of_day(R"(^(morning|afternoon|evening|night)(?:\s+|$))");
  std::string_view rest = trim_rest(sentence.substr(day_span.end));
  std::string_view part;
  if (auto m = part_of_day.captures(rest)) {
    part = m->str(1);
    rest = unicode::trim(rest.substr(m->whole().end));
  }
  // Leftover words such as "with bob" could change the meaning of the day, so only "please" or a
  // valid clock time may follow.
  if (!rest.empty() && rest != "please" && !is_valid_at_time(rest)) return false;

  int today = occurrences::weekday(now->date);
  int named = static_cast<int>(std::find(kWeekdayNames.begin(), kWeekdayNames.end(), word_at(*weekday_word)) -
                               kWeekdayNames.begin());
  bool timed_part = part == "morning" || part == "afternoon";
  bool passed =
      (part == "morning" && now->minute >= kMorningEnd) || (part == "afternoon" && now->minute >= kAfternoonEnd);
  // A morning or afternoon named for today keeps today's date until that part is over. Otherwise a
  // date already on the named weekday stays, whichever week it is in: for Friday, both 2026-12-18
  // and 2026-12-25 are kept.
  if (**due_date == now->date_text && timed_part && named == today) {
    if (!passed) return false;
  } else if (occurrences::weekday(*model_date) == named) {
    return false;
  }

  // Adding 7 keeps the remainder from going negative when the named day comes earlier in the week:
  // from Saturday (5) to Monday (0) it is (0 - 5 + 7) % 7 = 2.
  int offset = (named - today + 7) % 7;
  // Offset 0 means the named day is today, and a full week is added only for "next" or a passed
  // part: "monday morning" at 13:00 on Monday 2026-12-14 gives 2026-12-21. With any other offset
  // "next" changes nothing.
  int days = offset != 0 ? offset : (next || passed ? 7 : 0);
  DayNumber new_date = now->date + days;
  if (new_date > kLastDay) return false;
  std::string new_text = occurrences::format_date(new_date);
  if (new_text == **due_date) return false;

  std::string weekday_name(kWeekdayNames[static_cast<std::size_t>(named)]);
  weekday_name[0] = static_cast<char>(weekday_name[0] - 'a' + 'A');
  // The summary is formatted first because the next statement moves new_text away.
  answer.summary = fmt::format("Task due date: {}, {}.", weekday_name, new_text);
  *due_date = std::move(new_text);
  return true;
}

}  // namespace vantu::capture_dates
