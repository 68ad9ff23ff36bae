// Running the built replay tool from the test programs.
#pragma once
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/temp_dir.h"

namespace vantu::replay::test_support {

namespace fs = std::filesystem;

// The replay tool built beside this test program.
inline fs::path replay_binary() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "app" / "bin" / "vantu_replay";
}

using testing::slurp;

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct ToolRun {
  bool timed_out = false;  // killed at its bound
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the tool in `dir` with the application data in `dir`/data, with no
// database, key or model chosen unless `env` sets them ("NAME=value").
// `arguments` is pasted into the shell line as it stands. A run still going
// after `bound` is killed and said to have timed out, so its test fails
// instead of hanging.
inline ToolRun run_tool_line(const testing::TempDir& dir, const std::string& arguments,
                             const std::vector<std::string>& env = {}, int bound_seconds = 120) {
  fs::path out = dir.path() / "stdout.txt";
  fs::path err = dir.path() / "stderr.txt";
  std::string command = "cd " + shell_quote(dir.path().string()) +
                        " && env -u VANTU_DB -u OPENROUTER_API_KEY -u VANTU_REPLAY_MODEL XDG_DATA_HOME=" +
                        shell_quote((dir.path() / "data").string());
  for (const auto& e : env) command += fmt::format(" {}", shell_quote(e));
  command += fmt::format(" timeout -s KILL {} ", bound_seconds) + shell_quote(replay_binary().string()) + " " + arguments;
  command += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
  int status = std::system(command.c_str());
  ToolRun run;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.timed_out = run.code == 128 + SIGKILL;  // what timeout answers for the run it killed
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

// The same with each argument quoted.
inline ToolRun run_tool(const testing::TempDir& dir, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}, int bound_seconds = 120) {
  std::string line;
  for (const auto& a : args) line += fmt::format("{}{}", line.empty() ? "" : " ", shell_quote(a));
  return run_tool_line(dir, line, env, bound_seconds);
}

}  // namespace vantu::replay::test_support
