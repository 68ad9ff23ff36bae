/*
 * Answers the pages' calls on named lists of short lines, running the database work of each call
 * inside under_store. Reads go back through to_outcome. Writes go through the answer_write helpers
 * or, where the store reports plain success or absence, check that flag and call
 * announce_store_changed themselves, so a failed rename or delete returns before it announces
 * anything. Promotion is the one call with several steps: it reads the line and its list, builds
 * an action and has it applied together with a check of the project.
 */
#include "app/ipc/todo_bodies.h"

#include "app/ipc/store_call.h"
#include "core/actions/apply.h"
#include "core/store/projects.h"
#include "core/store/todos.h"
#include "shared/base/unicode.h"

namespace vantu::ipc {

namespace {

// Only tests the text. Callers pass the untrimmed original on, so "  milk " gets through here with
// its spaces.
bool blank(std::string_view text) { return unicode::trim(text).empty(); }

// One sentence for three cases: no project of that name, no access row for it, and access without
// the right to edit.
constexpr std::string_view kProjectGone = "That project is gone or was renamed";
constexpr std::string_view kNoTaskMade = "That line did not become a task";

// The project a name designates, when the user may still add to it.
store::DbResult<std::expected<void, std::string>> editable_project(store::Store& s, std::string_view name) {
  using Holds = std::expected<void, std::string>;
  // The result has two layers: the outer error is a database failure, the inner one a refusal in
  // words for the user. Keep them apart when adding a check.
  auto id = store::find_project_by_name(s, name);
  if (!id) return std::unexpected(id.error());
  if (!*id) return Holds(std::unexpected(std::string(kProjectGone)));
  auto can_edit = store::query_optional(s, "SELECT can_edit FROM project_access WHERE project_id = ?1",
                                        store::read_int64, **id);
  if (!can_edit) return std::unexpected(can_edit.error());
  // A missing access row refuses just like a zero, so a project is editable only when the row is
  // there and says so.
  if (!*can_edit || **can_edit == 0) return Holds(std::unexpected(std::string(kProjectGone)));
  return Holds{};
}

}  // namespace

Outcome todo_lists(const CallContext& ctx) {
  return to_outcome(under_store(ctx, [](store::Store& s) { return store::list_todo_lists(s); }));
}

// An id without a list gives an empty array, not an error.
Outcome todo_entries(const CallContext& ctx, std::string list_id) {
  return to_outcome(under_store(ctx, [&](store::Store& s) { return store::list_todo_entries(s, list_id); }));
}

// A name that matches an existing list adds no row but still counts as a successful write, so the
// pages are told of a change.
Outcome todo_create_list(const CallContext& ctx, std::string name) {
  if (blank(name)) return std::unexpected(std::string("A list needs a name"));
  return answer_write(ctx, under_store(ctx, [&](store::Store& s) { return store::create_todo_list(s, name); }));
}

Outcome todo_rename_list(const CallContext& ctx, std::string list_id, std::string name) {
  if (blank(name)) return std::unexpected(std::string("A list needs a name"));
  // Two ways to fail: an error carries the store's own reason, such as a name already taken, while
  // a plain false means no list has this id.
  auto renamed = under_store(ctx, [&](store::Store& s) { return store::rename_todo_list(s, list_id, name); });
  if (!renamed) return std::unexpected(renamed.error());
  if (!*renamed) return std::unexpected(std::string("That list is gone"));
  announce_store_changed(ctx);
  return json::Value(nullptr);
}

Outcome todo_delete_list(const CallContext& ctx, std::string list_id) {
  auto deleted = under_store(ctx, [&](store::Store& s) { return store::delete_todo_list(s, list_id); });
  if (!deleted) return std::unexpected(deleted.error());
  if (!*deleted) return std::unexpected(std::string("That list is already gone"));
  announce_store_changed(ctx);
  return json::Value(nullptr);
}

Outcome todo_add_entry(const CallContext& ctx, std::string list_id, std::string body) {
  if (blank(body)) return std::unexpected(std::string("An empty line is not a line"));
  return answer_write(ctx, under_store(ctx, [&](store::Store& s) { return store::add_todo_entry(s, list_id, body); }));
}

// An unknown entry id is no error: the call answers null and the change is still announced.
// Removing an entry behaves the same.
Outcome todo_set_done(const CallContext& ctx, std::string entry_id, bool done) {
  return answer_write(ctx,
                      under_store(ctx, [&](store::Store& s) { return store::set_todo_entry_done(s, entry_id, done); }));
}

Outcome todo_remove_entry(const CallContext& ctx, std::string entry_id) {
  return answer_write(ctx, under_store(ctx, [&](store::Store& s) { return store::delete_todo_entry(s, entry_id); }));
}

// The picker names a project it showed: one gone or renamed since is not made
// again under the old name, and a promote that made no task is no success.
Outcome todo_promote_entry(const CallContext& ctx, std::string entry_id, std::string project) {
  auto promoted = under_store(ctx, [&](store::Store& s) -> std::expected<void, std::string> {
    struct Line {
      std::string list_id, body;
    };
    // The text is read from the store by id, so the task gets the line as it stands now, not as
    // the page last showed it.
    auto line = store::query_row(
        s, "SELECT list_id, body FROM todo_entries WHERE id = ?1",
        [](const store::Row& r) {
          return Line{r.text(0), r.text(1)};
        },
        entry_id);
    if (!line) {
      // No row is an expected case with its own sentence; other errors are passed on as store
      // failures.
      if (line.error().is_no_rows()) return std::unexpected(std::string("That line is gone"));
      return store::as_failure(line.error());
    }
    auto list = store::query_row(s, "SELECT name FROM todo_lists WHERE id = ?1", store::read_text, line->list_id);
    if (!list) return store::as_failure(list.error());
    store::action_kinds::TodoPromote promote;
    promote.list = std::move(*list);
    // The body is moved out here, so `line` must not be read for it afterwards.
    promote.entry = std::move(line->body);
    promote.entry_id = entry_id;
    promote.project = project;
    store::Action action(std::move(promote));
    // The span only views the local `action`, which must live until this returns. The project
    // check works on the handle `tx` it is given, not on an earlier lookup, so a rename made
    // before the transaction is noticed.
    auto applied = store::apply_actions_in_transaction(s, std::span(&action, 1), store::TaskOrigin::Manual,
                                                       [&](store::Store& tx) { return editable_project(tx, project); });
    if (!applied) return store::as_failure(applied.error());
    // Applying without an error does not prove that a task was made. An empty list is a failure,
    // told by the first recorded problem if there is one, such as a line that is already a task,
    // else by the general sentence.
    if (applied->tasks_created.empty()) {
      if (!applied->todo_problems.empty()) return std::unexpected(applied->todo_problems.front());
      return std::unexpected(std::string(kNoTaskMade));
    }
    return {};
  });
  return answer_write_null(ctx, promoted);
}

}  // namespace vantu::ipc
