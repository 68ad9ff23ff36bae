/*
 * Runs the carry-over on sibling folders under a temporary directory and checks the files,
 * credentials and log lines it leaves. The first tests put plain text where databases go; later
 * ones make real stores, let one start fail, be cut or miss its hold, perhaps write to the store,
 * and judge what the next start does. Folders carries one such world through these steps, run() is
 * the carry-over alone, and start() also opens the store and records its state. The fsync and
 * flock replacements, the environment variables and the cut settings are process-wide, so a test
 * that sets them affects whatever runs beside it.
 */
#include "app/shell/migration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "app/mcp/tools.h"
#include "app/platform/fake/credential_store.h"
#include "app/base/logging.h"
#include "core/compose/open.h"
#include "core/base/paths.h"
#include "core/history/capture_recovery.h"
#include "core/permissions/permissions.h"
#include "core/store/store.h"
#include "core/store/store_files.h"
#include "shared/base/json.h"
#include "testing/planted_store_files.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace vantu::rename_migration {
namespace migration_test {

namespace fs = std::filesystem;

// Makes missing parent folders and replaces what a file already held. The stream is a temporary,
// so it is flushed and closed when the statement ends, and the next line of a test can read or
// copy the whole content. It opens through a symbolic link, as any ofstream does, so a test that
// wants a link replaced has to remove it first.
void write(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A parent folder holding the current data folder and the former ones.
struct Folders {
  // Has to stay above the paths: members are initialised in the order they are declared, and the
  // three paths below are built from dir.path().
  testing::TempDir dir;
  // These are names only: none of the three folders is created here, so a test that wants a former
  // folder to exist writes a file into it. The former names have to match kLegacyLocations, and
  // this one has to be the folder vantu_mcp looks for under XDG_DATA_HOME, since the agent tests
  // point that variable at the parent.
  fs::path current = dir.path() / "com.pelorinworks.vantu";
  fs::path first = dir.path() / "com.corvanelle.vantu";
  fs::path second = dir.path() / "com.corvanelle.quillstrand";
  platform::fake::CredentialStore credentials;
  // Collects lines for the whole life of the fixture, over several starts. A test that looks at
  // the lines of a later start therefore takes a count before it and compares, or expects a total
  // that includes the earlier ones.
  logging::LogCapture log;

  fs::path marker() const { return current / kMarkerFile; }
  // The carry-over without what follows it in a start: no store is opened or made and no state is
  // recorded. The CarryOver is a temporary that is gone when the line ends. Called after a
  // failure, it leaves what a start leaves that died before opening its store. The answer is
  // store_waits, so false can mean finished, nothing to do, or failed with no state to record.
  bool run() { return run_rename_migration(current, &credentials).store_waits(); }
};

// Five entries stand in the former folder and three count: the database, its -wal and notes.txt.
// The folder sub and the link are skipped without failing the copy, so the outcome is still
// Migrated and the marker is gone at the end.
TEST(RenameMigration, CopiesTheSecondFolderRenamingTheDatabaseAndSkippingFoldersAndLinks) {
  Folders f;
  write(f.second / "quillstrand.db", "db");
  write(f.second / "quillstrand.db-wal", "wal");
  write(f.second / "notes.txt", "notes");
  write(f.second / "sub" / "inner.txt", "inner");
  fs::create_symlink(f.second / "notes.txt", f.second / "link.txt");

  auto outcome = migrate_folder(f.second, f.current, "quillstrand.db");
  ASSERT_TRUE(std::holds_alternative<Migrated>(outcome));
  EXPECT_EQ(std::get<Migrated>(outcome).files, 3u);
  EXPECT_EQ(testing::slurp(f.current / "vantu.db"), "db");
  EXPECT_EQ(testing::slurp(f.current / "vantu.db-wal"), "wal");
  EXPECT_EQ(testing::slurp(f.current / "notes.txt"), "notes");
  EXPECT_FALSE(fs::exists(f.current / "sub"));
  EXPECT_FALSE(fs::exists(f.current / "link.txt"));
  EXPECT_FALSE(fs::exists(f.marker()));
  // The former folder is untouched.
  EXPECT_EQ(testing::slurp(f.second / "quillstrand.db"), "db");
  for (const auto& entry : fs::directory_iterator(f.current)) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
  }
}

// A name is changed when it is the database's own or continues it with a dash:
// quillstrand.db-journal becomes vantu.db-journal, while quillstrand.dbx shares the letters but
// keeps its name. The fourth file is a marker the former folder holds for itself. It is left out
// of the count of 3, and carried over it would land on the very path where this carry-over keeps
// its own marker.
TEST(RenameMigration, CompanionNamesFollowTheDatabaseOnlyAfterADash) {
  Folders f;
  write(f.second / "quillstrand.db", "db");
  write(f.second / "quillstrand.db-journal", "journal");
  write(f.second / "quillstrand.dbx", "x");
  write(f.second / ".vantu-migration-in-progress", "theirs");
  auto outcome = migrate_folder(f.second, f.current, "quillstrand.db");
  ASSERT_TRUE(std::holds_alternative<Migrated>(outcome));
  EXPECT_EQ(std::get<Migrated>(outcome).files, 3u);
  EXPECT_EQ(testing::slurp(f.current / "vantu.db-journal"), "journal");
  EXPECT_EQ(testing::slurp(f.current / "quillstrand.dbx"), "x");
  EXPECT_FALSE(fs::exists(f.marker()));
}

// Files come from one folder, but each account is looked up in both former services in order. The
// slack-bot-token is held by the second service alone and is taken from there; openrouter-api-key
// is in both, and the first gives "old-key"; firebase-refresh-token already has a current entry
// and stays "current". That makes 2 copied credentials beside 1 carried file, since
// only-second.txt belongs to the folder that did not win.
TEST(RenameMigration, TheFirstFolderWithItsDatabaseWinsAndCredentialsFollow) {
  Folders f;
  write(f.first / "vantu.db", "first");
  write(f.second / "quillstrand.db", "second");
  write(f.second / "only-second.txt", "x");
  f.credentials.put("com.corvanelle.quillstrand", "slack-bot-token", "slack");
  f.credentials.put("com.corvanelle.vantu", "openrouter-api-key", "old-key");
  f.credentials.put("com.corvanelle.quillstrand", "openrouter-api-key", "older-key");
  f.credentials.put("com.pelorinworks.vantu", "firebase-refresh-token", "current");
  f.credentials.put("com.corvanelle.vantu", "firebase-refresh-token", "stale");
  f.run();
  EXPECT_EQ(testing::slurp(f.current / "vantu.db"), "first");
  EXPECT_FALSE(fs::exists(f.current / "only-second.txt"));
  EXPECT_EQ(f.credentials.stored("com.pelorinworks.vantu", "slack-bot-token"), "slack");
  EXPECT_EQ(f.credentials.stored("com.pelorinworks.vantu", "openrouter-api-key"), "old-key");
  EXPECT_EQ(f.credentials.stored("com.pelorinworks.vantu", "firebase-refresh-token"), "current");
  // The secret is still under the former service name after the run: the log line says moved, but
  // the entry is copied.
  EXPECT_EQ(f.credentials.stored("com.corvanelle.quillstrand", "slack-bot-token"), "slack");
  EXPECT_EQ(f.log.count("rename: carried 1 file(s) over from " + f.first.string()), 1u);
  EXPECT_EQ(f.log.count("rename: moved 2 saved credential(s) across"), 1u);
}

TEST(RenameMigration, AFirstFolderWithoutItsDatabaseIsPassedOver) {
  Folders f;
  write(f.first / "notes.txt", "first");
  write(f.second / "quillstrand.db", "second");
  f.run();
  EXPECT_EQ(testing::slurp(f.current / "vantu.db"), "second");
  EXPECT_FALSE(fs::exists(f.current / "notes.txt"));
}

// A vantu.db with no marker and no record beside it ends the matter, for the credentials as well
// as for the files. The count of write calls is checked beside the missing entry, so that an
// attempt to write would show too, not just a stored value.
TEST(RenameMigration, AlreadyMigratedCopiesNothingAndNoCredential) {
  Folders f;
  write(f.current / "vantu.db", "mine");
  write(f.first / "vantu.db", "first");
  f.credentials.put("com.corvanelle.vantu", "slack-bot-token", "slack");
  EXPECT_TRUE(std::holds_alternative<AlreadyMigrated>(migrate_folder(f.first, f.current, "vantu.db")));
  f.run();
  EXPECT_EQ(testing::slurp(f.current / "vantu.db"), "mine");
  EXPECT_FALSE(f.credentials.stored("com.pelorinworks.vantu", "slack-bot-token"));
  EXPECT_EQ(f.credentials.calls(platform::fake::CredentialOp::Write), 0u);
}

TEST(RenameMigration, AnInterruptedCopyIsRedoneAndAStaleMarkerRemoved) {
  Folders f;
  // No record stands beside this marker, so the marker alone says that a copy was cut, and "half"
  // is replaced without any proof of what the copy had placed. The marker is written here with a
  // line break after the path and further down without one; both forms have to be understood.
  write(f.current / "vantu.db", "half");
  write(f.marker(), f.second.string() + "\n");
  write(f.second / "quillstrand.db", "whole");
  // The marker names the second folder: the first call leaves it alone.
  EXPECT_TRUE(std::holds_alternative<NothingToMigrate>(migrate_folder(f.first, f.current, "vantu.db")));
  EXPECT_TRUE(fs::exists(f.marker()));
  f.run();
  EXPECT_EQ(testing::slurp(f.current / "vantu.db"), "whole");
  EXPECT_FALSE(fs::exists(f.marker()));

  // A marker naming a folder whose database has gone is deleted.
  write(f.marker(), f.second.string());
  fs::remove(f.second / "quillstrand.db");
  // vantu.db is present from the run above, but the marker names a folder that can no longer give
  // anything. The answer is NothingToMigrate and the marker goes, so later starts do not come back
  // to it.
  EXPECT_TRUE(std::holds_alternative<NothingToMigrate>(migrate_folder(f.second, f.current, "quillstrand.db")));
  EXPECT_FALSE(fs::exists(f.marker()));
}

TEST(RenameMigration, AFailedCopyKeepsTheMarkerAndIsLogged) {
  Folders f;
  write(f.second / "quillstrand.db", "db");
  // A folder where the database must go makes the rename fail.
  fs::create_directories(f.current / "vantu.db" / "in-the-way");
  write(f.marker(), f.second.string());
  f.run();
  EXPECT_TRUE(fs::exists(f.marker()));
  bool logged = false;
  // The line is compared up to the colon, because what follows is the reason for the failure,
  // which this test does not fix. The former folder is named here by its identifier, not by its
  // full path as in the lines about carried files.
  for (const auto& line : f.log.texts(logging::kLibTarget)) {
    logged |= line.starts_with("rename: could not carry data over from com.corvanelle.quillstrand: ");
  }
  EXPECT_TRUE(logged);
  for (const auto& entry : fs::directory_iterator(f.current)) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
  }
}

