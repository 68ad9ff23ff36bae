/*
 * Pins down how backups are named, what a finished copy shares with its original, and which copies
 * pruning removes. The naming cases need no files on disk, while the others work in a temporary
 * folder and compare names, bytes and permission bits.
 */
#include "app/integrations/backup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "testing/temp_dir.h"

namespace vantu::mcp_install {
namespace {

namespace fs = std::filesystem;

TEST(Backup, NamesKeepTheExtension) {
  struct Case {
    const char* file;
    const char* backup;
  };
  // A lone leading dot does not start an extension, so ".profile" gets "bak" just as "Makefile"
  // does, while ".claude.json" keeps "json". The byte \xff is not valid UTF-8, so that extension
  // is replaced by "bak" and not kept.
  for (const Case& c : {Case{"/h/.claude.json", "/h/.claude.json.vantu-backup.42"},
                        Case{"/h/.codex/config.toml", "/h/.codex/config.toml.vantu-backup.42"},
                        Case{"/h/.profile", "/h/.profile.bak.vantu-backup.42"},
                        Case{"/h/Makefile", "/h/Makefile.bak.vantu-backup.42"},
                        Case{"/h/a.b\xff", "/h/a.bak.vantu-backup.42"}}) {
    EXPECT_EQ(backup_path_for(c.file, 42).string(), c.backup) << c.file;
  }
}

TEST(Backup, AVerifiedCopyWithTheOriginalsBits) {
  testing::TempDir dir;
  auto file = dir.path() / ".claude.json";
  // Opened in binary mode and ended with a carriage return and line feed, so a copy that changed
  // line ends would fail the comparison.
  std::ofstream(file, std::ios::binary) << "{\"mcpServers\":{\"x\":{\"env\":{\"TOKEN\":\"s\"}}}}\r\n";
  // Owner-only bits differ from what a new file usually gets, so a match shows that they were
  // carried over.
  fs::permissions(file, fs::perms(0600));
  auto backup = make_verified_backup(file);
  ASSERT_TRUE(backup.has_value()) << backup.error();
  EXPECT_TRUE(backup->filename().string().starts_with(".claude.json.vantu-backup.")) << *backup;
  EXPECT_EQ(testing::slurp(*backup), testing::slurp(file));
  EXPECT_EQ(fs::status(*backup).permissions(), fs::perms(0600));

  auto missing = make_verified_backup(dir.path() / "none.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "could not back up " + (dir.path() / "none.json").string() + ": No such file or directory");
}

TEST(Backup, PruningKeepsTheThreeNewestByNumber) {
  testing::TempDir dir;
  auto file = dir.path() / ".claude.json";
  std::ofstream(file) << "{}";
  // Four tails are numbers, and of those 9 is the smallest, so it alone goes. The last tail is
  // above the 64-bit maximum of 18446744073709551615, which makes it text to the pruner, like
  // "old" and "+5x".
  for (const char* tail : {"9", "10", "100", "1000", "old", "+5x", "99999999999999999999"}) {
    std::ofstream(dir.path() / (std::string(".claude.json.vantu-backup.") + tail)) << tail;
  }
  // Its number is the lowest of all, but it belongs to another file name, so it must survive.
  std::ofstream(dir.path() / "other.json.vantu-backup.1") << "1";
  prune_backups(file);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{".claude.json", ".claude.json.vantu-backup.10", ".claude.json.vantu-backup.100",
                                         ".claude.json.vantu-backup.1000", ".claude.json.vantu-backup.old",
                                         ".claude.json.vantu-backup.+5x",
                                         ".claude.json.vantu-backup.99999999999999999999", "other.json.vantu-backup.1"}));

  // A leading "+" is still a number: +2000 is newest and 10 goes.
  std::ofstream(dir.path() / ".claude.json.vantu-backup.+2000") << "x";
  prune_backups(file);
  EXPECT_FALSE(fs::exists(dir.path() / ".claude.json.vantu-backup.10"));
  EXPECT_TRUE(fs::exists(dir.path() / ".claude.json.vantu-backup.+2000"));
}

}  // namespace
}  // namespace vantu::mcp_install
