#include "core/language/reminder_readiness.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/store/action_json.h"
#include "core/language/guard_phrases.h"
#include "core/text/reminders.h"
#include "shared/capture_words.h"
#include "shared/prompt_text.h"
#include "shared/base/regex.h"
#include "shared/remind_offset.h"
#include "shared/base/unicode.h"

namespace vantu::reminder_readiness {

namespace {

using prompt::LlmResponse;
using store::Action;

// The text of a string member as given; a member of another type counts as
// absent.
std::optional<std::string_view> raw_text(const json::Value& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

std::string trimmed_text(const json::Value& object, std::string_view key) {
  auto text = raw_text(object, key);
  return text ? std::string(unicode::trim(*text)) : std::string();
}

std::optional<std::string> optional_trimmed(const json::Value& object, std::string_view key) {
  auto text = raw_text(object, key);
  if (!text) return std::nullopt;
  return std::string(unicode::trim(*text));
}

bool is_valid_due_date(const std::optional<std::string>& date) {
  static const regex::Regex date_pattern(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}$)");
  if (!date || !date_pattern.is_match(*date)) return false;
  // Day numbers roll over, so only a real date comes back as itself.
  return reminders::resolve_reminder_time(*date, "00:00", "at") == fmt::format("{}T00:00", *date);
}

// The offset as the check judges it: trimmed and lower-cased, a date-time
// with its letters upper-cased again ("2026-05-01t09:00" is a date-time).
std::string judged_offset(std::string_view offset) {
  std::string lowered = unicode::to_lower(unicode::trim(offset));
  std::string upper = lowered;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return sync_types::parse_local_datetime(upper) ? upper : lowered;
}

bool is_skip_reply(std::string_view answer) {
  return unicode::ascii_iequals(unicode::trim(answer), kSkipOption) || guard_phrases::is_skip_any_case(answer);
}

// The last answer to each of the check's earlier questions says skip.
bool skip_was_answered(std::span<const AnsweredPair> answered) {
  std::vector<std::pair<std::string_view, std::string_view>> last;  // question, its last answer
  for (const auto& pair : answered) {
    if (!pair.first.starts_with(kQuestionPrefix)) continue;
    auto it = std::find_if(last.begin(), last.end(), [&](const auto& seen) { return seen.first == pair.first; });
    if (it == last.end()) {
      last.emplace_back(pair.first, pair.second);
    } else {
      it->second = pair.second;
    }
  }
  return std::any_of(last.begin(), last.end(), [](const auto& seen) { return is_skip_reply(seen.second); });
}

struct Pending {
  ReminderTarget target;
  std::string offset;
};

std::string task_question() {
  return fmt::format("{} which task should I use? The referenced task could not be identified in the final task list.",
                     kQuestionPrefix);
}

// The one question a pending reminder needs, if any.
std::optional<std::string> question_for(const Pending& pending, const KnownTasks& tasks) {
  const ReminderTarget& target = pending.target;
  if (target.state == TargetState::Unresolved) return task_question();
  if (target.state == TargetState::CreatedAfter) {
    return fmt::format("{} should \"{}\" be created before adding its reminder?", kQuestionPrefix,
                       prompt_text::replace_invisible(target.title.value_or("")));
  }
  auto entry = tasks.find(target.key);
  if (entry == tasks.end()) return task_question();
  const std::string& offset = pending.offset;
  if (offset == "off") return std::nullopt;
  if (sync_types::parse_local_datetime(judged_offset(offset))) return std::nullopt;
  std::string title = prompt_text::replace_invisible(entry->second.title);
  if (!reminders::offset_minutes(offset) && !is_clock_time(offset)) {
    return fmt::format("{} which reminder offset or clock time should I use for \"{}\"?", kQuestionPrefix, title);
  }
  bool date = is_valid_due_date(entry->second.due_date);
  bool time = is_clock_time(entry->second.due_time);
  if (date && time) return std::nullopt;
  if (date) {
    return fmt::format("{} what time is \"{}\" due on {}? Its reminder needs a due time to count from.",
                       kQuestionPrefix, title, *entry->second.due_date);
  }
  if (time) return fmt::format("{} what date is \"{}\" due?", kQuestionPrefix, title);
  return fmt::format("{} what date and time is \"{}\" due?", kQuestionPrefix, title);
}

}  // namespace

std::string_view outcome_name(ReminderReadiness outcome) {
  switch (outcome) {
    case ReminderReadiness::Ready:
      return "ready";
    case ReminderReadiness::Clarify:
      return "clarify";
    case ReminderReadiness::Skip:
      return "skip";
  }
  return "ready";
}

bool is_clock_time(std::optional<std::string_view> text) {
  static const regex::Regex clock_pattern(R"(^[0-9]{2}:[0-9]{2}$)");
  if (!text || !clock_pattern.is_match(*text)) return false;
  return reminders::resolve_reminder_time("2026-01-01", *text, "at") == fmt::format("2026-01-01T{}", *text);
}

KnownTasks describe_existing(std::span<const KnownTaskInput> known) {
  KnownTasks tasks;
  for (const auto& task : known) {
    KnownTask entry{std::string(task.title), std::nullopt, std::nullopt};
    if (task.due_date) entry.due_date = std::string(*task.due_date);
    if (task.due_time) entry.due_time = std::string(*task.due_time);
    tasks[fmt::format("existing:{}", task.id)] = std::move(entry);
  }
  return tasks;
}

void register_new_task(KnownTasks& tasks, const json::Value& create, std::size_t position) {
  KnownTask entry{trimmed_text(create, "title"), std::nullopt, std::nullopt};
  if (auto date = raw_text(create, "due_date")) {
    entry.due_date = std::string(*date);
    if (auto time = raw_text(create, "due_time")) entry.due_time = std::string(*time);
  }
  tasks[fmt::format("new:{}", position)] = std::move(entry);
}

void apply_update(KnownTasks& tasks, const json::Value& update, std::size_t position,
                  std::span<const CreatedTask> created) {
  ReminderTarget target = resolve_target(update, position, created);
  if (target.state != TargetState::Resolved) return;
  auto entry = tasks.find(target.key);
  if (entry == tasks.end()) return;
  KnownTask& task = entry->second;
  if (auto title = raw_text(update, "title"); title && !unicode::trim(*title).empty()) task.title = std::string(*title);
  if (auto date = optional_trimmed(update, "due_date")) task.due_date = std::move(date);
  if (auto time = optional_trimmed(update, "due_time")) task.due_time = std::move(time);
  if (!task.due_date) task.due_time.reset();
}

ReminderTarget resolve_target(const json::Value& action, std::size_t position, std::span<const CreatedTask> created) {
  std::string task_id = trimmed_text(action, "task_id");
  std::string task_title = trimmed_text(action, "task_title");
  if (!task_id.empty() && task_title.empty()) {
    return {fmt::format("existing:{}", task_id), std::nullopt, TargetState::Resolved};
  }
  if (task_id.empty() && !task_title.empty()) {
    std::vector<const CreatedTask*> candidates;
    for (const auto& task : created) {
      if (task.title == task_title) candidates.push_back(&task);
    }
    if (candidates.empty()) {
      std::string key = capture_words::fold_key(task_title);
      for (const auto& task : created) {
        if (!key.empty() && capture_words::fold_key(task.title) == key) candidates.push_back(&task);
      }
    }
    if (candidates.size() == 1) {
      const CreatedTask& task = *candidates.front();
      return {fmt::format("new:{}", task.position), task.title,
              task.position < position ? TargetState::Resolved : TargetState::CreatedAfter};
    }
    return {fmt::format("invalid-title:{}", task_title), std::nullopt, TargetState::Unresolved};
  }
  return {fmt::format("invalid:{}:{}", task_id, task_title), std::nullopt, TargetState::Unresolved};
}

ReminderReadiness reminder_readiness_guard(LlmResponse& answer, std::span<const KnownTaskInput> known,
                                           std::span<const AnsweredPair> answered) {
  if (skip_was_answered(answered)) {
    answer.actions.clear();
    answer.rule_proposals.clear();
    answer.clarifications.clear();
    answer.summary = std::string(kSkippedSummary);
    answer.reply.reset();
    return ReminderReadiness::Skip;
  }
  if (!answer.clarifications.empty()) return ReminderReadiness::Ready;

  std::vector<json::Value> values;
  values.reserve(answer.actions.size());
  for (const auto& action : answer.actions) values.push_back(store::action_to_value(action));

  std::vector<CreatedTask> created;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (answer.actions[i].is<Action::CreateTask>()) created.push_back({trimmed_text(values[i], "title"), i});
  }