// A marker that is no file of ours: a start neither waits on a FIFO nor reads
// a device there, writes nothing through a link, and says so; the copy that
// needs the marker is not made.
TEST(RenameMigration, AMarkerThatIsNoFileOfOursIsNeitherWaitedOnNorWrittenThrough) {
  const std::string link = "a symbolic link is in its place, which is neither followed nor changed";
  struct Case {
    const char* planted;
    std::function<bool(const fs::path& at, const fs::path& notes)> plant;
    std::string why;
  };
  // Each entry fails in its own way if it is opened carelessly: opening a FIFO for reading blocks
  // until a writer comes, /dev/zero can be read without end, and writing through the link to the
  // notes would change a file of the user's.
  const std::vector<Case> cases = {
      {"a FIFO", [](auto& at, auto&) { return ::mkfifo(at.c_str(), 0600) == 0; }, "not a regular file"},
      {"a link to /dev/zero", [](auto& at, auto&) { return ::symlink("/dev/zero", at.c_str()) == 0; }, link},
      {"a link to the user's notes", [](auto& at, auto& notes) { return ::symlink(notes.c_str(), at.c_str()) == 0; },
       link},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted);
    Folders f;
    write(f.second / "quillstrand.db", "db");
    const fs::path notes = f.dir.path() / "notes.txt";
    write(notes, "my notes");
    fs::create_directories(f.current);
    ASSERT_TRUE(c.plant(f.marker(), notes));
    // Noted before the run without following a link, and compared afterwards, so that a marker
    // replaced by a regular file shows up even when nothing else went wrong.
    const auto kind = fs::symlink_status(f.marker()).type();

    auto running = std::async(std::launch::async, [&] { f.run(); });
    // The run is on a second thread so that blocking turns into a failure instead of a test that
    // stands still. Returning early would not help, because the future of std::async waits in its
    // destructor until the thread ends. So a blocked FIFO reader is released by opening the other
    // end, and for the other entries the process is aborted.
    if (running.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the carry-over was still running after 20 s";
      // A reader held on the FIFO is let go; one reading without end cannot be.
      if (kind != fs::file_type::fifo) {
        std::fprintf(stderr, "still reading the marker (%s) after 20 s\n", c.planted);
        std::abort();
      }
      ::close(::open(f.marker().c_str(), O_WRONLY | O_NONBLOCK));
    }
    running.wait();
    // Two lines are expected for one marker: it is not read, and later it is not written. The
    // second fails the carry-over, which is why vantu.db is missing at the end: without a marker
    // in place, no copy is begun.
    EXPECT_EQ(f.log.count("rename: the marker " + f.marker().string() + " is not read: " + c.why), 1u);
    EXPECT_EQ(f.log.count("rename: could not carry data over from com.corvanelle.quillstrand: not writing " +
                          f.marker().string() + ": " + c.why),
              1u);
    EXPECT_EQ(fs::symlink_status(f.marker()).type(), kind);
    EXPECT_EQ(testing::slurp(notes), "my notes");
    EXPECT_FALSE(fs::exists(f.current / "vantu.db"));
  }
}

// A former folder that another user owns, or another user's file in ours,
// is not carried over, and the log says so; the next former folder, the
// user's own, is.
TEST(RenameMigration, AFolderOrFileOfAnotherUserIsNotCarriedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string theirs = "it belongs to another user, so it is neither used nor changed";
  Folders f;
  write(f.first / "vantu.db", "their rows");
  write(f.second / "quillstrand.db", "my rows");
  write(f.second / "shared.txt", "their notes");
  // Only the folder changes hands; the vantu.db inside stays the test user's. The owner of the
  // folder is thus enough to keep its contents out. In the second folder it is the other way
  // round: the folder is the user's and a single file is not, so that file alone is left behind
  // and the database counts as the 1 carried file.
  ASSERT_EQ(::chown(f.first.c_str(), 54321, 54321), 0);
  ASSERT_EQ(::chown((f.second / "shared.txt").c_str(), 54321, 54321), 0);

  f.run();
  EXPECT_EQ(testing::slurp(f.current / "vantu.db"), "my rows");
  EXPECT_FALSE(fs::exists(f.current / "shared.txt"));
  EXPECT_EQ(f.log.count("rename: " + f.first.string() + " is not carried over: " + theirs), 1u);
  EXPECT_EQ(f.log.count("rename: " + (f.second / "shared.txt").string() + " is not carried over: " + theirs), 1u);
  EXPECT_EQ(f.log.count("rename: carried 1 file(s) over from " + f.second.string()), 1u);
}

// A real store at `db` with one project of that name; none for no project.
void make_store(const fs::path& db, std::optional<std::string_view> project) {
  fs::create_directories(db.parent_path());
  auto store = store::open(db.string());
  // A failed ASSERT leaves this helper and not the test that called it, so the caller goes on and
  // fails later at what it expects of the store.
  ASSERT_TRUE(store) << store.error().message;
  if (project) {
    ASSERT_TRUE(store::execute(*store, "INSERT INTO projects (id, name, order_key) VALUES (?1, ?1, 'a')", *project));
  }
}

// The projects of the store at `db`, or why it could not be read.
std::vector<std::string> projects_in(const fs::path& db) {
  // Opened read-only so that looking at a store does not add a write that the tests could mistake
  // for the user's. A failure comes back as one entry starting with "unreadable: ", so a
  // comparison with the expected projects fails and prints the reason.
  auto store = store::open_read_only(db.string());
  if (!store) return {"unreadable: " + store.error().message};
  auto names = store::query_rows(*store, "SELECT name FROM projects ORDER BY name", store::read_text);
  return names ? *names : std::vector<std::string>{"unreadable: " + names.error().message};
}

// A start as the program makes one: the carry-over, then the store opened
// (made when missing) and, while a former database still waits, its state
// recorded once the start's own writes are done. Answers whether one waits.
bool start(Folders& f, std::chrono::milliseconds hold_wait = kHoldWait) {
  // Stays in a variable until the function returns, so the hold reaches over the opening, the
  // start's own write and the recording. It is declared before the store and so destroyed after
  // it: the store is closed before the CarryOver goes.
  CarryOver carry_over = run_rename_migration(f.current, &f.credentials, hold_wait);
  auto store = store::open((f.current / "vantu.db").string());
  EXPECT_TRUE(store) << store.error().message;
  // The start's own write.
  if (store) EXPECT_TRUE(permissions::set_owner_uid(*store, std::nullopt));
  // The state is recorded after set_owner_uid, since a record taken earlier would make the start's
  // own write look like one of the user's at the next start. When store_waits is false nothing is
  // recorded; that includes a start that could not get its hold although a former database is
  // there.
  if (store && carry_over.store_waits()) {
    auto recorded = record_store_state(*store, f.current);
    EXPECT_TRUE(recorded) << recorded.error();
  }
  return carry_over.store_waits();
}

// A former folder with a store ("Former", its -wal kept beside it) and
// plain files, one of which the directory lists after the database and its
// -wal: the file a failure can stop the copy at once both are copied.
struct FormerFolder {
  // The plain files alone, without the database and its -wal. A full carry-over therefore counts
  // files.size() + 2.
  std::vector<std::string> files;
  std::string after_database;
};
// The former store: the project "Former", and a table only its -wal holds.
void make_former_store(const fs::path& legacy) {
  const fs::path db = legacy / "quillstrand.db";
  make_store(db, "Former");
  {
    // Left with its -wal, as a program killed mid-use leaves it: the store
    // file and its -wal as they stood before the close folds one into the other.
    auto writer = store::open(db.string());
    EXPECT_TRUE(writer);
    // With automatic checkpoints off, the new table stays in the -wal while the connection is
    // open, and vantu's rows from make_store are in the main file. Copying the two files at this
    // moment gives a pair in which the -wal holds something the database lacks, which lets a test
    // see whether the -wal came along.
    EXPECT_TRUE(writer->execute_batch("PRAGMA wal_autocheckpoint = 0; CREATE TABLE former_only (x);"));
    EXPECT_TRUE(fs::copy_file(db, legacy / "kept-db"));
    EXPECT_TRUE(fs::copy_file(legacy / "quillstrand.db-wal", legacy / "kept-wal"));
  }
  fs::rename(legacy / "kept-db", db);
  fs::rename(legacy / "kept-wal", legacy / "quillstrand.db-wal");
  // The -shm is an index over the -wal that SQLite builds again when it needs one. One left by the
  // closed connection would not belong to the pair just put in place. Removing it is no error when
  // there is none.
  fs::remove(legacy / "quillstrand.db-shm");
  // Without its -wal the store lacks the table.
  const fs::path alone = legacy.parent_path() / "former-alone.db";
  // Checks the material itself: opened without its -wal, the copy must show 0 tables named
  // former_only. If the table had reached the main file, later checks for it would pass even when
  // the -wal had been lost. Reading the copy can create companions beside it, so three names are
  // removed afterwards.
  EXPECT_TRUE(fs::copy_file(db, alone));
  {
    auto store = store::open_read_only(alone.string());
    EXPECT_TRUE(store);
    auto found = store ? store::query_row(*store, "SELECT count(*) FROM sqlite_master WHERE name = 'former_only'",
                                          store::read_int64)
                       : store::DbResult<std::int64_t>(0);
    EXPECT_EQ(found.value_or(-1), 0);
  }
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(alone.string() + suffix);
}

