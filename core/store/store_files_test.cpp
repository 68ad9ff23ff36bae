#include "core/store/store_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/compose/open.h"
#include "testing/temp_dir.h"

namespace vantu::store {
namespace {

namespace fs = std::filesystem;

// Where the judged files are is where SQLite opens them: a store reached
// through links (a linked folder, relative targets, a ".." after a link,
// which SQLite takes back from the link's target, not from the name) has
// its -wal and -shm beside where the links lead.
TEST(StoreFiles, TheCompanionsAreWhereSqliteOpensThem) {
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "disk" / "deep");
  fs::create_directories(root / "data");
  fs::create_directory_symlink("disk/deep", root / "mid");
  fs::create_symlink("../mid/../vantu.db", root / "data" / "vantu.db");

  auto files = judge_store_files((root / "data" / "vantu.db").string(), StoreOwner::User);
  ASSERT_TRUE(files) << files.error();
  EXPECT_TRUE(files->linked);
  EXPECT_EQ(files->store, root / "disk" / "vantu.db");
  EXPECT_EQ(files->companions, (std::vector<fs::path>{root / "disk" / "vantu.db-wal", root / "disk" / "vantu.db-shm",
                                                       root / "disk" / "vantu.db-journal"}));

  auto store = open((root / "data" / "vantu.db").string());
  ASSERT_TRUE(store) << store.error().message;
  for (const fs::path& companion : {files->companions[0], files->companions[1]}) {
    EXPECT_TRUE(fs::is_regular_file(companion)) << companion;
  }
  EXPECT_FALSE(fs::exists(root / "data" / "vantu.db-wal"));
  EXPECT_FALSE(fs::exists(root / "vantu.db"));
}

// Names that are no file of SQLite's own are left to SQLite, as before.
TEST(StoreFiles, NamesThatAreNoFileAreLeftToSqlite) {
  for (const char* name : {"", ":memory:", "file:x.db?mode=rwc"}) {
    auto files = judge_store_files(name, StoreOwner::User);
    ASSERT_TRUE(files) << name;
    EXPECT_TRUE(files->store.empty()) << name;
    EXPECT_TRUE(files->companions.empty()) << name;
  }
}

// At the programs' own path every file must be the user's; at a path the
// user named the store may be anyone's and a companion its owner's or the
// user's, never a third owner's.
TEST(StoreFiles, WhoseTheFilesMustBe) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  constexpr uid_t kOther = 54321;
  constexpr uid_t kThird = 54322;
  const uid_t user = ::geteuid();
  struct Case {
    StoreOwner owner;
    uid_t store;
    uid_t journal;
    const char* refused;  // the file refused, or none
  };
  const Case cases[] = {
      {StoreOwner::User, user, user, nullptr},
      {StoreOwner::User, kOther, kOther, ""},
      {StoreOwner::User, user, kOther, "-journal"},
      {StoreOwner::AsStoreFile, kOther, kOther, nullptr},
      {StoreOwner::AsStoreFile, user, kOther, "-journal"},
      {StoreOwner::AsStoreFile, kOther, user, nullptr},
      {StoreOwner::AsStoreFile, kOther, kThird, "-journal"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const fs::path db = fs::canonical(dir.path()) / "vantu.db";
    SCOPED_TRACE(::testing::Message() << (c.owner == StoreOwner::User ? "the own path" : "a named path") << ", store "
                                    << c.store << ", journal " << c.journal);
    std::ofstream(db).close();
    std::ofstream(db.string() + "-journal") << "journal\n";
    ASSERT_EQ(::lchown(db.c_str(), c.store, c.store), 0);
    ASSERT_EQ(::lchown((db.string() + "-journal").c_str(), c.journal, c.journal), 0);
    auto files = judge_store_files(db.string(), c.owner);
    if (!c.refused) {
      EXPECT_TRUE(files) << files.error();
      continue;
    }
    ASSERT_FALSE(files);
    const std::string refused = db.string() + c.refused;
    const std::string why = c.owner == StoreOwner::User
                                ? "it belongs to another user, so it is neither used nor changed"
                                : "it belongs to another user than " + db.string() +
                                      " does, so it is neither used nor changed";
    EXPECT_EQ(files.error(), refused + ": " + why);
  }
}

}  // namespace
}  // namespace vantu::store
