#include "app/base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace vantu::mcp_install {
namespace {

namespace fs = std::filesystem;

using testing::slurp;

TEST(AtomicFile, TemporaryNamesCarryThePidAndACounter) {
  std::string pid = std::to_string(::getpid());
  fs::path first = temporary_path_for("/d/settings.json");
  std::string prefix = "/d/settings.vantu-tmp." + pid + ".";
  ASSERT_TRUE(first.string().starts_with(prefix)) << first;
  auto n = std::stoull(first.string().substr(prefix.size()));
  EXPECT_EQ(temporary_path_for("/d/settings.json").string(), prefix + std::to_string(n + 1));
  EXPECT_EQ(temporary_path_for("/d/config").string(), "/d/config.vantu-tmp." + pid + "." + std::to_string(n + 2));
}

TEST(AtomicFile, ReplacesTheFileALinkNames) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "real.json") << "old";
  fs::create_symlink(dir.path() / "real.json", dir.path() / "link.json");
  ASSERT_TRUE(write_file_atomically(dir.path() / "link.json", "new").has_value());
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.json"));
  EXPECT_EQ(slurp(dir.path() / "real.json"), "new");
  ASSERT_TRUE(write_file_atomically(dir.path() / "fresh.json", "made").has_value());
  EXPECT_EQ(slurp(dir.path() / "fresh.json"), "made");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(AtomicFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "target.json");
  std::ofstream(dir.path() / "target.json" / "inside") << "x";
  auto refused = write_file_atomically(dir.path() / "target.json", "new");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("could not replace " + (dir.path() / "target.json").string() + ": "))
      << refused.error();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  auto unwritable = write_file_atomically(dir.path() / "missing" / "x.json", "new");
  ASSERT_FALSE(unwritable.has_value());
  EXPECT_TRUE(unwritable.error().starts_with("could not write " + (dir.path() / "missing" / "x.vantu-tmp.").string()))
      << unwritable.error();
  EXPECT_TRUE(unwritable.error().ends_with(": No such file or directory")) << unwritable.error();
}

TEST(AtomicFile, AStaleFingerprintRefusesTheRename) {
  testing::TempDir dir;
  auto target = dir.path() / "config.toml";
  std::ofstream(target) << "old";
  auto read = file_fingerprint(target);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size, 3u);
  ASSERT_TRUE(write_file_atomically(target, "fine", *read).has_value()) << "an unchanged file is replaced";

  auto before = file_fingerprint(target);
  std::ofstream(target) << "harness wrote this";
  auto refused = write_file_atomically(target, "ours", *before);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), target.string() +
                                 " changed while it was being written - most likely the harness itself saving. "
                                 "Nothing was replaced; try again.");
  EXPECT_EQ(slurp(target), "harness wrote this");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  fs::remove(target);
  auto gone = write_file_atomically(target, "ours", *before);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), target.string() + " became unreadable mid-write: No such file or directory");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(AtomicFile, TheReplacementKeepsThePermissionBits) {
  testing::TempDir dir;
  auto secret = dir.path() / ".claude.json";
  std::ofstream(secret) << "{}";
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  auto shared = dir.path() / "shared.json";
  std::ofstream(shared) << "{}";
  fs::permissions(shared, fs::perms(0664));
  for (const auto& path : {secret, shared, dir.path() / "new.json"}) {
    ASSERT_TRUE(write_file_atomically(path, "{\"a\":1}").has_value());
  }
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(shared).permissions(), fs::perms(0664));
  EXPECT_EQ(fs::status(dir.path() / "new.json").permissions(), fs::perms(0600));
}

// A file of ours is written at its path alone. What stands there and is not
// a file of ours (a link, a FIFO, another user's file) is refused and left
// as it is, and a name planted where the temporary goes is never opened.
TEST(OwnFile, NeverWritesThroughALinkOrIntoAnotherUsersFile) {
  testing::TempDir dir;
  const fs::path elsewhere = dir.path() / "notes.txt";
  std::ofstream(elsewhere) << "mine";
  fs::permissions(elsewhere, fs::perms(0644));
  fs::create_symlink(elsewhere, dir.path() / "link.json");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
  std::ofstream(dir.path() / "theirs.json") << "theirs";
  const bool can_chown = ::chown((dir.path() / "theirs.json").c_str(), ::geteuid() + 1, ::getegid()) == 0;

  struct Case {
    const char* name;
    const char* why;
  };
  std::vector<Case> cases = {{"link.json", "a symbolic link is in its place, which is neither followed nor changed"},
                             {"fifo.json", "not a regular file"}};
  if (can_chown) cases.push_back({"theirs.json", "it belongs to another user, so it is neither used nor changed"});
  for (const Case& c : cases) {
    auto refused = write_own_file(dir.path() / c.name, "ours");
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_EQ(refused.error(), "not writing " + (dir.path() / c.name).string() + ": " + c.why);
  }
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.json"));
  EXPECT_EQ(slurp(elsewhere), "mine");
  EXPECT_EQ(fs::status(elsewhere).permissions(), fs::perms(0644));
  EXPECT_TRUE(fs::is_fifo(dir.path() / "fifo.json"));
  EXPECT_EQ(slurp(dir.path() / "theirs.json"), "theirs");

  // The next temporary name, taken first by a link to the notes.
  const fs::path target = dir.path() / "settings.json";
  const std::string used = temporary_path_for(target).string();
  const std::string next = used.substr(0, used.rfind('.') + 1) + std::to_string(std::stoull(used.substr(used.rfind('.') + 1)) + 1);
  fs::create_symlink(elsewhere, next);
  auto planted = write_own_file(target, "ours");
  ASSERT_FALSE(planted.has_value());
  EXPECT_EQ(planted.error(), "could not write " + next + ": File exists");
  EXPECT_EQ(slurp(elsewhere), "mine");
  EXPECT_TRUE(fs::is_symlink(next)) << "someone else's name is not removed";
  EXPECT_FALSE(fs::exists(target));
}

TEST(OwnFile, IsTheUsersAloneWhateverTheUmask) {
  testing::TempDir dir;
  const fs::path wide = dir.path() / "claude-plugin-checked";
  std::ofstream(wide) << "1.0.73";
  fs::permissions(wide, fs::perms(0666));
  const mode_t old_mask = ::umask(0);
  auto replaced = write_own_file(wide, "1.0.74");
  auto made = write_own_file(dir.path() / "settings.json", "{}");
  ::umask(old_mask);
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(slurp(wide), "1.0.74");
  EXPECT_EQ(fs::status(wide).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(dir.path() / "settings.json").permissions(), fs::perms(0600));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace vantu::mcp_install