FormerFolder make_former(const fs::path& legacy) {
  make_former_store(legacy);
  FormerFolder former;
  // Walks the folder in the order the directory gives and takes the first name that comes once
  // both database files have been seen. For the listing notes-0.txt, quillstrand.db,
  // quillstrand.db-wal, notes-1.txt the answer is notes-1.txt. The earlier answer is cleared
  // first, because a file added since may have changed the order.
  const auto find_after_database = [&] {
    int database_set_seen = 0;
    former.after_database.clear();
    for (const auto& entry : fs::directory_iterator(legacy)) {
      const std::string seen = entry.path().filename().string();
      if (seen.starts_with("quillstrand.db")) {
        ++database_set_seen;
      } else if (database_set_seen == 2 && former.after_database.empty()) {
        former.after_database = seen;
      }
    }
  };
  // Names are listed in no set order: more are added until one comes after.
  for (int n = 0; former.after_database.empty() && n < 64; ++n) {
    const std::string name = "notes-" + std::to_string(n) + ".txt";
    write(legacy / name, "former " + name);
    former.files.push_back(name);
    find_after_database();
    // A memory file system lists the newest entry first: the database set is
    // made newest, so the notes follow it.
    if (n == 7 && former.after_database.empty()) {
      // Moving the two files out and back gives them new directory entries, made later than the
      // eight notes written so far. Where the newest is listed first, they now come before the
      // notes. This is done once, after which the loop goes on adding names if it still has to.
      const fs::path aside = legacy.parent_path() / "former-aside";
      fs::create_directories(aside);
      for (const char* name : {"quillstrand.db", "quillstrand.db-wal"}) fs::rename(legacy / name, aside / name);
      for (const char* name : {"quillstrand.db", "quillstrand.db-wal"}) fs::rename(aside / name, legacy / name);
      fs::remove(aside);
      find_after_database();
    }
  }
  EXPECT_FALSE(former.after_database.empty());
  return former;
}

// The copy of `file` fails for want of space.
fs::path g_full_at;
// Takes the place of fsync and fails for one file. The descriptor is turned into a path through
// /proc/self/fd, and the match is on the folder and on the stem followed by ".vantu-tmp.": with
// g_full_at ending in notes-3.txt, a temporary file beginning with "notes-3.vantu-tmp." gets
// ENOSPC. Other descriptors, and those whose path cannot be read, go to the real fsync.
int full_disk_at(int fd) {
  std::error_code ec;
  const fs::path open = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (!ec && open.parent_path() == g_full_at.parent_path() &&
      open.filename().string().starts_with(g_full_at.stem().string() + ".vantu-tmp.")) {
    errno = ENOSPC;
    return -1;
  }
  return ::fsync(fd);
}

// The first two leave a vantu.db that already holds the project "Former"; the third stops before
// anything is placed, so the start that goes on makes an empty store. Tests that look at the store
// between the two starts have to tell these apart.
enum class Cause { LinkAfterDatabase, FullDiskAfterDatabase, RefusedFormerSet };

// Makes the carry-over into `f` fail: after the database and its -wal are
// copied (a link where a later file goes, a disk that fills), or before
// anything is (a link at the former -shm, so a fresh store is made).
// Answers what takes the cause away.
std::function<void()> cause_failure(Cause cause, Folders& f, const FormerFolder& former) {
  fs::create_directories(f.current);
  switch (cause) {
    case Cause::LinkAfterDatabase: {
      const fs::path at = f.current / former.after_database;
      EXPECT_EQ(::symlink("/dev/null", at.c_str()), 0);
      // The path is captured by value, because the local variable is gone by the time the caller
      // runs this.
      return [at] { fs::remove(at); };
    }
    case Cause::FullDiskAfterDatabase:
      g_full_at = f.current / former.after_database;
      // Both the path and the replaced fsync outlive this call and apply to the whole process. The
      // returned function has to run before the next start, or that start meets the same full
      // disk.
      paths::set_fsync_for_testing(full_disk_at);
      return [] { paths::set_fsync_for_testing(nullptr); };
    case Cause::RefusedFormerSet: {
      const fs::path at = f.second / "quillstrand.db-shm";
      EXPECT_EQ(::symlink("/dev/zero", at.c_str()), 0);
      return [at] { fs::remove(at); };
    }
  }
  return [] {};
}

const char* cause_name(Cause cause) {
  switch (cause) {
    case Cause::LinkAfterDatabase: return "a link where a file after the database goes";
    case Cause::FullDiskAfterDatabase: return "a disk that fills after the database is copied";
    case Cause::RefusedFormerSet: return "a link at the former -shm, so a fresh store was made";
  }
  return "";
}

// What the user writes between the start that went on and the next one.
struct Write {
  const char* what;
  std::function<void(store::Store&)> write;
};

// Once a start went on after a carry-over that could not finish, whatever
// is written to its store is never replaced by a later carry-over: the
// store is kept, the former files not yet here are carried, and a line
// says what was kept and what was not carried.
TEST(RenameMigration, WhatWasWrittenAfterACarryOverFailedIsNeverReplaced) {
  auto sql = [](std::string_view text) {
    // The lambda keeps its own copy of the text as a string, since it runs long after the
    // string_view it was made from was passed in.
    return [text = std::string(text)](store::Store& s) { ASSERT_TRUE(s.execute_batch(text)) << text; };
  };
  const Write add_mine{"a project added", sql("INSERT INTO projects (id, name, order_key) VALUES ('m', 'Mine', 'b')")};
  // The five writes touch different tables, and two show why counting projects would not do:
  // "Emptied" is added and deleted again, so projects ends with no rows, and later_feature is a
  // table no list of known tables could name. What tells them from an untouched store is that the
  // file no longer matches the state recorded after the start.
  const std::vector<Write> writes = {
      {"a capture kept for recovery, with its audio",
       [](store::Store& s) {
         const std::vector<std::uint8_t> audio{'R', 'I', 'F', 'F'};
         ASSERT_TRUE(capture_recovery::save_capture(s, "cap-1", std::nullopt, R"({"transcript":"call the bank"})",
                                                    "2026-01-02T03:04:05.000Z", audio));
       }},
      {"an undo's record of a project it removed",
       sql("INSERT INTO deleted_projects (project_id) VALUES ('p-undone')")},
      {"a pulled sync page", sql("INSERT INTO sync_state (project_id, last_seq) VALUES ('p-shared', 41)")},
      {"a project added and deleted again",
       sql("INSERT INTO projects (id, name, order_key) VALUES ('e', 'Emptied', 'c'); DELETE FROM projects;")},
      {"a table no carry-over knows of", sql("CREATE TABLE later_feature (x); INSERT INTO later_feature VALUES (1);")},
  };
  struct Case {
    Cause cause;
    const Write* write;
  };
  // Seven runs: the two causes that leave a copied database get the added project, and the cause
  // that leaves a fresh store gets each of the five writes. The cases hold pointers to add_mine
  // and into writes, so writes must not change its size from here on.
  std::vector<Case> cases = {{Cause::LinkAfterDatabase, &add_mine}, {Cause::FullDiskAfterDatabase, &add_mine}};
  for (const Write& w : writes) cases.push_back({Cause::RefusedFormerSet, &w});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(cause_name(c.cause)) + ", then " + c.write->what);
    Folders f;
    const FormerFolder former = make_former(f.second);
    auto take_away = cause_failure(c.cause, f, former);
    EXPECT_TRUE(start(f)) << "the former database still waits";
    take_away();
    const bool half_copied = c.cause != Cause::RefusedFormerSet;
    EXPECT_EQ(projects_in(f.current / "vantu.db"),
              half_copied ? std::vector<std::string>{"Former"} : std::vector<std::string>{});
    {
      auto store = store::open((f.current / "vantu.db").string());
      ASSERT_TRUE(store);
      c.write->write(*store);
    }
    // Read after the block above has closed its store. Closing the last connection folds the -wal
    // into the database, so these bytes contain the write, and equality after the next run means
    // that the file was neither replaced nor written to.
    const std::string before = testing::slurp(f.current / "vantu.db");

    EXPECT_FALSE(f.run());
    EXPECT_EQ(testing::slurp(f.current / "vantu.db"), before) << "the store written to is kept as it is";
    for (const std::string& name : former.files) {
      EXPECT_EQ(testing::slurp(f.current / name), "former " + name) << name;
    }
    EXPECT_FALSE(fs::exists(f.marker()));
    EXPECT_FALSE(fs::exists(f.current / kStoreStateFile));
    std::size_t kept_lines = 0;
    for (const auto& line : f.log.texts(logging::kLibTarget)) {
      if (!line.starts_with("rename: " + (f.current / "vantu.db").string() +
                            " was written to after the carry-over from " + f.second.string() +
                            " could not finish, so it is kept as it is, as is every file here that the former "
                            "folder also holds; not carried over: ")) {
        continue;
      }
      ++kept_lines;
      // The rest of the line names what stays in the former folder. Both database files have to be
      // listed: a kept store takes neither of them, and a user who misses the former rows learns
      // here where they still are.
      EXPECT_NE(line.find("quillstrand.db, quillstrand.db-wal"), std::string::npos) << line;
    }
    EXPECT_EQ(kept_lines, 1u);
    // And so it stays: the carry-over is done.
    EXPECT_FALSE(start(f));
    EXPECT_TRUE(std::holds_alternative<AlreadyMigrated>(migrate_folder(f.second, f.current, "quillstrand.db")));
  }
}

// A carry-over that could not finish runs again from the beginning while
// nothing has been written to the store since the start that went on.
TEST(RenameMigration, ACarryOverThatCouldNotFinishIsRedoneWholeWhileNothingWasWritten) {
  for (Cause cause : {Cause::LinkAfterDatabase, Cause::FullDiskAfterDatabase, Cause::RefusedFormerSet}) {
    SCOPED_TRACE(cause_name(cause));
    Folders f;
    const FormerFolder former = make_former(f.second);
    auto take_away = cause_failure(cause, f, former);
    EXPECT_TRUE(start(f));
    take_away();
    EXPECT_TRUE(fs::exists(f.current / kStoreStateFile));

    EXPECT_FALSE(f.run());
    EXPECT_EQ(projects_in(f.current / "vantu.db"), std::vector<std::string>{"Former"});
    auto store = store::open_read_only((f.current / "vantu.db").string());
    ASSERT_TRUE(store);
    // The table has no rows, so its count is 0; what is checked is that the query succeeds, which
    // it does only where the table exists, and the table came in the -wal alone.
    EXPECT_TRUE(store::query_row(*store, "SELECT count(*) FROM former_only", store::read_int64))
        << "the former -wal came along";
    for (const std::string& name : former.files) {
      EXPECT_EQ(testing::slurp(f.current / name), "former " + name) << name;
    }
    // The number covers the whole folder, also the files the failed start had already placed: with
    // one note it is 3, for the database, its -wal and the note. The failed start logged no such
    // line, so the total over both is 1.
    EXPECT_EQ(f.log.count("rename: carried " + std::to_string(former.files.size() + 2) + " file(s) over from " +
                          f.second.string()),
              1u);
    EXPECT_FALSE(fs::exists(f.marker()));
    EXPECT_FALSE(fs::exists(f.current / kStoreStateFile));
  }
}

