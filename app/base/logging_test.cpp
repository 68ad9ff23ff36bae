/*
 * Drives the log through real files in temporary folders and through LogCapture. The file tests
 * cover rotation, private modes and the refusal of anything but a regular file; the others cover
 * the line from the file writer in core/, the level of each target and the choice of log folder.
 * Loggers and outputs are shared by the whole process, so each test takes out the outputs it
 * added.
 */
#include "app/base/logging.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/paths.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace vantu::logging {
namespace {

namespace fs = std::filesystem;

// Each line takes 1041 bytes: a 40-byte prefix, the 1000 characters and a newline. A file
// therefore holds 1921 lines (1,999,761 bytes), and 4500 lines rotate twice. The second rename
// replaces the oldest file, leaving 1921 lines in vantu.1.log and 658 in vantu.log.
TEST(Logging, LinesPastTheLimitLeaveExactlyTwoFiles) {
  testing::TempDir dir;
  auto file = file_output(dir.path());
  ASSERT_TRUE(file.has_value()) << file.error();
  add_output(*file);
  const std::string line(1000, 'x');
  for (int i = 0; i < 4500; ++i) logger(kLibTarget)->info(line);
  // The shared outputs hold the sink too, so it must be removed there before the reset can destroy
  // it and close the file.
  remove_output(*file);
  file->reset();

  std::vector<std::string> names;
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
    EXPECT_LE(entry.file_size(), kMaxLogFileBytes);
    total += entry.file_size();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"vantu.1.log", "vantu.log"}));
  // More than one file's limit in total shows that rotation kept the earlier lines instead of
  // starting over empty.
  EXPECT_GT(total, kMaxLogFileBytes);
}

// The log is the user's alone, whatever the umask: the folder 0700, the file
// and every file rotation begins 0600, and what an older version made wider
// is tightened when logging starts.
TEST(Logging, TheLogIsTheUsersAlone) {
  testing::TempDir dir;
  // Under this mask a file created with the usual 0666 would come out as 0644 and a folder as
  // 0755, so the modes below can only come from the log code. The mask belongs to the whole
  // process and is put back at the end.
  const mode_t old_mask = ::umask(0022);
  auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
  const fs::path fresh = dir.path() / "fresh" / "logs";
  // With a limit of 2000 bytes two lines of 1041 never fit together, so each of the five lines
  // after the first begins a new file, and both names end up as files made by rotation.
  auto file = file_output(fresh, 2000);
  ASSERT_TRUE(file.has_value()) << file.error();
  add_output(*file);
  for (int i = 0; i < 5; ++i) logger(kLibTarget)->info(std::string(1000, 'x'));
  remove_output(*file);
  file->reset();
  EXPECT_EQ(mode(fresh), fs::perms(0700));
  for (const char* name : {"vantu.log", "vantu.1.log"}) EXPECT_EQ(mode(fresh / name), fs::perms(0600)) << name;

  const fs::path older = dir.path() / "older" / "logs";
  fs::create_directories(older);
  fs::permissions(older, fs::perms(0755));
  for (const char* name : {"vantu.log", "vantu.1.log"}) {
    std::ofstream(older / name).close();
    fs::permissions(older / name, fs::perms(0644));
  }
  // No line is written here, so opening alone must do the tightening: the folder and vantu.1.log
  // in the pass over the folder, vantu.log when the sink opens it. The returned sink is dropped at
  // once.
  ASSERT_TRUE(file_output(older).has_value());
  EXPECT_EQ(mode(older), fs::perms(0700));
  for (const char* name : {"vantu.log", "vantu.1.log"}) EXPECT_EQ(mode(older / name), fs::perms(0600)) << name;
  ::umask(old_mask);
}

// A FIFO at a log file's place is someone's on purpose: it is neither
// written nor re-moded.
TEST(Logging, OnlyRegularLogFilesAreTightened) {
  testing::TempDir dir;
  for (const char* name : {"vantu.log", "vantu.1.log"}) {
    ASSERT_EQ(::mkfifo((dir.path() / name).c_str(), 0644), 0);
    // mkfifo() applies the umask, so the mode is set again to be exactly 0644 for the comparison
    // at the end.
    fs::permissions(dir.path() / name, fs::perms(0644));
  }
  // Read live, as a user's `cat` would, so that it can be opened for writing.
  const int reader = ::open((dir.path() / "vantu.log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::vector<std::string> warnings;
  auto file = file_output(dir.path(), kMaxLogFileBytes, kLogFilesKept, &warnings);
  ::close(reader);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), "could not open " + (dir.path() / "vantu.log").string() + ": not a regular file");
  // The pass over the folder skips vantu.log and comes before it is opened, so the rotated name
  // gives the one warning and the current name gives the error. The warning is there even though
  // no output was made.
  EXPECT_EQ(warnings, std::vector<std::string>{"could not make " + (dir.path() / "vantu.1.log").string() +
                                               " private: not a regular file"});
  for (const char* name : {"vantu.log", "vantu.1.log"}) {
    EXPECT_TRUE(fs::is_fifo(dir.path() / name)) << name;
    EXPECT_EQ(fs::status(dir.path() / name).permissions(), fs::perms(0644)) << name;
  }
}

// Stands in for fsync(): it fails for folders only and passes other descriptors on, so the file's
// own data is flushed as usual and the save succeeds. EIO is what gives the "Input/output error"
// in the expected line.
int folder_flush_fails(int fd) {
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}

// What the writer of core/ cannot answer its caller reaches the program's log.
TEST(Logging, TheWritersFolderFlushFailureIsLogged) {
  testing::TempDir dir;
  LogCapture log;
  paths::set_fsync_for_testing(folder_flush_fails);
  auto saved = paths::write_own_file(dir.path() / "settings.json", "{}");
  // Put back before the first assertion, which could leave the test early and keep the failing
  // flush for later tests.
  paths::set_fsync_for_testing(nullptr);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  // The line gets here through the callback that logging.cpp hands to paths::set_log() during
  // static initialization, which logs to kLibTarget as a warning.
  EXPECT_EQ(log.texts(kLibTarget),
            std::vector<std::string>{(dir.path() / "settings.json").string() +
                                     " was saved, but its folder could not be flushed to the disk (Input/output "
                                     "error): a power cut may still undo the save"});
}

TEST(Logging, EachTargetKeepsItsLevel) {
  LogCapture log;
  logger(kLibTarget)->debug("lib debug");
  logger(kLibTarget)->info("lib info");
  logger(kShellTarget)->debug("shell debug");
  logger(kWebviewTarget)->info("");
  auto lines = log.lines();
  // Four lines are logged and three recorded: the library's debug line is below its info level,
  // while the shell's level is debug. An empty text still counts as a line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "lib info");
  EXPECT_EQ(lines[1].target, kShellTarget);
  EXPECT_EQ(lines[2].target, kWebviewTarget);
  EXPECT_EQ(lines[2].text, "");
}

TEST(Logging, TheLogFolderIsPerUserState) {
  testing::ScopedEnv state("XDG_STATE_HOME", "/state");
  EXPECT_EQ(paths::log_dir(), fs::path("/state/com.pelorinworks.vantu/logs"));
  // A relative XDG_STATE_HOME is passed over, as the XDG base directory rules ask, and the folder
  // falls back to .local/state under HOME.
  testing::ScopedEnv relative("XDG_STATE_HOME", "relative");
  testing::ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(paths::log_dir(), fs::path("/home/someone/.local/state/com.pelorinworks.vantu/logs"));
}

}  // namespace
}  // namespace vantu::logging
