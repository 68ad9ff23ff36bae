// The catalogue a coding assistant's model reads to choose a tool: names,
// descriptions and schemas are part of the behaviour, key order included.
#include <initializer_list>
#include <utility>

#include "app/mcp/tools.h"

namespace vantu::mcp {

namespace {

// Used as it stands for a new task's details and behind a warning for an update's. The 700
// characters are advice, well inside what check_pickup_note enforces (400 a line, 1500 in all
// outside fences); if those limits or the shape change, this text and kPickupNoteGuidance must
// still agree with them.
constexpr std::string_view kDetailsGuidance =
    "Markdown, rendered on every device. Write it as a pickup note somebody reads on a phone. SHAPE: the first line "
    "is the one sentence that says what to do, with no label. Then two to four short sections, each opened by a bold "
    "label on its own line - **Why**, **Next**, **Check**, **Status** - followed by one sentence or dash bullets, one "
    "idea per bullet. `backticks` around a file path, symbol or flag. A fenced code block (three backticks on their "
    "own lines) for anything the person will RUN or PASTE - a command, a URL, a snippet; it gets a copy button in the "
    "app, a command left in prose does not. Under about 700 characters. NEVER write WHAT, WHY, FIX or STATUS as "
    "uppercase words inside a paragraph, and never stack paragraphs: they render as one unreadable wall.";
constexpr std::string_view kTaskIdFromList = "From vantu_list_tasks.";
constexpr std::string_view kDueDate = "YYYY-MM-DD.";
constexpr std::string_view kScopingOnly = "Which project the task is in. Scoping only.";

// One argument of a tool. The entries below fill it by position, so {"title"} alone is a plain
// string, and a description needs the type and an enumeration, even an empty {}, in front of it.
// The members are views or hold views: the text behind them must outlive the tool() call that
// reads them.
struct Property {
  std::string_view name;
  std::string_view type = "string";
  std::vector<std::string_view> enumeration = {};
  std::string_view description = {};  // empty: none
};

// Shared by adding and updating, so both offer the same values. It is filled during static
// initialization, so the catalogue must not be built from another source file's static
// initializer.
const std::vector<std::string_view> kPriorities = {"low", "normal", "high", "critical"};

// Writes type, enum, description in that order and leaves out what is empty: {"title"} becomes
// {"type":"string"}, while `status` of the task list gets all three keys.
json::Value property_schema(const Property& p) {
  json::Value out = json::Value::object();
  out["type"] = p.type;
  // An empty enum would tell a schema validator that no value at all is allowed, so the key is
  // left out instead.
  if (!p.enumeration.empty()) {
    json::Value values = json::Value::array();
    for (auto v : p.enumeration) values.push_back(v);
    out["enum"] = std::move(values);
  }
  if (!p.description.empty()) out["description"] = p.description;
  return out;
}

// Builds one catalogue entry, with the properties in the order the caller lists them. `properties`
// is written even when empty, as for vantu_which_project, but `required` appears only when
// something is in it.
json::Value tool(std::string_view name, std::string_view description, std::initializer_list<Property> properties,
                 std::initializer_list<std::string_view> required = {}) {
  json::Value schema = json::Value::object();
  schema["type"] = "object";
  json::Value props = json::Value::object();
  for (const auto& p : properties) props[std::string(p.name)] = property_schema(p);
  schema["properties"] = std::move(props);
  if (required.size() > 0) {
    json::Value names = json::Value::array();
    for (auto r : required) names.push_back(r);
    schema["required"] = std::move(names);
  }
  json::Value out = json::Value::object();
  out["name"] = name;
  out["description"] = description;
  out["inputSchema"] = std::move(schema);
  return out;
}

}  // namespace

// Tool names here must match the comparisons in run_tool, and property names the ones the tools
// look up in their arguments; a name changed on one side only is offered to the model but not
// understood.
json::Value tool_catalogue() {
  const std::string update_details = "REPLACES the existing details. " + std::string(kDetailsGuidance);
  json::Value tools = json::Value::array();
  tools.push_back(tool("vantu_which_project",
                       "Which Vantu project this working directory maps to, and how it was decided. Call this first "
                       "when unsure - every other tool files into whatever it reports.",
                       {}));
  // Has no `project` property because run_tool handles this tool before it resolves a scope. When
  // the working directory is known, the name must match it or the pinned project.
  tools.push_back(tool("vantu_create_project",
                       "Create a Vantu project. Use when this repo has no matching project yet - name it after the "
                       "repo directory so vantu_which_project resolves automatically from then on, with no `project` "
                       "argument needed.",
                       {{"name"}}, {"name"}));
  // The defaults told here are set in list_tasks_tool: a missing status becomes open, and any
  // `fields` value other than brief gives the full list.
  tools.push_back(tool("vantu_list_tasks",
                       "The task list for the current project. Returns open tasks by default, with priority, due "
                       "date, estimate and whether something is blocking them.",
                       {{"status", "string", {"open", "done", "all"}, "Default open."},
                        {"fields", "string", {"full", "brief"},
                         "Default full. brief: one line per task, without details - for a count or a list to scan, "
                         "not for planning the work."},
                        {"project", "string", {}, "Override the directory-based project match."}}));
  tools.push_back(tool("vantu_add_task",
                       "Add a task to the current project. Use for work the user should see in Vantu - not as "
                       "scratch notes for yourself.",
                       {{"title"},
                        {"details", "string", {}, kDetailsGuidance},
                        {"priority", "string", kPriorities},
                        {"due_date", "string", {}, kDueDate},
                        {"estimate_minutes", "integer"},
                        {"project"}},
                       {"title"}));
  // Only task_id is marked required, yet a call with nothing else to change is refused; `required`
  // cannot say "at least one of these". The project property selects the scope, and a
  // move_to_project argument is refused by update_task_tool.
  tools.push_back(tool("vantu_update_task",
                       "Change an existing task: title, details, priority, due date, or estimate. Only the fields you "
                       "pass are touched. Use `append_details` to ADD to the existing notes instead of replacing them "
                       "- you cannot see what is already there, so `details` overwrites blind.",
                       {{"task_id", "string", {}, kTaskIdFromList},
                        {"title"},
                        {"details", "string", {}, update_details},
                        {"append_details", "string", {},
                         "Appended after a blank line. Safer than details. Same Markdown as details: a fenced code "
                         "block for anything to run or paste."},
                        {"priority", "string", kPriorities},
                        {"due_date", "string", {}, kDueDate},
                        {"estimate_minutes", "integer"},
                        {"project", "string", {}, "Which project the task is in. Scoping only - does not move it."}},
                       {"task_id"}));
  // Nothing is marked required, since either task_id or title will do; task_to_complete refuses a
  // call with neither. An id wins over a title, and a title may match in part: with "Fix login"
  // and "Test login" both open, "login" is refused and both titles are listed.
  tools.push_back(tool("vantu_complete_task",
                       "Mark a task done. Give the id from vantu_list_tasks where you have it; a title is accepted "
                       "but is refused when it matches more than one task.",
                       {{"task_id"}, {"title", "string", {}, "Used only when task_id is absent."}, {"project"}}));
  tools.push_back(tool("vantu_list_comments",
                       "The comment thread on one task, oldest first. Read it before replying: it is where the user "
                       "answers a question, and where another agent may already have said what it did.",
                       {{"task_id", "string", {}, kTaskIdFromList}, {"project", "string", {}, kScopingOnly}},
                       {"task_id"}));
  // The body gets no shape guidance because comments are not held to the pickup note limits; a
  // blank one is still refused.
  tools.push_back(tool("vantu_add_comment",
                       "Say something on a task: what you found, what you did, a question for the user. Stamped as "
                       "agent-written, so it does not interrupt anybody the way a person's comment does - use it "
                       "freely for working notes, and put anything the user must act on in the task itself.",
                       {{"task_id", "string", {}, kTaskIdFromList}, {"body"}, {"project", "string", {}, kScopingOnly}},
                       {"task_id", "body"}));
  return tools;
}

}  // namespace vantu::mcp