// A store left by a carry-over that could not finish, found beside a file
// the start refuses (a link, a FIFO), is neither replaced nor taken as
// written to: the carry-over fails naming the file and waits, and once the
// file is gone it runs again whole.
TEST(RenameMigration, ACarryOverThatCouldNotFinishWaitsOnAFileBesideTheStoreTheStartRefuses) {
  struct Planting {
    const char* what;
    std::function<bool(const fs::path&)> plant;
    std::string why;
  };
  const Planting plantings[] = {
      {"a link", [](const fs::path& at) { return ::symlink("/dev/zero", at.c_str()) == 0; },
       "a symbolic link is in its place, which is neither followed nor changed"},
      {"a FIFO", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }, "not a regular file"},
  };
  for (Cause cause : {Cause::LinkAfterDatabase, Cause::RefusedFormerSet}) {
    for (const Planting& p : plantings) {
      SCOPED_TRACE(std::string(cause_name(cause)) + ", then " + p.what + " at vantu.db-journal");
      Folders f;
      const FormerFolder former = make_former(f.second);
      auto take_away = cause_failure(cause, f, former);
      EXPECT_TRUE(start(f));
      take_away();
      const fs::path db = f.current / "vantu.db";
      const fs::path planted = db.string() + "-journal";
      ASSERT_TRUE(p.plant(planted));
      const std::string before = testing::slurp(db);
      // Which answer is right depends on the cause. A refused former set fails before a marker is
      // written and leaves the record alone, while a link at a later file leaves both. The run in
      // between has to keep whichever it found.
      const bool marker_before = fs::exists(f.marker());

      // False although a former database still waits. The earlier start's record describes the
      // store as it was left, and that is what the next judgment needs. Recording again beside a
      // refused file would put a newer state in its place, so the failure asks for none.
      EXPECT_FALSE(f.run()) << "no state is recorded again";
      EXPECT_TRUE(fs::is_symlink(planted) || fs::is_fifo(planted));
      EXPECT_EQ(testing::slurp(db), before);
      EXPECT_EQ(f.log.count("rename: could not carry data over from com.corvanelle.quillstrand: " + db.string() +
                            " is not replaced: " + planted.string() + ": " + p.why),
                1u);
      EXPECT_EQ(fs::exists(f.marker()), marker_before);
      EXPECT_TRUE(fs::exists(f.current / kStoreStateFile));

      fs::remove(planted);
      EXPECT_FALSE(f.run());
      EXPECT_EQ(projects_in(db), std::vector<std::string>{"Former"});
      for (const std::string& name : former.files) {
        EXPECT_EQ(testing::slurp(f.current / name), "former " + name) << name;
      }
      EXPECT_FALSE(fs::exists(f.marker()));
      EXPECT_FALSE(fs::exists(f.current / kStoreStateFile));
    }
  }
}

// A store here that no carry-over left behind is the user's, whether or
// not it holds anything; one an interrupted copy left (the marker, and no
// start went on to record its state) is copied over again.
TEST(RenameMigration, AStoreNoCarryOverLeftIsTheUsers) {
  struct Case {
    const char* what;
    bool rows;
    bool marker;
    bool carried;
  };
  // The marker decides, not the contents. The second and third store both hold the project "Mine",
  // yet the second is kept and the third replaced, because a marker without a recorded state means
  // that a copy was under way and no start went on with the result.
  const Case cases[] = {
      {"an empty store of before", false, false, false},
      {"a store of before with rows", true, false, false},
      {"a store a copy left when it was interrupted", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    make_store(f.second / "quillstrand.db", "Former");
    make_store(f.current / "vantu.db", c.rows ? std::optional<std::string_view>("Mine") : std::nullopt);
    // A -wal left by the store that is replaced belongs to no other database.
    write(f.current / "vantu.db-wal", "stale");
    if (c.marker) write(f.marker(), f.second.string());

    EXPECT_FALSE(f.run());
    if (c.carried) {
      EXPECT_FALSE(fs::exists(f.current / "vantu.db-wal"));
      EXPECT_EQ(projects_in(f.current / "vantu.db"), std::vector<std::string>{"Former"});
      EXPECT_EQ(f.log.count("rename: carried 1 file(s) over from " + f.second.string()), 1u);
    } else {
      EXPECT_EQ(testing::slurp(f.current / "vantu.db-wal"), "stale");
      // The text is no real log, so it is taken away before the store is opened to read its
      // projects.
      fs::remove(f.current / "vantu.db-wal");
      EXPECT_EQ(projects_in(f.current / "vantu.db"),
                c.rows ? std::vector<std::string>{"Mine"} : std::vector<std::string>{});
      EXPECT_FALSE(f.log.count("rename: carried 1 file(s) over from " + f.second.string()));
    }
    EXPECT_FALSE(fs::exists(f.marker()));
  }
}

// The store a carry-over would replace goes with its companions or not at
// all: one that is no file of the user's (another user's, a link, a FIFO)
// stays as it is, the carry-over fails with a line naming it, and the start
// then refuses it as it refuses it without a former folder.
TEST(RenameMigration, TheCarryOverRemovesNothingThatIsNotTheUsersBesideTheStore) {
  struct Planting {
    const char* what;
    std::function<bool(const fs::path&)> plant;
    fs::file_type type;
    std::string why;
  };
  std::vector<Planting> plantings = {
      {"a link", [](const fs::path& at) { return ::symlink("/dev/zero", at.c_str()) == 0; }, fs::file_type::symlink,
       "a symbolic link is in its place, which is neither followed nor changed"},
      {"a FIFO", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }, fs::file_type::fifo,
       "not a regular file"},
  };
  // Giving a file to another user takes root, so without it this planting is left out and the two
  // others still run.
  if (::geteuid() == 0) {
    plantings.push_back({"another user's file",
                         [](const fs::path& at) {
                           write(at, "theirs");
                           return ::chown(at.c_str(), testing::kOtherUser, testing::kOtherUser) == 0;
                         },
                         fs::file_type::regular, "it belongs to another user, so it is neither used nor changed"});
  }
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    for (const Planting& p : plantings) {
      SCOPED_TRACE(std::string(p.what) + " at vantu.db" + suffix);
      Folders f;
      make_store(f.second / "quillstrand.db", "Former");
      write(f.second / "notes.txt", "notes");
      const fs::path db = f.current / "vantu.db";
      const fs::path planted = db.string() + suffix;
      fs::create_directories(f.current);
      ASSERT_TRUE(p.plant(planted));

      // True here: vantu.db is missing, so whatever store the start goes on to make is one that a
      // later carry-over may replace, and its state has to be recorded.
      EXPECT_TRUE(f.run()) << "the former database still waits";
      EXPECT_EQ(fs::symlink_status(planted).type(), p.type);
      if (p.type == fs::file_type::regular) {
        EXPECT_EQ(testing::slurp(planted), "theirs");
        struct stat info {};
        EXPECT_TRUE(::lstat(planted.c_str(), &info) == 0 && info.st_uid == testing::kOtherUser);
      }
      EXPECT_FALSE(fs::exists(db));
      // notes.txt has nothing to do with the refused companion, yet it is not carried either. The
      // refusal comes before any file is placed, so the folder is not left with half of the former
      // data.
      EXPECT_FALSE(fs::exists(f.current / "notes.txt"));
      const std::string named = db.string() + " is not replaced: " + planted.string() + ": " + p.why;
      EXPECT_EQ(f.log.count("rename: could not carry data over from com.corvanelle.quillstrand: " + named), 1u);
      // The judgment of the store's files gives the same path and the same reason as the
      // carry-over's line, so both point the user to one file to deal with.
      auto judged = store::judge_store_files(db.string(), store::StoreOwner::User);
      EXPECT_EQ(judged ? "judged fit" : judged.error(), planted.string() + ": " + p.why);
    }
  }
}

