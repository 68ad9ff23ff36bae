#include "core/base/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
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

// Opening a device already acts on it (a serial adapter resets its board),
// so neither choice opens what is not a regular file, even to refuse it. A
// FIFO, which the kernel reports every open of, stands in for the device.
TEST(OwnReader, NothingButARegularFileIsOpened) {
  testing::TempDir dir;
  const fs::path fifo = dir.path() / "ttyUSB0";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir.path() / "board.txt");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
  for (const char* name : {"ttyUSB0", "board.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(read_file(dir.path() / name, 10, kNotOurFile).has_value());
    EXPECT_FALSE(read_own_file(dir.path() / name, 10).has_value());
  }
  char events[4096];
  EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the FIFO was opened";
  EXPECT_EQ(errno, EAGAIN);
  ::close(watch);
}

// A FIFO or device of that name is left as its owner made it.
TEST(OwnFile, OnlyRegularFilesAndFoldersAreTightened) {
  testing::TempDir dir;
  const fs::path fifo = dir.path() / "vantu.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(fifo.c_str(), 0644), 0);
  EXPECT_EQ(tighten(fifo), not_regular_file());
  auto opened = open_private_file(fifo, O_RDONLY);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), not_regular_file());
  EXPECT_EQ(fs::status(fifo).permissions(), fs::perms(0644));
}

// The flush stands in for fsync(2) while a test sets it.
int g_file_flush_errno = 0;
bool g_folder_flush_fails = false;
int failing_flush(int fd) {
  struct stat info;
  if (::fstat(fd, &info) == 0) {
    const int error = S_ISDIR(info.st_mode) ? (g_folder_flush_fails ? EIO : 0) : g_file_flush_errno;
    if (error != 0) {
      errno = error;
      return -1;
    }
  }
  return ::fsync(fd);
}
std::vector<std::string> g_logged;
void log_here(std::string_view line) { g_logged.emplace_back(line); }

