// The context text: the user message of every organizer and plan-chat
// request, a plain-text picture of the user's world at the moment of a
// capture (date, projects, folders, the tasks the model may act on, rules,
// learned spellings, capabilities) followed by the transcript and whatever
// context the capture gathered.
//
// This layer works on borrowed views whose rows hold only what the text
// shows; the core builds them from its store rows (core/prompt/context.h).
// Everything here is pure: the caller supplies the date text and every list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/rule_records.h"

namespace vantu::prompt_text {

struct ProjectRow {
  std::string_view name{};
  std::uint64_t open_count = 0;
  std::optional<std::string_view> folder_name{};
};

// One task as the RECENT TASKS rows show it.
struct PromptTask {
  std::string_view status{};  // "open" or "done"; anything but "done" is open
  std::string_view id{};
  std::string_view project{};
  std::string_view title{};
  std::string_view priority{};
  std::optional<std::string_view> due{};
  std::optional<std::string_view> due_time{};
  std::optional<std::string_view> repeat{};
  std::optional<std::int64_t> estimate{};  // minutes
  bool blocked = false;
};

// The heard, written and context texts of one learned spelling.
struct PromptSpelling {
  std::string heard{};
  std::string written{};
  std::string context{};
  bool operator==(const PromptSpelling&) const = default;
};

// The project the transcript names, with its open-task count; it steers the
// task window towards its tasks.
struct FocusProject {
  std::string_view name{};
  std::uint64_t open_count = 0;
};

// A clarification question asked earlier in this capture and its answer.
using AnsweredPair = std::pair<std::string, std::string>;
// An (id, title) pair of a task that the previous turn named.
using NamedTask = std::pair<std::string, std::string>;

struct PreviousTurn {
  std::string_view said{};
  std::string_view replied{};
  std::span<const NamedTask> named_tasks{};
};

// The rule snapshot of a capture: its effective rules and all its rules.
struct RulesView {
  std::span<const rules::Rule> effective{};
  std::span<const rules::Rule> all{};
};

struct ContextView {
  std::string_view transcript{};
  std::span<const ProjectRow> projects{};
  std::span<const std::string_view> folders{};
  std::span<const PromptTask> tasks{};  // in the caller's order, windowed here
  std::span<const AnsweredPair> answers{};
  std::string_view now{};
  std::span<const PromptSpelling> spellings{};
  std::span<const std::string> capabilities{};
  std::optional<std::string_view> clipboard_text{};
  std::optional<std::string_view> code_context{};  // a block with its own heading
  std::optional<std::string_view> recent_history{};  // a block with its own heading
  std::optional<FocusProject> focus{};
  std::span<const std::string> calendar{};  // one line per event of today
  std::optional<RulesView> rules{};
  std::optional<PreviousTurn> previous{};
};

// Which rows of a task list the model is shown (indexes, in window order)
// and the note that says how many of the focus project's open tasks are not.
struct WindowPick {
  std::vector<std::size_t> rows{};
  std::optional<std::string> note{};
};

inline constexpr std::size_t kWindowRows = 30;
inline constexpr std::size_t kFocusRows = 100;

// The note under the rows when the focus project has more open tasks than
// the window shows.
std::optional<std::string> window_note(const FocusProject& focus, std::uint64_t open_shown);

// The window choice over any task list, so that the core's rows and these
// views cannot choose differently. Without a focus: the first 30 tasks.
// With one: its first 100 tasks (project equal to the name byte for byte),
// then other tasks up to 30 rows in all. The note counts only the open tasks
// shown, since done ones do not stand for open ones that are missing.
// Choosing the window of a window gives the same rows and note.
template <class Tasks, class ProjectOf, class IsOpen>
WindowPick pick_window(const Tasks& tasks, const std::optional<FocusProject>& focus, ProjectOf project_of,
                       IsOpen is_open) {
  WindowPick pick;
  const std::size_t count = std::size(tasks);
  if (!focus) {
    for (std::size_t i = 0; i < count && i < kWindowRows; ++i) pick.rows.push_back(i);
    return pick;
  }
  std::uint64_t open_shown = 0;
  for (std::size_t i = 0; i < count && pick.rows.size() < kFocusRows; ++i) {
    if (std::string_view(project_of(tasks[i])) != focus->name) continue;
    pick.rows.push_back(i);
    if (is_open(tasks[i])) ++open_shown;
  }
  for (std::size_t i = 0; i < count && pick.rows.size() < kWindowRows; ++i) {
    if (std::string_view(project_of(tasks[i])) != focus->name) pick.rows.push_back(i);
  }
  pick.note = window_note(*focus, open_shown);
  return pick;
}

struct TaskWindow {
  std::vector<const PromptTask*> rows{};  // into the given list, in window order
  std::optional<std::string> note{};
};

TaskWindow task_window(std::span<const PromptTask> tasks, const std::optional<FocusProject>& focus);

// The whole context text. Never fails.
std::string render_context(const ContextView& view);

// A value quoted into a prompt line: invisible characters replaced, then
// written as a JSON string in which only '"' and '\' are escaped.
std::string json_quoted(std::string_view text);

// Each line of the text with two spaces in front; "\r\n" ends a line like
// "\n", and a final line feed starts no further line.
std::string indented(std::string_view text);

}  // namespace vantu::prompt_text
