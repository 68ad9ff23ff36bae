// What the applier's handlers share: the state of one call and the small
// helpers every group of handlers uses. Private to core/apply*.cpp.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/actions.h"
#include "core/applied.h"
#include "core/store.h"
#include "core/store_tasks.h"

namespace vantu::store::apply_detail {

// One call's state; lives while the list is being applied.
struct ApplyContext {
  Store& store;
  Applied& applied;
  CreatedTitles& created_titles;
  TaskOrigin origin;

  void note(std::string line) { applied.pipeline_notes.push_back(std::move(line)); }
};

// A handler's outcome: nothing (done or passed over) or the failure that ends
// the whole call.
using Step = DbResult<void>;

// YYYY-MM-DD by shape only: ten bytes, "-" at bytes 4 and 7, digits elsewhere.
bool has_date_shape(std::string_view text);
bool has_date_shape(const std::optional<std::string>& text);

// A failure of a store operation that only speaks sentences, as the database
// error that ends the call.
DbError sentence_error(std::string sentence);

// Find or create the project a name designates. The outer error ends the
// call; the inner one is the store's refusal of the name (a name with nothing
// to match on), which passes the action over with that sentence as its note.
DbResult<std::expected<std::string, std::string>> find_or_create_project(ApplyContext& ctx, std::string_view name);

// Handlers, one per kind.
Step apply_create_task(ApplyContext& ctx, Action::CreateTask& a);
Step apply_update_task(ApplyContext& ctx, Action::UpdateTask& a);

Step apply_delete_task(ApplyContext& ctx, Action::DeleteTask& a);
Step apply_complete_task(ApplyContext& ctx, Action::CompleteTask& a);
Step apply_tick_occurrence(ApplyContext& ctx, Action::TickOccurrence& a);
Step apply_set_estimate(ApplyContext& ctx, Action::SetEstimate& a);
Step apply_set_reminder(ApplyContext& ctx, Action::SetReminder& a);
Step apply_link_tasks(ApplyContext& ctx, Action::LinkTasks& a);
Step apply_unlink_tasks(ApplyContext& ctx, Action::UnlinkTasks& a);

Step apply_create_project(ApplyContext& ctx, Action::CreateProject& a);
Step apply_create_folder(ApplyContext& ctx, Action::CreateFolder& a);
Step apply_move_project_to_folder(ApplyContext& ctx, Action::MoveProjectToFolder& a);
Step apply_rename_project(ApplyContext& ctx, Action::RenameProject& a);
Step apply_rename_folder(ApplyContext& ctx, Action::RenameFolder& a);
Step apply_delete_folder(ApplyContext& ctx, Action::DeleteFolder& a);
Step apply_archive_project(ApplyContext& ctx, const std::string& name, bool archive);
Step apply_archive_folder(ApplyContext& ctx, const std::string& name, bool archive);
Step apply_add_dictionary(ApplyContext& ctx, Action::AddDictionary& a);
Step apply_remove_dictionary(ApplyContext& ctx, Action::RemoveDictionary& a);

Step apply_todo_add(ApplyContext& ctx, Action::TodoAdd& a);
Step apply_todo_check(ApplyContext& ctx, Action::TodoCheck& a);
Step apply_todo_remove(ApplyContext& ctx, Action::TodoRemove& a);
Step apply_todo_promote(ApplyContext& ctx, Action::TodoPromote& a);
Step apply_todo_rename_list(ApplyContext& ctx, Action::TodoRenameList& a);
Step apply_todo_delete_list(ApplyContext& ctx, Action::TodoDeleteList& a);
Step apply_propose_plan(ApplyContext& ctx, Action::ProposePlan& a);
Step apply_move_matching(ApplyContext& ctx, Action::MoveMatching& a);

}  // namespace vantu::store::apply_detail
