// The folders and files the program keeps for itself, from the start of the
// whole program: made for the user alone, never changed through a link, and
// used as found where their modes cannot change.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/base/logging.h"
#include "app/settings/keychain.h"
#include "app/settings/test_support.h"
#include "app/shell/headless_shell.h"
#include "app/shell/run.h"
#include "core/base/paths.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

// Mode changes below the folders a test names are refused with EPERM, as a
// file system that keeps no modes (vfat, exFAT) refuses them. These stand in
// for the C library's own in this test program; everything else passes on.
namespace refusal {

constinit std::mutex mutex;
std::vector<std::string> folders;  // under `mutex`

std::string fd_path(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

std::string absolute(int dir_fd, const char* path) {
  if (path[0] == '/') return path;
  std::string base;
  if (dir_fd == AT_FDCWD) {
    char cwd[4096];
    base = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  } else {
    base = fd_path(dir_fd);
  }
  return base + "/" + path;
}

bool refused(const std::string& path) {
  std::lock_guard lock(mutex);
  return std::ranges::any_of(folders, [&](const std::string& folder) {
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
  });
}

template <class Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int refuse() {
  errno = EPERM;
  return -1;
}

// While it lives, no mode changes under `dirs`.
class RefuseModeChanges {
 public:
  explicit RefuseModeChanges(const std::vector<std::filesystem::path>& dirs) {
    std::lock_guard lock(mutex);
    for (const auto& dir : dirs) folders.push_back(dir.string());
  }
  ~RefuseModeChanges() {
    std::lock_guard lock(mutex);
    folders.clear();
  }
};

}  // namespace refusal

extern "C" int chmod(const char* path, mode_t mode) noexcept {
  if (refusal::refused(refusal::absolute(AT_FDCWD, path))) return refusal::refuse();
  static const auto next = refusal::real<int (*)(const char*, mode_t)>("chmod");
  return next(path, mode);
}

extern "C" int fchmod(int fd, mode_t mode) noexcept {
  if (refusal::refused(refusal::fd_path(fd))) return refusal::refuse();
  static const auto next = refusal::real<int (*)(int, mode_t)>("fchmod");
  return next(fd, mode);
}

extern "C" int fchmodat(int dir_fd, const char* path, mode_t mode, int flags) noexcept {
  if (refusal::refused(refusal::absolute(dir_fd, path))) return refusal::refuse();
  static const auto next = refusal::real<int (*)(int, const char*, mode_t, int)>("fchmodat");
  return next(dir_fd, path, mode, flags);
}

namespace vantu::lib {
namespace own_places_test {

namespace fs = std::filesystem;

const assets::AssetTable kNoAssets{};

fs::perms mode(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; }

// The whole program on the headless shell, as `vantu` starts it: its log in
// the state folder, its data in the data folder, both below XDG roots of
// the test's own (0755).
struct Program {
  testing::TempDir dir;
  fs::path data_home = dir.path() / "data";
  fs::path state_home = dir.path() / "state";
  testing::ScopedEnv data_env{"XDG_DATA_HOME", data_home.c_str()};
  testing::ScopedEnv state_env{"XDG_STATE_HOME", state_home.c_str()};
  settings::test_support::ClearedSettingsEnv env;
  shell::HeadlessShell desktop;
  logging::LogCapture log;
  std::future<int> exit_code;

  Program() {
    for (const auto& root : {data_home, state_home}) {
      fs::create_directories(root);
      fs::permissions(root, fs::perms(0755));
    }
    net::use_credential_store(desktop.desktop().credentials);
  }
  ~Program() {
    if (exit_code.valid()) {
      desktop.end_loop(0);
      exit_code.wait();
    }
    logging::stop_logging();
    net::use_credential_store(nullptr);
  }

  fs::path data_dir() const { return data_home / "com.pelorinworks.vantu"; }
  fs::path state_dir() const { return state_home / "com.pelorinworks.vantu"; }
  fs::path logs() const { return state_dir() / "logs"; }

