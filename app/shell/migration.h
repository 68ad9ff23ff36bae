// The carry-over from the program's former identities. The program once ran
// under other application identifiers, its data in sibling folders of the
// application-data folder and its secrets under other credential-store
// service names. Once, before the store is opened, the files of the first
// former folder that holds its database are copied in (that database taking
// the name vantu.db), then the saved credentials are copied to the current
// service name.
//
// The former folders and credentials are only read, never changed or
// deleted, and only the user's own: a former folder or file of another
// user's is left out, with a log line; the former database goes with its
// -wal, -shm and -journal or not at all, so one of them that cannot be
// carried over (another user's, a link) fails the carry-over. The marker and every copied file are
// files of ours (paths), never written through a link. A marker file in the current folder lives while a copy runs, so
// an interrupted copy starts over at the next start instead of leaving a
// half-copied store; a secret already stored under the current name is
// never overwritten.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vantu::platform {
class CredentialStore;
}
namespace vantu::store {
class Store;
}

namespace vantu::rename_migration {

inline constexpr std::string_view kMarkerFile = ".vantu-migration-in-progress";
inline constexpr std::string_view kCurrentService = "com.pelorinworks.vantu";

struct LegacyLocation {
  std::string_view identifier;  // the folder's name and the credential service
  std::string_view database;    // the database file inside that folder
};

// Tried in this order; the first whose database exists wins.
inline constexpr std::array<LegacyLocation, 2> kLegacyLocations{{
    {"com.corvanelle.vantu", "vantu.db"},
    {"com.corvanelle.quillstrand", "quillstrand.db"},
}};

inline constexpr std::array<std::string_view, 4> kCredentialAccounts{
    "google-calendar-refresh-token", "slack-bot-token", "firebase-refresh-token", "openrouter-api-key"};

// The former folder holds its database, but the current folder has vantu.db
// and no marker: nothing to do, and no other former folder is looked at. A store made fresh while a former
// database waited (record_fresh_store) and still empty is not this; one
// that holds rows of the user's own is, marker or not.
struct AlreadyMigrated {};
// The former folder holds no database: try the next one.
struct NothingToMigrate {};
// The former folder is another user's (logged): nothing of it is carried
// over, and the next one is tried.
struct NotOurs {};
// The copy finished and the marker is gone.
struct Migrated {
  std::uint64_t files = 0;
};
// A step failed; a marker already written stays, so the next start retries.
struct Failed {
  std::string error;
};
using MigrationOutcome = std::variant<AlreadyMigrated, NothingToMigrate, NotOurs, Migrated, Failed>;

// Copies the plain files of `legacy` into `current` (directories and
// symbolic links skipped), `legacy_database` and its "-wal", "-shm",
// "-journal"... companions renamed to vantu.db and its companions, each
// through ".{name}.{pid}.part" and a rename over the final name; companions
// of the store it replaces that the former set does not bring are removed.
MigrationOutcome migrate_folder(const std::filesystem::path& legacy, const std::filesystem::path& current,
                                std::string_view legacy_database);

// For each account whose current entry holds nothing, copies the secret of
// the first former service that holds one. Answers how many were stored;
// entries that cannot be reached, read or written are passed over silently.
std::uint64_t migrate_credentials(platform::CredentialStore& store, std::span<const std::string_view> accounts);

// The start-up sequence over the former locations, with its log lines and
// the crash report of a failure. Never stops start-up. Without a store
// (none null) the credentials stay where they are. Answers whether a former
// database still waits: the carry-over failed, and runs again at a later
// start.
bool run_rename_migration(const std::filesystem::path& data_dir, platform::CredentialStore* store);

// The table by which a store made fresh while a former database waited is
// known: such a store, still without a row of the user's own, is no
// carry-over done (migrate_folder), so the carry-over runs once it can.
inline constexpr std::string_view kFreshStoreTable = "rename_migration_waiting";

// Records in a store the start has just made that a former database waited.
std::expected<void, std::string> record_fresh_store(store::Store& store);

}  // namespace vantu::rename_migration
