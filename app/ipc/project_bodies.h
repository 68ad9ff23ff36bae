// The bodies of the dashboard sidebar's commands: projects and folders,
// their order, filing and archiving, spoken aliases, the rename clashes
// sync leaves behind, who made a project's tasks, and the changes that could
// not be sent after write access was lost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/ipc/route.h"

namespace vantu::ipc {

Outcome list_projects(const CallContext& ctx);
Outcome list_folders(const CallContext& ctx);
// The new folder's id.
Outcome create_folder(const CallContext& ctx, std::string name);
Outcome rename_folder(const CallContext& ctx, std::string folder_id, std::string name);
// Its projects stay, at the top level.
Outcome delete_folder(const CallContext& ctx, std::string folder_id);
// One place up (negative) or down, then the folder order goes to the sync
// service in the background, also when nothing moved.
Outcome move_folder(const CallContext& ctx, std::string folder_id, std::int64_t direction);
// Emits nothing: only this computer's sidebar remembers it.
Outcome set_folder_collapsed(const CallContext& ctx, std::string folder_id, bool collapsed);
// Archives the folder with its unarchived projects, or brings back exactly those.
Outcome set_folder_archived(const CallContext& ctx, std::string folder_id, bool archived);
Outcome rename_project(const CallContext& ctx, std::string project_id, std::string name);
// The number of tasks deleted with the project.
Outcome delete_project(const CallContext& ctx, std::string project_id);
Outcome move_project(const CallContext& ctx, std::string project_id, std::int64_t direction);
Outcome place_project(const CallContext& ctx, std::string project_id, std::optional<std::string> folder_id,
                      std::optional<std::string> before);
// Files the project; filed into a shared folder it is shared too (a failure
// of that step is logged, not answered). Never stops sharing.
Outcome set_project_folder(const CallContext& ctx, std::string project_id, std::optional<std::string> folder_id);
Outcome set_project_archived(const CallContext& ctx, std::string project_id, bool archived);
Outcome set_project_ai_excluded(const CallContext& ctx, std::string project_id, bool excluded);
// "mcp" or "manual" on every task of the project; the count changed.
Outcome set_project_tasks_origin(const CallContext& ctx, std::string project_id, std::string origin);
// "mcp", "voice" or "manual" on the project's tasks that have none; the count.
Outcome fill_project_origins(const CallContext& ctx, std::string project_id, std::string origin);
Outcome project_aliases(const CallContext& ctx);
Outcome add_project_alias(const CallContext& ctx, std::string label, std::string project_id);
Outcome delete_project_alias(const CallContext& ctx, std::string label);
Outcome list_project_renames(const CallContext& ctx);
Outcome dismiss_project_rename(const CallContext& ctx, std::string project_id);
Outcome list_local_delete_notes(const CallContext& ctx);
Outcome dismiss_local_delete_note(const CallContext& ctx, std::string project_id);
// The signed-in account's unsent changes of lost write access, newest first;
// refused while the store still belongs to another account.
Outcome list_blocked_project_changes(const CallContext& ctx);

}  // namespace vantu::ipc
