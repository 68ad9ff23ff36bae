// The folders and files the program keeps for itself, from the start of the
// whole program: made for the user alone, never changed through a link, and
// used as found where their modes cannot change.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/base/logging.h"
#include "app/settings/keychain.h"
#include "app/settings/test_support.h"
#include "app/shell/headless_shell.h"
#include "app/shell/run.h"
#include "core/base/paths.h"
#include "core/compose/open.h"
#include "core/store/store.h"
#include "testing/planted_store_files.h"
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
  // Generous for a busy machine; a start here takes a few seconds.
  static constexpr std::chrono::milliseconds kBound{120'000};
  testing::TempDir dir;
  fs::path data_home = dir.path() / "data";
  fs::path state_home = dir.path() / "state";
  testing::ScopedEnv data_env{"XDG_DATA_HOME", data_home.c_str()};
  testing::ScopedEnv state_env{"XDG_STATE_HOME", state_home.c_str()};
  settings::test_support::ClearedSettingsEnv env;
  shell::HeadlessShell desktop;
  logging::LogCapture log;
  std::future<int> exit_code;

  Program() { prepare(); }
  // A start in the folders of an earlier one, below `root`.
  explicit Program(const fs::path& root) : data_home(root / "data"), state_home(root / "state") { prepare(); }
  void prepare() {
    for (const auto& root : {data_home, state_home}) {
      fs::create_directories(root);
      fs::permissions(root, fs::perms(0755));
    }
    net::use_credential_store(desktop.desktop().credentials);
  }
  ~Program() {
    if (exit_code.valid()) {
      desktop.end_loop(0);
      finish();
    }
    logging::stop_logging();
    net::use_credential_store(nullptr);
  }

  fs::path data_dir() const { return data_home / "com.pelorinworks.vantu"; }
  fs::path state_dir() const { return state_home / "com.pelorinworks.vantu"; }
  fs::path logs() const { return state_dir() / "logs"; }

  // FIFOs planted where files of ours belong: should the program wait on
  // one after all, it is let go once the bound has passed, so the test
  // fails and says so instead of hanging.
  std::vector<fs::path> fifos;

  void start() {
    RunOptions options;
    options.make_context = [] { return shell::build_app_context(assets::AssetProvider(kNoAssets)); };
    options.runtime = std::make_shared<Runtime>(2, 8);
    options.log_dir = paths::log_dir();
    exit_code = std::async(std::launch::async, [this, options] { return run(desktop, options); });
    idle("the start");
  }
  // Waits, within a bound, for the loop to run every job posted so far.
  void idle(std::string_view what) {
    if (desktop.wait_idle_for(kBound)) return;
    ADD_FAILURE() << what << " had not come to rest after " << kBound.count() << " ms; the last log line: "
                  << (log.lines().empty() ? std::string("none") : log.lines().back().text);
    for (auto waited = std::chrono::milliseconds(0); !desktop.wait_idle_for(std::chrono::milliseconds(200));
         waited += std::chrono::milliseconds(200)) {
      for (const auto& fifo : fifos) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
      if (waited > kBound) stop(std::string(what) + " could not be let go");
    }
  }
  // Nothing is left to let go: this program cannot go on, and says why.
  [[noreturn]] static void stop(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
  }
  // Waits, within a bound, for the end that end_loop began.
  void finish() {
    if (exit_code.wait_for(kBound) == std::future_status::ready) return;
    stop("the end of the program had not finished after " + std::to_string(kBound.count()) + " ms");
  }
  bool started() { return desktop.desktop().tray->icon().has_value(); }
  bool logged(const std::string& text) const { return log.count(text) > 0; }
  bool logged_starting(const std::string& start) const {
    return std::ranges::any_of(log.lines(), [&](const logging::LogLine& line) { return line.text.starts_with(start); });
  }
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
  // A file of ours made 0600 whose mode then cannot be set is saved all the same.
  p.desktop.send_window_event({"dashboard", shell::WindowEventKind::CloseRequested});  // saves the settings
  p.idle("the save");
  EXPECT_TRUE(fs::is_regular_file(p.data_dir() / "settings.json"));
  EXPECT_FALSE(p.logged_starting("settings.json write failed"));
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
  const std::vector<fs::path> links = {p.logs() / "vantu.log", p.logs() / "vantu.1.log"};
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
  EXPECT_TRUE(p.logged("could not make " + links[1].string() + " private: " + found));
  EXPECT_TRUE(p.logged("log file unavailable: could not open " + links[0].string() + ": " + found));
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

// settings.json and the plugin marker as links to the user's own files
// elsewhere: a start and a save read neither through its link and write
// nothing through it, and the log says why.
TEST(OwnPlaces, OurOwnFilesAreNeverWrittenThroughALink) {
  Program p;
  const fs::path elsewhere = p.dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(p.data_dir());
  const std::string settings_text = R"({"hotkey":"Ctrl+Alt+K"})";
  std::ofstream(elsewhere / "settings.json") << settings_text;
  std::ofstream(elsewhere / "marker") << "old";
  for (const char* name : {"settings.json", "marker"}) fs::permissions(elsewhere / name, fs::perms(0644));
  fs::create_symlink(elsewhere / "settings.json", p.data_dir() / "settings.json");
  fs::create_symlink(elsewhere / "marker", p.data_dir() / "claude-plugin-checked");

  p.start();
  ASSERT_TRUE(p.started());
  p.desktop.send_window_event({"dashboard", shell::WindowEventKind::CloseRequested});  // saves the settings
  p.idle("the save");
  p.desktop.end_loop(0);
  p.finish();  // the plugin check ran on the pool the end waits for

  EXPECT_EQ(slurp(elsewhere / "settings.json"), settings_text);
  EXPECT_EQ(slurp(elsewhere / "marker"), "old");
  for (const char* name : {"settings.json", "marker"}) EXPECT_EQ(mode(elsewhere / name), fs::perms(0644)) << name;
  EXPECT_TRUE(fs::is_symlink(p.data_dir() / "settings.json"));
  EXPECT_TRUE(fs::is_symlink(p.data_dir() / "claude-plugin-checked"));
  const std::string found = "a symbolic link is in its place, which is neither followed nor changed";
  EXPECT_TRUE(p.logged_starting("settings: Your settings file exists but could not be opened (" + found + ")"));
  EXPECT_TRUE(p.logged("settings: not saving over settings.json, which could not be opened at start"));
  EXPECT_TRUE(p.logged("claude plugin: the check is not recorded: not writing " +
                       (p.data_dir() / "claude-plugin-checked").string() + ": " + found));
  // Nothing was read through the link: the shortcut is the default one.
  EXPECT_EQ(p.desktop.desktop().shortcut->registered(), std::set<std::string>{"Ctrl+Alt+Space"});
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
      if (!messages.empty()) {
        EXPECT_EQ(messages[0].message, said);
      }
    }
    EXPECT_EQ(mode(place), place_mode);
    EXPECT_EQ(owner(place), kOtherUser);
    for (const auto& [file, text] : contents) {
      EXPECT_EQ(slurp(file), text) << file;
      EXPECT_EQ(owner(file), kOtherUser) << file;
    }
  }
}

