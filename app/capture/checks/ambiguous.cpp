/*
 * Decides which task actions rest on a title that the text leaves open, and words the question to
 * ask about it. The text is read once into Heard, and reported() then judges each action against
 * it, the whole action list and the tasks. The finder stops at the first action reported, while
 * the selector removes every one; both use the same judgement and so agree. For the question, the
 * project names collected for a title become both the list in its text and its options.
 */
#include "app/capture/checks/ambiguous.h"

#include <algorithm>

#include "shared/base/unicode.h"
#include "shared/capture_words.h"

namespace vantu::pipeline {
namespace {

// What the text says once, for every action looked at.
struct Heard {
  // A view of the caller's text, so a Heard must not outlive that text.
  std::string_view text;
  bool time_of_day;
  bool several;
};

// The acted-on task when `action` is one the guard reports, else nullptr.
const TaskSummary* reported(const Heard& heard, const store::Action& action, std::span<const store::Action> all,
                            const TaskList& tasks) {
  // Actions that yield no task id here are never reported, and neither are those whose id is not
  // among the candidates.
  auto id = guarded_task_id(action, heard.time_of_day);
  if (!id) return nullptr;
  const TaskSummary* task = find_summary(tasks, *id);
  if (!task) return nullptr;
  // The id comparison keeps a task from counting as its own double.
  const bool shared = std::ranges::any_of(
      tasks, [&](const TaskSummary& t) { return t.id != task->id && titles_equal(t.title, task->title); });
  if (!shared) return nullptr;
  if (name_matches(heard.text, task->project)) return nullptr;
  // Say two tasks are called "Call", no project is named and the text says "both". Actions on the
  // two of them pass, but an action on just one is still reported.
  if (heard.several && targets_every_same_titled_task(task->title, all, tasks, heard.time_of_day)) return nullptr;
  return task;
}

Heard hear(std::string_view text) {
  return Heard{text, capture_words::mentions_time_of_day(text), speaks_of_several(text)};
}

}  // namespace

std::optional<AmbiguousTask> find_ambiguous_task_reference(std::string_view text,
                                                           std::span<const store::Action> actions,
                                                           const TaskList& tasks) {
  if (actions.empty() || tasks.empty()) return std::nullopt;
  const Heard heard = hear(text);
  for (const store::Action& action : actions) {
    if (const TaskSummary* task = reported(heard, action, actions, tasks)) {
      return AmbiguousTask{task->id, task->title};
    }
  }
  return std::nullopt;
}

std::vector<std::string> select_named_task_actions(std::string_view text, std::vector<store::Action>& actions,
                                                   const TaskList& tasks) {
  // Every action is judged against this full copy. Judged against a shrinking list, the second of
  // two actions could be reported merely because the first had been taken out.
  const std::vector<store::Action> all = actions;
  const Heard heard = hear(text);
  std::vector<std::string> titles;
  std::vector<store::Action> kept;
  kept.reserve(all.size());
  for (const store::Action& action : all) {
    const TaskSummary* task = reported(heard, action, all, tasks);
    if (!task) {
      kept.push_back(action);
      continue;
    }
    if (std::ranges::find(titles, task->title) == titles.end()) titles.push_back(task->title);
  }
  actions = std::move(kept);
  return titles;
}

bool speaks_of_several(std::string_view text) {
  for (std::string_view word : unicode::split_white_space(text)) {
    const std::string key = capture_words::word_key(word);
    if (key == "all" || key == "both" || key == "each" || key == "every") return true;
  }
  // The word loop looks at one word at a time, so this phrase needs its own search over the
  // lowercased text.
  return unicode::to_lower(text).find("the two") != std::string::npos;
}

bool targets_every_same_titled_task(std::string_view title, std::span<const store::Action> actions,
                                    const TaskList& tasks, bool time_of_day_named) {
  if (tasks.empty()) return true;
  auto same = [&](const TaskSummary& t) { return titles_equal(t.title, title); };
  // Without actions nothing is targeted, so the answer is true only when no candidate carries the
  // title.
  if (actions.empty()) return std::ranges::none_of(tasks, same);
  for (const TaskSummary& task : tasks) {
    if (!same(task)) continue;
    const bool targeted = std::ranges::any_of(actions, [&](const store::Action& a) {
      // Takes the same time-of-day flag as reported(), so both agree on which actions target a
      // task.
      auto id = guarded_task_id(a, time_of_day_named);
      return id && *id == task.id;
    });
    if (!targeted) return false;
  }
  return true;
}

std::vector<std::string> options_for_ambiguous_task(std::string_view title, const TaskList& tasks) {
  std::vector<std::string> projects;
  for (const TaskSummary& task : tasks) {
    // Two tasks of this title in one project give a single entry, so the result can be shorter
    // than the number of such tasks.
    if (titles_equal(task.title, title) && std::ranges::find(projects, task.project) == projects.end()) {
      projects.push_back(task.project);
    }
  }
  return projects;
}

GuardQuestion word_ambiguous_task_question(std::string_view title, std::span<const std::string> projects,
                                           guard_phrases::Language language) {
  const std::string_view comma = guard_phrases::phrase(language, "list_comma");
  std::string listed;
  for (std::size_t i = 0; i < projects.size(); ++i) {
    if (i > 0) listed += comma;
    listed += projects[i];
  }
  GuardQuestion out;
  out.question = guard_phrases::render_question(language, "ambiguous_prefix", "ambiguous_question",
                                                {{"title", title}, {"projects", listed}});
  for (const std::string& project : projects) {
    out.options.push_back(guard_phrases::render(language, "ambiguous_option", {{"project", project}}));
  }
  // Added last and whatever the projects: two projects give three options, and none still leaves
  // this one.
  out.options.emplace_back(guard_phrases::phrase(language, "skip"));
  return out;
}

}  // namespace vantu::pipeline
