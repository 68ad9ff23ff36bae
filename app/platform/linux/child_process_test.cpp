/*
 * Runs real shell scripts through run_child and checks what comes back: output and exit code from
 * a child that ends, a TimedOut error from one that outlives its limit, a Start error where
 * nothing could be run. The tests put their scripts in a temporary directory and build requests
 * with request(), naming only what they vary. The last test also calls child_environment directly,
 * without a child.
 */
#include "app/platform/linux/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/integrations/test_fakes.h"

namespace vantu::platform {
namespace {

using mcp_install::test_fakes::write_script;
using namespace std::chrono_literals;

ChildRequest request(std::filesystem::path program, std::vector<std::string> args = {},
                     std::optional<std::string> path = std::nullopt, std::chrono::seconds limit = 60s) {
  ChildRequest r;
  r.program = std::move(program);
  r.args = std::move(args);
  r.path_variable = std::move(path);
  r.limit = limit;
  return r;
}

TEST(ChildProcess, CapturesBothStreamsOfAChattyChild) {
  testing::TempDir dir;
  // Far more than a pipe holds, on both streams, before the child can end.
  auto chatty = write_script(dir.path() / "chatty",
                             "head -c 300000 /dev/zero | tr '\\0' o\nhead -c 200000 /dev/zero | tr '\\0' e >&2\n"
                             "read line; echo \"in:$line:$?\" >&2\necho \"path:$PATH:$1:$2\"\nexit 3");
  auto run = run_child(request(chatty, {"a b", ""}, "/usr/bin:/bin:/opt/x"));
  ASSERT_TRUE(run.has_value()) << run.error().text;
  EXPECT_EQ(run->exit_code, 3);
  // The script prints $1 and $2 with a colon between. "a b" must arrive as one argument: split at
  // the space it would print "a:b", not "a b:".
  EXPECT_EQ(run->out.size(), 300000u + std::string("path:/usr/bin:/bin:/opt/x:a b:\n").size());
  EXPECT_TRUE(run->out.ends_with("path:/usr/bin:/bin:/opt/x:a b:\n"));
  // With nothing to read, `read` leaves line empty and returns 1, hence "in::1".
  EXPECT_EQ(run->err.size(), 200000u + std::string("in::1\n").size());
  EXPECT_TRUE(run->err.ends_with("in::1\n")) << "standard input is empty";
}

TEST(ChildProcess, KillsAChildPastTheLimitWithWhatItStarted) {
  testing::TempDir dir;
  auto pid_file = dir.path() / "grandchild";
  auto slow = write_script(dir.path() / "slow", "sleep 30 &\necho $! > '" + pid_file.string() + "'\nwait");
  auto started = std::chrono::steady_clock::now();
  auto run = run_child(request(slow, {}, std::nullopt, 1s));
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().kind, ChildFailure::Kind::TimedOut);
  // The sleep inherits the script's output, so killing the script alone could leave a reader
  // waiting the full 30 s for the pipes to close.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // Killed, the sleep is gone or a zombie nobody has reaped yet.
  std::string pid = testing::slurp(pid_file);
  auto stat = std::filesystem::path("/proc") / pid.substr(0, pid.find('\n')) / "stat";
  auto alive = [&] {
    std::string text = testing::slurp(stat);
    // The stat text reads like "123 (sleep) S ...". The name may itself hold a ')', so the last
    // one is sought, and the state letter stands two characters on. A process that has gone gives
    // no text and counts as not alive.
    std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  };
  for (int i = 0; i < 50 && alive(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(alive()) << "the sleep the script started is gone too";
}

TEST(ChildProcess, StartFailuresAndTheEnvironment) {
  testing::TempDir dir;
  auto missing = run_child(request(dir.path() / "nothing-here"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ChildFailure::Kind::Start);
  EXPECT_EQ(missing.error().text, "No such file or directory");
  std::ofstream(dir.path() / "not-executable") << "#!/bin/sh\n";
  auto refused = run_child(request(dir.path() / "not-executable"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "Permission denied");

  testing::ScopedEnv path("PATH", "/old");
  auto env = linux_desktop::child_environment("/new");
  EXPECT_EQ(std::count(env.begin(), env.end(), "PATH=/new"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "PATH=/old"), 0);
  auto kept = linux_desktop::child_environment(std::nullopt);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "PATH=/old"), 1);
}

}  // namespace
}  // namespace vantu::platform
