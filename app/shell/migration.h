// The carry-over from the program's former identities. The program once ran
// under other application identifiers, its data in sibling folders of the
// application-data folder and its secrets under other credential-store
// service names. Once, before the store is opened, the files of the first
// former folder that holds its database are copied in (that database taking
// the name vantu.db), then the saved credentials are copied to the current
// service name. It is one step, judged once per start from what the copy
// itself recorded, applied while no other program can use the store, and
// safe to cut at any point.
//
// Held against other programs, only while a carry-over may run or end: a
// former database and no vantu.db, anything at the record's name, a marker
// (one beside vantu.db that cannot be read ends it for the start without a
// hold), or the previous release's table in the store. Once done, a start
// waits on nothing. From its judgment to its last rename, and on through
// the store's opening to the recording of its state when a former database
// still waits (CarryOver), the start holds the data folder exclusively
// (paths::hold_data_folder_exclusive: a gate, so the vantu_mcp calls that
// follow wait behind it, a lock file and the folder itself). vantu_mcp
// takes the hold shared for each call, before it looks at the store, until
// after it closed it (mcp::open_store), within one wait, and then fails
// with a sentence that the store is being carried over: no call is
// answered and then replaced. A start that cannot take the hold within its
// wait carries nothing and, before the store is opened or made, writes in
// the record that a start opened it, so the next start judges that store
// by what it holds. A second desktop start never gets this far, and
// vantu_replay only reads.
//
// Recorded as it goes. Beside the marker (kMarkerFile, the former folder's
// path, as an older program reads it), the record (kStoreStateFile) names
// the former folder and each file the copy places here with what it held
// (size and digest): "pending" before its rename, "placed" after. Both are
// written through the one writer, the record before the marker and before
// any file it names can be opened, and they go together, the marker first.
// The database set (vantu.db, -wal, -shm, -journal) is copied under
// temporary names first; a vantu.db being replaced goes first, then the
// companions take their places, and vantu.db last, so no program ever opens
// a vantu.db beside companions it did not come with. A start that goes on
// after a carry-over that could not finish records the state of the store
// it opened once its own writes are done ("store"), and says it opened it
// before that ("opened").
//
// Judged at the next start, in every state a cut can leave:
// - vantu.db gone (never placed, or removed for a redo): the database set
//   is copied again whole, companions that stand without it removed first.
// - vantu.db still as the copy placed it, or as a start recorded it: the
//   redo replaces it. A start that died before recording it ("opened"):
//   judged by what it holds, replaced only while it holds nothing a fresh
//   store leaves empty.
// - anything else (written by any program, a link the user made): kept as
//   it is, with one line; the former files it lacks are carried.
// - every other file: replaced only while it is still what the copy left;
//   one absent is placed only when the copy had not placed it, so one the
//   user deleted stays deleted; one the copy never placed is the user's.
// A store the previous release made while a former database waited (its
// kFreshStoreTable) is judged by what it holds, and the table goes on every
// path that ends a carry-over with the store left in place, so it decides
// once. With vantu.db here and no marker, the carry-over is over unless the
// record, a file of the user's, says a former database still waits; what
// stands at its name and is no file of ours counts as no record. A record
// with a line this version does not know is never taken as none: the store
// beside it is kept, and the former files it lacks carried by the lines
// known. While a record or marker names a former folder,
// no other former folder is carried; one whose database has gone ends the
// carry-over with what is here.
//
// The former folders and credentials are only read, never changed or
// deleted, and only the user's own: a former folder or file of another
// user's is left out, with a log line; the former database goes with its
// -wal, -shm and -journal or not at all. The store it replaces goes with its
// companions or not at all: one that is no file of the user's is left and
// fails the carry-over. A secret already stored under the current name is
// never overwritten.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/paths.h"

namespace vantu::platform {
class CredentialStore;
}
namespace vantu::store {
class Store;
}

