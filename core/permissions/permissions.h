// Project permissions enforced by the store itself: the owner binding, the
// role and set-aside tables, the `project_access` view that says for every
// project whether it may be changed and why not, and the triggers that abort
// every local write the view forbids. Writes made while `applying` of
// `sync_flags` is 1 (remote changes) are never checked.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"

namespace vantu::permissions {

// The refusal of the fixed triggers on tasks, projects and comments.
inline constexpr std::string_view kReadOnlyMessage =
    "project_read_only: This project cannot be changed. Sync to check your access, or ask its owner for Editor "
    "access.";
// The refusal of the generated triggers on attachments and task links.
inline constexpr std::string_view kReadOnlyLinkedMessage =
    "project_read_only: This project cannot be changed. Ask its owner for Editor access.";

// The seventeen fixed statements, a JSON array of strings run in order:
// besides the above, the stamp of the signed-in account on every queued
// outbox row, and the note of the project a task was last moved out of here
// (`task_move_origins`), which only this device keeps.
extern const std::string_view kSchemaStatements;

// Installs everything above, each statement IF NOT EXISTS, so an existing
// store keeps the texts it was created with. Runs last on every open.
store::DbResult<void> ensure_schema(store::Store& store);

// One predicate per alias and column (aliases outer): true when the row
// points at an existing task whose project the current owner may not change.
std::vector<std::string> task_write_predicates(std::span<const std::string_view> aliases,
                                               std::span<const std::string_view> columns);

// Binds the store's permissions to an account, or to nobody ("local").
store::DbResult<void> set_owner_uid(store::Store& store, std::optional<std::string_view> uid);
// The raw uid of the bound account, or "local".
store::DbResult<std::string> current_owner_id(store::Store& store);

}  // namespace vantu::permissions
