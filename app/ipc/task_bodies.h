// The bodies of the commands with which the dashboard reads one task and
// what hangs off it, and edits it by hand. Each is one short section under
// the store lock; the edits tell the pages to reload after success. Edits
// are not captures: nothing here is undoable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/ipc/route.h"

namespace vantu::ipc {

// ---- Reading ----------------------------------------------------------------------

// Every unarchived project's tasks, or one project's (archived or not);
// unfinished first, newest created first.
Outcome list_tasks(const CallContext& ctx, std::optional<std::string> project_id);
// The list of list_tasks and a mark; from a mark, only the rows written since.
// With `first`, only the list's first rows, without a mark ("whole" false): a
// page shows them while the whole list, read next, is on its way. With
// `limit`, one page of the list read in parts (store::list_task_page), after
// the id `after`, with its "next".
Outcome list_task_changes(const CallContext& ctx, std::optional<std::string> project_id,
                          std::optional<std::string> since, std::optional<std::int64_t> first = std::nullopt,
                          std::optional<std::string> after = std::nullopt,
                          std::optional<std::int64_t> limit = std::nullopt);
// The task with its project name and access fields, or null.
Outcome get_task(const CallContext& ctx, std::string task_id);
// The task's links as seen from it, oldest first.
Outcome list_task_links(const CallContext& ctx, std::string task_id);
// The done marks of a repeating task, newest slot first.
Outcome list_occurrences(const CallContext& ctx, std::string task_id);
// The task's comments, oldest first.
Outcome list_comments(const CallContext& ctx, std::string task_id);
// The place written on the task's "location:" line, or null.
Outcome task_location(const CallContext& ctx, std::string task_id);
// The calendar event made for the task, or null.
Outcome task_calendar_link(const CallContext& ctx, std::string task_id);
// Opens a web map search for the task's place in the browser; only the
// place's length is logged.
Outcome open_task_location(const CallContext& ctx, std::string task_id);

// The map search page a place is appended to: VANTU_MAPS_URL, else the
// public one.
std::string map_search_page();

// ---- Editing ----------------------------------------------------------------------

// A comment by the user ("manual"); the stored row.
Outcome add_comment(const CallContext& ctx, std::string task_id, std::string body);
Outcome delete_comment(const CallContext& ctx, std::string comment_id);
Outcome delete_task(const CallContext& ctx, std::string task_id);
Outcome rename_task(const CallContext& ctx, std::string task_id, std::string title);
Outcome set_task_details(const CallContext& ctx, std::string task_id, std::optional<std::string> details);
Outcome set_task_due(const CallContext& ctx, std::string task_id, std::optional<std::string> due_date,
                     std::optional<std::string> due_time);
Outcome set_task_estimate(const CallContext& ctx, std::string task_id, std::optional<std::int64_t> minutes);
Outcome set_task_priority(const CallContext& ctx, std::string task_id, std::string priority);
Outcome set_task_reminder(const CallContext& ctx, std::string task_id, std::string offset);
Outcome set_task_origin(const CallContext& ctx, std::string task_id, std::string origin);
// A repeating task ticks or unticks today's slot (1 changed, 0 nothing to
// do; a day off the rule fails with "Next due <label>"); any other task
// gets the status, answering the rows changed. Emits also for 0.
Outcome set_task_status(const CallContext& ctx, std::string task_id, std::string status);
// Whether the rule was set; only a task that does not repeat yet takes one.
Outcome make_repeating(const CallContext& ctx, std::string task_id, std::string repeat);
// Ends a repetition: the task is done now, without a rule.
Outcome stop_repeating(const CallContext& ctx, std::string task_id);
Outcome remove_task_link(const CallContext& ctx, std::string link_id);
Outcome move_task(const CallContext& ctx, std::string task_id, std::string project_id);
// Web research appended to the task as an undoable capture.
Outcome research_task(const CallContext& ctx, std::string task_id);
// The task enriched from its newest images; answers the model's summary.
Outcome enhance_task(const CallContext& ctx, std::string task_id);

}  // namespace vantu::ipc
