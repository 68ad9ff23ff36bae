// The account export: everything the sync service holds for the signed-in
// account, saved unchanged as a JSON file where the user chose in our save
// dialog, or nothing at all. The document must belong to the account that
// was signed in when the command began, and the account must not change
// before it is written.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vantu {
struct AuthCoordinator;
}
namespace vantu::lib {
class AppHandle;
}

namespace vantu::sharing {

inline constexpr std::string_view kChooseExportFile = "Choose where to save the export in the save dialog.";

// Saves the account's export at `path` and answers the bytes written. The
// path must be one our save dialog gave `window`'s page (kChooseExportFile
// otherwise) and pass the destination check; the client and the download
// run on the blocking pool; the check and the write hold the store lock,
// then the account lock. A failure leaves no temporary file and an existing
// file as it was.
std::expected<std::uint64_t, std::string> export_account_to(const lib::AppHandle& app, AuthCoordinator& auth,
                                                            std::string_view window, std::string_view path);

}  // namespace vantu::sharing
