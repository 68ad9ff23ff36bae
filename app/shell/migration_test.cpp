#include "app/shell/migration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/platform/fake/credential_store.h"
#include "app/base/logging.h"
#include "core/compose/open.h"
#include "core/store/store.h"
#include "testing/temp_dir.h"

namespace vantu::rename_migration {
namespace migration_test {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A parent folder holding the current data folder and the former ones.
struct Folders {
  testing::TempDir dir;
  fs::path current = dir.path() / "com.pelorinworks.vantu";
  fs::path first = dir.path() / "com.corvanelle.vantu";
  fs::path second = dir.path() / "com.corvanelle.quillstrand";
  platform::fake::CredentialStore credentials;
  logging::LogCapture log;

  fs::path marker() const { return current / kMarkerFile; }
  bool run() { return run_rename_migration(current, &credentials); }
};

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
    const auto kind = fs::symlink_status(f.marker()).type();

    auto running = std::async(std::launch::async, [&] { f.run(); });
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
void make_store(const fs::path& db, std::optional<std::string_view> project, bool recorded = false) {
  fs::create_directories(db.parent_path());
  auto store = store::open(db.string());
  ASSERT_TRUE(store) << store.error().message;
  if (project) {
    ASSERT_TRUE(store::execute(*store, "INSERT INTO projects (id, name, order_key) VALUES (?1, ?1, 'a')", *project));
  }
  if (recorded) {
    ASSERT_TRUE(record_fresh_store(*store));
  }
}

// The projects of the store at `db`, or why it could not be read.
std::vector<std::string> projects_in(const fs::path& db) {
  auto store = store::open_read_only(db.string());
  if (!store) return {"unreadable: " + store.error().message};
  auto names = store::query_rows(*store, "SELECT name FROM projects ORDER BY name", store::read_text);
  return names ? *names : std::vector<std::string>{"unreadable: " + names.error().message};
}

// A store made fresh while the former database waited is carried over once
// nothing in it is the user's own; one with rows of the user's own never is,
// even by a copy that was interrupted.
TEST(RenameMigration, AStoreMadeWhileAFormerOneWaitedIsCarriedOverUnlessItHoldsTheUsersRows) {
  struct Case {
    const char* what;
    bool recorded;
    bool rows;
    bool marker;
    bool carried;
  };
  const Case cases[] = {
      {"a store of before, no marker", false, false, false, false},
      {"a recorded store still empty", true, false, false, true},
      {"a recorded store with rows of its own", true, true, false, false},
      {"a recorded store with rows of its own, and a copy interrupted", true, true, true, false},
      {"a store of before, and a copy interrupted", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    make_store(f.second / "quillstrand.db", "Former");
    make_store(f.current / "vantu.db", c.rows ? std::optional<std::string_view>("Mine") : std::nullopt, c.recorded);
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
      fs::remove(f.current / "vantu.db-wal");
      EXPECT_EQ(projects_in(f.current / "vantu.db"), c.rows ? std::vector<std::string>{"Mine"} : std::vector<std::string>{});
      EXPECT_FALSE(f.log.count("rename: carried 1 file(s) over from " + f.second.string()));
    }
    EXPECT_FALSE(fs::exists(f.marker()));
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

TEST(RenameMigration, CredentialsThatCannotBeReachedArePassedOver) {
  platform::fake::CredentialStore store;
  store.put("com.corvanelle.vantu", "slack-bot-token", "slack");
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
