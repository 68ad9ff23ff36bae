// The desktop program. It reads no command line: everything starts from
// lib::run on the desktop shell (GTK and WebKitGTK when the build has the
// Linux shell, else headless on the platform fakes, ended by SIGTERM or
// SIGINT).
#include <csignal>
#include <memory>

#include <pthread.h>
#include <unistd.h>

#include "app/base/platform/child_process.h"
#include "app/ipc/program.h"
#include "app/base/platform/restart.h"
#include "app/base/app_context.h"
#include "app/base/assets.h"
#include "app/base/logging.h"
#include "app/shell/run.h"
#include "core/base/paths.h"

#if defined(VANTU_LINUX_SHELL)
#include "app/linux_shell/shell.h"
#else
#include <thread>

#include "app/shell/headless_shell.h"
#endif

#if defined(__SANITIZE_ADDRESS__) && defined(VANTU_LINUX_SHELL)
// GTK, X11 and fontconfig keep what they open until the process ends, and
// their frames carry no frame pointers, so a leak report at the end of the
// sanitized program names their allocations and none of their callers.
// The desktop program's sanitized run checks memory errors and undefined
// behaviour; the tests keep the leak check (ASAN_OPTIONS still overrides).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main() {
  using namespace vantu;
  // Read before an update can replace the file.
  const auto program = platform::running_executable();
  lib::RunOptions options;
  options.make_context = [] { return shell::build_app_context(assets::AssetProvider(assets::embedded_web_assets())); };
  options.log_dir = paths::log_dir();
  options.make_dispatcher = [](std::shared_ptr<lib::Runtime> runtime) {
    return std::make_shared<const ipc::Dispatcher>(ipc::program_dispatcher(std::move(runtime)));
  };
  // Past the end's bound the process ends here, whatever still runs: the
  // store commits in transactions and files are renamed into place, so
  // nothing is left half-written. After an update install the end's code
  // asks for the installed release, which then starts in this one's place.
  // Never dropped: the deadline covers the end up to the process's exit,
  // the desktop's and the statics' destructors included.
  static const auto& bound = *new std::shared_ptr<lib::EndBound>(std::make_shared<lib::EndBound>(
      lib::kShutdownBound, std::make_shared<lib::SystemClock>(),
      [](int code) {
        logging::logger(logging::kLibTarget)
            ->warn("the end was still under way {} s after it began; the program ends now",
                   lib::kShutdownBound.count());
        _exit(code);
      },
      [program] {
        if (program) platform::start_again_after_exit(*program);
      }));
  options.end_bound = bound;
#if defined(VANTU_LINUX_SHELL)
  std::unique_ptr<shell::DesktopShell> desktop = platform::linux_shell::make_desktop_shell();
  return lib::run(*desktop, std::move(options));
#else
  // Every thread started from here on leaves these signals to the waiter.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  shell::HeadlessShell desktop;
  std::thread([&desktop, ending] {
    int signal = 0;
    sigwait(&ending, &signal);
    desktop.end_loop(0);
  }).detach();
  return lib::run(desktop, std::move(options));
#endif
}
