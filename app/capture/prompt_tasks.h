// The tasks one capture shows the model, read from the store: every task the
// model may see is ordered as light rows, and only the window's rows are read
// whole. The rows, their order and the named project's count are those of
// list_prompt_tasks, order_prompt_tasks, find_named_project and task_window
// over the whole list; a window is its own window, so the context text and
// the answer checks see the same rows from it.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/capture/task_order.h"
#include "core/language/named_project.h"
#include "core/store/projects.h"
#include "core/store/store.h"
#include "core/store/tasks.h"

namespace vantu::pipeline {

struct PromptTasks {
  std::vector<store::Task> window;                    // in window order
  std::optional<named_project::NamedProject> named;  // the project the transcript names
};

// `day` as for list_prompt_tasks; `projects` the prompt's project list. The
// order hears the transcript and the answers, the named project only the
// transcript. `keys` keeps the titles' word keys for the next capture.
store::DbResult<PromptTasks> read_prompt_tasks(store::Store& store, std::string_view day, std::string_view transcript,
                                               std::span<const AnswerPair> answers,
                                               std::span<const store::Project> projects, bool drop_agent_tasks,
                                               TitleKeys& keys);

}  // namespace vantu::pipeline
