// Tasks in the store: the `Task` record with its reads, the one-task writes
// of the task commands, the restore statements of undo, and the normalisers
// that the action applier and the sync engine share with them.
//
// Reads return the database error; writes return either one sentence for the
// user ("sentence results") or the number of rows changed with the database
// error ("count results"), the caller turning 0 into its own sentence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/store/store.h"
#include "shared/base/json.h"
#include "shared/occurrences.h"

namespace vantu::store {

// One task as lists, the detail view, the MCP tools and the organizer see it.
// The members are in the order of its JSON form.
struct Task {
  bool can_edit = true;
  std::optional<std::string> read_only_reason{};
  std::optional<std::string> membership_role{};
  std::string id{};
  std::string project_id{};
  std::string project_name{};
  std::string title{};
  std::optional<std::string> details{};
  std::string priority{};
  std::string status{};  // anything but "done" is unfinished
  std::string created_at{};
  std::optional<std::string> due_date{};  // YYYY-MM-DD
  std::optional<std::string> due_time{};  // HH:MM
  bool blocked = false;                 // an unfinished task blocks it
  std::optional<std::int64_t> estimate_minutes{};
  std::optional<std::string> remind_offset{};
  std::optional<std::string> origin{};  // none: made by a person
  std::optional<std::string> repeat{};
  std::optional<std::string> last_done_slot{};  // the latest ticked occurrence
  std::optional<std::string> last_done_at{};

