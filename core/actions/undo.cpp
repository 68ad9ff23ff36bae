/*
 * Reverses what a capture's recorded actions did, working from the JSON log kept with the capture.
 * Inside one transaction it reads the log, walks the actions from last to first, and hands each to
 * the undo overload for its kind. An overload restores or deletes rows, adds to the shared counts,
 * or leaves a note in the skipped lines where something cannot or should not be put back. Where
 * the log says what an action wrote, a value that has changed since is left alone. A note lets the
 * walk go on, while a Failure ends it before the commit; at the end the capture is marked as
 * undone, so that it is undone once.
 */
#include "core/actions/undo.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <optional>
#include <ranges>
#include <utility>

#include "core/actions/apply.h"
#include "core/store/actions.h"
#include "core/store/action_json.h"
#include "core/history/local.h"
#include "core/store/dictionary.h"
#include "core/store/folders.h"
#include "core/store/links.h"
#include "core/store/projects.h"
#include "core/store/tasks.h"
#include "core/store/todos.h"
#include "shared/base/unicode.h"

namespace vantu::store {
namespace {

using Step = std::expected<void, std::string>;
using Failure = std::unexpected<std::string>;

Failure db_failure(const DbError& error) { return Failure(sqlite_error_message(error)); }

// What the permission triggers answer when the project may not be changed.
constexpr std::string_view kReadOnlyPrefix = "project_read_only:";

// The captured row undo works from.
struct CaptureLog {
  // Absent for a capture with no decision log, which undo_capture refuses.
  std::optional<std::string> actions_json;
  std::optional<std::string> undone_at;
  // The lower bound for created_at when a task has to be looked for by its title.
  std::string created_at;
};

// Holds references and views, not copies: the store, the counts and the log row in undo_capture
// must outlive it.
struct UndoContext {
  Store& store;
  UndoCounts& counts;
  std::string_view capture_id;
  std::string_view capture_created_at;
  // The log may come from before every applied create recorded its row's id
  // (a capture this program did not record, or one claimed later): only then
  // may a create without an id be looked for by its title.
  bool may_predate_created_ids;

