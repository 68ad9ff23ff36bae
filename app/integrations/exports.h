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

// Puts `text` at `destination`, in a folder the user chose that others may
// share: it goes first to `temporary_name` in the destination's folder,
// created there new (a file or link already at that name fails the write and
// is left as it is), written whole, flushed to the disk and its close
// checked, then is renamed onto the destination, so a link standing there is
// replaced, never written through; the folder is flushed last (a failure
// there is logged: the file is whole at its place). The file is the user's
// alone (0600). Failures: "could not write <temporary>: <error>", "could not
// replace <destination>: <error>"; on any failure the destination is as it
// was and the temporary is gone.
std::expected<void, std::string> write_export_file(const std::filesystem::path& destination,
                                                   std::string_view temporary_name, std::string_view text);

// A fresh ULID, which makes an export's temporary name one nobody can guess.
std::string new_temporary_id();
// Tests name the temporaries: `make` answers for new_temporary_id until it
// is set back to nullptr.
void set_temporary_id_for_testing(std::string (*make)());

// Checks `text` again, writes it through write_export_file by way of a new
// ".vantu-export-<ULID>.tmp" beside `destination` and answers what that
// answers.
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
