/*
 * Turns stored projects, folders and tasks into the views the shared prompt renderer takes, and
 * passes the rest of the input on as it is. The tasks handed to the renderer are exactly the rows
 * task_window returns, so a caller with the same tasks and focus can learn from it which tasks
 * were offered to the prompt.
 */
#include "core/prompt/context.h"

#include <algorithm>

namespace vantu::prompt {

namespace {

// Tells the shared picker a task's project name and whether it is still open, which here means any
// status but "done". The rows it returns are indices into tasks.
prompt_text::WindowPick pick(std::span<const store::Task> tasks, const std::optional<FocusProject>& focus) {
  return prompt_text::pick_window(
      tasks, focus, [](const store::Task& task) -> std::string_view { return task.project_name; },
      [](const store::Task& task) { return task.status != "done"; });
}

prompt_text::PromptTask task_view(const store::Task& task) {
  return prompt_text::PromptTask{
      .status = task.status,
      .id = task.id,
      .project = task.project_name,
      .title = task.title,
      .priority = task.priority,
      .due = task.due_date,
      .due_time = task.due_time,
      .repeat = task.repeat,
      .estimate = task.estimate_minutes,
      .blocked = task.blocked,
  };
}

}  // namespace

// The references point into the caller's tasks, which must stay alive and in place while the
// result is used.
std::vector<std::reference_wrapper<const store::Task>> task_window(std::span<const store::Task> tasks,
                                                                   const std::optional<FocusProject>& focus) {
  std::vector<std::reference_wrapper<const store::Task>> rows;
  for (std::size_t i : pick(tasks, focus).rows) rows.emplace_back(tasks[i]);
  return rows;
}

std::string render_context(const PromptInput& input) {
  std::vector<prompt_text::ProjectRow> projects;
  projects.reserve(input.projects.size());
  for (const store::Project& project : input.projects) {
    // A negative count becomes 0 before the cast; casting -1 directly would give
    // 18446744073709551615.
    projects.push_back({project.name, static_cast<std::uint64_t>(std::max<std::int64_t>(project.open_count, 0)),
                        project.folder_name});
  }
  // These views borrow the names held by input.folders, which stays alive throughout the call.
  std::vector<std::string_view> folders;
  folders.reserve(input.folders.size());
  for (const store::Folder& folder : input.folders) folders.emplace_back(folder.name);

  // Only the window's rows become views. The shared renderer windows them
  // again, which keeps the same rows and note: a window is its own window.
  std::vector<prompt_text::PromptTask> tasks;
  for (const store::Task& task : task_window(input.tasks, input.focus)) tasks.push_back(task_view(task));

  // The focus passed here must be the one task_window was given above, or the second windowing
  // could choose differently.
  return prompt_text::render_context(prompt_text::ContextView{
      .transcript = input.transcript,
      .projects = projects,
      .folders = folders,
      .tasks = tasks,
      .answers = input.answers,
      .now = input.now,
      .spellings = input.spellings,
      .capabilities = input.capabilities,
      .clipboard_text = input.clipboard_text,
      .code_context = input.code_context,
      .recent_history = input.recent_history,
      .focus = input.focus,
      .calendar = input.calendar,
      .rules = input.rules,
      .previous = input.previous,
  });
}

}  // namespace vantu::prompt