// A former database goes with its -wal, -shm and -journal or not at all:
// one of them that cannot be carried over (another user's, a link) leaves
// the whole set, with a line, and fails the carry-over, so the next former
// folder is not taken in its place and a later start tries again.
TEST(RenameMigration, AFormerDatabaseGoesWithItsCompanionsOrNotAtAll) {
  struct Case {
    const char* planted;
    const char* companion;
    std::function<bool(const fs::path&)> plant;
    std::string why;
  };
  std::vector<Case> cases = {
      {"a link at the -shm", "vantu.db-shm",
       [](const fs::path& first) { return ::symlink("/dev/zero", (first / "vantu.db-shm").c_str()) == 0; },
       "a symbolic link is in its place, which is neither followed nor changed"},
  };
  if (::geteuid() == 0) {
    cases.push_back({"another user's -wal", "vantu.db-wal",
                     [](const fs::path& first) {
                       write(first / "vantu.db-wal", "their wal");
                       return ::chown((first / "vantu.db-wal").c_str(), 54321, 54321) == 0;
                     },
                     "it belongs to another user, so it is neither used nor changed"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted);
    Folders f;
    write(f.first / "vantu.db", "my former rows");
    write(f.first / "notes.txt", "notes");
    // An older database the user could still be given. It has to stay where it is: taking it would
    // fill vantu.db with older rows while the newer ones wait behind a single refused companion.
    write(f.second / "quillstrand.db", "older rows");
    ASSERT_TRUE(c.plant(f.first));
    const std::string file = (f.first / c.companion).string();

    EXPECT_TRUE(f.run()) << "the former database still waits";
    EXPECT_FALSE(fs::exists(f.current / "vantu.db"));
    EXPECT_FALSE(fs::exists(f.current / "notes.txt"));
    EXPECT_EQ(f.log.count("rename: " + file + " is not carried over: " + c.why), 1u);
    EXPECT_EQ(f.log.count("rename: could not carry data over from com.corvanelle.vantu: " + (f.first / "vantu.db").string() +
                          " is carried over with its -wal, -shm and -journal or not at all, and " + file +
                          " is not: " + c.why),
              1u);
  }
}

// The carry-over cut at each of its file operations in turn, as a start
// killed there leaves it, then the next start: the former data arrives
// whole, or a store another program wrote to is kept with what it wrote.
// An agent's call through vantu_mcp's own store opening, made while the
// start stands at that operation, lands after the cut (or after the start,
// when it goes on) and is never lost once answered.
namespace cut {

// Counts the operations from 0, so the first one has index 0 and an `at` of -1 matches none. These
// variables are set in the child after the fork. The parent's copies keep their first values, and
// the next child starts counting from 0 again.
std::atomic<int> seen{0};
int at = -1;     // the operation the start stops at
std::string at_operation;  // or the first of this kind ("rename", "stage") ...
std::string at_name;       // ... on a file of this name, when given
bool dies = true;
int tell = -1;   // written to once stopped
int resume = -1;  // read from before going on (or dying)

// There are two ways to choose the stop. Without an operation name it is the one whose index
// equals `at`. With a name it is the first match while `at` is still -1: if operation 7 is the
// first rename of vantu.db, `at` becomes 7, and later renames of it pass because `at` is no longer
// -1.
void on_step(std::string_view operation, const fs::path& path) {
  const int now = seen.fetch_add(1);
  if (at_operation.empty() ? now != at
                           : (at != -1 || operation != at_operation ||
                              (!at_name.empty() && path.filename() != at_name))) {
    return;
  }
  at = now;
  char c = 's';
  // Tells the parent, then blocks until it answers, so whatever the parent does in between happens
  // while the start stands exactly before this operation and keeps its hold.
  if (tell >= 0 && ::write(tell, &c, 1) == 1) (void)!::read(resume, &c, 1);
  // Ends the process without destructors or flushing, as a kill would. The kernel closes its
  // descriptors, and locks taken with flock go with them.
  if (dies) ::_exit(0);
}

}  // namespace cut

// Runs a start (start()) in a child process stopped at operation `at`,
// where `meanwhile` runs before it dies there (or goes on); answers how
// many operations it made when it ran to its end.
struct StopAt {
  // Left as it is by default, it matches no operation. The child then runs to its end, which is
  // how the number of operations is found out.
  int at = -1;
  std::string operation;  // in place of `at`: the first operation of this kind
  std::string name;       // on a file of this name
};
StopAt at_index(int at) { return StopAt{at, "", ""}; }
StopAt at_first(std::string operation, std::string name = "") { return StopAt{-1, std::move(operation), std::move(name)}; }
int start_in_child(Folders& f, const StopAt& stop, bool dies, const std::function<void()>& meanwhile) {
  // Three pipes: the child says on the first that it has stopped, is let on by the second, and
  // reports its count on the third. Both sides close the ends they do not use, since a read sees
  // the end of a pipe only once no process holds its writing end.
  int tell[2], resume[2], count[2];
  EXPECT_EQ(::pipe(tell), 0);
  EXPECT_EQ(::pipe(resume), 0);
  EXPECT_EQ(::pipe(count), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(tell[0]);
    ::close(resume[1]);
    ::close(count[0]);
    cut::at = stop.at;
    cut::at_operation = stop.operation;
    cut::at_name = stop.name;
    cut::dies = dies;
    cut::tell = tell[1];
    cut::resume = resume[0];
    set_step_hook_for_testing(cut::on_step);
    start(f);
    const int seen = cut::seen.load();
    (void)!::write(count[1], &seen, sizeof seen);
    ::_exit(0);
  }
  ::close(tell[1]);
  ::close(resume[0]);
  ::close(count[1]);
  char c = 0;
  // One byte means the child is standing at its stop. When it ended without reaching one, the read
  // gives 0, and `meanwhile` is not run at all.
  if (::read(tell[0], &c, 1) == 1) {
    meanwhile();
    (void)!::write(resume[1], &c, 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Stays -1 when the child died at its stop, because it then closed the pipe without writing a
  // count.
  int seen = -1;
  if (::read(count[0], &seen, sizeof seen) != sizeof seen) seen = -1;
  for (int fd : {tell[0], resume[1], count[0]}) ::close(fd);
  return seen;
}

enum class Before { Nothing, FailedAfterTheDatabase, FailedBeforeAnything };
enum class Agent { None, AtTheCut, WhileItGoesOn };

const char* before_name(Before before) {
  switch (before) {
    case Before::Nothing: return "a first carry-over";
    case Before::FailedAfterTheDatabase: return "a redo after a start that failed after the database";
    case Before::FailedBeforeAnything: return "a redo over the store a failed start made";
  }
  return "";
}

const char* agent_name(Agent agent) {
  switch (agent) {
    case Agent::None: return "no agent";
    case Agent::AtTheCut: return "an agent's call there";
    case Agent::WhileItGoesOn: return "an agent's call there, the start going on";
  }
  return "";
}

// The folders of a harness run: the former store and two plain files, and
// what a start before left.
void prepare(Folders& f, Before before) {
  make_former_store(f.second);
  write(f.second / "settings.json", R"({"theme":"dark"})");
  write(f.second / "notes.txt", "former notes");
  if (before == Before::Nothing) return;
  fs::create_directories(f.current);
  // The place of the link decides how far the first start gets. At notes.txt in the current folder
  // the copy is already under way, so marker and record are left and the database is in place. At
  // the former -shm the set is refused before that, and the start makes a store of its own.
  const fs::path in_the_way = before == Before::FailedAfterTheDatabase ? f.current / "notes.txt"
                                                                       : f.second / "quillstrand.db-shm";
  ASSERT_EQ(::symlink("/dev/null", in_the_way.c_str()), 0);
  ASSERT_TRUE(start(f)) << "the former database still waits";
  fs::remove(in_the_way);
}

// The query gives one row in any case, 1 when the table is there and 0 when not. A store that
// cannot be opened also answers false, so a test that expects a table to be gone also reads the
// store's projects.
bool has_table(const fs::path& db, std::string_view table) {
  auto store = store::open_read_only(db.string());
  if (!store) return false;
  auto found = store::query_row(*store, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name = ?1)",
                                store::read_int64, table);
  return found && *found == 1;
}

// SQLite answers an undamaged database with the single row "ok". For a damaged one the first row
// is its first complaint, which then shows in the failed comparison.
std::string integrity_of(const fs::path& db) {
  auto store = store::open_read_only(db.string());
  if (!store) return "unreadable: " + store.error().message;
  auto checked = store::query_row(*store, "PRAGMA integrity_check", store::read_text);
  return checked ? *checked : "unreadable: " + checked.error().message;
}

TEST(RenameMigration, CutAtEveryFileOperationTheNextStartRedoesItOrKeepsWhatWasWritten) {
  if (!kStepHookBuilt) GTEST_SKIP() << "the carry-over's operations are counted only in test builds";
  const json::Node create_agent = *json::parse_node(R"({"name":"Agent"})");
  for (Before before : {Before::Nothing, Before::FailedAfterTheDatabase, Before::FailedBeforeAnything}) {
    // Each run starts from a copy of what the start before left.
    Folders made;
    // Built once for each state before and copied for each run, so that the runs over one state
    // differ in nothing but the stop and the agent.
    prepare(made, before);
    auto copy_of_made = [&](Folders& f) {
      for (const auto& entry : fs::directory_iterator(made.dir.path())) {
        fs::copy(entry.path(), f.dir.path() / entry.path().filename(), fs::copy_options::recursive);
      }
    };
    int operations = 0;
    {
      Folders f;
      copy_of_made(f);
      // A full run with no stop gives the number of operations, which sets the bounds of the loop
      // below. With 20 operations, three kinds of agent make 60 runs for this state.
      operations = start_in_child(f, {}, false, [] {});
    }
    // Guards against a pass that checked nothing: if the hook were not called, the count would be
    // 0 or -1 and the loop over the stops would be empty.
    ASSERT_GT(operations, 5) << before_name(before);
    for (Agent agent : {Agent::None, Agent::AtTheCut, Agent::WhileItGoesOn}) {
      for (int at = 0; at < operations; ++at) {
        SCOPED_TRACE(fmt::format("{}, stopped at operation {} of {}, {}", before_name(before), at, operations,
                                 agent_name(agent)));
        Folders f;
        // Sends vantu_mcp to this run's data folder. VANTU_DB is unset so that a value from
        // outside cannot point it to some other store, and the pinned project has the name of the
        // one the call creates.
        testing::ScopedEnv data_home{"XDG_DATA_HOME", f.dir.path().c_str()};
        testing::ScopedEnv no_db{"VANTU_DB", nullptr};
        testing::ScopedEnv pinned{"VANTU_PROJECT", "Agent"};
        copy_of_made(f);
        // Shared because the result is read more than once, inside `meanwhile` and again after the
        // child has ended.
        std::shared_future<mcp::ToolResult> call;
        start_in_child(f, at_index(at), agent != Agent::WhileItGoesOn, [&] {
          if (agent == Agent::None) return;
          call = std::async(std::launch::async, [&] { return mcp::call_tool("vantu_create_project", create_agent); });
          // Nothing is answered while the carry-over holds the store but
          // that it is being carried over.
          if (call.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) {
            ASSERT_FALSE(call.get()) << "answered while the carry-over held the store: " << *call.get();
            EXPECT_NE(call.get().error().find(" is being carried over "), std::string::npos) << call.get().error();
          }
        });
        // Waits for the call to end, after the child has died or finished. Without an agent, or
        // when no stop was reached, there is no future to ask and this is false. A call that
        // failed counts as not answered, so nothing is expected of it afterwards.
        const bool answered = call.valid() && call.get().has_value();

        start(f);
        const fs::path db = f.current / "vantu.db";
        EXPECT_EQ(integrity_of(db), "ok");
        const auto projects = projects_in(db);
        const bool has_agent = std::ranges::find(projects, "Agent") != projects.end();
        if (answered) {
          EXPECT_TRUE(has_agent) << "an answered call's project is there";
        }
        // Asks that "Former" is among the projects and that the table from the -wal exists; other
        // projects may stand beside it, since an agent's may have been added after the copy had
        // finished.
        const bool former_whole =
            std::ranges::find(projects, "Former") != projects.end() && has_table(db, "former_only");
        std::size_t written_lines = 0;
        for (const auto& line : f.log.texts(logging::kLibTarget)) {
          written_lines += line.find(" was written to ") != std::string::npos;
        }
        // Without an answered call nobody but the start wrote, so the former data has to be whole
        // and nothing may be taken for a user's write. With one, two ends are right: the call came
        // after the data was in place and both are there, or it reached a store left by the cut,
        // which is then kept and reported in one line.
        if (!answered) {
          EXPECT_TRUE(former_whole) << fmt::format("{}", fmt::join(projects, ", "));
          EXPECT_EQ(written_lines, 0u) << "only the copy wrote";
        } else {
          EXPECT_TRUE(former_whole || written_lines == 1) << fmt::format("{}", fmt::join(projects, ", "));
        }
        EXPECT_EQ(testing::slurp(f.current / "settings.json"), R"({"theme":"dark"})");
        EXPECT_EQ(testing::slurp(f.current / "notes.txt"), "former notes");
        EXPECT_FALSE(fs::exists(f.marker()));
        EXPECT_FALSE(fs::exists(f.current / kStoreStateFile));
        // Once is once.
        const std::size_t carried = f.log.count("rename: carried 3 file(s) over from " + f.second.string()) +
                                    f.log.count("rename: carried 2 file(s) over from " + f.second.string());
        EXPECT_FALSE(f.run());
        EXPECT_EQ(f.log.count("rename: carried 3 file(s) over from " + f.second.string()) +
                      f.log.count("rename: carried 2 file(s) over from " + f.second.string()),
                  carried);
        EXPECT_EQ(projects_in(db), projects);
      }
    }
  }
}

// A former folder whose database set is listed with plain files, the last
// of which a filler: a failure there leaves every other file placed.
std::string with_a_filler_listed_last(const fs::path& legacy, std::string_view database) {
  // Gives the last name in directory order that does not belong to the database set. The callers
  // put their obstacle at that file, so that everything listed before it has been dealt with when
  // the start fails.
  auto last_listed = [&] {
    std::string last;
    for (const auto& entry : fs::directory_iterator(legacy)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(std::string(database))) last = name;
    }
    return last;
  };
  for (int n = 0; n < 64; ++n) {
    const std::string filler = "filler-" + std::to_string(n) + ".txt";
    write(legacy / filler, "filler");
    if (last_listed().starts_with("filler-")) return last_listed();
    // A memory file system lists the newest entry first: the other files
    // are made newer than the filler.
    const fs::path aside = legacy.parent_path() / "former-aside";
    fs::create_directories(aside);
    for (const auto& entry : fs::directory_iterator(legacy)) {
      const std::string name = entry.path().filename().string();
      // Moves the other plain files out and back so that their entries are newer than the
      // filler's. Where the newest is listed first, the filler then comes last. If that does not
      // help either, the loop tries again with another filler, up to 64 times.
      if (!name.starts_with("filler-") && !name.starts_with(std::string(database))) fs::rename(entry.path(), aside / name);
    }
    for (const auto& entry : fs::directory_iterator(aside)) fs::rename(entry.path(), legacy / entry.path().filename());
    fs::remove(aside);
    if (last_listed().starts_with("filler-")) return last_listed();
  }
  ADD_FAILURE() << "no filler listed last";
  return "";
}

// A start that failed after the database set and all but the file listed
// last were placed (a link in that file's place), and went on; the link is
// gone after it.
void failed_start_after_the_database(Folders& f, const fs::path& legacy, std::string_view database) {
  const std::string last = with_a_filler_listed_last(legacy, database);
  fs::create_directories(f.current);
  const fs::path in_the_way = f.current / last;
  ASSERT_EQ(::symlink("/dev/null", in_the_way.c_str()), 0);
  // A whole start and not just run(), so the state of the store is recorded and the next start can
  // tell an untouched store from one written to.
  ASSERT_TRUE(start(f)) << "the former database still waits";
  fs::remove(in_the_way);
}

std::size_t lines_with(const Folders& f, std::string_view text) {
  std::size_t found = 0;
  // Counts lines and not occurrences: a line that holds the text twice adds 1.
  for (const auto& line : f.log.texts(logging::kLibTarget)) found += line.find(text) != std::string::npos;
  return found;
}

// What the previous release made while a former database waited: a fresh
// store with its table, and the rows given.
void previous_release_store(const fs::path& db, std::optional<std::string_view> project) {
  make_store(db, project);
  auto store = store::open(db.string());
  ASSERT_TRUE(store);
  // The write a start makes itself. With it the store looks as a start leaves it, and the project,
  // when one is given, is the only thing in it that came from the user.
  ASSERT_TRUE(permissions::set_owner_uid(*store, std::nullopt));
  ASSERT_TRUE(store->execute_batch(
      "CREATE TABLE rename_migration_waiting (made_at TEXT NOT NULL);"
      "INSERT INTO rename_migration_waiting (made_at) VALUES ('2026-12-20T10:00:00.000Z');"));
}

// Each case names what stands at the next start and what the start does.
TEST(RenameMigration, TheNextStartJudgesEachStateOnceFromWhatTheCopyRecorded) {
  struct Case {
    const char* what;
    std::function<void(Folders&)> run;
  };
  const std::vector<Case> cases = {
      {"the previous release's store with the user's rows and the marker: kept, its missing files carried, once",
       [](Folders& f) {
         make_former_store(f.second);
         write(f.second / "notes.txt", "former notes");
         previous_release_store(f.current / "vantu.db", "Mine");
         write(f.marker(), f.second.string());
         EXPECT_FALSE(f.run());
         EXPECT_EQ(projects_in(f.current / "vantu.db"), std::vector<std::string>{"Mine"});
         EXPECT_EQ(testing::slurp(f.current / "notes.txt"), "former notes");
         EXPECT_EQ(lines_with(f, "vantu.db was written to while the carry-over from " + f.second.string() +
                                     " waited, so it is kept as it is"),
                   1u);
         EXPECT_FALSE(fs::exists(f.marker()));
         // Deleting a carried file shows whether anything still asks for a carry-over. If the
         // marker, a record or the table had been left, the next run would find notes.txt missing
         // and place it again, and the count of carried lines would rise to 2.
         fs::remove(f.current / "notes.txt");
         EXPECT_FALSE(f.run());
         EXPECT_FALSE(fs::exists(f.current / "notes.txt")) << "judged once";
         EXPECT_EQ(f.log.count("rename: carried 1 file(s) over from " + f.second.string()), 1u);
       }},
      {"the previous release's store still empty, no marker: carried, once",
       [](Folders& f) {
         make_former_store(f.second);
         // The table is the only sign here, as there is neither marker nor record: without it this
         // vantu.db would count as the user's own and be left. It goes with the store that is
         // replaced. Emptying the projects afterwards and running again proves that nothing else
         // brings "Former" back.
         previous_release_store(f.current / "vantu.db", std::nullopt);
         EXPECT_FALSE(f.run());
         EXPECT_EQ(projects_in(f.current / "vantu.db"), std::vector<std::string>{"Former"});
         EXPECT_FALSE(has_table(f.current / "vantu.db", "rename_migration_waiting"));
         auto store = store::open((f.current / "vantu.db").string());
         ASSERT_TRUE(store::execute(*store, "DELETE FROM projects"));
         EXPECT_FALSE(f.run());
         EXPECT_EQ(projects_in(f.current / "vantu.db"), std::vector<std::string>{}) << "judged once";
       }},
      {"a write before any start recorded the store it made: kept",
       [](Folders& f) {
         make_former_store(f.second);
         write(f.second / "notes.txt", "former notes");
         const fs::path shm = f.second / "quillstrand.db-shm";
         ASSERT_EQ(::symlink("/dev/zero", shm.c_str()), 0);
         // Only run(), so the record says that a start opened the store, but no size or digest of
         // it follows. The store made next can therefore not be compared with anything and is
         // judged by its contents; the project "Mine" is enough to keep it.
         EXPECT_TRUE(f.run());
         // The start made its store and died before recording it; an agent wrote.
         make_store(f.current / "vantu.db", "Mine");
         fs::remove(shm);
         EXPECT_FALSE(f.run());
         EXPECT_EQ(projects_in(f.current / "vantu.db"), std::vector<std::string>{"Mine"});
         EXPECT_EQ(testing::slurp(f.current / "notes.txt"), "former notes");
         EXPECT_EQ(lines_with(f, " was written to after the carry-over from "), 1u);
       }},
      {"settings changed and a carried file deleted after a failed start: left as the user left them",
       [](Folders& f) {
         make_former_store(f.second);
         write(f.second / "settings.json", R"({"theme":"dark"})");
         write(f.second / "gone.txt", "former");
         failed_start_after_the_database(f, f.second, "quillstrand.db");
         ASSERT_TRUE(fs::exists(f.current / "settings.json"));
         // Both files had been placed by the copy, so their present state is the user's doing: one
         // no longer has the content recorded for it, the other is absent though recorded as
         // placed. The database was not touched and is copied again all the same, so the judgment
         // is made file by file.
         write(f.current / "settings.json", R"({"theme":"light"})");
         fs::remove(f.current / "gone.txt");
         EXPECT_FALSE(f.run());
         EXPECT_EQ(projects_in(f.current / "vantu.db"), std::vector<std::string>{"Former"});
         EXPECT_EQ(testing::slurp(f.current / "settings.json"), R"({"theme":"light"})");
         EXPECT_FALSE(fs::exists(f.current / "gone.txt"));
         EXPECT_EQ(lines_with(f, "rename: kept as they are here, changed or deleted after the carry-over from " +
                                     f.second.string() + " could not finish: gone.txt, settings.json"),
                   1u);
       }},
      {"the first former folder removed while its carry-over waits: the older one is not carried over it",
       [](Folders& f) {
         make_store(f.first / "vantu.db", "First");
         make_store(f.second / "quillstrand.db", "Older");
         failed_start_after_the_database(f, f.first, "vantu.db");
         // The marker still names this folder. The second folder holds a database and would be
         // next in order, but carrying it would put "Older" over the "First" already here. So the
         // carry-over ends with the store in place.
         fs::remove_all(f.first);
         EXPECT_FALSE(f.run());
         EXPECT_EQ(projects_in(f.current / "vantu.db"), std::vector<std::string>{"First"});
         EXPECT_FALSE(fs::exists(f.marker()));
         EXPECT_FALSE(fs::exists(f.current / kStoreStateFile));
         EXPECT_EQ(lines_with(f, f.first.string() + " no longer holds vantu.db, so the carry-over from it ends"), 1u);
       }},
      {"a first former folder that appears while the second's carry-over waits: the second finishes",
       [](Folders& f) {
         make_former_store(f.second);
         write(f.second / "notes.txt", "former notes");
         failed_start_after_the_database(f, f.second, "quillstrand.db");
         // By the order of kLegacyLocations this folder would win at a first carry-over. The one
         // already recorded goes before that order, or the files of two former programs would be
         // mixed in one data folder.
         make_store(f.first / "vantu.db", "First");
         EXPECT_FALSE(f.run());
         EXPECT_EQ(projects_in(f.current / "vantu.db"), std::vector<std::string>{"Former"});
         for (const auto& entry : fs::directory_iterator(f.second)) {
           const std::string name = entry.path().filename().string();
           if (!name.starts_with("quillstrand.db")) {
             EXPECT_TRUE(fs::exists(f.current / name)) << name;
           }
         }
         EXPECT_EQ(lines_with(f, "rename: carried "), 1u);
         EXPECT_EQ(lines_with(f, " file(s) over from " + f.second.string()), 1u);
         EXPECT_EQ(lines_with(f, "could not finish"), 0u);
       }},
      {"a former folder another user's for one start: marker and record wait, and what was written stays",
       [](Folders& f) {
         if (::geteuid() != 0) return;
         make_former_store(f.second);
         write(f.second / "notes.txt", "former notes");
         failed_start_after_the_database(f, f.second, "quillstrand.db");
         ASSERT_EQ(::chown(f.second.c_str(), testing::kOtherUser, testing::kOtherUser), 0);
         // Another user's folder counts neither as gone nor as finished: marker and record stay,
         // and this start records its state again. After the folder is given back, the added
         // project "Mine" makes the store differ from that record, so it is kept.
         EXPECT_TRUE(start(f));
         EXPECT_TRUE(fs::exists(f.marker()));
         EXPECT_TRUE(fs::exists(f.current / kStoreStateFile));
         ASSERT_EQ(::chown(f.second.c_str(), ::geteuid(), ::getegid()), 0);
         {
           auto store = store::open((f.current / "vantu.db").string());
           ASSERT_TRUE(store::execute(*store, "INSERT INTO projects (id, name, order_key) VALUES ('m', 'Mine', 'b')"));
         }
         EXPECT_FALSE(f.run());
         EXPECT_EQ(projects_in(f.current / "vantu.db"), (std::vector<std::string>{"Former", "Mine"}));
       }},
      {"the store recorded after a refusal before the marker, nothing written, and the last version's record of it: "
       "carried",
       [](Folders& f) {
         for (bool last_versions_form : {false, true}) {
           Folders g;
           make_former_store(g.second);
           const fs::path shm = g.second / "quillstrand.db-shm";
           ASSERT_EQ(::symlink("/dev/zero", shm.c_str()), 0);
           EXPECT_TRUE(start(g));
           fs::remove(shm);
           EXPECT_FALSE(fs::exists(g.marker()));
           if (last_versions_form) {
             const std::string record = testing::slurp(g.current / kStoreStateFile);
             // Turns the present record into the older form, which knew the store alone. The 7
             // skips the line break and "store ". From a line "store 4096 ab12" the rest is "4096
             // ab12", and splitting at the space gives "size 4096" and "sha256 ab12" on two lines.
             const auto at = record.find("\nstore ");
             ASSERT_NE(at, std::string::npos) << record;
             const std::string line = record.substr(at + 7, record.find('\n', at + 1) - at - 7);
             const auto space = line.find(' ');
             fs::remove(g.current / kStoreStateFile);
             write(g.current / kStoreStateFile,
                   "size " + line.substr(0, space) + "\nsha256 " + line.substr(space + 1) + "\n");
           }
           EXPECT_FALSE(g.run());
           EXPECT_EQ(projects_in(g.current / "vantu.db"), std::vector<std::string>{"Former"});
         }
         (void)f;
       }},
      {"a linked store while a carry-over waits: kept with one line, not failed at every start",
       [](Folders& f) {
         make_former_store(f.second);
         write(f.second / "notes.txt", "former notes");
         failed_start_after_the_database(f, f.second, "quillstrand.db");
         const fs::path other_disk = f.dir.path() / "other-disk";
         fs::create_directories(other_disk);
         fs::rename(f.current / "vantu.db", other_disk / "vantu.db");
         fs::create_symlink(other_disk / "vantu.db", f.current / "vantu.db");
         // The failed start has already logged such a line, so the number is compared with this
         // one and not with 0. The two runs that follow must add none, and the line about the link
         // may come just once: the first run ends the carry-over, the second finds nothing to
         // judge.
         const std::size_t failures = lines_with(f, "could not carry data over");
         EXPECT_FALSE(f.run());
         EXPECT_FALSE(f.run());
         EXPECT_EQ(lines_with(f, "vantu.db is a symbolic link to " + (other_disk / "vantu.db").string()), 1u);
         EXPECT_EQ(lines_with(f, "could not carry data over"), failures);
         EXPECT_TRUE(fs::is_symlink(f.current / "vantu.db"));
         EXPECT_EQ(projects_in(f.current / "vantu.db"), std::vector<std::string>{"Former"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    c.run(f);
  }
  // What stands at the record's name after a finished carry-over counts as
  // no record: nothing is carried again, no credential copied again.
  struct Planting {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  const Planting plantings[] = {
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a link", [](const fs::path& at) { ASSERT_EQ(::symlink("/dev/null", at.c_str()), 0); }},
      {"a folder", [](const fs::path& at) { fs::create_directories(at / "inside"); }},
  };
  for (const Planting& p : plantings) {
    SCOPED_TRACE(std::string(p.what) + " at the record's name after a finished carry-over");
    Folders f;
    make_former_store(f.second);
    write(f.second / "notes.txt", "former notes");
    f.credentials.put("com.corvanelle.quillstrand", "openrouter-api-key", "old-key");
    EXPECT_FALSE(f.run());
    ASSERT_EQ(f.credentials.stored("com.pelorinworks.vantu", "openrouter-api-key"), "old-key");
    // The user's own deletions after everything was finished. Should the thing planted at the
    // record's name be taken for a record, a further carry-over would bring back the credential
    // and the file, and both are looked for after two more runs.
    ASSERT_TRUE(f.credentials.remove("com.pelorinworks.vantu", "openrouter-api-key"));
    fs::remove(f.current / "notes.txt");
    p.plant(f.current / kStoreStateFile);
    EXPECT_FALSE(f.run());
    EXPECT_FALSE(f.run());
    EXPECT_FALSE(f.credentials.stored("com.pelorinworks.vantu", "openrouter-api-key"));
    EXPECT_FALSE(fs::exists(f.current / "notes.txt"));
    EXPECT_EQ(f.log.count("rename: carried 3 file(s) over from " + f.second.string()), 1u);
  }
}

// The environment of an agent's vantu_mcp call on the data folder of `f`.
struct AgentEnv {
  // The variable names the parent of the data folder, and mcp::database_path() finds vantu.db in
  // it below the same folder name that Folders uses for `current`. It is set in the constructor
  // because it needs the paths of `f`.
  testing::ScopedEnv data_home;
  testing::ScopedEnv no_db{"VANTU_DB", nullptr};
  testing::ScopedEnv pinned{"VANTU_PROJECT", "Agent"};
  explicit AgentEnv(const Folders& f) : data_home("XDG_DATA_HOME", f.dir.path().c_str()) {}
};

// The full error an agent gets, compared as a whole, so a change of its wording has to be made in
// both places.
std::string carried_over_sentence(const Folders& f) {
  return "the Vantu database " + (f.current / "vantu.db").string() +
         " is being carried over from an earlier version of Vantu right now, so nothing was read or changed - "
         "retry in a moment";
}

// Stricter than the check of the same name in the cut test: "Former" has to be the only project.
// It also expects the notes.txt that prepare() writes, so it fits only folders prepared that way.
bool former_whole(const Folders& f) {
  const fs::path db = f.current / "vantu.db";
  return projects_in(db) == std::vector<std::string>{"Former"} && has_table(db, "former_only") &&
         testing::slurp(f.current / "notes.txt") == "former notes";
}

// Flocks as a network file system grants them: an exclusive one on a folder
// refused (it is open for reading only), every other one as asked. Counts
// the exclusive ones another holder made wait.
std::atomic<int> g_exclusive_waits{0};
// Put in place of flock. An exclusive lock on a directory gets EBADF, the error for a descriptor
// that does not allow it; files and shared locks go to the real call. A refusal because another
// holder is there is counted, and errno is put back afterwards, since the caller decides by it
// whether to wait.
int network_flock(int fd, int operation) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && (operation & LOCK_EX) != 0) {
    errno = EBADF;
    return -1;
  }
  const int result = ::flock(fd, operation);
  if (result != 0 && errno == EWOULDBLOCK && (operation & LOCK_EX) != 0) {
    const int error = errno;
    g_exclusive_waits.fetch_add(1);
    errno = error;
  }
  return result;
}

// A start holds the data folder only while a carry-over may run or end, is
// never starved by agents' calls, and a start that could not hold it leaves
// nothing a later one takes for the user's; the record and the previous
// release's table decide once.
TEST(RenameMigration, AStartHoldsTheFolderOnlyForACarryOverAndIsNeverStarvedOrMistaken) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    std::function<void(Folders&)> run;
  };
  const std::vector<Case> cases = {
      {"a finished carry-over, a former folder beside and an agent's call open: no wait, no line",
       [](Folders& f) {
         prepare(f, Before::Nothing);
         EXPECT_FALSE(f.run());
         ASSERT_TRUE(former_whole(f));
         const std::size_t lines = f.log.texts(logging::kLibTarget).size();
         AgentEnv agent(f);
         // Keeps the store open as a call in progress does. If the finished carry-over still asked
         // for the exclusive hold, the run below would spend its two seconds waiting and log that
         // the folder stayed in use; the unchanged number of lines excludes that.
         auto call = mcp::open_store(mcp::database_path());
         ASSERT_TRUE(call) << call.error();
         EXPECT_FALSE(run_rename_migration(f.current, &f.credentials, milliseconds(2000)).store_waits());
         EXPECT_EQ(f.log.texts(logging::kLibTarget).size(), lines)
             << fmt::format("{}", fmt::join(f.log.texts(logging::kLibTarget), "\n"));
       }},
      {"a redo due beside four callers back to back: the start holds the folder and carries",
       [](Folders& f) {
         prepare(f, Before::FailedBeforeAnything);
         // Set before the threads start, since they read the environment in their calls. The start
         // below waits until eight calls have been made, so it really has to compete with callers
         // already at work.
         AgentEnv agent(f);
         std::atomic<bool> stop{false};
         std::atomic<int> calls{0};
         const json::Node none = *json::parse_node("{}");
         std::vector<std::jthread> callers;
         for (int i = 0; i < 4; ++i) {
           callers.emplace_back([&] {
             while (!stop.load()) {
               (void)mcp::call_tool("vantu_list_tasks", none);
               calls.fetch_add(1);
             }
           });
         }
         while (calls.load() < 8) std::this_thread::sleep_for(milliseconds(1));
         EXPECT_FALSE(start(f));
         // Has to come before clear(), which joins the threads: their loops look at this flag
         // alone and would otherwise run on.
         stop.store(true);
         callers.clear();
         EXPECT_TRUE(former_whole(f));
         EXPECT_EQ(lines_with(f, "stayed in use by another program"), 0u);
       }},
      {"a start that could not hold the folder over a first copy: the next one carries",
       [](Folders& f) {
         prepare(f, Before::Nothing);
         fs::create_directories(f.current);
         {
           // A call of a vantu_mcp of before, which holds the folder alone.
           auto old_call = paths::hold_folder(f.current, paths::HoldKind::Shared, milliseconds(0));
           ASSERT_TRUE(old_call);
           // With no time to wait the start gives up at once and answers false, so start() records
           // no state. What it leaves is a store it made itself and a record saying that a start
           // opened it. The next start finds nothing in that store beyond what a fresh one holds,
           // and replaces it.
           EXPECT_FALSE(start(f, milliseconds(0)));
         }
         EXPECT_EQ(lines_with(f, "rename: " + f.current.string() + " stayed in use by another program for 0 s, so no "
                                 "carry-over runs at this start"),
                   1u);
         EXPECT_FALSE(start(f));
         EXPECT_TRUE(former_whole(f));
         EXPECT_EQ(lines_with(f, " was written to "), 0u);
       }},
      {"a start that could not hold the folder over a redo: the next one carries",
       [](Folders& f) {
         prepare(f, Before::FailedBeforeAnything);
         {
           auto other = paths::hold_data_folder_exclusive(f.current, milliseconds(0));
           ASSERT_TRUE(other && other->hold.held());
           EXPECT_FALSE(start(f, milliseconds(0)));
         }
         EXPECT_EQ(lines_with(f, "stayed in use by another program"), 1u);
         EXPECT_FALSE(start(f));
         EXPECT_TRUE(former_whole(f));
       }},
      {"a start that could not hold the folder, then an agent's write: the store is kept with it",
       [](Folders& f) {
         prepare(f, Before::Nothing);
         fs::create_directories(f.current);
         {
           auto old_call = paths::hold_folder(f.current, paths::HoldKind::Shared, milliseconds(0));
           // Leaves the same state as the case of the first copy, but this time an agent adds a
           // project before the next start. As the store is judged by its contents, the project is
           // enough to keep it, while notes.txt is still carried because it was missing here.
           EXPECT_FALSE(start(f, milliseconds(0)));
         }
         {
           AgentEnv agent(f);
           auto made = mcp::call_tool("vantu_create_project", *json::parse_node(R"({"name":"Agent"})"));
           ASSERT_TRUE(made) << made.error();
         }
         EXPECT_FALSE(start(f));
         EXPECT_EQ(projects_in(f.current / "vantu.db"), std::vector<std::string>{"Agent"});
         EXPECT_EQ(testing::slurp(f.current / "notes.txt"), "former notes");
         EXPECT_EQ(lines_with(f, " was written to after the carry-over from "), 1u);
       }},
      {"an agent's call during a first copy before vantu.db and during a redo's placing: the carry-over's sentence",
       [](Folders&) {
         for (Before before : {Before::Nothing, Before::FailedBeforeAnything}) {
           SCOPED_TRACE(before_name(before));
           Folders g;
           prepare(g, before);
           AgentEnv agent(g);
           // The stop is the last moment without a store: in a first copy vantu.db has not been
           // there yet, and in a redo the old one has already been removed. An agent that opened
           // the path now would make an empty store in the way of the copy. It has to fail with
           // the sentence instead, and the start then finishes.
           start_in_child(g, at_first("rename", "vantu.db"), false, [&] {
             EXPECT_FALSE(fs::exists(g.current / "vantu.db"));
             auto call = mcp::open_store(mcp::database_path(), milliseconds(100));
             EXPECT_EQ(call ? "opened" : call.error(), carried_over_sentence(g));
           });
           EXPECT_TRUE(former_whole(g));
         }
       }},
      {"an exclusive hold on the folder refused and a shared one granted: no acknowledged write replaced",
       [](Folders& f) {
         prepare(f, Before::FailedBeforeAnything);
         AgentEnv agent(f);
         auto call = mcp::open_store(mcp::database_path());
         ASSERT_TRUE(call) << call.error();
         g_exclusive_waits.store(0);
         // From here the start is refused the exclusive lock on the folder itself and depends on
         // the rest of the hold. The agent's call took its own hold before this, and it has to
         // keep the start waiting all the same.
         paths::set_flock_for_testing(network_flock);
         auto started = std::async(std::launch::async, [&] { return start(f); });
         // The start is let on once it waits for the call, or has run.
         while (g_exclusive_waits.load() == 0 && started.wait_for(milliseconds(1)) != std::future_status::ready) {
         }
         ASSERT_TRUE(store::execute(call->store, "INSERT INTO projects (id, name, order_key) VALUES ('a', 'Agent', 'z')"));
         // Replacing the value destroys the open store and what it held, which lets the waiting
         // start go on. The project was written before that, while the start was still waiting, so
         // the judgment that follows has to see it and keep the store.
         call = std::unexpected("closed");
         EXPECT_FALSE(started.get());
         paths::set_flock_for_testing(nullptr);
         const auto projects = projects_in(f.current / "vantu.db");
         EXPECT_NE(std::ranges::find(projects, "Agent"), projects.end()) << fmt::format("{}", fmt::join(projects, ", "));
         EXPECT_EQ(lines_with(f, "cannot be held against other programs"), 0u);
       }},
      {"a crash after the record and marker over the previous release's table: it decides once",
       [](Folders&) {
         for (bool written : {false, true}) {
           SCOPED_TRACE(written ? "the user's rows in it" : "nothing written to it");
           Folders g;
           make_former_store(g.second);
           write(g.second / "notes.txt", "former notes");
           g.credentials.put("com.corvanelle.quillstrand", "openrouter-api-key", "old-key");
           previous_release_store(g.current / "vantu.db", written ? std::optional<std::string_view>("Mine") : std::nullopt);
           // Dies before the first file is copied to its temporary name, when record and marker
           // are written and the old store has not been touched. The next start then finds the
           // older table and the newer record side by side. The contents decide: "Mine" is kept,
           // an empty store is replaced, and in both cases the table is gone afterwards.
           start_in_child(g, at_first("stage"), true, [] {});
           ASSERT_TRUE(fs::exists(g.marker()));
           ASSERT_TRUE(fs::exists(g.current / kStoreStateFile));

           EXPECT_FALSE(g.run());
           EXPECT_EQ(projects_in(g.current / "vantu.db"), std::vector<std::string>{written ? "Mine" : "Former"});
           EXPECT_FALSE(has_table(g.current / "vantu.db", kFreshStoreTable));
           EXPECT_EQ(testing::slurp(g.current / "notes.txt"), "former notes");
           ASSERT_EQ(g.credentials.stored("com.pelorinworks.vantu", "openrouter-api-key"), "old-key");
           // What the user does after is theirs.
           fs::remove(g.current / "notes.txt");
           ASSERT_TRUE(g.credentials.remove("com.pelorinworks.vantu", "openrouter-api-key"));
           EXPECT_FALSE(g.run());
           EXPECT_FALSE(g.run());
           EXPECT_FALSE(fs::exists(g.current / "notes.txt"));
           EXPECT_FALSE(g.credentials.stored("com.pelorinworks.vantu", "openrouter-api-key"));
         }
       }},
      {"a record with a line this version does not know beside a marker: the store is kept",
       [](Folders&) {
         for (bool written : {false, true}) {
           SCOPED_TRACE(written ? "the user wrote to the store" : "nothing written to the store");
           Folders g;
           prepare(g, Before::FailedAfterTheDatabase);
           ASSERT_TRUE(fs::exists(g.marker()));
           if (written) {
             auto store = store::open((g.current / "vantu.db").string());
             ASSERT_TRUE(store::execute(*store, "INSERT INTO projects (id, name, order_key) VALUES ('m', 'Mine', 'b')"));
           }
           const fs::path record = g.current / kStoreStateFile;
           // The known lines stay as they are and one is added. The loop includes a store nobody
           // wrote to, which by the known lines alone could be replaced: the added line may mean
           // something that forbids it, so the store is kept either way, and the known lines still
           // serve to carry notes.txt.
           const std::string later = testing::slurp(record) + "store-kind later\n";
           fs::remove(record);
           write(record, later);
           const std::string before = testing::slurp(g.current / "vantu.db");

           EXPECT_FALSE(g.run());
           EXPECT_EQ(testing::slurp(g.current / "vantu.db"), before);
           EXPECT_EQ(testing::slurp(g.current / "notes.txt"), "former notes");
           EXPECT_EQ(lines_with(g, "rename: " + (g.current / "vantu.db").string() + " stands beside " + record.string() +
                                       ", which holds lines this version of Vantu does not know, so it is kept as it "
                                       "is"),
                     1u);
           EXPECT_FALSE(fs::exists(g.marker()));
           EXPECT_FALSE(fs::exists(record));
         }
       }},
      {"beside vantu.db, a marker that cannot be read: one line a start, no failure, marker and record stay",
       [](Folders& f) {
         prepare(f, Before::FailedAfterTheDatabase);
         ASSERT_TRUE(fs::exists(f.current / kStoreStateFile));
         // The path stays occupied by a FIFO, so what the marker would say cannot be learned. As
         // vantu.db is there, the start uses it and leaves marker and record for a time when the
         // marker can be read. That gives one line for each of the two runs, with no failure
         // logged.
         fs::remove(f.marker());
         ASSERT_EQ(::mkfifo(f.marker().c_str(), 0600), 0);
         const std::string before = testing::slurp(f.current / "vantu.db");
         const std::size_t failures = lines_with(f, "could not carry data over");
         EXPECT_FALSE(f.run());
         EXPECT_FALSE(f.run());
         EXPECT_EQ(lines_with(f, "rename: the marker " + f.marker().string() +
                                     " is not read: not a regular file, so no carry-over runs while it stands"),
                   2u);
         EXPECT_EQ(lines_with(f, "could not carry data over"), failures);
         EXPECT_TRUE(fs::is_fifo(f.marker()));
         EXPECT_TRUE(fs::exists(f.current / kStoreStateFile));
         EXPECT_EQ(testing::slurp(f.current / "vantu.db"), before);
         EXPECT_TRUE(std::holds_alternative<AlreadyMigrated>(migrate_folder(f.second, f.current, "quillstrand.db")));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    c.run(f);
  }
}

TEST(RenameMigration, CredentialsThatCannotBeReachedArePassedOver) {
  platform::fake::CredentialStore store;
  store.put("com.corvanelle.vantu", "slack-bot-token", "slack");
  // The number returned is the only sign of trouble, since no error is passed on. A failing write
  // and a failing read both give 0 and leave the former entry usable: once both work again the
  // secret is copied and counted as 1, and a further call finds it present and gives 0.
  store.fail(platform::fake::CredentialOp::Write, platform::CredentialError::of(platform::CredentialFailure::NoStorageAccess));
  EXPECT_EQ(migrate_credentials(store, kCredentialAccounts), 0u);
  store.clear_failure(platform::fake::CredentialOp::Write);
  store.fail(platform::fake::CredentialOp::Read, platform::CredentialError::of(platform::CredentialFailure::NoStorageAccess));
  EXPECT_EQ(migrate_credentials(store, kCredentialAccounts), 0u);
  store.clear_failure(platform::fake::CredentialOp::Read);
  EXPECT_EQ(migrate_credentials(store, kCredentialAccounts), 1u);
  EXPECT_EQ(migrate_credentials(store, kCredentialAccounts), 0u);  // now present
}

}  // namespace migration_test
}  // namespace vantu::rename_migration
