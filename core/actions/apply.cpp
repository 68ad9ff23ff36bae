// The applier's frame: the loop over the list, the dispatch by kind, and the
// transaction of its own for callers that hold none.
#include "core/apply.h"

#include <type_traits>

#include "core/apply_internal.h"
#include "core/store_projects.h"

namespace vantu::store {
namespace apply_detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empties the record fields an action may carry in from the request, so that
// only what this application writes reaches the undo log. `entry_id` of
// todo_check is also a request field and stays.
void clear_record_fields(Action& action) {
  action.visit([](auto& a) {
    using T = std::remove_cvref_t<decltype(a)>;
    if constexpr (std::is_same_v<T, Action::CreateProject> || std::is_same_v<T, Action::CreateTask> ||
                  std::is_same_v<T, Action::CreateFolder> || std::is_same_v<T, Action::TodoAdd> ||
                  std::is_same_v<T, Action::TodoPromote>) {
      a.created_id.reset();
    } else if constexpr (std::is_same_v<T, Action::DeleteTask>) {
      a.previous.reset();
      a.lost.reset();
    } else if constexpr (std::is_same_v<T, Action::CompleteTask>) {
      a.stopped_repeat.reset();
    } else if constexpr (std::is_same_v<T, Action::TickOccurrence>) {
      a.ticked.reset();
    } else if constexpr (std::is_same_v<T, Action::AddDictionary>) {
      a.previous.reset();
      a.created_id.reset();
    } else if constexpr (std::is_same_v<T, Action::SetEstimate> ||
                         std::is_same_v<T, Action::SetReminder> || std::is_same_v<T, Action::TodoRenameList> ||
                         std::is_same_v<T, Action::UpdateTask>) {
      a.previous.reset();
    } else if constexpr (std::is_same_v<T, Action::LinkTasks>) {
      a.link_id.reset();
    } else if constexpr (std::is_same_v<T, Action::TodoCheck>) {
      a.previous_done.reset();
    } else if constexpr (std::is_same_v<T, Action::PostToSlack>) {
      a.posted.reset();
    } else if constexpr (std::is_same_v<T, Action::CreateCalendarEvent>) {
      a.created.reset();
    }
  });
}

Step dispatch(ApplyContext& ctx, Action& action) {
  return action.visit([&](auto& a) -> Step {
    using T = std::remove_cvref_t<decltype(a)>;
    if constexpr (std::is_same_v<T, Action::CreateTask>) return apply_create_task(ctx, a);
    else if constexpr (std::is_same_v<T, Action::UpdateTask>) return apply_update_task(ctx, a);
    else if constexpr (std::is_same_v<T, Action::DeleteTask>) return apply_delete_task(ctx, a);
    else if constexpr (std::is_same_v<T, Action::CompleteTask>) return apply_complete_task(ctx, a);
    else if constexpr (std::is_same_v<T, Action::TickOccurrence>) return apply_tick_occurrence(ctx, a);
    else if constexpr (std::is_same_v<T, Action::SetEstimate>) return apply_set_estimate(ctx, a);
    else if constexpr (std::is_same_v<T, Action::SetReminder>) return apply_set_reminder(ctx, a);
    else if constexpr (std::is_same_v<T, Action::LinkTasks>) return apply_link_tasks(ctx, a);
    else if constexpr (std::is_same_v<T, Action::UnlinkTasks>) return apply_unlink_tasks(ctx, a);
    else if constexpr (std::is_same_v<T, Action::CreateProject>) return apply_create_project(ctx, a);
    else if constexpr (std::is_same_v<T, Action::CreateFolder>) return apply_create_folder(ctx, a);
    else if constexpr (std::is_same_v<T, Action::MoveProjectToFolder>) return apply_move_project_to_folder(ctx, a);
    else if constexpr (std::is_same_v<T, Action::RenameProject>) return apply_rename_project(ctx, a);
    else if constexpr (std::is_same_v<T, Action::RenameFolder>) return apply_rename_folder(ctx, a);
    else if constexpr (std::is_same_v<T, Action::DeleteFolder>) return apply_delete_folder(ctx, a);
    else if constexpr (std::is_same_v<T, Action::ArchiveProject>) return apply_archive_project(ctx, a.name, true);
    else if constexpr (std::is_same_v<T, Action::UnarchiveProject>) return apply_archive_project(ctx, a.name, false);
    else if constexpr (std::is_same_v<T, Action::ArchiveFolder>) return apply_archive_folder(ctx, a.name, true);
    else if constexpr (std::is_same_v<T, Action::UnarchiveFolder>) return apply_archive_folder(ctx, a.name, false);
    else if constexpr (std::is_same_v<T, Action::AddDictionary>) return apply_add_dictionary(ctx, a);
    else if constexpr (std::is_same_v<T, Action::RemoveDictionary>) return apply_remove_dictionary(ctx, a);
    else if constexpr (std::is_same_v<T, Action::TodoAdd>) return apply_todo_add(ctx, a);
    else if constexpr (std::is_same_v<T, Action::TodoCheck>) return apply_todo_check(ctx, a);
    else if constexpr (std::is_same_v<T, Action::TodoRemove>) return apply_todo_remove(ctx, a);
    else if constexpr (std::is_same_v<T, Action::TodoPromote>) return apply_todo_promote(ctx, a);
    else if constexpr (std::is_same_v<T, Action::TodoRenameList>) return apply_todo_rename_list(ctx, a);
    else if constexpr (std::is_same_v<T, Action::TodoDeleteList>) return apply_todo_delete_list(ctx, a);
    else if constexpr (std::is_same_v<T, Action::ProposePlan>) return apply_propose_plan(ctx, a);
    else if constexpr (std::is_same_v<T, Action::MoveMatching>) return apply_move_matching(ctx, a);
    else {
      // post_to_slack and create_calendar_event: the capture pipeline carries
      // them out after the commit.
      static_assert(std::is_same_v<T, Action::PostToSlack> || std::is_same_v<T, Action::CreateCalendarEvent>);
      return {};
    }
  });
}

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

DbResult<std::expected<std::string, std::string>> find_or_create_project(ApplyContext& ctx, std::string_view name) {
  using Outcome = std::expected<std::string, std::string>;
  auto id = create_project(ctx.store, name, ctx.applied.projects_created);
  if (id) return Outcome(std::move(*id));
  // The store speaks its refusals of a name as errors of kind Other; they are
  // about this action only, not about the database.
  if (id.error().kind == DbError::Kind::Other) return Outcome(std::unexpected(id.error().message));
  return std::unexpected(id.error());
}

}  // namespace apply_detail

DbResult<Applied> apply_actions(Store& store, std::vector<Action>& actions, TaskOrigin origin) {
  Applied applied;
  CreatedTitles created_titles;
  apply_detail::ApplyContext ctx{store, applied, created_titles, origin};
  for (Action& action : actions) {
    apply_detail::clear_record_fields(action);
    if (auto step = apply_detail::dispatch(ctx, action); !step) return std::unexpected(step.error());
  }
  return applied;
}

DbResult<Applied> apply_actions_in_transaction(Store& store, std::span<const Action> actions, TaskOrigin origin) {
  std::vector<Action> copy(actions.begin(), actions.end());
  if (auto begun = store.execute_batch("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  auto applied = apply_actions(store, copy, origin);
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