// A settings.json that is a FIFO, a device, a link to /dev/zero or larger
// than any settings file: the start goes on with the defaults and a warning,
// and the file is kept, also by the saves that follow.
TEST(OwnPlaces, ASettingsFileThatIsNoFileOfOursNeitherHangsNorFloodsTheStart) {
  struct Case {
    const char* planted;
    std::function<bool(const fs::path&)> plant;
    std::string why;
  };
  std::vector<Case> cases = {
      {"a FIFO", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }, "not a regular file"},
      {"a link to /dev/zero", [](const fs::path& at) { return ::symlink("/dev/zero", at.c_str()) == 0; },
       "a symbolic link is in its place, which is neither followed nor changed"},
      {"a file past the bound",
       [](const fs::path& at) {
         // Settings that parse, padded past 1 MiB.
         std::ofstream(at) << R"({"hotkey":"Ctrl+Alt+K"})" << std::string(std::size_t{1} << 20, ' ');
         return true;
       },
       "larger than 1048576 bytes, more than any settings file holds"},
  };
  if (::geteuid() == 0) {
    cases.push_back({"a device like /dev/zero",
                     [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0; },
                     "not a regular file"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted);
    Program p;
    fs::create_directories(p.data_dir());
    const fs::path settings = p.data_dir() / "settings.json";
    ASSERT_TRUE(c.plant(settings));
    const auto kind = fs::symlink_status(settings).type();
    const auto size = kind == fs::file_type::regular ? fs::file_size(settings) : 0;

    if (kind == fs::file_type::fifo) p.fifos.push_back(settings);
    p.start();

    EXPECT_TRUE(p.started());
    EXPECT_TRUE(p.logged_starting("settings: Your settings file exists but could not be opened (" + c.why + ")"));
    EXPECT_EQ(p.desktop.desktop().shortcut->registered(), std::set<std::string>{"Ctrl+Alt+Space"});
    p.desktop.send_window_event({"dashboard", shell::WindowEventKind::CloseRequested});  // saves the settings
    p.idle("the save");
    EXPECT_EQ(fs::symlink_status(settings).type(), kind);
    if (kind == fs::file_type::regular) {
      EXPECT_EQ(fs::file_size(settings), size);
    }
    for (const auto& entry : fs::directory_iterator(p.data_dir())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("settings.unreadable")) << "a copy of what was never read";
    }
  }
}