  KnownTasks tasks = describe_existing(known);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Action& action = answer.actions[i];
    if (action.is<Action::CreateTask>()) {
      register_new_task(tasks, values[i], i);
    } else if (action.is<Action::UpdateTask>()) {
      apply_update(tasks, values[i], i, created);
    } else if (action.is<Action::DeleteTask>()) {
      tasks.erase(fmt::format("existing:{}", trimmed_text(values[i], "task_id")));
    }
  }

  std::vector<Pending> pending;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!answer.actions[i].is<Action::SetReminder>()) continue;
    Pending reminder{resolve_target(values[i], i, created), unicode::to_lower(trimmed_text(values[i], "offset"))};
    auto same = std::find_if(pending.begin(), pending.end(),
                             [&](const Pending& seen) { return seen.target.key == reminder.target.key; });
    if (same == pending.end()) {
      pending.push_back(std::move(reminder));
    } else {
      *same = std::move(reminder);
    }
  }

  std::vector<std::string> questions;
  for (const auto& reminder : pending) {
    auto question = question_for(reminder, tasks);
    if (question && std::find(questions.begin(), questions.end(), *question) == questions.end()) {
      questions.push_back(std::move(*question));
    }
  }

  if (questions.empty()) {
    // The applier reads offsets exactly; hand it the form judged here.
    for (auto& action : answer.actions) {
      if (auto* reminder = action.get_if<Action::SetReminder>()) reminder->offset = judged_offset(reminder->offset);
    }
    return ReminderReadiness::Ready;
  }

  answer.actions.clear();
  answer.rule_proposals.clear();
  answer.reply.reset();
  answer.clarifications.clear();
  for (std::size_t i = 0; i < questions.size() && i < 4; ++i) {
    answer.clarifications.push_back(
        {fmt::format("reminder-readiness-{}", i), std::move(questions[i]), {std::string(kSkipOption)}});
  }
  answer.summary = std::string(kWaitingSummary);
  return ReminderReadiness::Clarify;
}

}  // namespace vantu::reminder_readiness
