// Changes sync could not put in place, as the user settles them: the
// unsent changes of a project whose write access was lost, saved to a file
// the user picks so that nothing typed is lost.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/accounts/coordinator.h"
#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
}
namespace vantu::store {
class Store;
}

namespace vantu::sync_loop {

inline constexpr std::string_view kExportFormat = "vantu-unsent-project-changes-v1";
inline constexpr std::string_view kExportAccountChanged = "The account changed. Export again from its Settings.";

// How the export asks where to save: the path, none when the user cancelled,
// or the dialog's failure text.
using SaveChoice = std::expected<std::optional<std::filesystem::path>, std::string>;
using SavePathChooser = std::function<SaveChoice(const lib::AppHandle&)>;

// {"format", "changes"}: the current owner's set-aside changes, newest first.
std::expected<json::Value, std::string> blocked_changes_export(store::Store& store);

// The queued changes a push skips because they can never be sent as they
// stand, as the Sync settings show them: {op_id, project_id, project_name,
// entity, entity_id, title (the task's, else null), reason, too_large}.
std::expected<json::Value, std::string> unsendable_changes(store::Store& store, std::string_view account);

// The export's text: two-space indentation, no final line break.
std::string export_text(const json::Value& document);

// Asks for a destination, then, under the store lock and only while the
// account and the store's owner are the ones from before the dialog, writes
// the export to a new temporary beside it, flushed to the disk, and renames
// it into place (lib::write_export_file): a link at the path is replaced,
// never written through; a failure leaves an earlier export there as it was.
// The path written, none when cancelled, or a failure text (the dialog's
// included).
std::expected<std::optional<std::string>, std::string> export_blocked_project_changes(
    const lib::AppHandle& app, AuthCoordinator& auth, const SavePathChooser& choose);

}  // namespace vantu::sync_loop
