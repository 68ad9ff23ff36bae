// The task window of the organizer and the plan chat: every task the model
// may see, each once, in the order that decides which rows the context shows
// first: up to ten focus picks by due date, the tasks finished within the
// last day, then the rest in task-list order. Tasks of archived projects and
// of projects hidden from the AI are never in it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "core/store/tasks.h"

namespace vantu::store {
namespace detail {
// Whether the text is empty once trimmed as unicode::trim trims.
bool blank(std::string_view text);
// The date of a local date-and-time label, which pick_focus_tasks compares
// due dates with: its first ten bytes, unless the label is shorter or the
// cut would split a character.
std::string_view date_of_label(std::string_view day);
}  // namespace detail

// How many focus picks the window puts first, at most.
inline constexpr std::size_t kFocusPicks = 10;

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

// One task row as a prompt cache keeps it: every task of the store, whatever
// its project, since a project may be shown again later. A row that cannot
// be read keeps its error, which counts only if its project is shown.
struct PromptSourceRow {
  std::int64_t rowid = 0;  // the table order, which ties keep
  std::string project_id{};
  std::string id{};
  std::string title{};
  std::string status{};
  std::string created_at{};
  std::optional<std::string> due_date{};
  std::optional<std::string> origin{};
  // Kept only when it is text; `odd_completed` when it is something else
  // (a blob, bad UTF-8), which only the store's own comparison can place.
  std::optional<std::string> completed_at{};
  bool odd_completed = false;
  std::optional<DbError> error{};
};

// Every task row, in table order.
DbResult<std::vector<PromptSourceRow>> read_prompt_source_rows(Store& store);

// The row of the task with that id; none when there is no such task.
DbResult<std::optional<PromptSourceRow>> read_prompt_source_row(Store& store, std::string_view task_id);

// A project as the prompt's task list joins it: its name, and whether its
// tasks are shown (not archived, not hidden from the AI).
struct PromptProject {
  std::string id{};
  std::string name{};
  bool shown = false;
  bool live = false;  // not archived: its finished tasks can be recently finished ones
  std::optional<DbError> error{};  // the name could not be read; counts only if shown
};
DbResult<std::vector<PromptProject>> read_prompt_projects(Store& store);

// How many recently finished tasks the window puts first.
inline constexpr std::size_t kRecentlyDoneLimit = 5;

// The ids of at most five tasks finished within the last day, newest first,
// ties in table order: the order the window puts them in after the focus
// picks.
DbResult<std::vector<std::string>> recently_done_ids(Store& store);

// The earliest `completed_at` a recently finished task has, as the store
// writes its times ("2025-03-07 14:05:00", a day before now).
DbResult<std::string> recently_done_cutoff(Store& store);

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

// What the window's first places read of a row.
struct FirstPlaceFields {
  std::string_view id;
  std::string_view status;
  const std::optional<std::string>* due_date;
};

// Puts the focus picks and then the `recent` tasks first, the rest keeping
// their order; `fields(row)` gives a row's FirstPlaceFields. In place: a
// second vector of every task would cost more than the read.
template <class Row, class Fields>
void put_first_places(std::vector<Row>& rows, std::string_view day, std::span<const std::string> recent,
                      Fields fields) {
  std::vector<DatedEntry> dated;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FirstPlaceFields f = fields(rows[i]);
    if (f.status != "done" && *f.due_date && !detail::blank(**f.due_date)) dated.push_back({i, **f.due_date});
  }
  // At most fifteen tasks come first; the rest keep the list order.
  std::vector<std::size_t> first;
  auto place = [&](std::size_t i) {
    if (std::find(first.begin(), first.end(), i) == first.end()) first.push_back(i);
  };
  for (std::size_t i : pick_focus_tasks(dated, day)) place(i);
  for (const std::string& id : recent) {
    auto hit = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return fields(r).id == id; });
    if (hit != rows.end()) place(static_cast<std::size_t>(hit - rows.begin()));
  }
  if (first.empty()) return;
  std::vector<bool> placed(rows.size(), false);
  std::vector<Row> front;
  front.reserve(first.size());
  for (std::size_t i : first) {
    placed[i] = true;
    front.push_back(std::move(rows[i]));
  }
  std::size_t to = rows.size();
  for (std::size_t from = rows.size(); from-- > 0;) {
    if (placed[from]) continue;
    if (--to != from) rows[to] = std::move(rows[from]);
  }
  std::move(front.begin(), front.end(), rows.begin());
}

}  // namespace vantu::store
