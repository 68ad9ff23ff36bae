// The unnamed-task guard: actions on a task that nothing the user said
// names (the model picked it out of the list it was shown) are found before
// anything is applied, asked about, and in the round after the question
// dropped unless the answers name their task. Pure functions of their
// arguments, safe on any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/run/guard_text.h"
#include "core/store/actions.h"
#include "core/store/tasks.h"

namespace vantu::pipeline {

// One action the user's words do not name. `kind` is "deletes",
// "completes", "reminders" or "updates".
struct UnnamedTaskAction {
  std::string task_id;
  std::string title;
  std::string kind;
  bool operator==(const UnnamedTaskAction&) const = default;
};

// The inputs every test of the guard shares: the guard text (transcript and
// answers joined), the tasks an action's id is looked up in (the whole
// ordered prompt list, since an id may come from outside the window: the
// previous turn, the clipboard, an answer), the tasks the prompt showed
// (those not "done" count as the open shown tasks, in window order) and the
// ids the previous turn named.
struct UnnamedInputs {
  std::string_view text;
  TaskList candidates;
  std::span<const store::Task> shown;
  std::span<const std::string> previous_ids;
};

// True right after a turn that named exactly one distinct task, for a
// delete, completion, reminder or update of that very task ("move it").
bool targets_previous_turn_task(const store::Action& action, std::span<const std::string> previous_ids);

// True when the text says all/each/both/every(thing), names `project`, and
// every open shown task of that project is among `targeted` ids: the user
// asked for the whole project, so no single task needs naming.
bool is_group_request(std::string_view text, std::string_view project, std::span<const store::Task> shown,
                      std::span<const std::string> targeted);

// The actions to ask about, in action order, at most one per task id. Only
// deletes, completions, reminders (while the text names no time of day)
// and updates of a known candidate task are looked at; an id no candidate
// has is never this guard's business.
std::vector<UnnamedTaskAction> find_unnamed_task_actions(const UnnamedInputs& in,
                                                         std::span<const store::Action> actions);

// Removes exactly the actions find_unnamed_task_actions would flag (each
// repeat too), keeping the others' order; the removed tasks' titles, each
// once, in action order.
std::vector<std::string> drop_unnamed_task_actions(const UnnamedInputs& in, std::vector<store::Action>& actions);

// The question about `titles` (in the language, else the fallback) and its
// two options: yes with every title, then skip. `source` ("clipboard",
// "screen") says where the titles came from, when they were pasted.
std::pair<std::string, std::vector<std::string>> word_unnamed_task_reply(std::span<const std::string> titles,
                                                                         std::string_view kind,
                                                                         std::optional<std::string_view> source,
                                                                         std::optional<std::string_view> language);

// Whether a question is this guard's (in any language), so its answer makes
// the round that drops what the user did not confirm.
bool is_unnamed_prefix_reply(std::string_view question);

}  // namespace vantu::pipeline
