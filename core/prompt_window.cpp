/*
 * Picks rows in passes over the task list, so the focus project's tasks come ahead of the others
 * while each group keeps its list order.
 */
#include "core/prompt_window.h"

#include <algorithm>

namespace vantu::prompt {

std::vector<const store::Task*> task_window(std::span<const store::Task> tasks,
                                            const std::optional<named_project::NamedProject>& focus) {
  std::vector<const store::Task*> rows;
  if (!focus) {
    for (const store::Task& task : tasks.first(std::min(tasks.size(), kWindowRows))) rows.push_back(&task);
    return rows;
  }
  for (const store::Task& task : tasks) {
    if (rows.size() == kFocusRows) break;
    if (task.project_name == focus->name) rows.push_back(&task);
  }
  // With 12 focus rows this leaves 18; with 40 it gives 0, where a bare unsigned subtraction would
  // wrap to a huge count.
  std::size_t others = rows.size() < kWindowRows ? kWindowRows - rows.size() : 0;
  for (const store::Task& task : tasks) {
    if (others == 0) break;
    if (task.project_name != focus->name) {
      rows.push_back(&task);
      --others;
    }
  }
  return rows;
}

}  // namespace vantu::prompt