// referent-outcomes.json and the carry-over's marker as a FIFO or a link to
// /dev/zero: the start neither waits on them nor reads without end, and the
// log names the file and why it was not read.
TEST(OwnPlaces, OtherFilesOfOursThatAreNoFileOfOursNeitherHangNorFloodTheStart) {
  struct File {
    const char* name;
    std::function<std::string(const fs::path& at, const std::string& why)> said;
  };
  const std::vector<File> files = {
      {"referent-outcomes.json",
       [](const fs::path& at, const std::string& why) {
         return "referent: " + at.string() + " is not read (" + why + "); the counts start from zero";
       }},
      {".vantu-migration-in-progress",
       [](const fs::path& at, const std::string& why) { return "rename: the marker " + at.string() + " is not read: " + why; }},
  };
  struct Planted {
    const char* planted;
    std::function<bool(const fs::path&)> plant;
    std::string why;
  };
  const std::vector<Planted> kinds = {
      {"a FIFO", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }, "not a regular file"},
      {"a link to /dev/zero", [](const fs::path& at) { return ::symlink("/dev/zero", at.c_str()) == 0; },
       "a symbolic link is in its place, which is neither followed nor changed"},
  };
  for (const File& file : files) {
    for (const Planted& kind : kinds) {
      SCOPED_TRACE(std::string(file.name) + " as " + kind.planted);
      Program p;
      fs::create_directories(p.data_dir());
      const fs::path at = p.data_dir() / file.name;
      ASSERT_TRUE(kind.plant(at));
      const auto type = fs::symlink_status(at).type();
      if (type == fs::file_type::fifo) p.fifos.push_back(at);
      p.start();
      EXPECT_TRUE(p.started());
      const std::string said = file.said(at, kind.why);
      EXPECT_TRUE(p.logged(said)) << said;
      EXPECT_EQ(fs::symlink_status(at).type(), type);
    }
  }
}

// The projects of the store at `db`, or why it could not be read.
std::vector<std::string> projects_in(const fs::path& db) {
  auto store = store::open_read_only(db.string());
  if (!store) return {"unreadable: " + store.error().message};
  auto names = store::query_rows(*store, "SELECT name FROM projects ORDER BY name", store::read_text);
  return names ? *names : std::vector<std::string>{"unreadable: " + names.error().message};
}

