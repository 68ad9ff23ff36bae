#include "app/platform/linux/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace vantu::platform {
namespace linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// A pipe whose ends close themselves; the read end does not block.
struct Pipe {
  Fd read;
  Fd write;
  int open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
    read.fd = ends[0];
    write.fd = ends[1];
    int flags = ::fcntl(read.fd, F_GETFL);
    if (flags < 0 || ::fcntl(read.fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    return 0;
  }
};

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// Reads what `fd` holds now into `out`. Answers 0 while more may come,
// -1 at the end of the stream, or the errno of a failed read.
int drain(Fd& fd, std::string& out) {
  std::array<char, 16384> buffer;
  while (fd.fd >= 0) {
    ssize_t n = ::read(fd.fd, buffer.data(), buffer.size());
    if (n > 0) {
      out.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      fd.reset();
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return errno;
  }
  return -1;
}

void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::vector<std::string> child_environment(const std::optional<std::string>& path) {
  std::vector<std::string> env;
  bool placed = false;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    if (path && text.starts_with("PATH=")) {
      if (!placed) env.push_back("PATH=" + *path);
      placed = true;
      continue;
    }
    env.emplace_back(text);
  }
  if (path && !placed) env.push_back("PATH=" + *path);
  return env;
}

ChildOutcome spawn_and_wait(const ChildRequest& request) {
  auto fail = [](ChildFailure::Kind kind, int error) {
    return std::unexpected(ChildFailure{kind, errno_text(error)});
  };
  Pipe out;
  Pipe err;
  if (int e = out.open()) return fail(ChildFailure::Kind::Start, e);
  if (int e = err.open()) return fail(ChildFailure::Kind::Start, e);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write.fd, 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write.fd, 2);
  // Nothing of ours (sockets, the store) stays open in the child.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &no_mask);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string program = request.program.string();
  std::vector<char*> argv;
  argv.push_back(program.data());
  std::vector<std::string> args = request.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(request.path_variable);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  if (int e = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data())) {
    return fail(ChildFailure::Kind::Start, e);
  }
  const auto started = Clock::now();
  out.write.reset();
  err.write.reset();

  ChildExit result;
  std::array<Fd*, 2> fds{&out.read, &err.read};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  auto drain_both = [&]() -> int {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      int e = drain(*fds[i], *sinks[i]);
      if (e > 0) return e;
    }
    return 0;
  };

  for (;;) {
    int status = 0;
    pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended < 0 && errno != EINTR) {
      int e = errno;
      kill_group(pid);
      return fail(ChildFailure::Kind::Wait, e);
    }
    if (ended == pid) {
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      // What the child wrote before it ended is in the pipes now; something
      // it left running may hold them open, so the wait stops at the limit.
      while (out.read.fd >= 0 || err.read.fd >= 0) {
        if (int e = drain_both()) return fail(ChildFailure::Kind::Collect, e);
        if (Clock::now() - started > request.limit) break;
        std::array<pollfd, 2> polled{pollfd{out.read.fd, POLLIN, 0}, pollfd{err.read.fd, POLLIN, 0}};
        if (::poll(polled.data(), polled.size(), 0) == 0) break;
      }
      return result;
    }
    if (Clock::now() - started > request.limit) {
      kill_group(pid);
      return std::unexpected(ChildFailure{ChildFailure::Kind::TimedOut, {}});
    }
    if (request.watch) request.watch(static_cast<int>(pid));
    std::array<pollfd, 2> polled{pollfd{out.read.fd, POLLIN, 0}, pollfd{err.read.fd, POLLIN, 0}};
    int wait_ms = static_cast<int>(request.poll.count());
    if (out.read.fd < 0 && err.read.fd < 0) {
      std::this_thread::sleep_for(request.poll);
    } else if (::poll(polled.data(), polled.size(), wait_ms) < 0 && errno != EINTR) {
      int e = errno;
      kill_group(pid);
      return fail(ChildFailure::Kind::Collect, e);
    }
    if (int e = drain_both()) {
      kill_group(pid);
      return fail(ChildFailure::Kind::Collect, e);
    }
  }
}

}  // namespace linux_desktop

ChildOutcome run_child(const ChildRequest& request) { return linux_desktop::spawn_and_wait(request); }

std::expected<std::filesystem::path, std::string> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return path;
}

}  // namespace vantu::platform
