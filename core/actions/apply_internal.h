// What the applier's handlers share: the state of one call and the small
// helpers every group of handlers uses. Private to core/apply*.cpp.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/actions.h"
#include "core/store/applied.h"
#include "core/store/store.h"
#include "core/store/tasks.h"

namespace vantu::store::apply_detail {

// The text of an optional field, without a copy.
inline std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// A task's fields as an update or a delete keeps them for undo, by id.
inline constexpr std::string_view kPrevTaskSelect =
    "SELECT title, details, priority, due_date, due_time, project_id, status, repeat FROM tasks WHERE id = ?1";
inline PrevTask read_prev_task(const Row& r) {
  return PrevTask{r.opt_text(0), r.opt_text(1), r.opt_text(2), r.opt_text(3),
                  r.opt_text(4), r.opt_text(5), r.opt_text(6), r.opt_text(7)};
}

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

// Point `task_id` at the task an action names by id (blank is none) or title.
// False when none fits, after noting "Couldn't tell which task to <purpose>
// (<what was named>), so <outcome>."; the outer error ends the call.
DbResult<bool> resolve_action_task(ApplyContext& ctx, std::string& task_id, const std::optional<std::string>& task_title,
                                   std::string_view purpose, std::string_view outcome);

// Find or create the project a name designates. The outer error ends the
// call; the inner one is the store's refusal of the name (a name with nothing
// to match on), which passes the action over with that sentence as its note.
DbResult<std::expected<std::string, std::string>> find_or_create_project(ApplyContext& ctx, std::string_view name);

// Handlers, one per kind, chosen by overload resolution in the dispatch.
// post_to_slack and create_calendar_event are carried out by the capture
// pipeline after the commit, so applying them here does nothing.
inline Step apply_one(ApplyContext&, Action::PostToSlack&) { return {}; }
inline Step apply_one(ApplyContext&, Action::CreateCalendarEvent&) { return {}; }
Step apply_one(ApplyContext& ctx, Action::CreateTask& a);
Step apply_one(ApplyContext& ctx, Action::UpdateTask& a);

Step apply_one(ApplyContext& ctx, Action::DeleteTask& a);
Step apply_one(ApplyContext& ctx, Action::CompleteTask& a);
Step apply_one(ApplyContext& ctx, Action::TickOccurrence& a);
Step apply_one(ApplyContext& ctx, Action::SetEstimate& a);
Step apply_one(ApplyContext& ctx, Action::SetReminder& a);
Step apply_one(ApplyContext& ctx, Action::LinkTasks& a);
Step apply_one(ApplyContext& ctx, Action::UnlinkTasks& a);

Step apply_one(ApplyContext& ctx, Action::CreateProject& a);
Step apply_one(ApplyContext& ctx, Action::CreateFolder& a);
Step apply_one(ApplyContext& ctx, Action::MoveProjectToFolder& a);
Step apply_one(ApplyContext& ctx, Action::RenameProject& a);
Step apply_one(ApplyContext& ctx, Action::RenameFolder& a);
Step apply_one(ApplyContext& ctx, Action::DeleteFolder& a);
// `changed` records whether the row was in the other state before.
Step apply_archive_project(ApplyContext& ctx, const std::string& name, bool archive, std::optional<bool>& changed);
// `projects_archived`, of an archive, records the projects it archived in a
// folder that stood archived already.
Step apply_archive_folder(ApplyContext& ctx, const std::string& name, bool archive, std::optional<bool>& changed,
                          std::optional<std::vector<std::string>>* projects_archived);
inline Step apply_one(ApplyContext& ctx, Action::ArchiveProject& a) {
  return apply_archive_project(ctx, a.name, true, a.changed);
}
inline Step apply_one(ApplyContext& ctx, Action::UnarchiveProject& a) {
  return apply_archive_project(ctx, a.name, false, a.changed);
}
inline Step apply_one(ApplyContext& ctx, Action::ArchiveFolder& a) {
  return apply_archive_folder(ctx, a.name, true, a.changed, &a.projects_archived);
}
inline Step apply_one(ApplyContext& ctx, Action::UnarchiveFolder& a) {
  return apply_archive_folder(ctx, a.name, false, a.changed, nullptr);
}
Step apply_one(ApplyContext& ctx, Action::AddDictionary& a);
Step apply_one(ApplyContext& ctx, Action::RemoveDictionary& a);

Step apply_one(ApplyContext& ctx, Action::TodoAdd& a);
Step apply_one(ApplyContext& ctx, Action::TodoCheck& a);
Step apply_one(ApplyContext& ctx, Action::TodoRemove& a);
Step apply_one(ApplyContext& ctx, Action::TodoPromote& a);
Step apply_one(ApplyContext& ctx, Action::TodoRenameList& a);
Step apply_one(ApplyContext& ctx, Action::TodoDeleteList& a);
Step apply_one(ApplyContext& ctx, Action::ProposePlan& a);
Step apply_one(ApplyContext& ctx, Action::MoveMatching& a);

}  // namespace vantu::store::apply_detail
