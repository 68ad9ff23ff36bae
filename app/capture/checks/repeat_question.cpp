/*
 * Decides, for every action that carries both a repeat rule and a title, whether the rule is
 * dropped, left alone or asked about. Nothing is stored between rounds: a past question is tied to
 * its task by reading the title back out of its text with the same phrase template that rendered
 * it, so the wording in the table doubles as the lookup key. Dropping a rule edits the caller's
 * actions in place, while questions and declined titles are returned.
 */
#include "app/capture/checks/repeat_question.h"

#include <algorithm>

#include "core/language/guard_phrases.h"
#include "shared/base/unicode.h"
#include "shared/occurrences.h"

namespace vantu::repeat_question {
namespace {

// The result is trimmed and owned, so blank text falls through to the next title source and a
// declined title comes back without its outer spaces.
std::optional<std::string> non_blank(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto trimmed = unicode::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The task a repeat rule belongs to, and the rule itself; none for actions
// that carry no rule or no title.
struct RuledTask {
  // Points into the action itself, so resetting it changes the caller's action; it holds only
  // while that action stays where it is.
  std::optional<std::string>* repeat;
  std::string title;
};

std::optional<RuledTask> ruled_task(store::Action& action, std::span<const ShownTask> shown) {
  if (auto* create = action.get_if<store::Action::CreateTask>()) {
    if (!create->repeat) return std::nullopt;
    auto title = non_blank(create->title);
    if (!title) return std::nullopt;
    return RuledTask{&create->repeat, std::move(*title)};
  }
  if (auto* update = action.get_if<store::Action::UpdateTask>()) {
    if (!update->repeat) return std::nullopt;
    // Title sources in order: the task title the action carries, the shown task with the same id,
    // then the new title the update sets. With a task_title of "  " and no shown tasks, an update
    // to "New name" is asked about as "New name".
    auto title = non_blank(view_of(update->task_title));
    if (!title) {
      auto listed = std::find_if(shown.begin(), shown.end(),
                                 [&](const ShownTask& task) { return task.id == update->task_id; });
      if (listed != shown.end()) title = non_blank(listed->title);
    }
    if (!title) title = non_blank(view_of(update->title));
    if (!title) return std::nullopt;
    return RuledTask{&update->repeat, std::move(*title)};
  }
  return std::nullopt;
}

}  // namespace

bool same_title(std::string_view a, std::string_view b) {
  return unicode::to_lower(unicode::trim(a)) == unicode::to_lower(unicode::trim(b));
}

std::optional<std::string> title_from_question(std::string_view question) {
  // Every language is tried because an earlier round may have been asked in another one than the
  // current.
  for (auto language : guard_phrases::languages()) {
    auto template_text = guard_phrases::phrase(language, "how_often_question");
    auto at = template_text.find("{title}");
    if (at == std::string_view::npos) continue;
    auto prefix = template_text.substr(0, at);
    auto suffix = template_text.substr(at + std::string_view("{title}").size());
    // Requires at least one character between the two parts. It also stops prefix and suffix from
    // overlapping in a short text, which would make the length subtraction below wrap around.
    if (question.size() <= prefix.size() + suffix.size()) continue;
    if (!question.starts_with(prefix) || !question.ends_with(suffix)) continue;
    return std::string(question.substr(prefix.size(), question.size() - prefix.size() - suffix.size()));
  }
  return std::nullopt;
}

HowOften ask_how_often(std::span<store::Action> actions, std::span<const AnsweredPair> answers,
                       std::optional<std::string_view> language, std::span<const ShownTask> shown) {
  HowOften out;
  for (auto& action : actions) {
    auto task = ruled_task(action, shown);
    if (!task) continue;
    std::vector<std::string_view> replies;
    for (const auto& [question, reply] : answers) {
      auto named = title_from_question(question);
      if (named && same_title(*named, task->title)) replies.push_back(reply);
    }
    // One no-rule reply is enough, even beside other replies to the same title. A reply that
    // matches no option label gives a null option and does not count as declining.
    bool declined = std::any_of(replies.begin(), replies.end(), [](std::string_view reply) {
      const auto* option = guard_phrases::repeat_rule_for_label(reply);
      return option && !option->rule;
    });
    // Tested before the rule is parsed, so a readable rule such as "daily" is dropped too once the
    // user has declined for that title.
    if (declined) {
      task->repeat->reset();
      bool listed = std::any_of(out.declined.begin(), out.declined.end(),
                                [&](const std::string& title) { return same_title(title, task->title); });
      if (!listed) out.declined.push_back(task->title);
      continue;
    }
    // Any reply that names the title settles the matter, even free text; the action then keeps its
    // rule as it is. The double dereference relies on ruled_task returning only tasks whose repeat
    // is set.
    if (occurrences::normalize_repeat_rule(**task->repeat) || !replies.empty()) continue;
    Question question{guard_phrases::render(language, "how_often_question", {{"title", task->title}}), {}};
    for (const auto& option : guard_phrases::repeat_options(language)) question.options.push_back(option.label);
    // Compares the rendered text exactly, so "Gym" and "gym" make two questions, whereas declined
    // titles are compared through same_title.
    bool asked = std::any_of(out.questions.begin(), out.questions.end(),
                             [&](const Question& q) { return q.question == question.question; });
    if (!asked) out.questions.push_back(std::move(question));
  }
  return out;
}

}  // namespace vantu::repeat_question