// A save is done when it reached the disk: a flush that fails leaves the old
// file and no temporary, and says so; a file system with nothing to flush
// saves; a folder that could not be flushed after the rename is logged.
TEST(OwnFile, ASaveIsDoneOnlyWhenItReachedTheDisk) {
  testing::TempDir dir;
  const fs::path settings = dir.path() / "settings.json";
  std::ofstream(settings) << "old";
  fs::permissions(settings, fs::perms(0600));
  set_fsync_for_testing(failing_flush);
  set_log(log_here);
  struct Case {
    int file_errno;
    bool folder_fails;
    std::optional<std::string> error_end;  // of the failure's text; none for a save
    const char* logged;
  };
  const Case cases[] = {
      {EIO, false, ": Input/output error", nullptr},
      {ENOSPC, false, ": No space left on device", nullptr},
      {EDQUOT, false, ": Disk quota exceeded", nullptr},
      {EINVAL, false, std::nullopt, nullptr},
      {ENOTSUP, false, std::nullopt, nullptr},
      {0, true, std::nullopt, "was saved, but its folder could not be flushed to the disk (Input/output error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_errno);
    g_file_flush_errno = c.file_errno;
    g_folder_flush_fails = c.folder_fails;
    g_logged.clear();
    std::ofstream(settings) << "old";
    auto saved = write_own_file(settings, "new");
    if (c.error_end) {
      ASSERT_FALSE(saved.has_value());
      EXPECT_TRUE(saved.error().starts_with("could not write " + (dir.path() / "settings.vantu-tmp.").string()))
          << saved.error();
      EXPECT_TRUE(saved.error().ends_with(*c.error_end)) << saved.error();
      EXPECT_EQ(slurp(settings), "old");
    } else {
      ASSERT_TRUE(saved.has_value()) << saved.error();
      EXPECT_EQ(slurp(settings), "new");
    }
    if (c.logged) {
      ASSERT_EQ(g_logged.size(), 1u);
      EXPECT_EQ(g_logged[0], settings.string() + " " + c.logged + ": a power cut may still undo the save");
    } else {
      EXPECT_TRUE(g_logged.empty());
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "a temporary stayed";
  }
  set_fsync_for_testing(nullptr);
  set_log(nullptr);
}

// Sets the file's (or the link's own) last change to an hour ago.
void make_old(const fs::path& path) {
  const timespec hour_ago{.tv_sec = ::time(nullptr) - 3600, .tv_nsec = 0};
  const timespec times[2] = {hour_ago, hour_ago};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What a save left when its process died goes at a later start, and only
// that: a name of the writer's own pattern, a regular file of the user's,
// old, its process gone. A process id past the largest the kernel gives
// (2^22) is surely gone; 1 is always there; our own id on a file from before
// this test program started was another process's.
TEST(StaleTemporaries, OnlyWhatADeadSaveLeftIsRemoved) {
  testing::TempDir dir;
  const fs::path data = dir.path() / "data";
  fs::create_directory(data);
  const std::string me = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool goes;
  };
  const std::vector<Case> files = {
      {"settings.vantu-tmp.999999999.3", true},
      {"claude-plugin-checked.vantu-tmp.999999999.0", true},
      {"settings.vantu-tmp." + me + ".3", true},
      {"settings.vantu-tmp.1.3", false},
      {"settings.vantu-tmp.999999999", false},
      {"settings.vantu-tmp.999999999.3.bak", false},
      {"settings.vantu-tmp.0999999999.3", false},
      {"settings.vantu-tmp.999999999.x", false},
      {".vantu-tmp.999999999.3", false},
      {"settings.json", false},
  };
  for (const Case& c : files) {
    std::ofstream(data / c.name) << "x";
    make_old(data / c.name);
  }
  std::ofstream(data / "fresh.vantu-tmp.999999999.1") << "a save under way";
  const fs::path outside = dir.path() / "outside.json";
  std::ofstream(outside) << "theirs";
  fs::create_symlink(outside, data / "link.vantu-tmp.999999999.1");
  make_old(data / "link.vantu-tmp.999999999.1");
  ASSERT_EQ(::mkfifo((data / "fifo.vantu-tmp.999999999.1").c_str(), 0600), 0);
  make_old(data / "fifo.vantu-tmp.999999999.1");
  fs::create_directory(data / "folder.vantu-tmp.999999999.1");
  make_old(data / "folder.vantu-tmp.999999999.1");
  std::ofstream(data / "theirs.vantu-tmp.999999999.1") << "x";
  const bool can_give = give_away(data / "theirs.vantu-tmp.999999999.1");
  make_old(data / "theirs.vantu-tmp.999999999.1");
  // A folder reached through a link is not cleared.
  fs::create_directory_symlink(data, dir.path() / "linked");

  EXPECT_TRUE(remove_stale_temporaries(dir.path() / "linked").removed.empty());
  EXPECT_TRUE(fs::exists(data / files[0].name));
  const StaleTemporaries stale = remove_stale_temporaries(data);
  EXPECT_TRUE(stale.failures.empty());
  std::vector<fs::path> expected;
  for (const Case& c : files) {
    EXPECT_EQ(fs::exists(data / c.name), !c.goes) << c.name;
    if (c.goes) expected.push_back(data / c.name);
  }
  std::vector<fs::path> removed = stale.removed;
  std::ranges::sort(removed);
  std::ranges::sort(expected);
  EXPECT_EQ(removed, expected);
  EXPECT_TRUE(fs::exists(data / "fresh.vantu-tmp.999999999.1"));
  EXPECT_TRUE(fs::is_symlink(data / "link.vantu-tmp.999999999.1"));
  EXPECT_EQ(slurp(outside), "theirs");
  EXPECT_TRUE(fs::is_fifo(data / "fifo.vantu-tmp.999999999.1"));
  EXPECT_TRUE(fs::is_directory(data / "folder.vantu-tmp.999999999.1"));
  if (can_give) {
    EXPECT_TRUE(fs::exists(data / "theirs.vantu-tmp.999999999.1"));
  }
  EXPECT_TRUE(remove_stale_temporaries(dir.path() / "missing").removed.empty());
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
// A staged copy stands beside its file, unseen under the file's name, until
// it is placed; placing it refuses what is no file of ours there, as the
// writer does, and leaves no temporary either way.
TEST(OwnFile, AStagedCopyTakesItsPlaceOnlyWhenPlacedAndNeverThroughALink) {
  testing::TempDir dir;
  const fs::path from = dir.path() / "from.db";
  std::ofstream(from) << "rows";
  auto temporaries = [&] {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) n += entry.path().string().find(".vantu-tmp.") != std::string::npos;
    return n;
  };
  auto opened = open_for_reading(from);
  ASSERT_TRUE(opened.has_value());
  auto staged = stage_copy(*opened, dir.path() / "to.db");
  ::close(opened->fd);
  ASSERT_TRUE(staged.has_value()) << staged.error();
  EXPECT_FALSE(fs::exists(dir.path() / "to.db"));
  EXPECT_EQ(slurp(staged->temporary), "rows");
  ASSERT_TRUE(place_staged(*staged).has_value());
  EXPECT_EQ(slurp(dir.path() / "to.db"), "rows");
  EXPECT_EQ(temporaries(), 0u);

  const fs::path notes = dir.path() / "notes.txt";
  std::ofstream(notes) << "my notes";
  fs::create_symlink(notes, dir.path() / "linked.db");
  opened = open_for_reading(from);
  staged = stage_copy(*opened, dir.path() / "linked.db");
  ::close(opened->fd);
  ASSERT_TRUE(staged.has_value());
  auto placed = place_staged(*staged);
  ASSERT_FALSE(placed.has_value());
  EXPECT_EQ(placed.error(), "not writing " + (dir.path() / "linked.db").string() + ": " + kLink);
  EXPECT_EQ(slurp(notes), "my notes");
  EXPECT_EQ(temporaries(), 0u);
}

// A folder hold keeps an exclusive holder and shared ones apart, across
// processes as across descriptors, waits its bound and no longer, and goes
// when dropped or when its process ends.
TEST(FolderHold, ExclusiveAndSharedHoldsWaitForEachOtherWithinTheirBound) {
  testing::TempDir dir;
  using std::chrono::milliseconds;
  auto shared = hold_folder(dir.path(), HoldKind::Shared, milliseconds(0));
  ASSERT_TRUE(shared.has_value()) << shared.error().message();
  EXPECT_TRUE(hold_folder(dir.path(), HoldKind::Shared, milliseconds(0)).has_value());
  auto refused = hold_folder(dir.path(), HoldKind::Exclusive, milliseconds(50));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), std::errc::resource_unavailable_try_again);
  shared->release();
  auto exclusive = hold_folder(dir.path(), HoldKind::Exclusive, milliseconds(0));
  ASSERT_TRUE(exclusive.has_value());
  EXPECT_FALSE(hold_folder(dir.path(), HoldKind::Shared, milliseconds(20)).has_value());
  exclusive->release();

  // Held by a process that dies without letting go.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    auto held = hold_folder(dir.path(), HoldKind::Exclusive, milliseconds(0));
    char c = held ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::usleep(200 * 1000);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_FALSE(hold_folder(dir.path(), HoldKind::Shared, milliseconds(0)).has_value());
  EXPECT_TRUE(hold_folder(dir.path(), HoldKind::Shared, milliseconds(5000)).has_value());
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(hold_folder(dir.path() / "missing", HoldKind::Shared, milliseconds(0)).error(),
            std::errc::no_such_file_or_directory);
}

