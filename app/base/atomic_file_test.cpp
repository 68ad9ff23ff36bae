/*
 * Drives the atomic write on real files in temporary folders and judges it by the returned result
 * or error text, by what the target holds afterwards, and by how many entries the folder has,
 * since a leftover temporary file would raise that count. Flush failures are made by swapping
 * fsync through paths::set_fsync_for_testing. That replacement outlasts the call under test, so it
 * is put back with nullptr before an assertion can leave the test.
 */
#include "app/base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "app/base/logging.h"
#include "testing/temp_dir.h"

namespace vantu::mcp_install {
namespace {

namespace fs = std::filesystem;

using testing::slurp;

TEST(AtomicFile, TemporaryNamesCarryThePidAndACounter) {
  std::string pid = std::to_string(::getpid());
  fs::path first = temporary_path_for("/d/settings.json");
  // The target's extension gives way to the marker, the pid and the counter, while its folder
  // stays, so the later rename does not leave the folder.
  std::string prefix = "/d/settings.vantu-tmp." + pid + ".";
  ASSERT_TRUE(first.string().starts_with(prefix)) << first;
  auto n = std::stoull(first.string().substr(prefix.size()));
  // The counter may have been used before this test, so the first number is read, not assumed. If
  // it is 7, the next two names must end in 8 and 9, the last one for another target: targets
  // share the counter.
  EXPECT_EQ(temporary_path_for("/d/settings.json").string(), prefix + std::to_string(n + 1));
  EXPECT_EQ(temporary_path_for("/d/config").string(), "/d/config.vantu-tmp." + pid + "." + std::to_string(n + 2));
}

TEST(AtomicFile, ReplacesTheFileALinkNames) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "real.json") << "old";
  fs::create_symlink(dir.path() / "real.json", dir.path() / "link.json");
  ASSERT_TRUE(write_file_atomically(dir.path() / "link.json", "new").has_value());
  // A rename onto the link's own path would put a plain file where the link was; a surviving link
  // shows that the write went to the file it names.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.json"));
  EXPECT_EQ(slurp(dir.path() / "real.json"), "new");
  ASSERT_TRUE(write_file_atomically(dir.path() / "fresh.json", "made").has_value());
  EXPECT_EQ(slurp(dir.path() / "fresh.json"), "made");
  // Three entries are real.json, link.json and fresh.json; a fourth would be a temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(AtomicFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
  testing::TempDir dir;
  // A folder with something in it makes the last step fail: the temporary file can be written
  // beside it, but a file cannot be renamed over a folder. So the cleanup after a failed rename is
  // tested too.
  fs::create_directory(dir.path() / "target.json");
  std::ofstream(dir.path() / "target.json" / "inside") << "x";
  auto refused = write_file_atomically(dir.path() / "target.json", "new");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("could not replace " + (dir.path() / "target.json").string() + ": "))
      << refused.error();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // Here the parent folder does not exist, so the write fails at the temporary file, and the error
  // names that file, not the target. The expected prefix stops before the pid and counter, which
  // vary.
  auto unwritable = write_file_atomically(dir.path() / "missing" / "x.json", "new");
  ASSERT_FALSE(unwritable.has_value());
  EXPECT_TRUE(unwritable.error().starts_with("could not write " + (dir.path() / "missing" / "x.vantu-tmp.").string()))
      << unwritable.error();
  EXPECT_TRUE(unwritable.error().ends_with(": No such file or directory")) << unwritable.error();

  // A flush that fails (a network home, a full quota) is a failed write.
  std::ofstream(dir.path() / "config.json") << "old";
  // Setting errno matters as much as the -1: the text after the last colon comes from it, and EIO
  // reads "Input/output error".
  paths::set_fsync_for_testing([](int) {
    errno = EIO;
    return -1;
  });
  auto unflushed = write_file_atomically(dir.path() / "config.json", "new");
  // Put back before the ASSERT, which returns from the test when it fails and would leave later
  // tests in this process with a failing fsync.
  paths::set_fsync_for_testing(nullptr);
  ASSERT_FALSE(unflushed.has_value());
  EXPECT_TRUE(unflushed.error().starts_with("could not write " + (dir.path() / "config.vantu-tmp.").string()))
      << unflushed.error();
  EXPECT_TRUE(unflushed.error().ends_with(": Input/output error")) << unflushed.error();
  EXPECT_EQ(slurp(dir.path() / "config.json"), "old");
  // The two entries are the target.json folder from the first case and config.json.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(AtomicFile, AStaleFingerprintRefusesTheRename) {
  testing::TempDir dir;
  auto target = dir.path() / "config.toml";
  std::ofstream(target) << "old";
  auto read = file_fingerprint(target);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size, 3u);
  ASSERT_TRUE(write_file_atomically(target, "fine", *read).has_value()) << "an unchanged file is replaced";

  // The successful write replaced the file, so a new fingerprint is needed. It records the 4 bytes
  // of "fine"; the next line leaves 18, so the sizes differ even if both writes get the same time
  // stamp.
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
  // Given a fingerprint, a missing target is an error. Without one, the same call would create the
  // file, as fresh.json shows above.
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
  // A umask of 022 would cut 0664 down to 0644 at creation, so under such a mask this also shows
  // that the bits are not left to it.
  EXPECT_EQ(fs::status(shared).permissions(), fs::perms(0664));
  EXPECT_EQ(fs::status(dir.path() / "new.json").permissions(), fs::perms(0600));
}

// A folder that cannot be flushed once the file took its place fails
// nothing (the file is whole at its place), and the log says which save a
// power cut may still undo.
TEST(AtomicFile, AFolderThatCannotBeFlushedIsLoggedAndTheWriteStands) {
  testing::TempDir dir;
  logging::LogCapture log;
  const auto target = dir.path() / "config.json";
  // Fails for folders only and passes other descriptors to the real fsync. The flush of the
  // content therefore succeeds, and the error arises after the rename, when the new file is
  // already in place.
  paths::set_fsync_for_testing([](int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      errno = EIO;
      return -1;
    }
    return ::fsync(fd);
  });
  auto written = write_file_atomically(target, "new");
  paths::set_fsync_for_testing(nullptr);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(log.count(target.string() +
                      " was saved, but its folder could not be flushed to the disk (Input/output error): a power cut "
                      "may still undo the save"),
            1u);
}

}  // namespace
}  // namespace vantu::mcp_install
