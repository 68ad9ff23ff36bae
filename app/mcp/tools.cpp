#include "app/mcp/tools.h"

#include <fmt/format.h>

#include "app/mcp/args.h"
#include "core/compose/capture_commit.h"
#include "core/store/projects.h"
#include "core/text/text.h"
#include "shared/capture_words.h"
#include "shared/prompt_text.h"
#include "shared/base/unicode.h"

namespace vantu::mcp {

namespace {

constexpr std::size_t kNameLimit = 500;
constexpr std::size_t kCaptureTextLimit = 200;

// Where the change came from, as the transcript history shows it.
std::string directory_text() {
  auto directory = working_directory();
  if (!directory) return "an unknown directory";
  return text::truncate_chars(path_text(*directory), kCaptureTextLimit);
}

Check commit(store::Store& store, std::vector<store::Action> actions, std::string transcript, std::string summary,
             const store::CommitChecks& checks) {
  store::CaptureInput input;
  input.transcript = std::move(transcript);
  input.summary = std::move(summary);
  auto committed = store::commit_capture(store, actions, input, store::TaskOrigin::Mcp, checks);
  if (!committed) return std::unexpected(committed.error());
  return {};
}

// The applier files a new task under the first project of the name's fold key
// of any kind, archived and set aside included, and makes one when none has
// it; when that is not the scope project itself the task would land out of
// reach, or in a project this call made or brought back, so nothing is
// committed. Asked under the write lock: the scope was resolved before the
// commit waited for it, and a rename or delete in that wait must be seen.
Check check_task_lands_in_scope(store::Store& store, const ProjectScope& scope) {
  auto found = store::find_project_by_name(store, scope.name);
  if (!found) return std::unexpected(store::sqlite_error_message(found.error()));
  if (*found && **found == scope.id) return {};
  if (*found) {
    auto projects = store::list_projects(store);
    if (!projects) return std::unexpected(store::sqlite_error_message(projects.error()));
    for (const auto& p : *projects) {
      if (p.id != **found) continue;
      return std::unexpected(fmt::format(
          "the project {} cannot be told apart from the project {}, which comes first in Vantu's list, so a new task "
          "would land there instead. Nothing was added. Ask the person to rename one of them in Vantu.",
          scope.name, one_line(p.name)));
    }
  }
  return std::unexpected(fmt::format(
      "the project {} changed while this call ran, so nothing was added. Call vantu_which_project and retry.",
      scope.name));
}

// The task that `task_id` names, or else the one open task whose title holds
// the words of `title`.
std::expected<std::string, std::string> task_to_complete(store::Store& store, const ProjectScope& scope,
                                                         const json::Node& arguments) {
  if (arg_text(arguments, "task_id")) {
    auto task = require_task(store, scope, arguments);
    if (!task) return std::unexpected(task.error());
    return task->id;
  }
  const std::optional<std::string> title = arg_text(arguments, "title");
  if (!title) return std::unexpected("give either task_id or title");

  auto tasks = store::list_tasks(store, scope.id);
  if (!tasks) return std::unexpected(store::sqlite_error_message(tasks.error()));
  const std::string key = capture_words::fold_key(*title);
  if (key.empty()) {
    return std::unexpected(
        fmt::format("{} has no letters or digits to match on - name the task, or pass task_id", *title));
  }
  std::vector<const store::Task*> candidates;
  for (const auto& task : *tasks) {
    if (task.status != "done" && capture_words::fold_key(task.title).find(key) != std::string::npos) {
      candidates.push_back(&task);
    }
  }
  if (candidates.empty()) return std::unexpected(fmt::format("no open task in {} matching {}", scope.name, *title));
  if (candidates.size() > 1) {
    std::vector<std::string> titles;
    for (const auto* task : candidates) titles.push_back(one_line(task->title));
    return std::unexpected(fmt::format("{} open tasks in {} match {}: {}. Pass task_id.", candidates.size(),
                                       scope.name, *title, fmt::join(titles, "; ")));
  }
  return candidates.front()->id;
}

// The first project of the name's fold key, archived and set aside included,
// is the one the applier would take for the new project, so its existence
// refuses the name.
Check check_name_is_free(store::Store& store, std::string_view name) {
  const std::string key = capture_words::fold_key(name);
  auto projects = store::list_projects(store);
  if (!projects) return std::unexpected(store::sqlite_error_message(projects.error()));
  for (const auto& p : *projects) {
    if (capture_words::fold_key(p.name) != key) continue;
    if (p.name == name) return std::unexpected(fmt::format("{} already exists", name));
    return std::unexpected(fmt::format(
        "{} cannot be told apart from the existing project {} - one of them would be unreachable. Pick a more "
        "distinct name.",
        name, p.name));
  }
  return {};
}

}  // namespace

Check commit_as_capture(store::Store& store, std::vector<store::Action> actions, const ProjectScope& scope,
                        std::string_view summary, const store::CommitChecks& checks) {
  return commit(store, std::move(actions), fmt::format("via MCP from {}: {}", directory_text(), summary),
                fmt::format("Agent {} in {}.", text::truncate_chars(summary, kCaptureTextLimit), scope.name), checks);
}

ToolResult which_project_tool(const ProjectScope& scope) {
  return fmt::format("Project: {}\nMatched by: {}", one_line(scope.name), one_line(scope.how));
}

ToolResult create_project_tool(store::Store& store, const json::Node& arguments) {
  const std::optional<std::string> name = arg_text(arguments, "name");
  if (!name) return std::unexpected("name is required");
  if (const std::size_t count = unicode::char_count(*name); count > kNameLimit) {
    return std::unexpected(fmt::format(
        "that name is {} characters; the limit is {}. names are listed in every capture's context, so a long one "
        "costs every future capture, not just this one.",
        count, kNameLimit));
  }
  const std::string key = capture_words::fold_key(*name);
  if (key.empty()) {
    return std::unexpected(
        fmt::format("{} has no letters or digits, so nothing could ever match it - pick a name with some", *name));
  }

  if (auto directory = working_directory()) {
    const std::string base = last_component(*directory).value_or("");
    const std::optional<std::string> pinned = pinned_project();
    const bool own = capture_words::fold_key(base) == key || (pinned && capture_words::fold_key(*pinned) == key);
    if (!own) {
      return std::unexpected(fmt::format(
          "this server can only create the project for its own directory - {} (or the name in VANTU_PROJECT). "
          "Create {} in the Vantu app if you want it.",
          base, *name));
    }
  }

  // Asked before the wait for the write lock, so a taken name is refused at
  // once, and again under it: a project of the name made in that wait would
  // otherwise be taken for the new one and reported as created.
  if (auto free = check_name_is_free(store, *name); !free) return std::unexpected(free.error());
  std::vector<store::Action> actions{store::Action::CreateProject{.name = *name}};
  const store::CommitChecks checks{.after_begin = [&] { return check_name_is_free(store, *name); }};
  if (auto done = commit(store, std::move(actions),
                         fmt::format("via MCP from {}: created project {}", directory_text(), *name),
                         fmt::format("Agent created the project {}.", *name), checks);
      !done) {
    return std::unexpected(done.error());
  }
  return fmt::format("Created project {}. An agent in a directory of that name will now resolve to it automatically.",
                     *name);
}

ToolResult list_tasks_tool(store::Store& store, const ProjectScope& scope, const json::Node& arguments) {
  const std::string status = arg_text(arguments, "status").value_or("open");
  const bool brief = arg_text(arguments, "fields") == "brief";
  // Each row goes straight into the answer; "all" is the only status that
  // is not matched exactly.
  std::string lines;
  auto count = store::for_each_task_line(
      store, scope.id, status == "all" ? std::nullopt : std::optional<std::string_view>(status), !brief,
      [&](const store::TaskLine& task) { append_task_line(lines, task, brief); });
  if (!count) return std::unexpected(store::sqlite_error_message(count.error()));
  return task_list_text(scope.name, status, *count, std::move(lines));
}

ToolResult add_task_tool(store::Store& store, const ProjectScope& scope, const json::Node& arguments) {
  const std::optional<std::string> title = arg_text(arguments, "title");
  // The store drops invisible characters from titles, so a title made only of
  // them would be passed over after the capture was written.
  if (!title || unicode::trim(text::limit_title(*title).title).empty()) return std::unexpected("title is required");
  if (auto checked = check_title(*title); !checked) return std::unexpected(checked.error());
  // The capture and the answer name the task as the store keeps it: a raw
  // control character (a NUL) would cut the transcript short where SQLite's
  // text functions and the page read it.
  const std::string stored_title = text::limit_title(*title).title;
  const std::optional<std::string> details = arg_text(arguments, "details");
  if (details) {
    if (auto checked = check_pickup_note(*details); !checked) return std::unexpected(checked.error());
  }
  store::Action::CreateTask create{.project = scope.name,
                                   .title = *title,
                                   .details = details,
                                   .priority = arg_text(arguments, "priority"),
                                   .due_date = arg_text(arguments, "due_date"),
                                   .estimate_minutes = arg_integer(arguments, "estimate_minutes")};
  const store::CommitChecks checks{.after_begin = [&] { return check_task_lands_in_scope(store, scope); }};
  if (auto done = commit_as_capture(store, {create}, scope, fmt::format("added task {}", stored_title), checks);
      !done) {
    return std::unexpected(done.error());
  }
  return fmt::format("Added to {}: {}", scope.name, stored_title);
}

ToolResult update_task_tool(store::Store& store, const ProjectScope& scope, const json::Node& arguments) {
  auto task = require_task(store, scope, arguments);
  if (!task) return std::unexpected(task.error());
  const std::optional<std::string> title = arg_text(arguments, "title");
  if (title) {
    if (auto checked = check_title(*title); !checked) return std::unexpected(checked.error());
  }
  const std::optional<std::int64_t> estimate = arg_integer(arguments, "estimate_minutes");
  if (arg_text(arguments, "move_to_project")) {
    return std::unexpected(fmt::format(
        "moving a task to another project is not available here - this server is scoped to {}, and a move writes "
        "into a project it cannot reach. Move it in the Vantu app.",
        scope.name));
  }
  const std::optional<std::string> details = arg_text(arguments, "details");
  const std::optional<std::string> append_details = arg_text(arguments, "append_details");
  for (const auto& [field, value] : {std::pair{"details", &details}, std::pair{"append_details", &append_details}}) {
    if (!*value) continue;
    if (auto checked = check_pickup_note(**value); !checked) return std::unexpected(name_field(checked.error(), field));
  }
  const std::optional<std::string> priority = arg_text(arguments, "priority");
  const std::optional<std::string> due_date = arg_text(arguments, "due_date");

  std::vector<std::string> changed;
  if (title) changed.emplace_back("title");
  if (details) changed.emplace_back("details");
  if (append_details) changed.emplace_back("append_details");
  if (priority) changed.emplace_back("priority");
  if (due_date) changed.emplace_back("due_date");
  if (estimate) changed.emplace_back("estimate_minutes");
  if (changed.empty()) return std::unexpected("nothing to change - pass at least one field besides task_id");

  std::vector<store::Action> actions{store::Action::UpdateTask{.task_id = task->id,
                                                               .title = title,
                                                               .details = details,
                                                               .append_details = append_details,
                                                               .priority = priority,
                                                               .due_date = due_date}};
  if (estimate) actions.emplace_back(store::Action::SetEstimate{.task_id = task->id, .minutes = *estimate});

  const std::string current_title = one_line(task->title);
  if (auto done = commit_as_capture(store, std::move(actions), scope, fmt::format("update task {}", current_title));
      !done) {
    return std::unexpected(done.error());
  }
  return fmt::format("Updated {} in {}: {}", current_title, scope.name, fmt::join(changed, ", "));
}

ToolResult complete_task_tool(store::Store& store, const ProjectScope& scope, const json::Node& arguments) {
  auto task_id = task_to_complete(store, scope, arguments);
  if (!task_id) return std::unexpected(task_id.error());
  std::vector<store::Action> actions{store::Action::CompleteTask{.task_id = *task_id}};
  if (auto done = commit_as_capture(store, std::move(actions), scope, fmt::format("completed task {}", *task_id));
      !done) {
    return std::unexpected(done.error());
  }
  return fmt::format("Completed {} in {}", *task_id, scope.name);
}

ToolResult call_tool(std::string_view name, const json::Node& arguments) {
  auto opened = open_store(database_path());
  if (!opened) return std::unexpected(opened.error());
  return run_tool(opened->store, name, arguments);
}

ToolResult run_tool(store::Store& store, std::string_view name, const json::Node& arguments) {
  if (name == "vantu_create_project") return create_project_tool(store, arguments);

  // The scope comes first: an unknown tool is only told apart once it resolves.
  auto scope = resolve_scope(store, arguments);
  if (!scope) return std::unexpected(scope.error());
  if (name == "vantu_which_project") return which_project_tool(*scope);
  if (name == "vantu_list_tasks") return list_tasks_tool(store, *scope, arguments);
  if (name == "vantu_add_task") return add_task_tool(store, *scope, arguments);
  if (name == "vantu_update_task") return update_task_tool(store, *scope, arguments);
  if (name == "vantu_complete_task") return complete_task_tool(store, *scope, arguments);
  if (name == "vantu_list_comments") return list_comments_tool(store, *scope, arguments);
  if (name == "vantu_add_comment") return add_comment_tool(store, *scope, arguments);
  return std::unexpected(fmt::format("unknown tool {}", name));
}

}  // namespace vantu::mcp
