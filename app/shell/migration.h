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
// carried over (another user's, a link) fails the carry-over. The store it
// replaces goes with its companions or not at all: one that is no file of
// the user's (a link, a FIFO, another user's) is left and fails the
// carry-over. The marker and every copied file are files of ours (paths),
// never written through a link. A marker file in the current folder lives
// while a copy runs, so an interrupted copy starts over at the next start
// instead of leaving a half-copied store; a secret already stored under the
// current name is never overwritten.
//
// A start that goes on after a carry-over that could not finish records the
// state of the store it opened (record_store_state), beside the marker. A
// later carry-over replaces that store only while nothing has been written
// to it since, judged by its files' bytes, never by what some tables hold:
// a store written to since is kept, and only the former files that have no
// counterpart here yet are carried.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantu::platform {
class CredentialStore;
}
namespace vantu::store {
class Store;
}

namespace vantu::rename_migration {

inline constexpr std::string_view kMarkerFile = ".vantu-migration-in-progress";
// The state of the store a start opened after a carry-over that could not
// finish: its size and digest, its -wal and -journal emptied first.
inline constexpr std::string_view kStoreStateFile = ".vantu-migration-store-state";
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

// The former folder holds its database, but the current folder has vantu.db,
// no marker and no recorded state: nothing to do, and no other former folder
// is looked at.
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
// The store was written to after a carry-over could not finish (logged): it
// is kept as it is, the former files that have no counterpart here were
// carried, and the marker and the recorded state are gone. `not_carried`
// names the former files left where they are.
struct KeptStore {
  std::uint64_t files = 0;
  std::vector<std::string> not_carried;
};
// A step failed; a marker already written stays, so the next start retries.
struct Failed {
  std::string error;
  // Failed beside a store kept for what was written to it (KeptStore), which
  // stays kept at the next start.
  bool store_kept = false;
};
using MigrationOutcome = std::variant<AlreadyMigrated, NothingToMigrate, NotOurs, Migrated, KeptStore, Failed>;

// Copies the plain files of `legacy` into `current` (directories and
// symbolic links skipped), `legacy_database` and its "-wal", "-shm",
// "-journal"... companions renamed to vantu.db and its companions, each
// through a temporary and a rename over the final name; companions of the
// store it replaces that the former set does not bring are removed. A store
// here is replaced only when it is not known to be written to since a
// carry-over could not finish (kStoreStateFile); otherwise it is kept.
MigrationOutcome migrate_folder(const std::filesystem::path& legacy, const std::filesystem::path& current,
                                std::string_view legacy_database);

// For each account whose current entry holds nothing, copies the secret of
// the first former service that holds one. Answers how many were stored;
// entries that cannot be reached, read or written are passed over silently.
std::uint64_t migrate_credentials(platform::CredentialStore& store, std::span<const std::string_view> accounts);

// The start-up sequence over the former locations, with its log lines and
// the crash report of a failure. Never stops start-up. Without a store
// (none null) the credentials stay where they are. Answers whether a former
// database still waits to replace the store: the carry-over failed and runs
// again at a later start, so the start records the state of the store it
// opens (record_store_state).
bool run_rename_migration(const std::filesystem::path& data_dir, platform::CredentialStore* store);

// Records the state of the store a start opened while a former database
// still waited (run_rename_migration answered true), once the start's own
// writes are done: a later carry-over replaces it only while nothing has
// been written to it since. The store's -wal is emptied into it first. When
// the state cannot be recorded, the carry-over is never tried over this
// store again (the marker and any state recorded before go, so nothing the
// user writes now can be replaced), and the error says why.
std::expected<void, std::string> record_store_state(store::Store& store, const std::filesystem::path& data_dir);

}  // namespace vantu::rename_migration
