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
#include "app/shell/desktop_shell.h"
#include "app/shell/end_bound.h"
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
  // The end's deadline (kShutdownBound), armed at the end's first moment.
  // The caller keeps it past run's return, up to the process's exit (the
  // program never drops its own), so it bounds what runs after run too.
  // None: no deadline (tests run many programs in one process).
  std::shared_ptr<EndBound> end_bound;
};

// Runs the program on `shell` until its loop ends, then ends the background
// loops and waits for the pools' jobs, whose network exchanges are
// abandoned first. From the moment the end began (the shell's end_began)
// the end has kShutdownBound: past it, the end bound ends the process. A
// job still running then would meet the state destroyed under it, so when
// the wait gives up the end bound ends the process at once. Before run
// returns kRestartExitCode the new release is started. Answers the
// process's exit code: the exit request's code; 0 when another instance
// runs (it was told to show its dashboard); 1 when start-up failed ("Failed
// to setup app: ..."); 101 when the configuration could not be built.
// Without an end bound, the wait gives up after kShutdownBound and the jobs
// are left behind.
int run(shell::DesktopShell& shell, RunOptions options);

// Runs `make` on a new thread with a stack of `stack_bytes` and waits for
// it. None when `make` failed: one line on standard error says so. A thread
// that cannot be started stops the program with "unable to create thread
// with 8MiB stack".
std::optional<shell::AppContext> build_context_on_thread(const std::function<shell::AppContext()>& make,
                                                         std::size_t stack_bytes = kContextStackBytes);

}  // namespace vantu::lib