namespace vantu::rename_migration {

inline constexpr std::string_view kMarkerFile = ".vantu-migration-in-progress";
// The record of what the carry-over placed and of the store a start left.
inline constexpr std::string_view kStoreStateFile = ".vantu-migration-store-state";
inline constexpr std::string_view kCurrentService = "com.pelorinworks.vantu";
// The table by which the previous release knew a store it made while a
// former database waited.
inline constexpr std::string_view kFreshStoreTable = "rename_migration_waiting";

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

// The former folder holds its database, but the store here is the user's
// (vantu.db, no marker, no record of a carry-over that waits): nothing to do,
// and no other former folder is looked at.
struct AlreadyMigrated {};
// The former folder holds no database: try the next one.
struct NothingToMigrate {};
// The former folder is another user's (logged): nothing of it is carried
// over. A carry-over recorded for it keeps its marker and record.
struct NotOurs {
  bool store_waits = false;  // as for Failed
};
// The copy finished and the marker and record are gone.
struct Migrated {
  std::uint64_t files = 0;
};
// The store was kept as it is (logged): written to since the copy or a
// start left it, or a link. The former files it lacks were carried, and the
// marker and the record are gone. `not_carried` names the former files left
// where they are.
struct KeptStore {
  std::uint64_t files = 0;
  std::vector<std::string> not_carried;
};
// A step failed; marker and record stay, so the next start goes on from
// what they say.
struct Failed {
  std::string error;
  // The store the start opens is one a later carry-over may replace: its
  // state is to be recorded (record_store_state).
  bool store_waits = true;
};
using MigrationOutcome = std::variant<AlreadyMigrated, NothingToMigrate, NotOurs, Migrated, KeptStore, Failed>;

// Judges and carries over the plain files of `legacy` into `current`
// (directories and symbolic links skipped), `legacy_database` and its
// "-wal", "-shm", "-journal" companions renamed to vantu.db and its
// companions. The caller holds the data folder (run_rename_migration).
MigrationOutcome migrate_folder(const std::filesystem::path& legacy, const std::filesystem::path& current,
                                std::string_view legacy_database);

// For each account whose current entry holds nothing, copies the secret of
// the first former service that holds one. Answers how many were stored;
// entries that cannot be reached, read or written are passed over silently.
std::uint64_t migrate_credentials(platform::CredentialStore& store, std::span<const std::string_view> accounts);

// What a start goes on with after the carry-over: the hold on the data
// folder, kept while a former database still waits until the state of the
// store the start opens is recorded, so that nothing another program writes
// meanwhile is taken for the start's own.
class CarryOver {
 public:
  CarryOver() = default;
  CarryOver(paths::DataFolderHold hold, bool store_waits) : hold_(std::move(hold)), store_waits_(store_waits) {}
  // Whether the start records the store it opens (record_store_state).
  bool store_waits() const { return store_waits_; }
  explicit operator bool() const { return store_waits_; }
  // Lets other programs at the store again.
  void release() { hold_.release(); }

 private:
  paths::DataFolderHold hold_;
  bool store_waits_ = false;
};

// How long a start waits for other programs' calls to let go of the store.
inline constexpr std::chrono::milliseconds kHoldWait{10000};

// The start-up sequence over the former locations, with its log lines and
// the crash report of a failure. Never stops start-up. The data folder is
// held only while a carry-over may run or end; a start that cannot hold it
// within `hold_wait` carries nothing and says in the record that a start
// opens the store. Without a store (none null) the credentials stay where
// they are.
CarryOver run_rename_migration(const std::filesystem::path& data_dir, platform::CredentialStore* store,
                               std::chrono::milliseconds hold_wait = kHoldWait);

// Records the state of the store a start opened while a former database
// still waited (CarryOver::store_waits), once the start's own writes are
// done and before the hold goes: a later carry-over replaces it only while
// nothing has been written to it since. The store's -wal is emptied into it
// first. When the state cannot be recorded, the carry-over is never tried
// over this store again (marker and record go, so nothing the user writes
// now can be replaced), and the error says why.
std::expected<void, std::string> record_store_state(store::Store& store, const std::filesystem::path& data_dir);

// Test builds: `hook` is called before each file operation of the carry-over
// (what it does, and on which path), so a test can cut it there; nullptr
// stops. Release builds call nothing.
using StepHook = void (*)(std::string_view operation, const std::filesystem::path& path);
void set_step_hook_for_testing(StepHook hook);
inline constexpr bool kStepHookBuilt =
#ifdef NDEBUG
    false;
#else
    true;
#endif

}  // namespace vantu::rename_migration