// A carry-over that could not run (its marker a link) leaves a store the
// start made; once the marker is gone, the next start carries the former
// rows over, unless the user has since kept rows of their own there.
TEST(OwnPlaces, ACarryOverThatCouldNotRunRunsAtALaterStartUnlessTheStoreHoldsTheUsersRows) {
  for (bool kept_rows : {false, true}) {
    SCOPED_TRACE(kept_rows ? "rows kept in the new store" : "the new store left empty");
    testing::TempDir root;
    const fs::path former = root.path() / "data" / "com.corvanelle.quillstrand" / "quillstrand.db";
    fs::create_directories(former.parent_path());
    {
      auto store = store::open(former.string());
      ASSERT_TRUE(store);
      ASSERT_TRUE(store::execute(*store, "INSERT INTO projects (id, name, order_key) VALUES ('f', 'Former', 'a')"));
    }
    const fs::path data_dir = root.path() / "data" / "com.pelorinworks.vantu";
    const fs::path marker = data_dir / ".vantu-migration-in-progress";
    fs::create_directories(data_dir);
    fs::create_symlink("/dev/zero", marker);
    {
      Program first(root.path());
      first.start();
      ASSERT_TRUE(first.started());
      first.desktop.end_loop(0);
      first.finish();
    }
    EXPECT_EQ(projects_in(data_dir / "vantu.db"), std::vector<std::string>{});
    if (kept_rows) {
      auto store = store::open((data_dir / "vantu.db").string());
      ASSERT_TRUE(store);
      ASSERT_TRUE(store::execute(*store, "INSERT INTO projects (id, name, order_key) VALUES ('m', 'Mine', 'a')"));
    }
    fs::remove(marker);

    Program second(root.path());
    second.start();
    ASSERT_TRUE(second.started());
    second.desktop.end_loop(0);
    second.finish();
    EXPECT_EQ(projects_in(data_dir / "vantu.db"), std::vector<std::string>{kept_rows ? "Mine" : "Former"});
    EXPECT_EQ(second.logged("rename: carried 1 file(s) over from " + former.parent_path().string()), !kept_rows);
  }
}

// What the start says of the store's files is true and names them: a store
// linked to another disk is opened there and said to be; a FIFO at the
// store or at one of its companions, or a link at a companion (which SQLite
// refuses to open), ends the start with a notice naming it.
TEST(OwnPlaces, WhatTheStartSaysOfTheStoresFilesNamesThemAndIsTrue) {
  {
    Program p;
    const fs::path elsewhere = p.dir.path() / "other-disk";
    fs::create_directories(elsewhere);
    fs::create_directories(p.data_dir());
    const fs::path db = p.data_dir() / "vantu.db";
    fs::create_symlink(elsewhere / "vantu.db", db);
    p.start();
    EXPECT_TRUE(p.started());
    EXPECT_TRUE(p.logged(db.string() + " is a symbolic link to " + (elsewhere / "vantu.db").string() +
                         ": the store is opened there, and its mode is left as it is"));
    EXPECT_FALSE(p.logged_starting("could not make " + db.string() + " private"));
    EXPECT_TRUE(fs::is_symlink(db));
    EXPECT_GT(fs::file_size(elsewhere / "vantu.db"), 0u) << "the store is where the link leads";
  }
  // vantu.db, -wal and -shm moved to another disk and each linked back:
  // SQLite opens the store and its companions there, and leaves the links
  // at the companions alone.
  {
    Program p;
    const fs::path moved = testing::move_store_and_link_back(p.data_dir(), p.dir.path() / "other-disk");
    const fs::path db = p.data_dir() / "vantu.db";
    p.start();
    EXPECT_TRUE(p.started());
    EXPECT_TRUE(p.desktop.desktop().dialogs->messages().empty());
    EXPECT_TRUE(p.logged(db.string() + " is a symbolic link to " + moved.string() +
                         ": the store is opened there, and its mode is left as it is"));
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_TRUE(fs::is_symlink(db.string() + suffix)) << suffix;
  }
  // Something planted at one of the four files, where SQLite opens it:
  // the start ends with a notice naming it, and it is left as it stands.
  for (const testing::StoreFileCase& c : testing::store_file_cases()) {
    SCOPED_TRACE(testing::case_name(c));
    Program p;
    const testing::PlantedStoreFile planted =
        testing::plant_store_file(c, p.data_dir(), p.dir.path() / "other-disk");
    if (planted.fifo) p.fifos.push_back(planted.planted);
    p.start();
    EXPECT_FALSE(p.started());
    const auto messages = p.desktop.desktop().dialogs->messages();
    EXPECT_EQ(messages.size(), 1u);
    if (!messages.empty()) {
      EXPECT_EQ(messages[0].message, "Vantu could not start because its database " + planted.db.string() +
                                         " could not be opened (" + planted.planted.string() + ": " + planted.why +
                                         ").");
    }
    EXPECT_EQ(testing::left_as_planted(planted), "");
  }
}

}  // namespace own_places_test
}  // namespace vantu::lib
