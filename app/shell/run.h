// The desktop program from its entry to its exit: logging, the one-instance
// guard, the shortcut handler, the handlers of the event loop, the
// application configuration built on a thread with an 8 MiB stack, the
// windows, and the loop itself. The desktop is a parameter, so the Linux
// shell and the headless one run the same program.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/base/app_context.h"
#include "app/base/clock.h"
#include "app/shell/desktop_shell.h"
#include "app/base/runtime.h"

namespace vantu::lib {

// The stack of the thread that builds the application configuration.
inline constexpr std::size_t kContextStackBytes = 8'388'608;
// How long the end waits for the pools' jobs once their network exchanges
// were abandoned.
inline constexpr std::chrono::seconds kShutdownBound{5};

struct RunOptions {
  // Builds the application configuration; called once, on its own thread.
  std::function<shell::AppContext()> make_context;
  // Where the log file goes, beside standard output; none: no output is
  // added (tests read the log through logging::LogCapture).
  std::optional<std::filesystem::path> log_dir;
  // The pools; none: the program's default sizes.
  std::shared_ptr<Runtime> runtime;
  // Builds the page calls' dispatcher over the pools (the program's is
  // ipc::program_dispatcher, which the entry point passes); none: the shell
  // gets no dispatcher (the headless shell routes no page calls).
  std::function<std::shared_ptr<const ipc::Dispatcher>(std::shared_ptr<Runtime>)> make_dispatcher;
  // Ends the process at once with the exit code when the end is still under
  // way kShutdownBound after it began (the program's is _exit); none: no
  // such deadline (tests run many programs in one process).
  std::function<void(int code)> hard_exit;
  // The clock of that deadline; none: the system clock.
  std::shared_ptr<Clock> clock;
};

// Runs the program on `shell` until its loop ends, then ends the background
// loops and waits (kShutdownBound at most) for the pools' jobs, whose
// network exchanges are abandoned first. From the moment the end began
// (the shell's end_began), the whole end takes kShutdownBound at most:
// past it, RunOptions::hard_exit ends the process. Answers the process's
// exit code: the exit request's code; 0 when another instance runs (it was
// told to show its dashboard); 1 when start-up failed ("Failed to setup
// app: ..."); 101 when the configuration could not be built.
int run(shell::DesktopShell& shell, RunOptions options);

// Runs `make` on a new thread with a stack of `stack_bytes` and waits for
// it. None when `make` failed: one line on standard error says so. A thread
// that cannot be started stops the program with "unable to create thread
// with 8MiB stack".
std::optional<shell::AppContext> build_context_on_thread(const std::function<shell::AppContext()>& make,
                                                         std::size_t stack_bytes = kContextStackBytes);

}  // namespace vantu::lib
