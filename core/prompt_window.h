// The task window: which of the prompt's tasks the organizer is shown. The
// checks that read the organizer's answer compare it against exactly these
// rows, so everything that needs "the tasks the model saw" asks here.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/named_project.h"
#include "core/store_tasks.h"

namespace vantu::prompt {

// Rows shown without a focus project, and the least shown with one.
inline constexpr std::size_t kWindowRows = 30;
// The most rows of the focus project the window takes.
inline constexpr std::size_t kFocusRows = 100;

// The window, as pointers into `tasks`, in window order: without a focus
// project the first 30 tasks; with one, up to 100 of its tasks (project name
// equal byte for byte) in list order, then other tasks in list order until
// there are 30 rows.
std::vector<const store::Task*> task_window(std::span<const store::Task> tasks,
                                            const std::optional<named_project::NamedProject>& focus);

}  // namespace vantu::prompt
