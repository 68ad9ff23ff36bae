#include "app/capture/prompt_tasks.h"

#include "core/store/prompt_window.h"
#include "shared/prompt_text_context.h"

namespace vantu::pipeline {

store::DbResult<PromptTasks> read_prompt_tasks(store::Store& store, std::string_view day, std::string_view transcript,
                                               std::span<const AnswerPair> answers,
                                               std::span<const store::Project> projects, bool drop_agent_tasks,
                                               TitleKeys& keys) {
  auto rows = store::list_prompt_rows(store, day);
  if (!rows) return std::unexpected(rows.error());
  if (drop_agent_tasks) std::erase_if(*rows, [](const store::PromptRow& r) { return r.origin == "mcp"; });

  std::vector<std::string_view> titles;
  titles.reserve(rows->size());
  for (const store::PromptRow& row : *rows) titles.emplace_back(row.title);
  const std::vector<std::size_t> order = request_order(join_transcript_and_answers(transcript, answers), titles, keys);
  std::vector<const store::PromptRow*> ordered;
  ordered.reserve(order.size());
  for (std::size_t i : order) ordered.push_back(&(*rows)[i]);

  PromptTasks out;
  struct RowView {
    std::string_view project_name, status;
  };
  std::vector<RowView> views;
  views.reserve(ordered.size());
  for (const store::PromptRow* row : ordered) views.push_back({row->project_name, row->status});
  out.named = named_project::find_named_project(transcript, projects, views);

  std::optional<prompt_text::FocusProject> focus;
  if (out.named) focus = prompt_text::FocusProject{out.named->name, static_cast<std::uint64_t>(out.named->open_tasks)};
  const prompt_text::WindowPick pick = prompt_text::pick_window(
      ordered, focus, [](const store::PromptRow* row) -> std::string_view { return row->project_name; },
      [](const store::PromptRow* row) { return row->status != "done"; });
  out.window.reserve(pick.rows.size());
  for (std::size_t i : pick.rows) {
    auto task = store::get_task(store, ordered[i]->id);
    if (!task) return std::unexpected(task.error());
    if (*task) out.window.push_back(std::move(**task));
  }
  return out;
}

}  // namespace vantu::pipeline
