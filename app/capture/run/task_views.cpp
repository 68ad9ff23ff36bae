/*
 * Fills every view in one loop over the window, so that the same index means the same task in each
 * of them.
 */
#include "app/capture/run/task_views.h"

#include <optional>
#include <string_view>

namespace vantu::pipeline {

TaskViews make_task_views(std::span<const store::Task> window) {
  TaskViews views;
  views.ids.reserve(window.size());
  for (const auto& task : window) {
    // The loop variable is a reference, so these views point into the window's own strings, not
    // into a copy that ends with the iteration.
    auto due_date = task.due_date ? std::optional<std::string_view>(*task.due_date) : std::nullopt;
    auto due_time = task.due_time ? std::optional<std::string_view>(*task.due_time) : std::nullopt;
    views.ids.push_back(task.id);
    views.titled.push_back({task.id, task.title});
    views.titled_for_estimates.push_back({task.id, task.title});
    views.dated.push_back({task.id, task.title, due_date, due_time});
    views.dated_for_readiness.push_back({task.id, task.title, due_date, due_time});
    views.with_project.push_back({task.id, task.title, task.project_name});
  }
  return views;
}

}  // namespace vantu::pipeline
