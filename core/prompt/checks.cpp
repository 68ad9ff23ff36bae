/*
 * Checks a parsed answer against the transcript and against the rules and task ids the prompt
 * showed. Each public function returns an empty optional as soon as one of its conditions fails,
 * so a result means that all of them held. Reminders use two patterns: a narrow one whose match
 * end tells where the offset wording must begin, and a broad one that only decides whether a
 * notice is due. The answer is left unchanged, so a recovered action has to be appended before the
 * notice is checked, or the notice would still appear.
 */
#include "core/prompt/checks.h"

#include <array>
#include <cstdint>
#include <set>

#include "core/text/reminders.h"
#include "shared/base/regex.h"
#include "shared/base/unicode.h"

namespace vantu::prompt {

namespace {

// Counts the ids as given, before repeats are dropped: 100 copies of one good id pass, 101 do not.
constexpr std::size_t kMaxUsedIds = 100;
// 9007199254740991, up to which a double holds each whole number exactly, so a JSON reader that
// uses doubles does not change a revision.
constexpr std::uint64_t kMaxRevision = (std::uint64_t{1} << 53) - 1;
constexpr std::size_t kMaxInstructionChars = 500;

// Broader than the request pattern below: cancelling, a bare "heads up" and "no reminder needed"
// match too. The pattern is compiled on the first call and reused.
const regex::Regex& reminder_mention_re() {
  static const regex::Regex re(
      R"((?i)\b(remind\s+me|heads\s+up|nudge\s+me|(set|add|create|cancel|remove)\s+((a|the|my)\s+)?reminder|)"
      R"(no\s+reminder\s+needed)\b)");
  return re;
}

// The end of the match matters as much as the match, because requested_offset starts reading the
// offset there.
const regex::Regex& reminder_request_re() {
  static const regex::Regex re(
      R"((?i)\b(remind\s+me|(set|add|create)\s+((a|the|my)\s+)?reminder|give\s+me\s+(a\s+)?heads\s+up|nudge\s+me)\b)");
  return re;
}

// "Don’t" with a typographic apostrophe is as much a refusal as "don't";
// speech-to-text and phone keyboards write both.
const regex::Regex& negation_re() {
  // The word boundaries keep "nonprofit" from counting as "no".
  static const regex::Regex re(R"((?i)\b(don['’]t|do\s+not|never|without|cancel|remove|no)\b)");
  return re;
}

// Pairs a wording with the offset code that goes into the set_reminder action.
struct OffsetPhrase {
  regex::Regex pattern;
  std::string_view code;
};

// The standard offsets, each anchored at the start of the words after the
// request phrase; the first that matches decides.
const std::array<OffsetPhrase, 6>& offset_phrases() {
  static const std::array<OffsetPhrase, 6> table = {{
      {regex::Regex(R"((?i)^(5|five)\s+minutes?\s+(before|ahead)\b)"), "5m"},
      {regex::Regex(R"((?i)^(15|fifteen)\s+minutes?\s+(before|ahead)\b)"), "15m"},
      {regex::Regex(R"((?i)^((30|thirty)\s+minutes?|half\s+an?\s+hour)\s+(before|ahead)\b)"), "30m"},
      {regex::Regex(R"((?i)^(1|one|an?)\s+hour\s+(before|ahead)\b)"), "1h"},
      {regex::Regex(R"((?i)^(1|one|a)\s+day\s+(before|ahead)\b)"), "1d"},
      {regex::Regex(R"((?i)^at\s+the\s+time\b)"), "at"},
  }};
  return table;
}

// Works on code points, not bytes, since UTF-8 continuation bytes overlap the control range: "À"
// is C3 80 and would be refused for its 80. next_code_point moves pos forward, which is what ends
// the loop.
bool has_control_character(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_code_point(text, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

// Trimming serves only the blank test; the length is that of the untrimmed text, in characters
// rather than bytes.
bool fit_to_record(const rules::Rule& rule) {
  if (rule.revision < 1 || rule.revision > kMaxRevision) return false;
  if (unicode::trim(rule.instruction).empty()) return false;
  if (unicode::char_count(rule.instruction) > kMaxInstructionChars) return false;
  return !has_control_character(rule.instruction);
}

// Deleting, completing and estimating count as well, although no reminder is built for them:
// beside a created task they leave it unclear which task was meant.
bool targets_task(const store::Action& action) {
  switch (action.kind()) {
    case store::ActionKind::CreateTask:
    case store::ActionKind::DeleteTask:
    case store::ActionKind::CompleteTask:
    case store::ActionKind::SetEstimate:
    case store::ActionKind::UpdateTask:
      return true;
    default:
      return false;
  }
}

bool has_set_reminder(const LlmResponse& answer) {
  for (const store::Action& action : answer.actions) {
    if (action.is<store::Action::SetReminder>()) return true;
  }
  return false;
}

// For "Remind me 15 minutes before" the request ends after "me", the trimmed tail is "15 minutes
// before" and the result is "15m". A negation anywhere in the transcript, even after the offset,
// gives nothing.
std::optional<std::string_view> requested_offset(std::string_view transcript) {
  if (negation_re().is_match(transcript)) return std::nullopt;
  std::vector<regex::Span> requests = reminder_request_re().find_all(transcript);
  if (requests.size() != 1) return std::nullopt;
  std::string_view tail = unicode::trim_start(transcript.substr(requests.front().end));
  for (const OffsetPhrase& phrase : offset_phrases()) {
    if (phrase.pattern.is_match(tail)) return phrase.code;
  }
  return std::nullopt;
}

}  // namespace

std::optional<rules::RuleUsage> rule_usage(const std::optional<std::vector<std::string>>& used_rule_ids,
                                           std::span<const rules::Rule> effective) {
  if (!used_rule_ids || used_rule_ids->size() > kMaxUsedIds) return std::nullopt;
  rules::RuleUsage usage{.version = 1, .source = "organizer", .rules = {}};
  std::set<std::string_view> seen;
  for (const std::string& id : *used_rule_ids) {
    if (!rules::is_valid_id(id)) return std::nullopt;
    if (!seen.insert(id).second) continue;
    const rules::Rule* found = nullptr;
    // The scan goes on after a match so that a second active rule with the same id is noticed.
    for (const rules::Rule& rule : effective) {
      if (rule.id != id || rule.state != rules::RuleState::Active) continue;
      if (found) return std::nullopt;  // two active rules of one id: which was followed is unknown
      found = &rule;
    }
    if (!found || !fit_to_record(*found)) return std::nullopt;
    usage.rules.push_back({.id = id, .revision = found->revision, .instruction = found->instruction});
  }
  return usage;
}

std::optional<store::Action> recover_reminder_action(std::string_view transcript, const LlmResponse& answer,
                                                     std::span<const std::string> window_task_ids) {
  if (!answer.rule_proposals.empty() || !answer.clarifications.empty()) return std::nullopt;
  if (has_set_reminder(answer)) return std::nullopt;
  std::optional<std::string_view> offset = requested_offset(transcript);
  if (!offset) return std::nullopt;

  const store::Action* target = nullptr;
  for (const store::Action& action : answer.actions) {
    if (!targets_task(action)) continue;
    if (target) return std::nullopt;
    target = &action;
  }
  if (!target) return std::nullopt;

  if (const auto* create = target->get_if<store::Action::CreateTask>()) {
    // The resolved time itself is not used; the call only shows that this date, time and offset
    // yield one.
    if (!reminders::resolve_reminder_time(create->due_date, create->due_time, *offset)) return std::nullopt;
    return store::Action::SetReminder{.task_id = "", .task_title = create->title, .offset = std::string(*offset)};
  }
  if (const auto* update = target->get_if<store::Action::UpdateTask>()) {
    // An update without a status compares unequal to "done" and goes on.
    if (update->status == "done") return std::nullopt;
    bool shown = false;
    for (const std::string& id : window_task_ids) shown = shown || id == update->task_id;
    if (!shown) return std::nullopt;
    return store::Action::SetReminder{.task_id = update->task_id, .task_title = {}, .offset = std::string(*offset)};
  }
  // Reached when the single target is deleted, completed or given an estimate.
  return std::nullopt;
}

std::optional<std::string> missing_reminder_notice(std::string_view transcript, const LlmResponse& answer) {
  if (!answer.clarifications.empty()) return std::nullopt;
  // With proposals alone, wording such as "always remind me" is taken to be about the rule; an
  // action beside them brings the notice back.
  if (!answer.rule_proposals.empty() && answer.actions.empty()) return std::nullopt;
  if (has_set_reminder(answer)) return std::nullopt;
  if (!reminder_mention_re().is_match(transcript)) return std::nullopt;
  return std::string(kMissingReminderNotice);
}

}  // namespace vantu::prompt
