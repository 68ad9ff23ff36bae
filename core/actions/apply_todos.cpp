// Applying the to-do list kinds, the plan, and the confirmation-only
// move_matching. Lists are named, entries found by id or by their words;
// successes and refusals go to their own two lists of lines.
#include <fmt/format.h>

#include <type_traits>

#include "core/actions/apply.h"
#include "core/actions/apply_internal.h"
#include "core/base/ids.h"
#include "core/text/text.h"
#include "core/store/todos.h"
#include "shared/prompt_text.h"
#include "shared/base/unicode.h"

namespace vantu::store {
namespace {

// The to-do store speaks its failures as sentences; here they end the call.
template <class T>
DbResult<T> as_db(std::expected<T, std::string> result) {
  // The sentence is wrapped as a DbError, so a to-do store refusal passed through here takes the
  // same path as an SQLite error and reaches the caller as a failure.
  if (!result) return std::unexpected(apply_detail::sentence_error(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace

DbResult<std::optional<TodoEntry>> find_todo_entry(Store& store, std::string_view list_id,
                                                   const std::optional<std::string>& entry_id,
                                                   std::string_view words) {
  // A non-blank id decides alone; the words count just when the id is missing or blank. The search
  // below stays within list_id, so an id that belongs to another list is not found.
  if (!entry_id || unicode::trim(*entry_id).empty()) return find_todo_entry_by_text(store, list_id, words);
  auto entries = as_db(list_todo_entries(store, list_id));
  if (!entries) return std::unexpected(entries.error());
  for (TodoEntry& e : *entries) {
    if (e.id == *entry_id) return std::optional<TodoEntry>(std::move(e));
  }
  // An id that matches nothing ends here instead of falling back to the words, which could pick
  // another line than the one the id meant.
  return std::optional<TodoEntry>();
}

DbResult<std::optional<TodoEntry>> find_todo_entry_by_text(Store& store, std::string_view list_id,
                                                           std::string_view words) {
  // Runs of white space compare as one space, so that words spoken
  // single-spaced find a line kept with a double space.
  const std::string key = unicode::to_lower(text::collapse_whitespace(words));
  // An empty key would be found at position 0 of every body and make each line a near match, so
  // blank words answer none before the entries are read.
  if (key.empty()) return std::optional<TodoEntry>();
  auto entries = as_db(list_todo_entries(store, list_id));
  if (!entries) return std::unexpected(entries.error());

  // The one equal body wins; failing that, the one that contains the words or
  // is contained in them. Two candidates are no answer.
  const TodoEntry* equal = nullptr;
  std::size_t equal_count = 0;
  const TodoEntry* near = nullptr;
  std::size_t near_count = 0;
  for (const TodoEntry& e : *entries) {
    const std::string body = unicode::to_lower(text::collapse_whitespace(e.body));
    // A blank line is contained in every key: it is never the answer.
    if (body.empty()) continue;
    if (body == key) {
      equal = &e;
      ++equal_count;
    } else if (body.find(key) != std::string::npos || key.find(body) != std::string::npos) {
      near = &e;
      ++near_count;
    }
  }
  // With the key "milk" and the bodies "Milk" and "oat milk", both counts are 1 and the equal one
  // wins. Two equal bodies give none, even beside a single near one. The pointers aim into
  // *entries, so the entry is copied out before that vector goes.
  if (equal_count == 1) return std::optional<TodoEntry>(*equal);
  if (equal_count == 0 && near_count == 1) return std::optional<TodoEntry>(*near);
  return std::optional<TodoEntry>();
}

namespace apply_detail {
namespace {

// An empty entry has two causes, told apart by list_id: no such list, or a list on which nothing
// matched.
struct Located {
  std::string list_name;           // normalized
  std::optional<std::string> list_id;
  std::optional<TodoEntry> entry;  // only looked for when the list exists
};

// Looks up without creating or noting anything. A missing list or entry is a success with empty
// fields; the unexpected result is kept for store errors, and the caller words the refusal.
DbResult<Located> locate(ApplyContext& ctx, std::string_view list, const std::optional<std::string>& entry_id,
                         std::string_view entry) {
  Located out{normalize_list_name(list), std::nullopt, std::nullopt};
  auto found = as_db(find_todo_list_by_name(ctx.store, out.list_name));
  if (!found) return std::unexpected(found.error());
  out.list_id = std::move(*found);
  if (!out.list_id) return out;
  auto hit = find_todo_entry(ctx.store, *out.list_id, entry_id, entry);
  if (!hit) return std::unexpected(hit.error());
  out.entry = std::move(*hit);
  return out;
}

void problem(ApplyContext& ctx, std::string line) { ctx.applied.todo_problems.push_back(std::move(line)); }
void done(ApplyContext& ctx, std::string line) { ctx.applied.todo_notes.push_back(std::move(line)); }

bool blank(const std::optional<std::string>& s) { return !s || unicode::trim(*s).empty(); }

// The list an action names: its name as lists are named, and its id, or
// none after noting that there is no such list.
struct NamedList {
  std::string name;
  std::optional<std::string> id;
};

DbResult<NamedList> list_or_problem(ApplyContext& ctx, std::string_view list) {
  NamedList out{normalize_list_name(list), std::nullopt};
  auto found = as_db(find_todo_list_by_name(ctx.store, out.name));
  if (!found) return std::unexpected(found.error());
  out.id = std::move(*found);
  if (!out.id) problem(ctx, fmt::format("No list called {}", out.name));
  return out;
}

// The entry a check or a removal changes, or none after noting which of the
// list or the entry was not found, or that the entry is a task now and is
// `kept` as it is.
DbResult<std::optional<TodoEntry>> entry_to_change(ApplyContext& ctx, std::string_view list,
                                                   const std::optional<std::string>& entry_id, std::string_view entry,
                                                   std::string_view kept) {
  // Each refusal below is a success with an empty optional: the caller stops this one action, and
  // the actions after it still run.
  auto where = locate(ctx, list, entry_id, entry);
  if (!where) return std::unexpected(where.error());
  if (!where->list_id) {
    problem(ctx, fmt::format("No list called {}", where->list_name));
    return std::nullopt;
  }
  if (!where->entry) {
    problem(ctx, fmt::format("Nothing matching \"{}\" on {}", unicode::trim(entry), where->list_name));
    return std::nullopt;
  }
  if (where->entry->promoted_task_id) {
    problem(ctx, fmt::format("\"{}\" is already a task - {}", where->entry->body, kept));
    return std::nullopt;
  }
  return std::move(where->entry);
}

}  // namespace

// The desktop commands refuse a blank list name or a blank line; so does
// the applier, with a line to the problems.
constexpr std::string_view kNeedsName = "a list needs a name";

// Both refusals come before create_todo_list, so a blank line meant for an unknown list does not
// leave an empty list behind. On success the action gets created_id, by which undo deletes the
// entry.
Step apply_one(ApplyContext& ctx, Action::TodoAdd& a) {
  const std::string list_name = normalize_list_name(a.list);
  if (text::clean_name(list_name).empty()) {
    problem(ctx, fmt::format("Didn't add \"{}\": {}", unicode::trim(a.body), kNeedsName));
    return {};
  }
  if (text::clean_name(a.body).empty()) {
    problem(ctx, fmt::format("Didn't add an empty line to {}", list_name));
    return {};
  }
  auto list_id = as_db(create_todo_list(ctx.store, a.list));
  if (!list_id) return std::unexpected(list_id.error());
  auto entry_id = as_db(add_todo_entry(ctx.store, *list_id, a.body));
  if (!entry_id) return std::unexpected(entry_id.error());
  a.created_id = std::move(*entry_id);
  done(ctx, fmt::format("Added \"{}\" to {}", unicode::trim(a.body), normalize_list_name(a.list)));
  return {};
}

Step apply_one(ApplyContext& ctx, Action::TodoCheck& a) {
  auto found = entry_to_change(ctx, a.list, a.entry_id, a.entry, "left on the list");
  if (!found) return std::unexpected(found.error());
  if (!*found) return {};
  const TodoEntry& entry = **found;
  const bool tick = a.done.value_or(true);
  if (auto set = as_db(set_todo_entry_done(ctx.store, entry.id, tick)); !set) return std::unexpected(set.error());
  // The entry is the copy read before the write, so entry.done is still the earlier tick. The id
  // is stored even when the line was found by its words, because undo needs both fields.
  a.entry_id = entry.id;
  a.previous_done = entry.done;
  done(ctx, fmt::format("{} \"{}\"", tick ? "Ticked off" : "Put back", unicode::trim(a.entry)));
  return {};
}

Step apply_one(ApplyContext& ctx, Action::TodoRemove& a) {
  auto found = entry_to_change(ctx, a.list, a.entry_id, a.entry, "not removed");
  if (!found) return std::unexpected(found.error());
  if (!*found) return {};
  if (auto gone = as_db(delete_todo_entry(ctx.store, (*found)->id)); !gone) return std::unexpected(gone.error());
  done(ctx, fmt::format("Removed \"{}\"", unicode::trim(a.entry)));
  return {};
}

Step apply_one(ApplyContext& ctx, Action::TodoPromote& a) {
  auto where = locate(ctx, a.list, a.entry_id, a.entry);
  if (!where) return std::unexpected(where.error());
  // A missing list ends here too, since locate leaves the entry empty in both cases.
  if (!where->entry) {
    problem(ctx, fmt::format("Nothing matching \"{}\" on {}", unicode::trim(a.entry), where->list_name));
    return {};
  }
  const TodoEntry& entry = *where->entry;
  if (entry.promoted_task_id) {
    problem(ctx, fmt::format("\"{}\" is already a task", entry.body));
    return {};
  }
  const std::string title = blank(a.title) ? entry.body : *a.title;

  // Looked for after the entry has passed its checks, so a promotion refused above creates no
  // project. The outer result carries a database error, which ends the call; the inner one carries
  // a refusal sentence, which becomes a problem line.
  auto project = find_or_create_project(ctx, a.project);
  if (!project) return std::unexpected(project.error());
  if (!*project) {
    problem(ctx, project->error());
    return {};
  }

  // A due time is kept just when the date has the right shape; a time without a usable date is
  // dropped along with it.
  const bool dated = has_date_shape(a.due_date);
  std::optional<std::string> due_time;
  if (dated && a.due_time) due_time = normalize_due_time(*a.due_time);
  std::string id = ids::new_ulid();
  // The statement leaves out origin, so a promoted task does not carry the TaskOrigin the actions
  // were applied with.
  auto inserted = execute(ctx.store,
                          "INSERT INTO tasks (id, project_id, title, priority, due_date, due_time) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                          id, **project, prompt_text::replace_invisible(title),
                          normalize_priority(a.priority ? std::optional<std::string_view>(*a.priority) : std::nullopt),
                          dated ? a.due_date : std::nullopt, due_time);
  if (!inserted) return std::unexpected(inserted.error());
  // The task row goes in first, so the entry is marked with the id of a row that exists.
  if (auto marked = as_db(promote_todo_entry(ctx.store, entry.id, id)); !marked) {
    return std::unexpected(marked.error());
  }
  a.created_id = std::move(id);
  // The entry was read before the promotion ticked it, so this is the tick it had as a plain line,
  // which undo puts back.
  a.previous_done = entry.done;
  ctx.applied.tasks_created.push_back(title);
  done(ctx, fmt::format("Made \"{}\" a task in {}", title, a.project));
  return {};
}

Step apply_one(ApplyContext& ctx, Action::TodoRenameList& a) {
  auto list = list_or_problem(ctx, a.list);
  if (!list) return std::unexpected(list.error());
  if (!list->id) return {};
  if (text::clean_name(normalize_list_name(a.name)).empty()) {
    problem(ctx, fmt::format("Didn't rename {}: {}", list->name, kNeedsName));
    return {};
  }
  const std::string& list_id = *list->id;
  auto stored = query_optional(ctx.store, "SELECT name FROM todo_lists WHERE id = ?1", read_text, list_id);
  if (!stored) return std::unexpected(stored.error());
  // A refusal, such as a name that another list holds, becomes a problem line and later actions go
  // on. The fields previous and after are set below this point, so a refused rename leaves both
  // empty.
  if (auto renamed = rename_todo_list(ctx.store, list_id, a.name); !renamed) {
    problem(ctx, renamed.error());
    return {};
  }
  if (*stored) a.previous = PrevTodoList{list_id, std::move(**stored)};
  // Read back because the store can keep another form than the one given: "The Food List" is kept
  // as "Food". Undo compares the list's current name with this one to tell whether it was renamed
  // since.
  auto written = query_optional(ctx.store, "SELECT name FROM todo_lists WHERE id = ?1", read_text, list_id);
  if (!written) return std::unexpected(written.error());
  if (*written) a.after = PrevTodoList{list_id, std::move(**written)};
  done(ctx, fmt::format("Renamed {} to {}", list->name, normalize_list_name(a.name)));
  return {};
}

// Neither the name nor the lines are copied into the action before the delete, so undo can do no
// more than note it.
Step apply_one(ApplyContext& ctx, Action::TodoDeleteList& a) {
  auto list = list_or_problem(ctx, a.list);
  if (!list) return std::unexpected(list.error());
  if (!list->id) return {};
  if (auto gone = execute(ctx.store, "DELETE FROM todo_lists WHERE id = ?1", *list->id); !gone) {
    return std::unexpected(gone.error());
  }
  done(ctx, fmt::format("Deleted the {} list", list->name));
  return {};
}

// Assigned, not appended: with two plans among the actions, the later one replaces the earlier.
Step apply_one(ApplyContext& ctx, Action::ProposePlan& a) {
  ctx.applied.plan_lines = a.lines;
  return {};
}

Step apply_one(ApplyContext& ctx, Action::MoveMatching& a) {
  ctx.note(fmt::format("Didn't move anything to {}: the list to confirm was never shown", unicode::trim(a.project)));
  return {};
}

}  // namespace apply_detail
}  // namespace vantu::store
