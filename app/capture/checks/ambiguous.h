// The ambiguous-task guard: the model acted on one of several tasks that
// share a title while nothing the user said tells which one was meant. The
// finding leads to a question naming the projects; in the round after it,
// the actions still not pinned to one task are taken out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/run/guard_text.h"
#include "core/store/actions.h"

namespace vantu::pipeline {

// The first task action on a shared title that the text does not pin.
struct AmbiguousTask {
  std::string task_id;
  std::string title;  // the acted-on task's title
  bool operator==(const AmbiguousTask&) const = default;
};

// The first action, in order, on a task whose title another candidate shares,
// when the text names neither the task's project nor (speaking of several)
// every task of that title as a target.
std::optional<AmbiguousTask> find_ambiguous_task_reference(std::string_view text,
                                                           std::span<const store::Action> actions,
                                                           const TaskList& tasks);

// Removes, keeping the others' order, every action find_ambiguous_task_reference
// would report over the same text and tasks (all actions as they were before
// the removal), and returns the removed actions' titles, each once.
std::vector<std::string> select_named_task_actions(std::string_view text, std::vector<store::Action>& actions,
                                                   const TaskList& tasks);

// Whether the text speaks of several tasks at once: a word whose key is
// "all", "both", "each" or "every", or "the two" anywhere.
bool speaks_of_several(std::string_view text);

// Whether every candidate with this title is the target of some task action;
// with no candidates true, with no actions true only when no candidate has
// the title.
bool targets_every_same_titled_task(std::string_view title, std::span<const store::Action> actions,
                                    const TaskList& tasks, bool time_of_day_named);

// The distinct project names (exact comparison) of the candidates with this
// title, in candidate order.
std::vector<std::string> options_for_ambiguous_task(std::string_view title, const TaskList& tasks);

// "There is more than one task called "T" (A, B). Which one did you mean?"
// with one "The one in P" option per project, then the skip answer.
GuardQuestion word_ambiguous_task_question(std::string_view title, std::span<const std::string> projects,
                                           guard_phrases::Language language);

}  // namespace vantu::pipeline