// Flocks as a network file system grants them: an exclusive one on a folder
// refused, every other as asked.
int refuse_exclusive_on_folders(int fd, int operation) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && (operation & LOCK_EX) != 0) {
    errno = EBADF;
    return -1;
  }
  return ::flock(fd, operation);
}

// Whether the file's flock is held exclusively by another descriptor.
bool held_exclusively(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// The data folder's hold: a start waits for the calls under way and not for
// those that come after it; the lock file keeps the two apart where the
// folder's own exclusive flock is refused; a call makes no folder, and
// outside the data folder no file.
TEST(DataFolderHold, AStartWaitsOnlyForTheCallsUnderWayAndTheLockFileHoldsWhereTheFolderCannot) {
  using std::chrono::milliseconds;
  testing::ScopedAppData data;
  const fs::path dir = app_data_dir();
  auto missing = hold_folder_for_call(dir, milliseconds(0));
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->held());
  EXPECT_FALSE(fs::exists(dir));
  const testing::TempDir elsewhere;
  auto other = hold_folder_for_call(elsewhere.path(), milliseconds(0));
  ASSERT_TRUE(other.has_value());
  EXPECT_TRUE(other->folder.held());
  EXPECT_FALSE(other->file.held());
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  fs::create_directories(dir);
  auto under_way = hold_folder_for_call(dir, milliseconds(0));
  ASSERT_TRUE(under_way.has_value());
  EXPECT_TRUE(under_way->folder.held() && under_way->file.held());
  EXPECT_EQ(fs::status(dir / kStoreLockFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::thread start([&] {
    auto held = hold_data_folder_exclusive(dir, milliseconds(10000));
    EXPECT_TRUE(held.has_value() && held->hold.folder.held() && held->hold.file.held());
  });
  while (!held_exclusively(dir / kStoreGateFile)) std::this_thread::sleep_for(milliseconds(1));
  // A call that comes now waits behind the start.
  auto after = hold_folder_for_call(dir, milliseconds(50));
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), std::errc::resource_unavailable_try_again);
  under_way->release();
  start.join();

  set_flock_for_testing(refuse_exclusive_on_folders);
  auto shared = hold_folder_for_call(dir, milliseconds(0));
  ASSERT_TRUE(shared.has_value());
  EXPECT_TRUE(shared->folder.held() && shared->file.held());
  auto refused = hold_data_folder_exclusive(dir, milliseconds(50));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), std::errc::resource_unavailable_try_again);
  shared->release();
  auto alone = hold_data_folder_exclusive(dir, milliseconds(0));
  ASSERT_TRUE(alone.has_value());
  EXPECT_FALSE(alone->hold.folder.held());
  EXPECT_EQ(alone->folder_refused, std::errc::bad_file_descriptor);
  EXPECT_TRUE(alone->hold.file.held());
  EXPECT_FALSE(hold_folder_for_call(dir, milliseconds(20)).has_value());
  set_flock_for_testing(nullptr);
}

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
