// Two processes on one data folder: the second hands over and ends with 0,
// the first runs its callback once; on another folder both run. The probe
// (this program with --probe) prints "first" or "second", then one "show"
// line per hand-over, and ends when its standard input closes.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/platform/linux/single_instance.h"
#include "testing/temp_dir.h"

// Handed to each spawned probe, so it sees the XDG_RUNTIME_DIR that the test sets.
extern char** environ;

namespace {

using namespace vantu;

// A main thread of the probe: posted jobs run in order on main().
class QueueThread final : public platform::MainThread {
 public:
  void post(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_one();
  }
  // Drops no work: run() returns only when the queue is empty as well, so jobs posted before the
  // close still run.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_.notify_one();
  }
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
      // The wait ends on a job or on close, so an empty queue here means closed.
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The job runs unlocked, so that it or another thread can post meanwhile; the mutex is not
      // recursive, and a job that posted under it would deadlock.
      lock.unlock();
      job();
      lock.lock();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool closed_ = false;
};

int probe(const char* data_dir) {
  auto main_thread = std::make_shared<QueueThread>();
  auto guard = platform::linux_desktop::make_single_instance(data_dir, main_thread);
  if (!guard->claim([] {
        std::puts("show");
        // Standard output is a pipe here and therefore fully buffered. Without the flush the test
        // would not see the line until the probe exits.
        std::fflush(stdout);
      })) {
    std::puts("second");
    return 0;
  }
  std::puts("first");
  std::fflush(stdout);
  // Read returns 0 once the test closes its end of the pipe, and closing the queue then lets run()
  // return. Declared last, this thread is joined before the queue and the guard go.
  std::jthread eof([&] {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    main_thread->close();
  });
  main_thread->run();
  return 0;
}

std::string self_path;

struct Probe {
  pid_t pid = -1;
  int in = -1;   // its standard input
  int out = -1;  // its standard output
  std::string buffer;

  explicit Probe(const std::string& data_dir) {
    int to_child[2], from_child[2];
    // Close-on-exec keeps these ends out of probes started later. If the second probe inherited
    // the write end of the first one's input, closing it in the test would not end the first. The
    // copies made on 0 and 1 below do stay open in the child.
    EXPECT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    const char* argv[] = {self_path.c_str(), "--probe", data_dir.c_str(), nullptr};
    EXPECT_EQ(posix_spawn(&pid, self_path.c_str(), &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in = to_child[1];
    out = from_child[0];
  }

  // The next line of output, or "" when none came within `timeout`.
  std::string line(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // One read may bring several lines: with "first\nshow\n" in the buffer this call gives
      // "first" and the next gives "show" without reading.
      if (auto nl = buffer.find('\n'); nl != std::string::npos) {
        std::string text = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return text;
      }
      // Worked out afresh from the fixed deadline, so output arriving in pieces cannot stretch the
      // timeout.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{out, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[256];
      auto n = ::read(out, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer.append(chunk, n);
    }
  }

  // Closes its input and answers its exit status, -1 when it did not end
  // within `timeout`.
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    if (in >= 0) ::close(in);
    in = -1;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // With WNOHANG, 0 means the probe is still running.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Tells the destructor that the process has already been reaped.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Ends a probe that is still running when a failed ASSERT leaves the test early.
  ~Probe() {
    if (pid > 0) finish();
    ::close(out);
  }
};

TEST(SingleInstanceLive, SecondProcessHandsOverAndEnds) {
  vantu::testing::TempDir runtime;
  ::chmod(runtime.path().c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  vantu::testing::TempDir data, other;

  Probe first(data.path().string());
  // Waiting for this line makes sure the first probe holds its claim before the second one starts.
  ASSERT_EQ(first.line(), "first");

  Probe second(data.path().string());
  EXPECT_EQ(second.line(), "second");
  EXPECT_EQ(second.finish(), 0);
  EXPECT_EQ(first.line(), "show");

  Probe elsewhere(other.path().string());
  EXPECT_EQ(elsewhere.line(), "first") << "another data folder runs on its own";
  EXPECT_EQ(elsewhere.finish(), 0);

  EXPECT_EQ(first.finish(), 0);
  // The first probe has exited, so its pipe is at its end and "" comes back at once: no second
  // "show" was left unread.
  EXPECT_EQ(first.line(), "") << "the callback ran once";
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before GoogleTest starts, so a spawned copy acts as a probe and runs no tests.
  if (argc == 3 && std::string(argv[1]) == "--probe") return probe(argv[2]);
  char resolved[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  auto n = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  self_path = n > 0 ? std::string(resolved, n) : argv[0];
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
