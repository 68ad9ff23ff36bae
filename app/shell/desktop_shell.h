// The seam between the program and the desktop it runs on: the services,
// the event loop, and the events the loop hands to the program's handlers.
// The Linux shell (GTK and WebKitGTK) implements it; HeadlessShell runs the
// same program over the platform fakes. `lib::run` drives either the same way.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/base/platform/services.h"
#include "app/base/platform/windows.h"
#include "app/base/app_context.h"
#include "app/shell/setup_failure.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::ipc {
// The page calls' route table and executors (ipc/dispatch.h); ipc/ stands
// above the shell, and the shell only passes the dispatcher on.
struct Dispatcher;
}  // namespace vantu::ipc

namespace vantu::shell {

enum class WindowEventKind { Moved, Resized, CloseRequested, Other };

// One event of one window, as the desktop reports it (physical pixels).
struct WindowEvent {
  std::string label{};  // "dashboard", "widget"
  WindowEventKind kind = WindowEventKind::Other;
  platform::PhysicalPosition position{};  // Moved
  platform::PhysicalSize size{};          // Resized
  // Set by the handler of a CloseRequested event: the window stays open.
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

enum class RunEventKind { ExitRequested, Exit };

// ExitRequested: something asked the loop to end with `code`; the handler
// may hold it back. Exit: the loop is about to end; nothing can stop it.
struct RunEvent {
  RunEventKind kind = RunEventKind::ExitRequested;
  int code = 0;
  bool exit_prevented = false;
  void prevent_exit() { exit_prevented = true; }
};

// What the program installs before the loop runs. Every handler but
// end_began is called on the main thread.
struct ShellHandlers {
  // Called once, first thing after the loop starts. A failure ends the loop
  // with exit code 1, once its notice (when it has one) has been shown in
  // an error dialog and dismissed; no run event is sent.
  std::function<std::expected<void, SetupFailure>()> setup;
  std::function<void(WindowEvent&)> on_window_event;
  // Every IPC call of a page goes to ipc::route_call with this dispatcher
  // (the shell answers "plugin:" commands itself).
  std::shared_ptr<const ipc::Dispatcher> dispatcher;
  std::function<void(RunEvent&)> on_run_event;
  // The end has begun with `code` (a signal, or the loop about to end):
  // called at once on the thread that saw it, which may be a thread of the
  // shell's own while the main thread is busy, and again at Exit. The
  // program stops its work and starts the end's bound; it touches nothing
  // that belongs to the main thread.
  std::function<void(int code)> end_began;
  // The application handle every page call carries (Invocation::app); null
  // until the program has made it, which it does once build has succeeded.
  std::function<const lib::AppHandle*()> app;
};

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // The desktop services. Before build only `single_instance` and
  // `main_thread` need be usable (the one-instance claim comes first); the
  // rest, and the windows, once build has succeeded.
  virtual platform::Services services() = 0;
  // Creates the windows of `context` and keeps `handlers` for the loop.
  virtual std::expected<void, std::string> build(const AppContext& context, ShellHandlers handlers) = 0;
  // Runs the event loop on the calling thread until it ends; answers the
  // process's exit code.
  virtual int run() = 0;
  // Asks the loop to end with `code`, from any thread, never waiting: the
  // main thread hands ExitRequested to on_run_event; unless the handler
  // prevents it, Exit follows and the loop ends with `code`.
  virtual void request_exit(int code) = 0;
};

}  // namespace vantu::shell
