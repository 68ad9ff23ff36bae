// The texts between the MCP server and a coding agent, both ways: the checks
// that what an agent writes into a task must pass (a person reads it on a
// phone), the lookup of a task the agent names, the task list and comment
// thread it reads, and commenting. Every outcome is a result text or the
// error text the agent sees.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/mcp/project.h"
#include "core/store/store.h"
#include "core/store/tasks.h"
#include "shared/base/json.h"

namespace vantu::mcp {

// A tool's outcome: the result text, or the error text of a failed call.
using ToolResult = std::expected<std::string, std::string>;
// A check's outcome: nothing, or the refusal text.
using Check = std::expected<void, std::string>;

inline constexpr std::size_t kTitleLimit = 500;
inline constexpr std::size_t kPickupLineLimit = 400;
inline constexpr std::size_t kPickupTotalLimit = 1500;

// The sentence that closes every refusal of a note's shape.
inline constexpr std::string_view kPickupNoteGuidance =
    "Shape it as a pickup note: the first line says what to do, then two to four short sections opened by a bold "
    "label on its own line (**Why**, **Next**, **Check**) with one sentence or dash bullets under each; anything to "
    "run or a long log goes in a fenced code block, which is exempt from these limits.";

// A text on one line, for names and titles quoted in a reply: invisible
// characters and line breaks become spaces.
std::string one_line(std::string_view text);

// Titles go into every capture's context, so a long one is refused.
Check check_title(std::string_view title);

// Task details must read as a short note outside fenced code: no line over
// 400 characters, 1500 in all. The refusal names the field `details`.
Check check_pickup_note(std::string_view text);

// The message with its first "details" replaced by `field`, so that a
// refusal of append_details names that field.
std::string name_field(std::string_view message, std::string_view field);

// The lines of a text: split at line feeds, a CR before one dropped, no line
// after a final line feed, none at all for an empty text.
std::vector<std::string_view> text_lines(std::string_view text);

// The task the `task_id` argument names, when it is in the scope project; a
// task of another project is reported exactly like a missing one.
std::expected<store::Task, std::string> require_task(store::Store& store, const ProjectScope& scope,
                                                     const json::Node& arguments);

// "all" keeps every task; any other status keeps the tasks with exactly it.
std::vector<store::Task> tasks_with_status(const std::vector<store::Task>& tasks, std::string_view status);

// The text vantu_list_tasks answers: a header and one line per task, with
// each task's details under it unless `brief`.
std::string task_list_text(std::string_view project_name, std::string_view status,
                           const std::vector<store::Task>& tasks, bool brief);

// One task's line of that text, appended, with its details unless `brief`.
void append_task_line(std::string& out, const store::TaskLine& task, bool brief);

// The whole text from `count` lines written by append_task_line; the lines
// are taken over, so a long list is not copied again.
std::string task_list_text(std::string_view project_name, std::string_view status, std::size_t count,
                           std::string lines);

// Comments came late to the schema; an older desktop program may lack them.
Check require_comments_table(store::Store& store);

// vantu_list_comments: the task's thread, oldest first.
ToolResult list_comments_tool(store::Store& store, const ProjectScope& scope, const json::Node& arguments);

// vantu_add_comment: written directly, not as a capture, stamped as written
// by an agent; the task is looked up again in the insert's own write
// transaction, so the refusal of a task gone meanwhile says so.
ToolResult add_comment_tool(store::Store& store, const ProjectScope& scope, const json::Node& arguments);

}  // namespace vantu::mcp
