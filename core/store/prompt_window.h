// The task window of the organizer and the plan chat: every task the model
// may see, each once, in the order that decides which rows the context shows
// first: up to ten focus picks by due date, the tasks finished within the
// last day, then the rest in task-list order. Tasks of archived projects and
// of projects hidden from the AI are never in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "core/store/tasks.h"

namespace vantu::store {

// An unfinished candidate with a due date: its index in the candidate list
// and its due date as stored.
struct DatedEntry {
  std::size_t index = 0;
  std::string_view due_date;
};

// One task of the window's list with only what the task order, the named
// project's count and the window choice read; the window's own rows are then
// read whole by id.
struct PromptRow {
  std::string id;
  std::string title;
  std::string project_name;
  std::string status;
  std::string created_at;
  std::optional<std::string> due_date;
  std::optional<std::string> origin;
};

// `day` is the local date-and-time label ("2025-03-07 (Friday) 14:05"); only
// its date is used.
DbResult<std::vector<Task>> list_prompt_tasks(Store& store, std::string_view day);

// The tasks of list_prompt_tasks, in its order, as light rows: a capture
// orders every task but shows only a window of them.
DbResult<std::vector<PromptRow>> list_prompt_rows(Store& store, std::string_view day);

// At most ten indexes: the soonest upcoming entries (due on or after the day
// of `day`), then the most recently overdue, keeping up to five places for
// overdue ones and giving them whatever places upcoming ones leave free.
std::vector<std::size_t> pick_focus_tasks(std::span<const DatedEntry> dated, std::string_view day);

}  // namespace vantu::store
