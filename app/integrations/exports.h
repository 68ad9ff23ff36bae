// The pieces the three export commands are built from: the check of a
// destination the page or a dialog gave, the download and check of the
// account's export from the sync service, the writer that puts the account
// export in place all or nothing, and the save dialog of the unsent-changes
// export.
//
// Nothing here keeps state. A failure is one sentence for the user (or a
// file-system, network or service text passed on) and leaves the
// destination as it was.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantu {
struct AuthCoordinator;
}
namespace vantu::sync_loop {
struct ServiceClient;
}

namespace vantu::lib {

class AppHandle;
class BlockingPool;

inline constexpr std::string_view kUnsentChangesFileName = "vantu-unsent-changes.json";

// The destination as a path when it is absolute, has no ".." step, carries
// the extension `extension` (no dot; ASCII case ignored) and lies in an
// existing folder; else the sentence of the first check that failed.
std::expected<std::filesystem::path, std::string> check_export_destination(std::string_view destination,
                                                                           std::string_view extension);

// Whether `text` is one whole JSON object whose text `user_id` is `uid`
// exactly, followed by nothing but blanks, tabs and line ends.
std::expected<void, std::string> check_account_export(std::string_view text, std::string_view uid);

// Checks `text` again, writes it to a new ".vantu-export-<ULID>.tmp" beside
// `destination` (created exclusively, written whole, flushed to disk) and
// renames it over the destination. On failure the temporary file is gone
// and the destination untouched.
std::expected<void, std::string> write_account_export(const std::filesystem::path& destination,
                                                      std::string_view text, std::string_view uid);

// The account export is the one service answer that may outgrow the sync
// client's cap: everything the service holds for the account.
inline constexpr std::size_t kMaxAccountExportBytes = std::size_t{512} << 20;

// GETs the account's export with `client`, checking before and after that
// the account is still the signed-in one, and checks what came.
std::expected<std::string, std::string> download_account_export(AuthCoordinator& auth,
                                                                const sync_loop::ServiceClient& client);

// The download as the export command awaits it: on the blocking pool, so
// the command's thread never waits on the network itself.
std::expected<std::string, std::string> export_account_job(BlockingPool& pool, AuthCoordinator& auth,
                                                           const sync_loop::ServiceClient& client);

// The save dialog of the unsent-changes export ("vantu-unsent-changes.json",
// one "JSON" filter), awaited on the blocking pool. None: cancelled; the
// dialog job's failure text when it failed.
std::expected<std::optional<std::filesystem::path>, std::string> choose_unsent_changes_file(const AppHandle& app);

}  // namespace vantu::lib