  void start() {
    RunOptions options;
    options.make_context = [] { return shell::build_app_context(assets::AssetProvider(kNoAssets)); };
    options.runtime = std::make_shared<Runtime>(2, 8);
    options.log_dir = paths::log_dir();
    exit_code = std::async(std::launch::async, [this, options] { return run(desktop, options); });
    desktop.wait_idle();
  }
  bool started() { return desktop.desktop().tray->icon().has_value(); }
  bool logged(const std::string& text) const { return log.count(text) > 0; }
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A data folder on vfat or exFAT: it exists, and its modes cannot change.
// The program starts and says in its log what it left as it found it.
TEST(OwnPlaces, FoldersWhoseModesCannotChangeStillStart) {
  Program p;
  for (const auto& folder : {p.data_dir(), p.state_dir(), p.logs()}) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
  }
  refusal::RefuseModeChanges refused({p.data_dir(), p.state_dir()});
  ASSERT_NE(::chmod(p.data_dir().c_str(), 0700), 0);

  p.start();
  EXPECT_TRUE(p.started());
  EXPECT_TRUE(p.desktop.desktop().dialogs->messages().empty());
  for (const auto& folder : {p.data_dir(), p.state_dir(), p.logs()}) {
    EXPECT_EQ(mode(folder), fs::perms(0755)) << folder;
    EXPECT_TRUE(p.logged("could not make " + folder.string() + " private: Operation not permitted")) << folder;
  }
  EXPECT_NE(slurp(p.logs() / "vantu.log").find("could not make " + p.data_dir().string() + " private"),
            std::string::npos);
}

// Links where the program's files belong, to files of someone else's: no
// start changes their modes or writes its log into them, and the log says
// what it found.
TEST(OwnPlaces, LinksInPlaceOfOurFilesAreNeitherFollowedNorWrittenThrough) {
  Program p;
  const fs::path elsewhere = p.dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(p.data_dir());
  fs::create_directories(p.logs());
  const std::vector<fs::path> links = {p.data_dir() / "vantu.db-wal", p.data_dir() / "vantu.db-shm",
                                       p.logs() / "vantu.log", p.logs() / "vantu.1.log"};
  for (std::size_t i = 0; i < links.size(); ++i) {
    const fs::path target = elsewhere / std::to_string(i);
    std::ofstream(target) << "someone else's\n";
    fs::permissions(target, fs::perms(0644));
    fs::create_symlink(target, links[i]);
  }

  p.start();
  for (std::size_t i = 0; i < links.size(); ++i) {
    const fs::path target = elsewhere / std::to_string(i);
    EXPECT_EQ(mode(target), fs::perms(0644)) << links[i];
    EXPECT_EQ(slurp(target), "someone else's\n") << links[i];
  }
  const std::string found = "a symbolic link is in its place, which is neither followed nor changed";
  for (const auto& link : {links[0], links[1], links[3]}) {
    EXPECT_TRUE(p.logged("could not make " + link.string() + " private: " + found)) << link;
  }
  EXPECT_TRUE(p.logged("log file unavailable: could not open " + links[2].string() + ": " + found));
}

// Under umask 000 every folder the program makes is 0700, and one an older
// version made wider is tightened; the XDG roots above them stay as they
// were.
TEST(OwnPlaces, EveryFolderOfOursIsTheUsersAlone) {
  Program p;
  fs::create_directories(p.logs());
  fs::permissions(p.state_dir(), fs::perms(0777));
  fs::permissions(p.logs(), fs::perms(0777));
  const mode_t old_mask = ::umask(0);

  p.start();
  EXPECT_TRUE(p.started());
  ::umask(old_mask);
  for (const auto& folder : {p.data_dir(), p.state_dir(), p.logs()}) EXPECT_EQ(mode(folder), fs::perms(0700)) << folder;
  for (const auto& file : {p.data_dir() / "vantu.db", p.logs() / "vantu.log"}) EXPECT_EQ(mode(file), fs::perms(0600)) << file;
  EXPECT_EQ(mode(p.data_home), fs::perms(0755));
  EXPECT_EQ(mode(p.state_home), fs::perms(0755));
}

// A uid that is not ours, for a place another user made; only root can give
// a file to someone else, so the tests that need it run as root.
constexpr uid_t kOtherUser = 54321;

bool give_away(const fs::path& path) { return ::lchown(path.c_str(), kOtherUser, kOtherUser) == 0; }

uid_t owner(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : uid_t(-1);
}

// Places another user made where ours belong (the state folder was left
// 0777 by an older version): none is used or changed. The log goes to
// standard output when its folder or file is someone else's; a data folder
// or store of someone else's ends the start with its notice.
TEST(OwnPlaces, FoldersAndFilesOfAnotherUserAreNeitherUsedNorChanged) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string theirs = "it belongs to another user, so it is neither used nor changed";
  struct Case {
    const char* planted;
    std::function<fs::path(Program&)> plant;  // the place given away
    std::function<std::string(Program&)> said;  // the log line or notice
    bool starts;
  };
  const std::vector<Case> cases = {
      {"their logs folder",
       [](Program& p) {
         fs::create_directories(p.logs());
         fs::permissions(p.state_dir(), fs::perms(0777));
         fs::permissions(p.logs(), fs::perms(0755));
         std::ofstream(p.logs() / "vantu.log") << "their log\n";
         fs::permissions(p.logs() / "vantu.log", fs::perms(0666));
         give_away(p.logs() / "vantu.log");
         return p.logs();
       },
       [&](Program& p) { return "log file unavailable: could not use the log folder " + p.logs().string() + ": " + theirs; },
       true},
      {"their vantu.log in our logs folder",
       [](Program& p) {
         fs::create_directories(p.logs());
         std::ofstream(p.logs() / "vantu.log") << "their log\n";
         fs::permissions(p.logs() / "vantu.log", fs::perms(0666));
         return p.logs() / "vantu.log";
       },
       [&](Program& p) {
         return "log file unavailable: could not open " + (p.logs() / "vantu.log").string() + ": " + theirs;
       },
       true},
      {"their data folder",
       [](Program& p) {
         fs::create_directories(p.data_dir());
         fs::permissions(p.data_dir(), fs::perms(0755));
         return p.data_dir();
       },
       [&](Program& p) {
         return "Vantu could not start because its data folder " + p.data_dir().string() + " could not be made (" +
                theirs + ").";
       },
       false},
      {"their store",
       [](Program& p) {
         fs::create_directories(p.data_dir());
         std::ofstream(p.data_dir() / "vantu.db").close();
         fs::permissions(p.data_dir() / "vantu.db", fs::perms(0644));
         return p.data_dir() / "vantu.db";
       },
       [&](Program& p) {
         const std::string db = (p.data_dir() / "vantu.db").string();
         return "Vantu could not start because its database " + db + " could not be opened (" + db + ": " + theirs +
                ").";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted);
    Program p;
    const fs::path place = c.plant(p);
    ASSERT_TRUE(give_away(place));
    const fs::perms place_mode = mode(place);
    std::vector<std::pair<fs::path, std::string>> contents;
    for (const auto& entry : fs::recursive_directory_iterator(fs::is_directory(place) ? place : place.parent_path())) {
      if (owner(entry.path()) == kOtherUser && entry.is_regular_file()) contents.emplace_back(entry.path(), slurp(entry.path()));
    }

    p.start();
    EXPECT_EQ(p.started(), c.starts);
    const std::string said = c.said(p);
    if (c.starts) {
      EXPECT_TRUE(p.logged(said)) << said;
    } else {
      const auto messages = p.desktop.desktop().dialogs->messages();
      EXPECT_EQ(messages.size(), 1u);
      if (!messages.empty()) EXPECT_EQ(messages[0].message, said);
    }
    EXPECT_EQ(mode(place), place_mode);
    EXPECT_EQ(owner(place), kOtherUser);
    for (const auto& [file, text] : contents) {
      EXPECT_EQ(slurp(file), text) << file;
      EXPECT_EQ(owner(file), kOtherUser) << file;
    }
  }
}

}  // namespace own_places_test
}  // namespace vantu::lib
