/*
 * Checks the temporary names, a replacement through a link, and both failure texts, each against
 * real files in a temporary folder. Counting the folder's entries afterwards is how the tests
 * prove that no temporary file was left behind.
 */
#include "app/integrations/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testing/temp_dir.h"

namespace vantu::mcp_install {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TEST(AtomicFile, TemporaryNamesCarryThePidAndACounter) {
  std::string pid = std::to_string(::getpid());
  fs::path first = temporary_path_for("/d/settings.json");
  std::string prefix = "/d/settings.vantu-tmp." + pid + ".";
  ASSERT_TRUE(first.string().starts_with(prefix)) << first;
  // The counter is shared by the whole process, so its start is unknown here. It is read from the
  // first name, and the next two calls must give n + 1 and n + 2, even though the last one is for
  // another target.
  auto n = std::stoull(first.string().substr(prefix.size()));
  EXPECT_EQ(temporary_path_for("/d/settings.json").string(), prefix + std::to_string(n + 1));
  EXPECT_EQ(temporary_path_for("/d/config").string(), "/d/config.vantu-tmp." + pid + "." + std::to_string(n + 2));
}

TEST(AtomicFile, ReplacesTheFileALinkNames) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "real.json") << "old";
  fs::create_symlink(dir.path() / "real.json", dir.path() / "link.json");
  ASSERT_TRUE(write_file_atomically(dir.path() / "link.json", "new").has_value());
  // Had the rename hit the link itself, link.json would now be a regular file and real.json would
  // still say "old".
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.json"));
  EXPECT_EQ(read(dir.path() / "real.json"), "new");
  ASSERT_TRUE(write_file_atomically(dir.path() / "fresh.json", "made").has_value());
  EXPECT_EQ(read(dir.path() / "fresh.json"), "made");
  // Exactly real.json, link.json and fresh.json remain.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(AtomicFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
  testing::TempDir dir;
  // A folder in the target's place lets the temporary file be written in full but makes the rename
  // fail, which reaches the second error path.
  fs::create_directory(dir.path() / "target.json");
  std::ofstream(dir.path() / "target.json" / "inside") << "x";
  auto refused = write_file_atomically(dir.path() / "target.json", "new");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("could not replace " + (dir.path() / "target.json").string() + ": "))
      << refused.error();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // The parent folder is missing, so the open fails and the message names the temporary file, not
  // the target.
  auto unwritable = write_file_atomically(dir.path() / "missing" / "x.json", "new");
  ASSERT_FALSE(unwritable.has_value());
  EXPECT_TRUE(unwritable.error().starts_with("could not write " + (dir.path() / "missing" / "x.vantu-tmp.").string()))
      << unwritable.error();
  EXPECT_TRUE(unwritable.error().ends_with(": No such file or directory")) << unwritable.error();
}

}  // namespace
}  // namespace vantu::mcp_install
