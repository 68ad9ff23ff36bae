// Running another program to its end: a program file, its arguments, no
// input, both outputs captured, a time limit. The coding-assistant checks
// ask outside command-line programs questions this way; nothing here knows
// which program it runs.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantu::platform {

// One run: the program file itself (never searched for), its arguments in
// order, and the PATH the child sees (none: the inherited environment as is).
struct ChildRequest {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::optional<std::string> path_variable;
  std::chrono::seconds limit{60};
  std::chrono::milliseconds poll{100};
  // Called on the waiting thread with the child's process id, once it has
  // started and then at least every `poll` while it runs, so a caller can
  // follow the child; it must return quickly.
  std::function<void(int pid)> watch;
};

// A child that ended by itself. `exit_code` is -1 when a signal ended it.
struct ChildExit {
  int exit_code = -1;
  std::string out;  // raw bytes, as the child wrote them
  std::string err;
};

// Why a run gave no exit: the start failed, asking for the end or reading
// the output failed, or the child was still running past the limit (it has
// been killed, with everything it started).
struct ChildFailure {
  enum class Kind { Start, Wait, Collect, TimedOut };
  Kind kind = Kind::Start;
  std::string text;  // the system's error text; empty for TimedOut
};

using ChildOutcome = std::expected<ChildExit, ChildFailure>;

// Runs `request` on this platform and waits for its end. Both outputs are
// read while the child runs, so a child that writes more than a pipe holds
// is never held up; the end is asked for at once, then every `poll`, and a
// child running more than `limit` after its start is killed.
ChildOutcome run_child(const ChildRequest& request);

// The running program's executable file, or the system's error text.
std::expected<std::filesystem::path, std::string> running_executable();

}  // namespace vantu::platform
