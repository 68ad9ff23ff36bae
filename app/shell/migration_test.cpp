#include "app/shell/migration.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/platform/fake/credential_store.h"
#include "app/base/logging.h"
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
  void run() { run_rename_migration(current, &credentials); }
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