  bool operator==(const Task&) const = default;
};

// The web interface's form: every member, absent ones as null.
json::Value to_json(const Task& task);

// Who made a task, where a caller passes it as a number.
enum class TaskOrigin : std::uint8_t { Mcp = 0, Voice = 1, Manual = 2 };
// "mcp", "voice" or "manual".
std::string_view task_origin_word(TaskOrigin origin);

// A value as SQLite holds it, for fields that arrive from the sync service.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

// ---- Reads ---------------------------------------------------------------------

// The task with that id, archived project or not; none when there is none.
DbResult<std::optional<Task>> get_task(Store& store, std::string_view task_id);

// A task as the lists show it, with its row id (the lists' order among tasks
// created in the same second) and whether its project is archived.
struct PlacedTask {
  Task task;
  std::int64_t row = 0;
  bool project_archived = false;
};
DbResult<std::optional<PlacedTask>> get_placed_task(Store& store, std::string_view task_id);

// The tasks of one project (archived or not), or with none those of every
// unarchived project; unfinished first, newest created first, then in the
// order they were stored.
DbResult<std::vector<Task>> list_tasks(Store& store, std::optional<std::string_view> project_id);

// The tasks of every unarchived project that is not hidden from the AI, in
// list_tasks order.
DbResult<std::vector<Task>> list_tasks_for_ai(Store& store);

// The SQL list_tasks runs for one project (bound to ?1) and for every
// project, so that tests can ask SQLite how it plans them.
std::string_view list_tasks_sql(bool one_project);

// One row of a project's task list with only what the MCP list shows. The
// texts point into the statement's row and are valid only during the call
// that receives them.
struct TaskLine {
  std::string_view id;
  std::string_view title;
  std::string_view priority;
  std::optional<std::string_view> due_date;
  std::optional<std::string_view> due_time;
  std::optional<std::int64_t> estimate_minutes;
  bool blocked = false;
  std::optional<std::string_view> details;  // also none when not asked for
};

// Hands `each` the project's tasks whose status is exactly `status` (every
// task with none) in list_tasks order, one row at a time, with the details
// only when asked. Returns how many it handed over; a row that cannot be
// read ends the list with its error, after the rows before it.
DbResult<std::size_t> for_each_task_line(Store& store, std::string_view project_id,
                                         std::optional<std::string_view> status, bool with_details,
                                         const std::function<void(const TaskLine&)>& each);

// The SQL for_each_task_line runs, for the query-plan tests.
std::string_view task_lines_sql(bool with_status, bool with_details);

// Lower-cased, trimmed titles of the tasks a batch created so far, to their ids.
using CreatedTitles = std::unordered_map<std::string, std::string>;

// The task an action names: by exact id when one is given (an unknown id is
// none, the title is then not consulted), else by title, the batch's own
// creations first, then the newest task of that title (ASCII case folded).
DbResult<std::optional<std::string>> resolve_task_id(Store& store, std::optional<std::string_view> id,
                                                     std::optional<std::string_view> title,
                                                     const CreatedTitles& created);

DbResult<bool> task_in_project(Store& store, std::string_view task_id, std::string_view project_id);
// The title; a missing task is the no-rows error.
DbResult<std::string> task_title(Store& store, std::string_view task_id);
// The details (none for NULL); a missing task is the no-rows error.
DbResult<std::optional<std::string>> task_details(Store& store, std::string_view task_id);

// Today in the zone (or the computer's) as a day number; day 0 when the
// date cannot be read.
occurrences::DayNumber today_date(std::optional<std::string_view> zone);

// ---- Writes ------------------------------------------------------------------------

using SentenceResult = std::expected<void, std::string>;

SentenceResult rename_task(Store& store, std::string_view task_id, std::string_view title);
// Writes the date and time together; no date clears both.
SentenceResult set_task_due(Store& store, std::string_view task_id, std::optional<std::string_view> date,
                            std::optional<std::string_view> time);
SentenceResult set_task_details(Store& store, std::string_view task_id, std::optional<std::string_view> details);
SentenceResult set_task_estimate(Store& store, std::string_view task_id, std::optional<std::int64_t> minutes);
SentenceResult set_task_priority(Store& store, std::string_view task_id, std::optional<std::string_view> word);
// "off" clears the reminder.
SentenceResult set_task_reminder(Store& store, std::string_view task_id, std::string_view value);
// Exactly "done" completes the task; any other text opens it. A missing task is 0.
DbResult<int> set_task_status(Store& store, std::string_view task_id, std::string_view status);
// Only "manual" and "mcp" can be given by a person.
SentenceResult set_task_origin(Store& store, std::string_view task_id, std::string_view origin);
// Gives every task of the project that origin; how many changed. A refused
// origin is an error of kind Other carrying the sentence.
DbResult<int> set_project_origins(Store& store, std::string_view project_id, std::string_view origin);
// Gives the origin to the project's tasks that have none.
DbResult<int> fill_task_origins(Store& store, std::string_view project_id, TaskOrigin origin);
SentenceResult move_task(Store& store, std::string_view task_id, std::string_view project_id);
// Removes the task with its attachments in one transaction; links, comments,
// occurrences and the calendar link go by cascade.
SentenceResult delete_task(Store& store, std::string_view task_id);
// Makes a task that does not repeat yet repeat by `rule` (which must parse),
// open again; otherwise 0 and nothing written.
DbResult<int> reopen_task(Store& store, std::string_view task_id, std::string_view rule);
// Stops a repetition: done at `completed_at`, no rule.
DbResult<int> complete_task(Store& store, std::string_view task_id, std::string_view completed_at);

// Undo's restore statements; NULL is allowed.
DbResult<int> restore_task_estimate(Store& store, std::optional<std::int64_t> estimate, std::string_view task_id);
DbResult<int> restore_task_remind_offset(Store& store, std::optional<std::string_view> value,
                                         std::string_view task_id);
DbResult<int> restore_task_details(Store& store, std::optional<std::string_view> details, std::string_view task_id);

// A deleted task's row as undo brings it back.
struct ReinsertedTask {
  std::string id;
  std::string project_id;
  std::string title;
  std::optional<std::string> details;
  std::optional<std::string> priority;  // none: 'normal'
  std::optional<std::string> status;    // none: 'open'
  std::optional<std::string> due_date;
  std::optional<std::string> due_time;
  std::optional<std::string> repeat;
};
// Inserts the row unless that id exists (then 0). A task that comes back done
// is done from now, since its first done time was not kept.
DbResult<int> reinsert_task(Store& store, const ReinsertedTask& task);

// ---- Normalisers ---------------------------------------------------------------

// "H:M" with one or more digits each (a leading '+' allowed) to "HH:MM",
// hour at most 23, minute at most 59; anything else none.
std::optional<std::string> normalize_due_time(std::optional<std::string_view> text);
// "critical", "high" or "low" in any ASCII case; everything else "normal".
std::string normalize_priority(std::optional<std::string_view> word);
// The canonical rule with its anchor: the due date when it reads as a date,
// else today. None when the text is not a rule head.
std::optional<std::string> anchor_repeat_rule(std::string_view rule, std::optional<std::string_view> due_date,
                                              occurrences::DayNumber today);
// Cleans one task field of a remote change before it is stored; only text
// values of the columns it knows change.
SqlValue sanitize_task_field(std::string_view column, SqlValue value);

}  // namespace vantu::store
