// The applier's frame: the loop over the list, the dispatch by kind, and the
// transaction of its own for callers that hold none.
#include <fmt/format.h>

#include "core/actions/apply.h"

#include "core/actions/apply_internal.h"
#include "core/store/captures.h"
#include "core/store/projects.h"
#include "shared/base/unicode.h"

namespace vantu::store {
namespace apply_detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty the record fields an action may carry in from the request (the
// model's answer is read like a log), so that only what this application
// writes reaches the undo log. `entry_id` of todo_check is also a request
// field and stays. Kinds without record fields take the template.
void clear_record_fields(auto&) {}
void clear_record_fields(Action::CreateProject& a) { a.created_id.reset(); }
void clear_record_fields(Action::CreateTask& a) { a.created_id.reset(); }
void clear_record_fields(Action::CreateFolder& a) { a.created_id.reset(); }
void clear_record_fields(Action::TodoAdd& a) { a.created_id.reset(); }
void clear_record_fields(Action::TodoPromote& a) {
  a.created_id.reset();
  a.previous_done.reset();
}
void clear_record_fields(Action::DeleteTask& a) {
  a.previous.reset();
  a.lost.reset();
}
void clear_record_fields(Action::CompleteTask& a) {
  a.stopped_repeat.reset();
  a.changed.reset();
}
void clear_record_fields(Action::TickOccurrence& a) {
  a.ticked.reset();
  a.after.reset();
}
void clear_record_fields(Action::AddDictionary& a) {
  a.previous.reset();
  a.created_id.reset();
  a.entry_id.reset();
  a.after.reset();
}
void clear_record_fields(Action::ArchiveProject& a) { a.changed.reset(); }
void clear_record_fields(Action::UnarchiveProject& a) { a.changed.reset(); }
void clear_record_fields(Action::ArchiveFolder& a) {
  a.changed.reset();
  a.projects_archived.reset();
}
void clear_record_fields(Action::UnarchiveFolder& a) { a.changed.reset(); }
void clear_record_fields(Action::SetEstimate& a) {
  a.previous.reset();
  a.after.reset();
}
void clear_record_fields(Action::SetReminder& a) {
  a.previous.reset();
  a.after.reset();
}
void clear_record_fields(Action::TodoRenameList& a) {
  a.previous.reset();
  a.after.reset();
}
void clear_record_fields(Action::UpdateTask& a) {
  a.previous.reset();
  a.merged_details.reset();
  a.after.reset();
}
void clear_record_fields(Action::LinkTasks& a) { a.link_id.reset(); }
void clear_record_fields(Action::TodoCheck& a) { a.previous_done.reset(); }
void clear_record_fields(Action::PostToSlack& a) { a.posted.reset(); }
void clear_record_fields(Action::CreateCalendarEvent& a) { a.created.reset(); }

}  // namespace

bool has_date_shape(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_digit(s[i])) return false;
  }
  return true;
}

bool has_date_shape(const std::optional<std::string>& text) { return text && has_date_shape(std::string_view(*text)); }

DbError sentence_error(std::string sentence) { return DbError{DbError::Kind::Other, 0, std::move(sentence)}; }

DbResult<bool> resolve_action_task(ApplyContext& ctx, std::string& task_id, const std::optional<std::string>& task_title,
                                   std::string_view purpose, std::string_view outcome) {
  std::optional<std::string_view> given_id;
  if (!unicode::trim(task_id).empty()) given_id = task_id;
  auto found = resolve_task_id(ctx.store, given_id, view_of(task_title), ctx.created_titles);
  if (!found) return std::unexpected(found.error());
  if (!*found) {
    ctx.note(fmt::format("Couldn't tell which task to {} ({}), so {}.", purpose, task_title ? *task_title : task_id,
                         outcome));
    return false;
  }
  task_id = std::move(**found);
  return true;
}

DbResult<std::expected<std::string, std::string>> find_or_create_project(ApplyContext& ctx, std::string_view name) {
  return create_project(ctx.store, name, ctx.applied.projects_created);
}

}  // namespace apply_detail

DbResult<Applied> apply_actions(Store& store, std::vector<Action>& actions, TaskOrigin origin,
                                std::vector<bool>* changed) {
  Applied applied;
  CreatedTitles created_titles;
  apply_detail::ApplyContext ctx{store, applied, created_titles, origin};
  if (changed) changed->clear();
  for (Action& action : actions) {
    // A done action is one that the record of what was made grew by; notes
    // and problems are what a passed-over one leaves.
    const std::uint64_t before = changed ? count_applied_changes(applied) : 0;
    auto step = action.visit([&](auto& a) {
      apply_detail::clear_record_fields(a);
      return apply_detail::apply_one(ctx, a);
    });
    if (!step) return std::unexpected(step.error());
    if (changed) changed->push_back(count_applied_changes(applied) > before);
  }
  return applied;
}

DbResult<Applied> apply_actions_in_transaction(Store& store, std::span<const Action> actions, TaskOrigin origin,
                                               const ApplyPrecondition& first) {
  std::vector<Action> copy(actions.begin(), actions.end());
  if (auto begun = store.execute_batch("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  DbResult<Applied> applied = Applied{};
  if (first) {
    auto holds = first(store);
    if (!holds) {
      applied = std::unexpected(holds.error());
    } else if (!*holds) {
      applied = std::unexpected(DbError{DbError::Kind::Other, 0, std::move(holds->error())});
    }
  }
  if (applied) applied = apply_actions(store, copy, origin);
  if (!applied) {
    if (store.in_transaction()) (void)store.execute_batch("ROLLBACK");
    return applied;
  }
  auto committed = store.execute_batch("COMMIT");
  // A failed COMMIT can leave the transaction open; it must not outlive us.
  if (store.in_transaction()) (void)store.execute_batch("ROLLBACK");
  if (!committed) return std::unexpected(committed.error());
  return applied;
}

}  // namespace vantu::store