  // A note is no failure. The step that leaves one returns success, and the remaining actions are
  // still undone.
  void note(std::string line) { counts.skipped.push_back(std::move(line)); }
};

std::string_view trimmed(std::string_view text) { return unicode::trim(text); }

// Where a field stands against what the action wrote into it. A log from
// before the applier recorded that (`wrote` absent) takes every field as
// untouched, as undo always did.
enum class Since { Untouched, PutBack, Changed };

// T may itself be an optional, which keeps a written null apart from a missing record. Say the
// field was "high" and the action wrote "low": "low" now is Untouched, "high" is PutBack, "medium"
// is Changed. The comparison with what was written comes first, so an action that wrote the value
// already there counts as Untouched.
template <class T>
Since field_since(const T& now, const std::optional<T>& wrote, const T& before) {
  if (!wrote || now == *wrote) return Since::Untouched;
  if (now == before) return Since::PutBack;
  return Since::Changed;
}

std::string changed_since(std::string_view what, std::string_view task_id) {
  return fmt::format("the {} of {} was changed since - left alone", what, task_id);
}

std::string task_gone(std::string_view task_id) { return fmt::format("task {} is gone - nothing to put back", task_id); }

// A task commented on or ticked since it was made holds what others wrote:
// deleting it would take those rows with it, here and on every device it
// syncs to. Files attached since do not count; they outlive it as orphans.
std::expected<bool, std::string> added_to_since(Store& store, std::string_view task_id) {
  // An occurrence row without a done time does not count as use. A task that is already gone has
  // no such rows here and answers false, so the caller goes on and finds out from the number of
  // rows deleted.
  auto used = query_row(store,
                        "SELECT EXISTS (SELECT 1 FROM comments WHERE task_id = ?1) OR "
                        "EXISTS (SELECT 1 FROM occurrences WHERE task_id = ?1 AND done_at IS NOT NULL)",
                        read_int64, task_id);
  if (!used) return db_failure(used.error());
  return *used != 0;
}

std::string added_to_note(std::string_view title) {
  return fmt::format("task '{}' has been added to since - left alone", title);
}

// Leaves the task's files behind as orphans named after it, then deletes it;
// the number of task rows deleted.
std::expected<int, std::string> orphan_and_delete_task(Store& store, std::string_view task_id) {
  // Has to run before the delete, because the title is read from the task row. The fallback text
  // is used when that row is no longer there.
  auto orphaned = execute(store,
                          "UPDATE attachments SET orphaned_from = "
                          "COALESCE((SELECT title FROM tasks WHERE id = ?1), 'a deleted task') WHERE task_id = ?1",
                          task_id);
  if (!orphaned) return db_failure(orphaned.error());
  auto deleted = execute(store, "DELETE FROM tasks WHERE id = ?1", task_id);
  if (!deleted) return db_failure(deleted.error());
  return *deleted;
}

Step undo(UndoContext& ctx, const Action::CreateProject& a) {
  // The applier records an id just for a project it made, so without one the project is older than
  // this action and is kept.
  if (!a.created_id) {
    ctx.note(fmt::format("project '{}' already existed - kept", a.name));
    return {};
  }
  // The test for remaining tasks is part of the delete itself. Since actions are undone from last
  // to first, tasks that this capture created in the project are gone by now and do not hold it
  // back.
  auto deleted = execute(
      ctx.store, "DELETE FROM projects WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM tasks WHERE project_id = ?1)",
      *a.created_id);
  if (!deleted) {
    std::string text = sqlite_error_message(deleted.error());
    // The permission trigger's answer is an expected outcome and becomes a note; any other
    // database error ends the whole undo.
    if (!text.starts_with(kReadOnlyPrefix)) return Failure(std::move(text));
    ctx.note(fmt::format("project '{}' was kept: {}", a.name, text));
    return {};
  }
  if (*deleted == 0) {
    ctx.note(fmt::format("project '{}' still has tasks - kept", a.name));
    return {};
  }
  // The same tombstone a deletion by hand leaves, so that sync does not bring
  // the project back.
  auto tombstone = leave_project_tombstone(ctx.store, *a.created_id, a.name);
  if (!tombstone) return db_failure(tombstone.error());
  ctx.counts.projects_deleted.push_back(a.name);
  return {};
}

// With a recorded id the task is deleted by it. Without one, a capture whose log may lack ids
// falls back to a search by title, project and time, and any other capture gets a note.
Step undo(UndoContext& ctx, const Action::CreateTask& a) {
  if (a.created_id) {
    auto used = added_to_since(ctx.store, *a.created_id);
    if (!used) return Failure(std::move(used.error()));
    if (*used) {
      ctx.note(added_to_note(a.title));
      return {};
    }
    auto deleted = orphan_and_delete_task(ctx.store, *a.created_id);
    if (!deleted) return Failure(std::move(deleted.error()));
    if (*deleted > 0) {
      ctx.counts.tasks_deleted.push_back(a.title);
    } else {
      // Zero rows means the task went earlier, by hand or otherwise; that is noted and not counted
      // as deleted.
      ctx.note(fmt::format("task '{}' was already deleted", a.title));
    }
    return {};
  }
  // A create the applier passed over made nothing, and a task of that title
  // found now is someone else's.
  if (!ctx.may_predate_created_ids) {
    ctx.note(fmt::format("task '{}' was not added by this capture - nothing to remove", a.title));
    return {};
  }
  // The title must match exactly, the project name regardless of ASCII case, and the task must not
  // be older than the capture. Without the time bound, an earlier task of the same title could be
  // deleted.
  auto ids = query_rows(ctx.store,
                        "SELECT t.id FROM tasks t JOIN projects p ON p.id = t.project_id "
                        "WHERE t.title = ?1 AND p.name = ?2 COLLATE NOCASE AND t.created_at >= ?3",
                        read_text, a.title, a.project, ctx.capture_created_at);
  if (!ids) return db_failure(ids.error());
  if (ids->empty()) {
    ctx.note(fmt::format("task '{}' no longer exists (deleted or renamed since)", a.title));
    return {};
  }
  // Two tasks that fit equally well give no way to tell which one the capture made, so neither is
  // touched.
  if (ids->size() > 1) {
    ctx.note(fmt::format("task '{}' matches several tasks - not deleting any", a.title));
    return {};
  }
  auto used = added_to_since(ctx.store, ids->front());
  if (!used) return Failure(std::move(used.error()));
  if (*used) {
    ctx.note(added_to_note(a.title));
    return {};
  }
  auto deleted = orphan_and_delete_task(ctx.store, ids->front());
  if (!deleted) return Failure(std::move(deleted.error()));
  // The number of deleted rows needs no check here, since the id was read from the same table
  // within this transaction.
  ctx.counts.tasks_deleted.push_back(a.title);
  return {};
}

// Counts of 1 stay singular: "1 link", but "0 links" and "2 links".
std::string counted(std::int64_t n, std::string_view noun) {
  return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

// Rebuilds the row from the copy saved in the action. It needs both that copy and the project the
// task was in; what the copy does not hold is named in a closing note.
Step undo(UndoContext& ctx, const Action::DeleteTask& a) {
  if (!a.previous) {
    ctx.note(fmt::format("task '{}' has no saved copy - nothing to restore", a.title));
    return {};
  }
  const PrevTask& prev = *a.previous;
  if (!prev.project_id) {
    ctx.note(fmt::format("task '{}' cannot be restored - the project it was in was not recorded", a.title));
    return {};
  }
  // The project can have been deleted since, and checking first gives a plain note instead of an
  // error from the insert.
  auto exists = project_exists(ctx.store, *prev.project_id);
  if (!exists) return db_failure(exists.error());
  if (!*exists) {
    ctx.note(fmt::format("task '{}' cannot be restored - the project it belonged to is gone", a.title));
    return {};
  }
  const std::string title = prev.title.value_or(a.title);
  // The task comes back under its old id, so earlier actions of the same capture that name this
  // id, undone after this one, find it again.
  auto inserted = reinsert_task(ctx.store, ReinsertedTask{
                                               .id = a.task_id,
                                               .project_id = *prev.project_id,
                                               .title = title,
                                               .details = prev.details,
                                               .priority = prev.priority,
                                               .status = prev.status,
                                               .due_date = prev.due_date,
                                               .due_time = prev.due_time,
                                               .repeat = prev.repeat,
                                           });
  // An insert that fails becomes a note, not a Failure: the rest of the capture is still undone.
  if (!inserted) {
    ctx.note(fmt::format("task '{}' could not be restored: {}", title, sqlite_error_message(inserted.error())));
    return {};
  }
  // No row inserted means that the id is in use, so the task was restored before and is left as it
  // stands.
  if (*inserted == 0) {
    ctx.note(fmt::format("task '{}' is already there - nothing to restore", title));
    return {};
  }
  ctx.counts.tasks_reverted.push_back(title);
  if (!a.lost) return {};
  // Two files and one link lost give "2 attached files and 1 link"; the calendar event is joined
  // on in the same way. Nothing lost leaves no note.
  std::vector<std::string> parts;
  if (a.lost->attachments > 0) parts.push_back(counted(a.lost->attachments, "attached file"));
  if (a.lost->links > 0) parts.push_back(counted(a.lost->links, "link"));
  if (a.lost->calendar_event) parts.emplace_back("its calendar event");
  if (!parts.empty()) {
    ctx.note(fmt::format("task '{}' is back, but {} did not come with it", title, fmt::join(parts, " and ")));
  }
  return {};
}

// Any failure to read the title, a missing row included, falls back to the id, so that a message
// can still be built.
std::string title_or_id(Store& store, const std::string& task_id) {
  auto title = task_title(store, task_id);
  return title ? std::move(*title) : task_id;
}

Step undo(UndoContext& ctx, const Action::CompleteTask& a) {
  // A task that was done before the capture stays done, with its own time;
  // only a repeat the completion stopped comes back.
  if (a.changed == false) {
    if (a.stopped_repeat) {
      // The null check keeps a repeat that was set since the capture from being overwritten.
      auto r = execute(ctx.store, "UPDATE tasks SET repeat = ?2 WHERE id = ?1 AND repeat IS NULL", a.task_id,
                       *a.stopped_repeat);
      if (!r) return db_failure(r.error());
    }
    ctx.note(fmt::format("task '{}' was done already - left as it was", title_or_id(ctx.store, a.task_id)));
    return {};
  }
  // The status condition makes this a no-op on a task reopened since. COALESCE puts back a repeat
  // the completion stopped, and keeps the current one when none was recorded.
  auto changed = execute(ctx.store,
                         "UPDATE tasks SET status = 'open', completed_at = NULL, repeat = COALESCE(?2, repeat) "
                         "WHERE id = ?1 AND status = 'done'",
                         a.task_id, a.stopped_repeat);
  if (!changed) return db_failure(changed.error());
  if (*changed == 0) {
    ctx.note(fmt::format("completed task {} is gone or already reopened", a.task_id));
    return {};
  }
  ctx.counts.tasks_reopened.push_back(title_or_id(ctx.store, a.task_id));
  return {};
}

// A tick changed two things, the done time of an occurrence and the due date of the task, and each
// is judged by itself: one can go back while the other, changed since, stays with a note.
Step undo(UndoContext& ctx, const Action::TickOccurrence& a) {
  if (!a.ticked) return {};
  const Ticked& ticked = *a.ticked;
  // Both start as Untouched, so a log without an after-state restores the two fields without
  // comparing.
  Since done_since = Since::Untouched;
  Since due_since = Since::Untouched;
  if (a.after) {
    auto due_now = query_optional(ctx.store, "SELECT due_date FROM tasks WHERE id = ?1",
                                  [](const Row& r) { return r.opt_text(0); }, a.task_id);
    if (!due_now) return db_failure(due_now.error());
    // Two levels of optional: the outer one is empty when the task row is gone, the inner one when
    // the task has no due date. Just the first ends the step here.
    if (!*due_now) {
      ctx.note(task_gone(a.task_id));
      return {};
    }
    // An occurrence row taken away since stands as never ticked.
    auto done_now = query_optional(ctx.store, "SELECT done_at FROM occurrences WHERE id = ?1",
                                   [](const Row& r) { return r.opt_text(0); }, ticked.occurrence_id);
    if (!done_now) return db_failure(done_now.error());
    // A missing occurrence row is read as a null done time. If the occurrence had no done time
    // before the tick either, this gives PutBack and nothing is written.
    done_since = field_since(done_now->value_or(OptText{}), std::optional<OptText>(a.after->done_at),
                             ticked.previous_done_at);
    due_since = field_since(**due_now, std::optional<OptText>(a.after->due_date), ticked.previous_due_date);
  }
  if (done_since == Since::Untouched) {
    auto done = execute(ctx.store, "UPDATE occurrences SET done_at = ?1 WHERE id = ?2", ticked.previous_done_at,
                        ticked.occurrence_id);
    if (!done) return db_failure(done.error());
  } else if (done_since == Since::Changed) {
    ctx.note(changed_since("tick", a.task_id));
  }
  if (due_since == Since::Untouched) {
    auto due = execute(ctx.store, "UPDATE tasks SET due_date = ?1 WHERE id = ?2", ticked.previous_due_date, a.task_id);
    if (!due) return db_failure(due.error());
  } else if (due_since == Since::Changed) {
    ctx.note(changed_since("due date", a.task_id));
  }
  // A field found back already counts as reverted too. The task is left out just when both fields
  // were changed since.
  if (done_since != Since::Changed || due_since != Since::Changed) ctx.counts.tasks_reverted.push_back(a.task_id);
  return {};
}

Step undo(UndoContext& ctx, const Action::CreateFolder& a) {
  if (!a.created_id) {
    ctx.note(fmt::format("folder '{}' already existed - kept", a.name));
    return {};
  }
  // Projects are checked within the delete, as tasks are for a project. A project this capture
  // made in the folder later on has been undone by now, and if it was deleted it no longer holds
  // the folder.
  auto deleted = execute(
      ctx.store, "DELETE FROM folders WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM projects WHERE folder_id = ?1)",
      *a.created_id);
  if (!deleted) return db_failure(deleted.error());
  if (*deleted == 0) {
    ctx.note(fmt::format("folder '{}' still has projects - kept", a.name));
  } else {
    ctx.counts.folders_deleted.push_back(a.name);
  }
  return {};
}

// The action holds no earlier folder, so the project stays where the move put it.
Step undo(UndoContext& ctx, const Action::MoveProjectToFolder& a) {
  ctx.note(fmt::format("move of '{}' has no stored before-state", a.project));
  return {};
}

Step undo(UndoContext& ctx, const Action::RenameProject& a) {
  ctx.note(fmt::format("rename '{}' -> '{}' left as-is (later references may use the new name)", a.from, a.to));
  return {};
}

Step undo(UndoContext& ctx, const Action::RenameFolder& a) {
  ctx.note(fmt::format("rename '{}' -> '{}' left as-is (later references may use the new name)", a.from, a.to));
  return {};
}

Step undo(UndoContext& ctx, const Action::DeleteFolder& a) {
  ctx.note(fmt::format("deleted folder '{}' cannot be restored", a.name));
  return {};
}

// Three cases: an entry the action made is deleted, an entry it changed gets its earlier spelling
// back, and with neither recorded nothing is written.
Step undo(UndoContext& ctx, const Action::AddDictionary& a) {
  if (a.created_id) {
    auto deleted = execute(ctx.store, "DELETE FROM dictionary WHERE id = ?1", *a.created_id);
    if (!deleted) return db_failure(deleted.error());
    // An entry removed by hand in the meantime deletes no row and is not counted.
    if (*deleted > 0) ctx.counts.dictionary_removed.push_back(a.heard);
    return {};
  }
  if (a.previous) {
    std::optional<std::string_view> spelling;
    // An empty earlier spelling stands for an entry that had none, and is then written back as
    // null.
    if (!a.previous->empty()) spelling = *a.previous;
    if (a.after && a.entry_id) {
      auto now = query_optional(ctx.store, "SELECT written FROM dictionary WHERE id = ?1",
                                [](const Row& r) { return r.opt_text(0); }, *a.entry_id);
      if (!now) return db_failure(now.error());
      // A null spelling is compared as an empty one, matching how the log keeps it. If the entry
      // is gone, the comparison is skipped and the update below reports it by changing no row.
      if (*now && field_since(now->value_or(OptText{}).value_or(""), std::optional(*a.after), *a.previous) ==
                      Since::Changed) {
        ctx.note(fmt::format("the spelling of dictionary '{}' was changed since - left alone", a.heard));
        return {};
      }
    }
    // The entry it changed, by its id; older logs name it by the words heard.
    auto restored = a.entry_id ? execute(ctx.store, "UPDATE dictionary SET written = ?2 WHERE id = ?1", *a.entry_id,
                                         spelling)
                               : restore_dictionary_written(ctx.store, a.heard, spelling);
    if (!restored) return db_failure(restored.error());
    if (*restored == 0) {
      ctx.note(fmt::format("dictionary '{}' was removed since - nothing to restore", a.heard));
    } else if (spelling) {
      ctx.note(fmt::format("dictionary '{}' restored to '{}'", a.heard, *spelling));
    } else {
      ctx.note(fmt::format("dictionary '{}' restored without a spelling", a.heard));
    }
    return {};
  }
  // Nothing recorded: the add was passed over, or an older log cannot tell
  // an entry it made from one that was there before.
  if (ctx.may_predate_created_ids) {
    ctx.note(fmt::format("dictionary '{}' kept - this capture did not record adding it", a.heard));
  }
  return {};
}

Step undo(UndoContext& ctx, const Action::RemoveDictionary& a) {
  ctx.note(fmt::format("removed dictionary entry '{}' cannot be restored (its spelling was not kept)", a.heard));
  return {};
}

// An archive or unarchive that found its row in that state already changed
// nothing, and undo leaves the row as it is (`left` says so).
Step set_project_archive(UndoContext& ctx, const std::string& name, std::optional<bool> changed, bool archived,
                         std::string_view line, std::string_view left) {
  // Compares an optional with false, so a log that does not record whether anything changed still
  // goes on to the reversal.
  if (changed == false) {
    ctx.note(fmt::format(fmt::runtime(left), trimmed(name)));
    return {};
  }
  // The lookup uses the name in the action. If no project answers to it, the step ends without a
  // note or a count.
  auto id = find_project_by_name(ctx.store, name);
  if (!id) return db_failure(id.error());
  if (!*id) return {};
  if (auto done = set_project_archived(ctx.store, **id, archived); !done) return Failure(std::move(done.error()));
  // The format strings come in as arguments, so fmt cannot check them at compile time. Each needs
  // exactly one placeholder, and a string asking for more arguments would throw here.
  ctx.counts.archives_reverted.push_back(fmt::format(fmt::runtime(line), name));
  return {};
}

// The same steps as for a project, with the folder lookup and setter; the caller passes the state
// to return to as archived.
Step set_folder_archive(UndoContext& ctx, const std::string& name, std::optional<bool> changed, bool archived,
                        std::string_view line, std::string_view left) {
  if (changed == false) {
    ctx.note(fmt::format(fmt::runtime(left), trimmed(name)));
    return {};
  }
  auto id = find_folder_by_name(ctx.store, name);
  if (!id) return db_failure(id.error());
  if (!*id) return {};
  if (auto done = set_folder_archived(ctx.store, **id, archived); !done) return Failure(std::move(done.error()));
  ctx.counts.archives_reverted.push_back(fmt::format(fmt::runtime(line), name));
  return {};
}

Step undo(UndoContext& ctx, const Action::ArchiveProject& a) {
  return set_project_archive(ctx, a.name, a.changed, false, "'{}' restored",
                             "'{}' was archived already - left as it was");
}
Step undo(UndoContext& ctx, const Action::UnarchiveProject& a) {
  return set_project_archive(ctx, a.name, a.changed, true, "'{}' re-archived",
                             "'{}' was not archived - left as it was");
}
// An archive that found the folder archived already took only the projects
// it recorded, and only those come back; the folder stays archived.
Step undo(UndoContext& ctx, const Action::ArchiveFolder& a) {
  // Without a recorded list of projects the folder itself is what changed, and the common path
  // handles it.
  if (!a.projects_archived) {
    return set_folder_archive(ctx, a.name, a.changed, false, "folder '{}' restored",
                              "folder '{}' was archived already - left as it was");
  }
  for (const std::string& id : *a.projects_archived) {
    // A project unarchived or deleted since gives no row and is passed over, so just those still
    // archived are restored and reported.
    auto name = query_optional(ctx.store, "SELECT name FROM projects WHERE id = ?1 AND archived_at IS NOT NULL",
                               read_text, id);
    if (!name) return db_failure(name.error());
    if (!*name) continue;
    // The flag that ties the project's archiving to its folder is cleared together with the
    // archive time.
    auto restored = execute(ctx.store, "UPDATE projects SET archived_at = NULL, archived_with_folder = 0 WHERE id = ?1",
                            id);
    if (!restored) return db_failure(restored.error());
    ctx.counts.archives_reverted.push_back(fmt::format("'{}' restored", **name));
  }
  return {};
}
Step undo(UndoContext& ctx, const Action::UnarchiveFolder& a) {
  return set_folder_archive(ctx, a.name, a.changed, true, "folder '{}' re-archived",
                            "folder '{}' was not archived - left as it was");
}

// Where the task's `column` stands against what an action wrote into it
// (`wrote` absent: an older log, taken as untouched). A task that is gone
// is noted, and answers none.
template <class T>
std::expected<std::optional<Since>, std::string> column_since(UndoContext& ctx, std::string_view sql,
                                                              const std::string& task_id,
                                                              const std::optional<std::optional<T>>& wrote,
                                                              const std::optional<T>& before) {
  // Answers without reading the row, so an older log gets no note about a missing task either.
  if (!wrote) return Since::Untouched;
  // The query has to take the task id as ?1 and return the field as its first column. A null
  // column becomes an inner empty optional, which is a value to compare, while a missing row
  // leaves the outer one empty.
  auto now = query_optional(
      ctx.store, sql,
      [](const Row& r) -> std::optional<T> {
        if (r.is_null(0)) return std::nullopt;
        if constexpr (std::is_same_v<T, std::int64_t>) {
          return r.int64(0);
        } else {
          return r.text(0);
        }
      },
      task_id);
  if (!now) return db_failure(now.error());
  if (!*now) {
    ctx.note(task_gone(task_id));
    // The note is already left here, so a caller that gets none just returns.
    return std::nullopt;
  }
  return field_since(**now, wrote, before);
}

Step undo(UndoContext& ctx, const Action::SetEstimate& a) {
  if (!a.previous) return {};
  // The outer optional says whether the log recorded what was written, the inner one whether that
  // was a number or a cleared estimate. Flattening the two would make a cleared estimate look like
  // an older log.
  std::optional<std::optional<std::int64_t>> wrote;
  if (a.after) wrote = a.after->value;
  auto since = column_since(ctx, "SELECT estimate_minutes FROM tasks WHERE id = ?1", a.task_id, wrote,
                            a.previous->value);
  if (!since) return Failure(std::move(since.error()));
  // Three layers are taken off in turn: a database error, then a task that is gone, then the state
  // of the field.
  if (!*since) return {};
  if (**since == Since::Changed) {
    ctx.note(changed_since("estimate", a.task_id));
    return {};
  }
  if (**since == Since::Untouched) {
    if (auto r = restore_task_estimate(ctx.store, a.previous->value, a.task_id); !r) return db_failure(r.error());
  }
  // Reached for PutBack as well: an estimate that already has its earlier value is counted, though
  // nothing is written.
  ctx.counts.estimates_reverted += 1;
  return {};
}

// Follows the same path as the estimate, with text in place of a number; a missing previous value
// means there is nothing to reverse.
Step undo(UndoContext& ctx, const Action::SetReminder& a) {
  if (!a.previous) return {};
  std::optional<OptText> wrote;
  if (a.after) wrote = a.after->value;
  auto since = column_since(ctx, "SELECT remind_offset FROM tasks WHERE id = ?1", a.task_id, wrote,
                            a.previous->value);
  if (!since) return Failure(std::move(since.error()));
  if (!*since) return {};
  if (**since == Since::Changed) {
    ctx.note(changed_since("reminder", a.task_id));
    return {};
  }
  if (**since == Since::Untouched) {
    std::optional<std::string_view> value;
    if (a.previous->value) value = *a.previous->value;
    if (auto r = restore_task_remind_offset(ctx.store, value, a.task_id); !r) return db_failure(r.error());
  }
  ctx.counts.reminders_reverted += 1;
  return {};
}

// Neither kind changed a row when applied, so neither has anything to put back.
Step undo(UndoContext&, const Action::ProposePlan&) { return {}; }
Step undo(UndoContext&, const Action::MoveMatching&) { return {}; }

Step undo(UndoContext& ctx, const Action::LinkTasks& a) {
  if (!a.link_id) return {};
  auto removed = execute(ctx.store, "DELETE FROM task_links WHERE id = ?1", *a.link_id);
  if (!removed) return db_failure(removed.error());
  // Adds the number of rows deleted, so a link already removed by hand adds 0.
  ctx.counts.links_removed += *removed;
  return {};
}

Step undo(UndoContext& ctx, const Action::UnlinkTasks& a) {
  ctx.note(fmt::format("the removed link between {} and {} kept no kind - re-link by voice if needed", a.from_task_id,
                       a.to_task_id));
  return {};
}

Step undo(UndoContext& ctx, const Action::PostToSlack& a) {
  // The field has three states: absent when no post was attempted, false when it failed, true when
  // the message went out. None of them can be unsent from here, so each gets its own note.
  if (!a.posted) {
    ctx.note(fmt::format("no Slack post to '{}' was attempted on this capture - nothing to unsend", a.channel));
  } else if (!*a.posted) {
    ctx.note(fmt::format("the Slack post to '{}' never went out (it failed) - nothing to unsend", a.channel));
  } else {
    ctx.note(fmt::format("the Slack message in '{}' stays posted - delete it in Slack if needed", a.channel));
  }
  return {};
}

Step undo(UndoContext& ctx, const Action::CreateCalendarEvent& a) {
  if (!a.created) {
    ctx.note(fmt::format("calendar event '{}' was never attempted on this capture - nothing to remove", a.title));
    return {};
  }
  if (!*a.created) {
    ctx.note(fmt::format("calendar event '{}' was never created (the insert failed) - nothing to remove", a.title));
    return {};
  }
  // Undo does not remove the event from the calendar. It tries to keep a record of it under this
  // capture, so that running the capture again can pick the event up instead of making another.
  auto kept = abandon_calendar_event(ctx.store, ctx.capture_id, a.title, a.date, a.start_time);
  if (!kept) {
    // Failing to keep that record does not stop the undo: the reason goes to stderr, and the note
    // warns that a second run would create a second event.
    std::fprintf(stderr, "undo: cannot remember the calendar event for reuse: %s\n",
                 sqlite_error_message(kept.error()).c_str());
    ctx.note(
        fmt::format("calendar event '{}' is external - remove it in Google Calendar (Vantu could not note it "
                    "down, so re-running would create a second one)",
                    a.title));
  } else if (*kept) {
    ctx.note(
        fmt::format("calendar event '{}' is external - remove it in Google Calendar, or re-run this capture and "
                    "Vantu will reuse it rather than making a second one",
                    a.title));
  } else {
    ctx.note(fmt::format("calendar event '{}' is external - remove it in Google Calendar", a.title));
  }
  return {};
}

Step undo(UndoContext& ctx, const Action::TodoAdd& a) {
  if (!a.created_id) {
    ctx.note(fmt::format("added \"{}\" to a list (no id recorded)", trimmed(a.body)));
    return {};
  }
  // The number of rows is not looked at, so a line deleted since passes without a note.
  if (auto r = execute(ctx.store, "DELETE FROM todo_entries WHERE id = ?1", *a.created_id); !r) {
    return db_failure(r.error());
  }
  return {};
}

Step undo(UndoContext& ctx, const Action::TodoCheck& a) {
  if (!a.entry_id || !a.previous_done) {
    ctx.note(fmt::format("ticked \"{}\" off a list (no before-state recorded)", trimmed(a.entry)));
    return {};
  }
  // A line that already stood as the check left it was not changed.
  if (*a.previous_done == a.done.value_or(true)) {
    ctx.note(fmt::format("\"{}\" was {} already - left as it was", trimmed(a.entry),
                         *a.previous_done ? "ticked off" : "not ticked off"));
    return {};
  }
  if (auto r = set_todo_entry_done(ctx.store, *a.entry_id, *a.previous_done); !r) return Failure(std::move(r.error()));
  // The words describe the state returned to: undoing a tick reads "Put back", and undoing an
  // untick reads "Ticked off".
  ctx.counts.todo_reverted.push_back(
      fmt::format("{} \"{}\"", *a.previous_done ? "Ticked off" : "Put back", trimmed(a.entry)));
  return {};
}

Step undo(UndoContext& ctx, const Action::TodoRemove& a) {
  ctx.note(fmt::format("removed \"{}\" from a list", trimmed(a.entry)));
  return {};
}

// Frees the list line from the task, then deletes the task. If the task has been used since,
// neither happens, and the line and the task stay linked.
Step undo(UndoContext& ctx, const Action::TodoPromote& a) {
  if (!a.created_id) {
    ctx.note("promoted a list entry to a task (no id recorded)");
    return {};
  }
  // Read before the delete, as the title cannot be had afterwards. A failed read is tolerated: the
  // note then falls back on the action's own words, and the deletion goes uncounted.
  auto title = task_title(ctx.store, *a.created_id);
  auto used = added_to_since(ctx.store, *a.created_id);
  if (!used) return Failure(std::move(used.error()));
  if (*used) {
    // The line stays promoted to the task that stays.
    ctx.note(added_to_note(title ? std::string_view(*title) : trimmed(a.title.value_or(a.entry))));
    return {};
  }
  // The line gets back the tick it had; older logs did not record it, and
  // such a line was taken as open.
  const bool was_done = a.previous_done.value_or(false);
  // The line is found through the task's id, and is released while that task still exists, so it
  // is not left pointing at a deleted row.
  if (auto r = execute(ctx.store,
                       "UPDATE todo_entries SET promoted_task_id = NULL, done = ?2 WHERE promoted_task_id = ?1",
                       *a.created_id, was_done);
      !r) {
    return db_failure(r.error());
  }
  if (was_done) ctx.note(fmt::format("\"{}\" stays ticked off, as it was before it became a task", trimmed(a.entry)));
  auto deleted = orphan_and_delete_task(ctx.store, *a.created_id);
  if (!deleted) return Failure(std::move(deleted.error()));
  if (title) ctx.counts.tasks_deleted.push_back(std::move(*title));
  return {};
}

Step undo(UndoContext& ctx, const Action::TodoRenameList& a) {
  if (!a.previous) {
    ctx.note(fmt::format("renamed the {} list to {} (no before-state recorded)", normalize_list_name(a.list),
                         normalize_list_name(a.name)));
    return {};
  }
  // A list renamed from "Groceries" to "Food" gives "Renamed Food back to Groceries".
  const std::string back = fmt::format("Renamed {} back to {}", normalize_list_name(a.name), a.previous->name);
  if (a.after) {
    // Looked up by id, because the name is the very thing that may have changed.
    auto now = query_optional(ctx.store, "SELECT name FROM todo_lists WHERE id = ?1", read_text, a.previous->id);
    if (!now) return db_failure(now.error());
    if (!*now) {
      ctx.note(fmt::format("the {} list is gone - nothing to put back", normalize_list_name(a.name)));
      return {};
    }
    Since since = field_since(**now, std::optional(a.after->name), a.previous->name);
    if (since == Since::Changed) {
      ctx.note(fmt::format("the {} list was renamed since - left alone", normalize_list_name(a.name)));
      return {};
    }
    // The list already has its earlier name, so it is reported as reverted without another write.
    if (since == Since::PutBack) {
      ctx.counts.todo_reverted.push_back(back);
      return {};
    }
  }
  auto renamed = rename_todo_list(ctx.store, a.previous->id, a.previous->name);
  // The store can refuse the old name, for instance when another list has taken it since; the list
  // then keeps its present name and the reason goes into the note.
  if (!renamed) {
    ctx.note(fmt::format("renamed the {} list to {} ({})", normalize_list_name(a.list), normalize_list_name(a.name),
                         renamed.error()));
    return {};
  }
  ctx.counts.todo_reverted.push_back(back);
  return {};
}

Step undo(UndoContext& ctx, const Action::TodoDeleteList& a) {
  ctx.note(fmt::format("deleted the {} list and its lines", normalize_list_name(a.list)));
  return {};
}

// Appended lines that replaced labelled ones rewrote the details in place:
// the details recorded before come back while the task still holds what the
// rewrite wrote. Whether they were restored.
std::expected<bool, std::string> undo_merged_details(UndoContext& ctx, const Action::UpdateTask& a) {
  // The caller must have checked that merged_details is present, as it is dereferenced below. A
  // task that is gone is not an error here: it falls into the same note as details edited since.
  auto details = task_details(ctx.store, a.task_id);
  if (!details && !details.error().is_no_rows()) return db_failure(details.error());
  // The whole text has to match what the rewrite wrote. Unlike appended text, a rewrite in place
  // has no separate tail that could be cut off.
  if (!details || *details != *a.merged_details) {
    ctx.note(fmt::format("appended details on {} were edited since - left alone", a.task_id));
    return false;
  }
  // Stays empty when the task had no details before, which clears the field.
  std::optional<std::string_view> before;
  if (a.previous && a.previous->details) before = *a.previous->details;
  if (auto r = restore_task_details(ctx.store, before, a.task_id); !r) return db_failure(r.error());
  return true;
}

// Text the update appended is cut off again, only while the details still
// end with it (compared as the applier stored it). Whether it was.
std::expected<bool, std::string> cut_appended_details(UndoContext& ctx, const std::string& task_id,
                                                      std::string_view appended_text) {
  auto details = task_details(ctx.store, task_id);
  std::optional<std::string> current;
  if (details) {
    current = std::move(*details);
  } else if (!details.error().is_no_rows()) {
    return db_failure(details.error());
  }
  const std::string_view appended = unicode::trim(appended_text);
  // White space at the end of either text is ignored. Details that are null, or whose task is
  // gone, count as edited.
  if (!current || !unicode::trim_end(*current).ends_with(appended)) {
    ctx.note(fmt::format("appended details on {} were edited since - left alone", task_id));
    return false;
  }
  std::string_view rest = unicode::trim_end(*current);
  // With the details "Call Bob\nBring keys" and the appended text "Bring keys", this leaves "Call
  // Bob\n", and the trimming below drops the separating line break to give "Call Bob".
  rest.remove_suffix(appended.size());
  rest = unicode::trim_end(rest);
  while (rest.ends_with('\n')) rest.remove_suffix(1);
  rest = unicode::trim_end(rest);
  std::optional<std::string_view> restored;
  // If the appended text was all there was, the details go back to null and not to an empty
  // string.
  if (!rest.empty()) restored = rest;
  if (auto r = restore_task_details(ctx.store, restored, task_id); !r) return db_failure(r.error());
  return true;
}

// What the update added to the details goes, whatever else it changed:
// details rewritten by a merged line come back whole, appended text is cut
// off. Whether the details were written.
std::expected<bool, std::string> undo_added_details(UndoContext& ctx, const Action::UpdateTask& a) {
  // Merged details take precedence: the log then holds the complete text written, and cutting off
  // a tail could leave part of the rewrite in place.
  if (a.merged_details) return undo_merged_details(ctx, a);
  auto appended = appended_details(a);
  // False here means that there was nothing to take back, so the caller does not count the task on
  // account of its details.
  if (!appended) return false;
  return cut_appended_details(ctx, a.task_id, *appended);
}

// The task goes back to the project it came from, unless that project is
// gone or may not be changed: then it stays, with a note, and the rest of the
// capture is still undone.
Step undo_move(UndoContext& ctx, const std::string& task_id, const OptText& project_id, bool& written) {
  // Sets `written` just when the update went through; each of the two refusals leaves the caller's
  // flag as it was.
  if (project_id) {
    auto exists = project_exists(ctx.store, *project_id);
    if (!exists) return db_failure(exists.error());
    if (!*exists) {
      ctx.note(fmt::format("task {} stays where it is - the project it came from is gone", task_id));
      return {};
    }
  }
  auto moved = execute(ctx.store, "UPDATE tasks SET project_id = ?1 WHERE id = ?2", project_id, task_id);
  if (!moved) {
    std::string text = sqlite_error_message(moved.error());
    // Only the answer of the permission trigger is turned into a note. Any other database error
    // ends the undo.
    if (!text.starts_with(kReadOnlyPrefix)) return Failure(std::move(text));
    ctx.note(fmt::format("task {} stays where it is: {}", task_id, text));
    return {};
  }
  written = true;
  return {};
}

// The done time that goes with the status bound as ?1: a task set back to
// done keeps the time it has or is done now; any other status has none.
constexpr std::string_view kCompletedAtForStatus =
    "completed_at = CASE WHEN ?1 = 'done' THEN COALESCE(completed_at, datetime('now')) END";

// The task's fields as the applier records them before and after an update.
constexpr std::string_view kTaskFieldsSelect =
    "SELECT title, details, priority, due_date, due_time, project_id, status, repeat FROM tasks WHERE id = ?1";
// The columns are read by position into an aggregate, so the select list above, these indexes and
// the member order of PrevTask have to change together.
PrevTask read_task_fields(const Row& r) {
  return PrevTask{r.opt_text(0), r.opt_text(1), r.opt_text(2), r.opt_text(3),
                  r.opt_text(4), r.opt_text(5), r.opt_text(6), r.opt_text(7)};
}

Step undo(UndoContext& ctx, const Action::UpdateTask& a) {
  // An update that did nothing but append can be undone without a before-state by cutting the text
  // off. It is therefore handled ahead of the check for previous, and counted under
  // details_trimmed instead of tasks_reverted.
  const bool append_only = a.append_details && !a.title && !a.details && !a.project && !a.priority && !a.status &&
                           !a.due_date && !a.due_time && !a.repeat;
  if (append_only) {
    auto restored = undo_added_details(ctx, a);
    if (!restored) return Failure(std::move(restored.error()));
    if (*restored) ctx.counts.details_trimmed.push_back(a.task_id);
    return {};
  }
  if (!a.previous) {
    ctx.note(fmt::format("edits to task {} have no stored before-state", a.task_id));
    return {};
  }
  const PrevTask& prev = *a.previous;

  // What the task holds now, read when the log says what the update wrote.
  PrevTask now;
  if (a.after) {
    auto row = query_optional(ctx.store, kTaskFieldsSelect, read_task_fields, a.task_id);
    if (!row) return db_failure(row.error());
    if (!*row) {
      ctx.note(task_gone(a.task_id));
      return {};
    }
    now = std::move(**row);
  }
  bool reverted = false;  // some field written back, or found back already
  // Whether the revert writes `field` back: only while it still holds what
  // the update wrote. One found back already counts as put back; one changed
  // since is left as it is, with a note.
  auto may_write = [&](OptText PrevTask::*field, std::string_view what) {
    std::optional<OptText> wrote;
    if (a.after) wrote = (*a.after).*field;
    switch (field_since(now.*field, wrote, prev.*field)) {
      case Since::Untouched:
        return true;
      case Since::PutBack:
        reverted = true;
        return false;
      case Since::Changed:
        ctx.note(changed_since(what, a.task_id));
        return false;
    }
    return false;
  };
  // The task id is bound after the values, so each statement must give it the next number: ?2 with
  // one value, ?3 with two.
  auto write = [&](std::string_view sql, const auto&... values) -> Step {
    if (auto r = execute(ctx.store, sql, values..., a.task_id); !r) return db_failure(r.error());
    reverted = true;
    return {};
  };
  struct Field {
    // Whether the update named this field. Fields it did not name are skipped, so later edits to
    // them stay.
    bool set;
    std::string_view sql;
    OptText PrevTask::*member;
    std::string_view what;
  };
  const Field fields[] = {
      {a.title.has_value(), "UPDATE tasks SET title = ?1 WHERE id = ?2", &PrevTask::title, "title"},
      {a.details.has_value(), "UPDATE tasks SET details = ?1 WHERE id = ?2", &PrevTask::details, "details"},
      {a.priority.has_value(), "UPDATE tasks SET priority = ?1 WHERE id = ?2", &PrevTask::priority, "priority"},
      {a.due_date.has_value(), "UPDATE tasks SET due_date = ?1 WHERE id = ?2", &PrevTask::due_date, "due date"},
      {a.due_time.has_value(), "UPDATE tasks SET due_time = ?1 WHERE id = ?2", &PrevTask::due_time, "due time"},
  };
  for (const Field& f : fields) {
    if (!f.set || !may_write(f.member, f.what)) continue;
    if (auto r = write(f.sql, prev.*f.member); !r) return r;
  }
  // When the update also set the details outright, the loop above has dealt with the whole field,
  // and cutting text off as well would work on details already restored.
  if (!a.details) {
    auto restored = undo_added_details(ctx, a);
    if (!restored) return Failure(std::move(restored.error()));
    reverted = reverted || *restored;
  }

  // A status set to done also stopped the repeat, which comes back with it;
  // a log that says the repeat stayed as it was leaves it out.
  const bool repeat_touched =
      a.repeat || (a.status && prev.repeat && (!a.after || a.after->repeat != prev.repeat));
  // Both answers are settled before anything is written, because they decide which statement runs.
  // They compare against `now`, read once at the start, so the writes above do not affect them. If
  // a repeating task was set to done, after.repeat differs from prev.repeat and the repeat is
  // looked at too; if the two are equal, it is left out.
  const bool status_back = a.status && may_write(&PrevTask::status, "status");
  const bool repeat_back = repeat_touched && may_write(&PrevTask::repeat, "repeat");
  // The status must stay bound as ?1 in both forms, since the shared completed_at expression reads
  // it from there.
  if (status_back) {
    // One statement, so that the done time follows the status it belongs to.
    auto r = repeat_back
                 ? write("UPDATE tasks SET status = ?1, repeat = ?2, " + std::string(kCompletedAtForStatus) +
                             " WHERE id = ?3",
                         prev.status, prev.repeat)
                 : write("UPDATE tasks SET status = ?1, " + std::string(kCompletedAtForStatus) + " WHERE id = ?2",
                         prev.status);
    if (!r) return r;
  } else if (repeat_back) {
    // The repeat goes back alone when the update did not set a status, or when the status was
    // changed since or found back already.
    if (auto r = write("UPDATE tasks SET repeat = ?1 WHERE id = ?2", prev.repeat); !r) return r;
  }
  // Passes `reverted` to be set by the move. A refused move leaves the fields restored above as
  // they are.
  if (a.project && may_write(&PrevTask::project_id, "project")) {
    if (auto r = undo_move(ctx, a.task_id, prev.project_id, reverted); !r) return r;
  }
  // One entry for the task, however many fields went back. If every named field was changed since,
  // the task is not listed and the notes alone tell of it.
  if (reverted) ctx.counts.tasks_reverted.push_back(a.task_id);
  return {};
}

// A missing row becomes "Capture not found", while other database errors keep their own message.
std::expected<CaptureLog, std::string> read_log(Store& store, std::string_view capture_id) {
  return read_error_message(query_row(
                                store, "SELECT actions_json, undone_at, created_at FROM captures WHERE id = ?1",
                                [](const Row& r) {
                                  return CaptureLog{r.opt_text(0), r.opt_text(1), r.text(2)};
                                },
                                capture_id),
                            "Capture not found");
}

}  // namespace

// Links, estimates and reminders are plain numbers; the other keys hold lists of lines, names or
// ids.
json::Value to_json(const UndoCounts& c) {
  json::Value v = json::Value::object();
  v["tasks_deleted"] = c.tasks_deleted;
  v["tasks_reopened"] = c.tasks_reopened;
  v["projects_deleted"] = c.projects_deleted;
  v["folders_deleted"] = c.folders_deleted;
  v["details_trimmed"] = c.details_trimmed;
  v["dictionary_removed"] = c.dictionary_removed;
  v["archives_reverted"] = c.archives_reverted;
  v["links_removed"] = c.links_removed;
  v["estimates_reverted"] = c.estimates_reverted;
  v["reminders_reverted"] = c.reminders_reverted;
  // Mixed content: a restored deletion adds the task's title, while field edits and ticks add its
  // id.
  v["tasks_reverted"] = c.tasks_reverted;
  v["todo_reverted"] = c.todo_reverted;
  v["skipped"] = c.skipped;
  return v;
}

// Runs the checks, then the whole undo in one transaction. Each refusal or Failure returns before
// the commit, so a partly undone capture is not kept.
std::expected<UndoCounts, std::string> undo_capture(Store& store, std::string_view capture_id) {
  auto meta = capture_history::read_local_meta(store, capture_id);
  if (!meta) return Failure(std::move(meta.error()));
  if (*meta && !(*meta)->undo_capable) {
    return Failure("This transcript contains passive history only; its actions cannot be undone here.");
  }

  // An immediate transaction takes the write lock at once. A second undo of the same capture has
  // to wait for this one, and then finds undone_at set.
  auto tx = begin_immediate(store);
  if (!tx) return db_failure(tx.error());

  auto log = read_log(store, capture_id);
  if (!log) return Failure(std::move(log.error()));
  // Checked inside the transaction, so the answer cannot change before the rows are written.
  if (log->undone_at) return Failure("This capture was already undone");
  if (!log->actions_json) return Failure("This capture predates the decision log - nothing to undo");
  auto actions = actions_from_json(*log->actions_json);
  if (!actions) return Failure("actions log unreadable: " + actions.error());
  if (actions->empty()) return Failure("The AI took no actions on this capture");

  UndoCounts counts;
  // The last argument is true when the capture has no local metadata or was imported. That alone
  // allows a create without an id to be searched for by title. The context views log->created_at,
  // so the log has to stay in place during the walk.
  UndoContext ctx{store, counts, capture_id, log->created_at, !*meta || (*meta)->imported};
  // Last action first, so that what depends on an earlier action goes before it: a task created in
  // a new project is deleted first, and the project is then empty and can go too.
  for (const Action& action : *actions | std::views::reverse) {
    // The overload is chosen at compile time, so a new kind of action needs its own undo before
    // this builds, even if that does nothing.
    Step step = action.visit([&](const auto& a) { return undo(ctx, a); });
    if (!step) return Failure(std::move(step.error()));
  }

  // Written in the same transaction as the reversals, so a capture is marked exactly when its
  // changes are kept.
  if (auto r = execute(store, "UPDATE captures SET undone_at = datetime('now') WHERE id = ?1", capture_id); !r) {
    return db_failure(r.error());
  }
  if (auto r = tx->commit(); !r) return db_failure(r.error());
  return counts;
}

}  // namespace vantu::store
