/*
 * Small helpers for guards: they compare titles and spoken names, pick the task id an action puts
 * at stake, look tasks up, and build the text of notes. None of them changes its input or reads
 * shared state. Views and pointers they return refer to the caller's data, so that data has to
 * outlive them.
 */
#include "app/capture/run/guard_text.h"

#include "shared/base/unicode.h"
#include "shared/capture_words.h"

namespace vantu::pipeline {

// Only case and outer white space are ignored, so " Pay Rent " equals "pay rent", while a
// difference inside the title counts.
bool titles_equal(std::string_view a, std::string_view b) {
  return unicode::to_lower(unicode::trim(a)) == unicode::to_lower(unicode::trim(b));
}

// Tests run from strict to loose: the whole key, then one word of the name, then either key inside
// the other. Empty keys are refused first because an empty string is found in any string.
bool name_matches(std::string_view words, std::string_view name) {
  const std::string said = capture_words::fold_key(words);
  const std::string named = capture_words::fold_key(name);
  if (said.empty() || named.empty()) return false;
  if (said == named) return true;
  for (std::string_view piece : unicode::split_white_space(name)) {
    const std::string key = capture_words::fold_key(piece);
    if (!key.empty() && key == said) return true;
  }
  // Short keys turn up inside unrelated names, so containment needs at least 3 bytes on both
  // sides: key "ann" matches within "joanna", but "an" does not. A shorter key can still match a
  // whole word above.
  if (said.size() < 3 || named.size() < 3) return false;
  return said.find(named) != std::string::npos || named.find(said) != std::string::npos;
}

Guard new_guard(std::string_view name, std::optional<std::string> before, std::optional<std::string> after) {
  return Guard{std::string(name), std::move(before), std::move(after)};
}

// Deleting and completing give their id as it is, even empty. A reminder counts only when it has
// an id and no time of day was named, and an update only when it has an id.
std::optional<std::string_view> guarded_task_id(const store::Action& action, bool time_of_day_named) {
  if (const auto* d = action.get_if<store::Action::DeleteTask>()) return d->task_id;
  if (const auto* c = action.get_if<store::Action::CompleteTask>()) return c->task_id;
  if (const auto* r = action.get_if<store::Action::SetReminder>()) {
    if (!r->task_id.empty() && !time_of_day_named) return r->task_id;
    return std::nullopt;
  }
  if (const auto* u = action.get_if<store::Action::UpdateTask>()) {
    if (!u->task_id.empty()) return u->task_id;
  }
  return std::nullopt;
}

TaskList TaskList::owning(std::vector<TaskSummary> tasks) {
  // The span must point at the vector in its final place on the heap. Copies of the list then
  // share that vector through keep_, and the elements stay put when the list is moved.
  auto held = std::make_shared<const std::vector<TaskSummary>>(std::move(tasks));
  TaskList list{std::span<const TaskSummary>(*held)};
  list.keep_ = std::move(held);
  return list;
}

const TaskSummary* find_summary(const TaskList& tasks, std::string_view id) {
  for (const TaskSummary& task : tasks) {
    if (task.id == id) return &task;
  }
  return nullptr;
}

std::string word_names_note(guard_phrases::Language language, std::string_view key,
                            std::span<const std::string> titles) {
  const std::string names = guard_phrases::join_and(titles, language, "'");
  // The count comes from the same titles that are joined, so the wording chosen for it agrees with
  // the names shown.
  return guard_phrases::render_counted(language, key, titles.size(), {{"names", names}});
}

std::string join_lines(std::span<const std::string> titles) {
  std::string out;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // The break goes before every title but the first, so the text has no trailing newline and an
    // empty list gives an empty string.
    if (i > 0) out += '\n';
    out += titles[i];
  }
  return out;
}

}  // namespace vantu::pipeline
