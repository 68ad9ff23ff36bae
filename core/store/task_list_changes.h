// A task list that follows the store: the first read is the whole list with
// a mark, each later read from that mark is only the rows written since, so
// a page that holds the list pays for what changed, not for the store's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "core/store/tasks.h"

namespace vantu::store {

struct TaskListChanges {
  // What to read from next time; none when the list cannot be followed (its
  // order could not be rebuilt from the rows alone), so every read is whole.
  std::optional<std::string> mark;
  // Whether `tasks` is the whole list, as list_tasks reads it.
  bool whole = true;
  // The whole list, or the rows written since the mark that are in it now;
  // in list order either way.
  std::vector<Task> tasks;
  // Beside `tasks`: each row's row id, the list order among tasks that share
  // their done state and their created second.
  std::vector<std::int64_t> order;
  // Not whole: the ids written since the mark that are not in the list now.
  std::vector<std::string> removed;
};

// The list of `project_id` (none: every unarchived project) from `since`, a
// mark an earlier read of the same list gave. A mark of another list, another
// file, or from before a project's name, access or archiving changed, or too
// many changes, gives the whole list.
DbResult<TaskListChanges> list_task_changes(Store& store, std::optional<std::string_view> project_id,
                                            std::optional<std::string_view> since);

// The JSON form: {"mark", "whole", "tasks", "order", "removed"}.
json::Value to_json(const TaskListChanges& changes);

}  // namespace vantu::store
