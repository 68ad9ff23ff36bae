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

// One page of a list read in parts: the rows whose ids come after `after`, a
// page at a time in id order, so a row no write touched is on exactly one page
// however the list changes between them. A page is in list order within
// itself; the page holding them merges them, then applies the changes since
// the first page's mark.
struct TaskListPage {
  // The list's mark, taken in the page's own read before its rows: the first
  // page's catches every write made while later pages were read. None when the
  // list cannot be followed, and then the pages cannot be joined either.
  std::optional<std::string> mark;
  std::vector<Task> tasks;
  std::vector<std::int64_t> order;  // as in TaskListChanges
  // The id to read the next page after; none when this page was the last.
  std::optional<std::string> next;
};

// The page of `project_id`'s list (as list_task_changes) after the id `after`
// (none: from the first), scanning at most `limit` (at least one) task ids.
DbResult<TaskListPage> list_task_page(Store& store, std::optional<std::string_view> project_id,
                                      std::optional<std::string_view> after, std::size_t limit);

// The JSON form: {"mark", "whole", "tasks", "order", "removed"}.
json::Value to_json(const TaskListChanges& changes);
// {"mark", "whole": false, "tasks", "order", "removed": [], "next"}.
json::Value to_json(const TaskListPage& page);

}  // namespace vantu::store
