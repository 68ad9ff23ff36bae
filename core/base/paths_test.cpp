#include "core/base/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace vantu::paths {
namespace paths_test {

namespace fs = std::filesystem;

using testing::slurp;

const std::string kLink = "a symbolic link is in its place, which is neither followed nor changed";
const std::string kTheirs = "it belongs to another user, so it is neither used nor changed";

// Whether this test may give a file to someone else (root only).
bool give_away(const fs::path& path) { return ::lchown(path.c_str(), ::geteuid() + 54321, ::getegid()) == 0; }

// The one reader, with each of its choices: a file of ours takes no link and
// nobody else's file; another program's takes both. Neither waits on a FIFO
// nor reads a device or a file past the bound.
TEST(OwnReader, EachChoiceRefusesWhatIsNoFileOfItsKind) {
  testing::TempDir dir;
  const fs::path notes = dir.path() / "notes.txt";
  std::ofstream(notes) << "mine";
  fs::create_symlink(notes, dir.path() / "link");
  fs::create_symlink("/dev/zero", dir.path() / "zero");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder");
  std::ofstream(dir.path() / "big") << std::string(11, 'x');
  std::ofstream(dir.path() / "theirs") << "theirs";
  const bool can_give = give_away(dir.path() / "theirs");

  struct Case {
    const char* name;
    std::optional<std::string> own;        // what read_own_file says: the text or why not
    std::optional<std::string> following;  // the same, links followed and any owner's
  };
  std::vector<Case> cases = {
      {"notes.txt", "mine", "mine"},
      {"link", kLink, "mine"},
      {"zero", kLink, "not a regular file"},
      {"fifo", "not a regular file", "not a regular file"},
      {"folder", "Is a directory", "Is a directory"},
      {"big", "larger than such a file can be", "larger than such a file can be"},
      {"missing", "No such file or directory", "No such file or directory"},
  };
  if (can_give) cases.push_back({"theirs", kTheirs, "theirs"});
  auto said = [](const std::expected<std::string, std::error_code>& read) {
    return read ? *read : read.error().message();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(said(read_own_file(dir.path() / c.name, 10)), *c.own);
    EXPECT_EQ(said(read_file(dir.path() / c.name, 10, {.follow_link = true, .check_owner = false})), *c.following);
  }
  // At the bound a file is still read.
  EXPECT_EQ(said(read_own_file(dir.path() / "big", 11)), std::string(11, 'x'));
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
  const bool can_chown = give_away(dir.path() / "theirs.json");

  struct Case {
    const char* name;
    std::string why;
  };
  std::vector<Case> cases = {{"link.json", kLink}, {"fifo.json", "not a regular file"}};
  if (can_chown) cases.push_back({"theirs.json", kTheirs});
  const int dir_fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  for (const Case& c : cases) {
    const std::string said = "not writing " + (dir.path() / c.name).string() + ": " + c.why;
    auto refused = write_own_file(dir.path() / c.name, "ours");
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_EQ(refused.error(), said);
    auto refused_at = write_own_file_at(dir_fd, dir.path(), c.name, "ours");
    ASSERT_FALSE(refused_at.has_value()) << c.name;
    EXPECT_EQ(refused_at.error(), said);
  }
  ::close(dir_fd);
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

// A copy reads what was opened, and no more than it held then; a folder in
// the way fails the rename and leaves no temporary.
TEST(OwnFile, ACopyTakesWhatWasOpenedAndNoMore) {
  testing::TempDir dir;
  const fs::path from = dir.path() / "from.db";
  std::ofstream(from) << "rows";
  auto opened = open_for_reading(from);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  ASSERT_TRUE(copy_to_own_file(*opened, dir.path() / "to.db").has_value());
  EXPECT_EQ(slurp(dir.path() / "to.db"), "rows");
  ::close(opened->fd);

  opened = open_for_reading(from);
  ASSERT_TRUE(opened.has_value());
  std::ofstream(from, std::ios::app) << " and more";
  auto grown = copy_to_own_file(*opened, dir.path() / "grown.db");
  ::close(opened->fd);
  ASSERT_FALSE(grown.has_value());
  EXPECT_TRUE(grown.error().ends_with(": larger than such a file can be")) << grown.error();
  EXPECT_FALSE(fs::exists(dir.path() / "grown.db"));

  fs::create_directory(dir.path() / "folder.db");
  opened = open_for_reading(from);
  ASSERT_TRUE(opened.has_value());
  auto in_the_way = copy_to_own_file(*opened, dir.path() / "folder.db");
  ::close(opened->fd);
  ASSERT_FALSE(in_the_way.has_value());
  EXPECT_TRUE(in_the_way.error().starts_with("could not replace " + (dir.path() / "folder.db").string() + ": "));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

}  // namespace paths_test
}  // namespace vantu::paths
