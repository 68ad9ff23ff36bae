/*
 * Looks up a command-line tool in a list of absolute folders and runs it as a child process with a
 * time limit. run_tool takes the path from find_executable, whose hits and misses sit in one cache
 * shared by all threads behind a mutex. It then spawns the child with its output on a pipe, reads
 * until the pipe ends or the deadline passes, and collects the exit status. One deadline covers
 * reading and waiting, and a child that outlives it is killed with its process group.
 */
#include "app/model/cli_tools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "app/base/logging.h"
#include "shared/base/unicode.h"

namespace vantu::tools {

namespace fs = std::filesystem;

namespace {

// An entry holding no path is a remembered miss, which differs from a name that has no entry yet.
// The transparent comparison lets a string_view be looked up without building a string.
struct ExecutableCache {
  std::mutex mutex;
  std::map<std::string, std::optional<fs::path>, std::less<>> found;
};

// Built on first use, which the language makes safe between threads; what the cache holds is
// guarded by its own mutex.
ExecutableCache& executable_cache() {
  static ExecutableCache cache;
  return cache;
}

auto tools_log() { return logging::logger(kToolsTarget); }

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// An existing regular file (links followed) that this user may run.
bool is_runnable_file(const fs::path& path) {
  struct stat info {};
  // The regular-file test is needed because folders usually carry the execute bit too and would
  // pass the access check.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

// Folders form the outer loop, so an earlier folder wins over a later one whichever candidate name
// matched there.
std::optional<fs::path> search_executable(std::string_view name) {
  const auto candidates = executable_candidates(name);
  for (const fs::path& folder : executable_search_folders()) {
    for (const std::string& candidate : candidates) {
      fs::path path = folder / candidate;
      if (is_runnable_file(path)) return path;
    }
  }
  return std::nullopt;
}

// Waits for `pid` until `deadline`; its wait status, or none once the
// deadline passed (the child is still running then).
std::optional<int> wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    // A child that cannot be waited for gives -1 and not an empty result, because run_tool takes
    // empty to mean "still running" and would send a kill to that pid.
    if (done < 0 && errno != EINTR) return -1;
    // The clock is read after waitpid, so a child that has already ended is reported even when the
    // deadline has just passed.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The child and everything it started share its process group.
void kill_tool(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  // Reaping after the kill leaves no zombie behind. Until this wait succeeds the pid stays
  // reserved for the child and cannot pass to another process.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Owns the spawn attributes and file actions for the length of one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  // A copy would destroy the same actions and attributes twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts the program with its output on `out_fd`; the pid, or none.
std::optional<pid_t> start_tool(const fs::path& executable, std::string_view program, const fs::path& folder,
                                std::span<const std::string> args, int out_fd) {
  SpawnSetup setup;
  // The child carries these out in the order added. Duplicating onto standard output gives a
  // descriptor that survives the exec, while the pipe's own two ends close there. The change of
  // folder cannot affect which program starts, since the search yields only absolute paths.
  if (posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_adddup2(&setup.actions, out_fd, STDOUT_FILENO) != 0 ||
      posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
      posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str()) != 0) {
    return std::nullopt;
  }
  // Its own process group, so a time-out stops what it started too; a clean
  // signal state whatever the calling thread blocks.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without this a tool started from a process
  // that ignores SIGPIPE would ignore it too.
  sigaddset(&defaults, SIGPIPE);
  // Each attribute set below takes effect only because its flag is named here.
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Zero makes the child's own pid the group id, which is what lets kill_tool address the group as
  // -pid.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);

  // argv needs writable, NUL-terminated strings, so the arguments are copied. The vector must be
  // complete before pointers are taken from it, as growing it later could move the strings. The
  // first entry is the name as the caller gave it, not the path found.
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.emplace_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The error comes back as the return value, not through errno. A working folder that does not
  // exist ends in no result, whether it is reported here or as a failing exit status.
  if (posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  return pid;
}

}  // namespace

std::vector<std::string> executable_candidates(std::string_view name) { return {std::string(name)}; }

std::vector<fs::path> executable_search_folders() {
  std::vector<fs::path> folders;
  auto add = [&folders](fs::path folder) {
    // This one test drops both empty and relative entries, whichever variable they came from.
    if (folder.is_absolute()) folders.push_back(std::move(folder));
  };
  if (auto path = env_text("PATH")) {
    std::string_view rest = *path;
    while (true) {
      // Without a further colon the substring runs to the end, so the last entry is added before
      // the loop stops. "bin::/abs/one" yields "bin", "" and "/abs/one", of which only the last is
      // kept.
      std::size_t colon = rest.find(':');
      add(fs::path(rest.substr(0, colon)));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin"}) add(folder);
  auto home = env_text("HOME");
  // USERPROFILE counts only when HOME is unset. An empty HOME still wins, and its folders are then
  // relative and dropped.
  if (!home) home = env_text("USERPROFILE");
  if (home) {
    add(fs::path(*home) / ".local/bin");
    add(fs::path(*home) / ".cargo/bin");
  }
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)"}) {
    if (auto root = env_text(variable)) {
      add(fs::path(*root) / "GitHub CLI");
      add(fs::path(*root) / "Git" / "cmd");
      add(fs::path(*root) / "Git" / "bin");
    }
  }
  if (auto local = env_text("LOCALAPPDATA")) add(fs::path(*local) / "Microsoft" / "WinGet" / "Links");
  return folders;
}

std::optional<fs::path> find_executable(std::string_view name) {
  ExecutableCache& cache = executable_cache();
  {
    std::lock_guard lock(cache.mutex);
    // The answer is copied out while the lock is held, and a remembered miss returns here too,
    // without a new search or warning.
    if (auto it = cache.found.find(name); it != cache.found.end()) return it->second;
  }
  // The search runs unlocked: two threads may both search, with one answer.
  auto found = search_executable(name);
  if (!found) tools_log()->warn("tools: {} not found on PATH or in the usual install directories", name);
  std::lock_guard lock(cache.mutex);
  cache.found.insert_or_assign(std::string(name), found);
  return found;
}

void clear_executable_cache() {
  ExecutableCache& cache = executable_cache();
  std::lock_guard lock(cache.mutex);
  cache.found.clear();
}

std::optional<std::string> run_tool(const fs::path& folder, std::string_view program,
                                    std::span<const std::string> args, std::chrono::milliseconds limit) {
  auto executable = find_executable(program);
  if (!executable) return std::nullopt;
  int fds[2];
  // Close-on-exec keeps this pipe out of tools that other threads start meanwhile. One that
  // inherited the write end would hold back the end of output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  // The limit starts before the spawn, on a clock that changes to the system time do not move.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The parent's write end is closed straight after the start, whether it worked or not: while it
  // stayed open, the read below would never see the end of output.
  auto pid = start_tool(*executable, program, folder, args, fds[1]);
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string output;
  bool timed_out = false;
  char buffer[8192];
  for (;;) {
    // The cast drops fractions, so less than a millisecond left already counts as timed out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd watch{fds[0], POLLIN, 0};
    // Long limits are waited out in slices of at most a second, which also keeps the value within
    // an int. A slice without output goes back to the deadline check.
    int ready = ::poll(&watch, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero means that every holder of the write end has closed it. A read error ends the loop as
    // well, and the exit status then decides whether the output counts.
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  std::optional<int> status;
  // A tool can close its output and keep running, so the wait for its exit is held to the same
  // deadline.
  if (!timed_out) status = wait_until(*pid, deadline);
  if (!status) {
    kill_tool(*pid);
    tools_log()->warn("tools: {} did not finish within {} ms and was stopped", program, limit.count());
    return std::nullopt;
  }
  // Death by a signal or a non-zero exit discards whatever was printed.
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  // The trimmed view points into the decoded temporary, so the copy has to be made within this
  // same statement.
  std::string text(unicode::trim(unicode::lossy_utf8(output)));
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace vantu::tools
