// The MCP server's tools: the fixed catalogue that tools/list answers with,
// and one tools/call run against the desktop program's database. Every change
// to tasks or projects is committed as an ordinary capture with origin "mcp",
// so the person sees it in the transcript history and can undo it there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/mcp/project.h"
#include "app/mcp/texts.h"
#include "core/compose/capture_commit.h"
#include "core/store/actions.h"
#include "core/store/store.h"
#include "shared/base/json.h"

namespace vantu::mcp {

// The eight tools with their descriptions and input schemas, newly built.
json::Value tool_catalogue();

// Runs one tool: opens the database, resolves the scope (except for
// vantu_create_project) and runs the tool of that name. Every failure, an
// unknown tool included, is an error text.
ToolResult call_tool(std::string_view name, const json::Node& arguments);

// The same call on a database already open: resolves the scope (except for
// vantu_create_project) and runs the tool of that name.
ToolResult run_tool(store::Store& store, std::string_view name, const json::Node& arguments);

// Commits the actions as one capture from this working directory; the
// capture's transcript and summary tell what `summary` did in the scope.
// `checks` are asked inside the commit's write transaction, where what was
// read before the wait for its lock can be read again as it now stands.
Check commit_as_capture(store::Store& store, std::vector<store::Action> actions, const ProjectScope& scope,
                        std::string_view summary, const store::CommitChecks& checks = {});

// The tools, each with the database open and (but for creating a project)
// the scope resolved.
ToolResult which_project_tool(const ProjectScope& scope);
ToolResult create_project_tool(store::Store& store, const json::Node& arguments);
ToolResult list_tasks_tool(store::Store& store, const ProjectScope& scope, const json::Node& arguments);
ToolResult add_task_tool(store::Store& store, const ProjectScope& scope, const json::Node& arguments);
ToolResult update_task_tool(store::Store& store, const ProjectScope& scope, const json::Node& arguments);
ToolResult complete_task_tool(store::Store& store, const ProjectScope& scope, const json::Node& arguments);

}  // namespace vantu::mcp
