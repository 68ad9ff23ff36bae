// The desktop program's shell on Linux: GTK 3 windows with WebKitGTK web
// views showing the program's own pages from vantu://localhost/, the IPC
// bridge between those pages and the program, native dialogs, the tray
// indicator, the global shortcut, notifications, the opener, and the screen
// and the clipboard (screen.h).
//
// How the program uses it:
//   auto main_thread = linux_desktop::glib_main_thread();
//   auto guard = linux_desktop::make_single_instance(paths::app_data_dir(), main_thread);
//   if (!guard->claim(show_dashboard)) return 0;            // a second start
//   auto desktop = linux_desktop::Desktop::start(context, {.single_instance = guard, ...});
//   desktop->set_call_handler([&](ipc::Invocation call) {    // on the IPC thread
//     ipc::route_call(dispatcher, shell_commands, std::move(call));
//   });
//   return desktop->run();                                    // until quit(code)
// where `shell_commands` is shell::make_shell_command_handler over
// desktop->services() and desktop->page_listeners().
//
// Threads: GTK is touched on the main thread only (the one that called
// start). Every service may be called from any thread: work is posted to
// the main thread and never waited for, except registering the global
// shortcut from another thread, which waits for its answer (call it holding
// no lock). Window queries are answered from a copy the main thread keeps.
// Page calls run on one IPC thread in arrival order; their answers go back
// on the main thread, and an answer for a window that has gone is dropped.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/invocation.h"
#include "app/base/platform/page_events.h"
#include "app/base/platform/services.h"

namespace vantu::shell {
struct AppContext;
}

namespace vantu::platform::linux_desktop {

// Posts work to the default GLib main context, which the GTK loop runs.
// Usable before start (the single-instance guard needs it first).
std::shared_ptr<MainThread> glib_main_thread();

struct Options {
  // Where the tray icon's PNG is written; empty: "vantu" below
  // $XDG_RUNTIME_DIR (else below the temporary folder).
  std::filesystem::path runtime_dir{};
  // The web views' storage; empty: kept in memory only.
  std::filesystem::path web_data_dir{};
  // Developer tools in the web views; none: only in builds without NDEBUG.
  std::optional<bool> developer_tools{};
  // Services given by the program (kept in services() as they are); none:
  // the shell's own opener, no single-instance guard, no credential store.
  std::shared_ptr<Opener> opener{};
  std::shared_ptr<SingleInstance> single_instance{};
  std::shared_ptr<AudioInput> audio_input{};
  std::shared_ptr<CredentialStore> credentials{};
  // The windows load their pages at once, but show, and hand on the pages'
  // calls, only at release_pages (the program's start-up has succeeded).
  bool hold_pages = false;
};

class Desktop {
 public:
  // Opens the display, registers the vantu scheme and creates both windows
  // of `context` (which must outlive the desktop): the dashboard shown, the
  // widget hidden, each loading its page. The calling thread becomes the
  // main thread. Fails when no display can be opened.
  static std::expected<std::unique_ptr<Desktop>, std::string> start(const shell::AppContext& context,
                                                                     Options options = {});
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // The services, for the handle and the shell commands.
  const Services& services() const;
  // The pages' event subscriptions, shared with the shell commands.
  std::shared_ptr<PageListeners> page_listeners() const;

  // Receives every call a page makes, on the IPC thread, in arrival order;
  // set it before run(). The invocation carries the name, the arguments
  // (JSON text, or the bytes of an ArrayBuffer or typed array), the window
  // label and the responder; `app` is left for the handler to fill. Calls
  // that arrive without a handler are answered with an error.
  void set_call_handler(std::function<void(ipc::Invocation)> handler);

  // Shows the windows and hands on the calls that Options::hold_pages held
  // back; main thread.
  void release_pages();
  // After a failed start-up: the held pages go unseen and their calls are
  // answered with an error; main thread.
  void drop_pages();
  // The program is ending: no reply, event or call passes between the
  // program and the pages any more; from any thread.
  void close_pages();

  // Runs the GTK loop on the main thread until quit(); answers its code.
  int run();
  // Ends the loop with `exit_code`; from any thread.
  void quit(int exit_code);

  // Shows `html` in window `label` as if loaded from `base_uri`: a page of
  // the program's own making (tests use it for pages outside the program's
  // content, whose calls are refused). Main thread.
  void load_html(std::string_view label, std::string_view html, std::string_view base_uri);
  // The title and address of the page in window `label`; main thread.
  std::string page_title(std::string_view label) const;
  std::string page_uri(std::string_view label) const;

  struct Impl;

 private:
  explicit Desktop(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::platform::linux_desktop
