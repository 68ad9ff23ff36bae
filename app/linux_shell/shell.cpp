#include "app/linux_shell/shell.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <glib-unix.h>
#include <malloc.h>

#include "app/linux_shell/desktop.h"
#include "app/platform/linux/portaudio_input.h"
#include "app/platform/linux/secret_store.h"
#include "app/platform/linux/single_instance.h"
#include "app/base/handle.h"
#include "app/ipc/shell_commands.h"
#include "core/base/paths.h"

namespace vantu::platform::linux_shell {

namespace {

shell::WindowEventKind kind_of(WindowEvent::Kind kind) {
  switch (kind) {
    case WindowEvent::Kind::Moved: return shell::WindowEventKind::Moved;
    case WindowEvent::Kind::Resized: return shell::WindowEventKind::Resized;
    case WindowEvent::Kind::CloseRequested: return shell::WindowEventKind::CloseRequested;
  }
  return shell::WindowEventKind::Other;
}

class GtkShell final : public shell::DesktopShell {
 public:
  GtkShell()
      : main_thread_(linux_desktop::glib_main_thread()),
        single_instance_(linux_desktop::make_single_instance(paths::app_data_dir(), main_thread_)) {}

  Services services() override {
    if (desktop_) return desktop_->services();
    Services early;
    early.main_thread = main_thread_;
    early.single_instance = single_instance_;
    return early;
  }

  std::expected<void, std::string> build(const shell::AppContext& context, shell::ShellHandlers handlers) override {
    handlers_ = std::move(handlers);
    linux_desktop::Options options;
    options.single_instance = single_instance_;
    credentials_ = linux_desktop::make_secret_service_store();
    options.credentials = credentials_;
    options.audio_input = linux_desktop::make_portaudio_input();
    // The pages load beside the start-up, but a start-up that fails must
    // find no page calling into it, nor one shown behind its dialog.
    options.hold_pages = true;
    auto started = linux_desktop::Desktop::start(context, std::move(options));
    if (!started) return std::unexpected(started.error());
    desktop_ = std::move(*started);

    desktop_->services().windows->set_event_handler([this](const std::string& label, WindowEvent& event) {
      shell::WindowEvent seen{label, kind_of(event.kind), event.position, event.size};
      if (handlers_.on_window_event) handlers_.on_window_event(seen);
      event.prevent_close = seen.close_prevented;
    });
    shell_commands_ = shell::make_shell_command_handler(
        {desktop_->services(), context.identity, desktop_->page_listeners(),
         [this](std::string_view event, const json::Value& payload) {
           if (const lib::AppHandle* app = handlers_.app ? handlers_.app() : nullptr) app->deliver(event, payload);
         }});
    desktop_->set_call_handler([this](ipc::Invocation call) {
      call.app = handlers_.app ? handlers_.app() : nullptr;
      ipc::route_call(*handlers_.dispatcher, shell_commands_, std::move(call));
    });
    return {};
  }

  int run() override {
    main_thread_->post([this] {
      if (handlers_.setup) {
        if (auto done = handlers_.setup(); !done) {
          setup_failed_ = true;
          desktop_->drop_pages();
          if (done.error().notice.empty()) {
            desktop_->quit(1);
            return;
          }
          // The loop keeps running for the dialog, and ends when it is dismissed.
          desktop_->services().dialogs->show_message(shell::setup_failure_dialog(done.error()),
                                                     [this](bool) { finish(1); });
          return;
        }
      }
      desktop_->release_pages();
    });
    // A signal ends the program as the loop's end would, without the quit
    // question: whoever sent it wants the process gone. It is seen on a
    // thread of its own, since the main thread may be busy for seconds
    // handing a page one large reply: the end begins there at once, and the
    // main thread's part follows when it is free.
    SignalWatch signals([this] { begin_end(0); });
    return desktop_->run();
  }

  void request_exit(int code) override {
    main_thread_->post([this, code] {
      shell::RunEvent requested{shell::RunEventKind::ExitRequested, code};
      if (handlers_.on_run_event && !setup_failed_) handlers_.on_run_event(requested);
      if (!requested.exit_prevented) finish(code);
    });
  }

 private:
  // Watches SIGTERM and SIGINT on a main context and thread of its own while
  // it lives, and calls `seen` there for each.
  class SignalWatch {
   public:
    explicit SignalWatch(std::function<void()> seen) : seen_(std::move(seen)), context_(g_main_context_new()) {
      for (int signal : {SIGTERM, SIGINT}) {
        GSource* source = g_unix_signal_source_new(signal);
        g_source_set_callback(
            source,
            +[](gpointer self) -> gboolean {
              static_cast<SignalWatch*>(self)->seen_();
              return G_SOURCE_CONTINUE;
            },
            this, nullptr);
        g_source_attach(source, context_);
        sources_.push_back(source);
      }
      thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        while (!stopping_.load()) g_main_context_iteration(context_, TRUE);
        g_main_context_pop_thread_default(context_);
      });
    }
    ~SignalWatch() {
      stopping_.store(true);
      g_main_context_wakeup(context_);
      thread_.join();
      for (GSource* source : sources_) {
        g_source_destroy(source);
        g_source_unref(source);
      }
      g_main_context_unref(context_);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

   private:
    std::function<void()> seen_;
    GMainContext* context_;
    std::atomic<bool> stopping_{false};
    std::vector<GSource*> sources_;
    std::thread thread_;
  };

  // Any thread: the end begins now, whatever the main thread is doing. Its
  // bound starts, the pools give up their network exchanges, nothing more
  // reaches the pages, a keyring write stops waiting; the main thread ends
  // the loop when it is free.
  void begin_end(int code) {
    if (handlers_.end_began) handlers_.end_began(code);
    desktop_->close_pages();
    if (credentials_) credentials_->stop_waiting();
    main_thread_->post([this, code] { finish(code); });
  }

  // Main thread: the last run event, then the loop ends with `code`.
  void finish(int code) {
    if (finished_) return;
    finished_ = true;
    if (handlers_.end_began) handlers_.end_began(code);
    // Nothing more is queued for the pages, which would hold the loop's end.
    desktop_->close_pages();
    // A write waiting for the keyring's prompt must not hold up the exit.
    if (credentials_) credentials_->stop_waiting();
    shell::RunEvent exit{shell::RunEventKind::Exit, code};
    if (handlers_.on_run_event && !setup_failed_) handlers_.on_run_event(exit);
    desktop_->quit(code);
  }

  std::shared_ptr<MainThread> main_thread_;
  std::shared_ptr<SingleInstance> single_instance_;
  std::shared_ptr<CredentialStore> credentials_;
  std::unique_ptr<linux_desktop::Desktop> desktop_;
  shell::ShellHandlers handlers_;
  ipc::ShellCommandHandler shell_commands_;
  bool setup_failed_ = false;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<shell::DesktopShell> make_desktop_shell() {
  // The web processes read the script engine's options from the environment
  // they inherit. Our pages are forms and lists: the optimising tier's
  // compiled code and profiles would only add to what the web process keeps
  // all day. Set before any thread starts; a value the user set stands.
  setenv("JSC_useFTLJIT", "false", 0);
  // The views paint without a compositor (their settings say so). Told for
  // the whole process, WebKit launches the web process before it loads the
  // GL drivers, not after, and the first page is ready a fifth of a second
  // sooner.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  // The pools' threads would otherwise spread over up to eight malloc arenas
  // a core, and an arena keeps what was freed in it: over a day of captures
  // that is memory the program holds and never uses again.
  mallopt(M_ARENA_MAX, 2);
  return std::make_unique<GtkShell>();
}

}  // namespace vantu::platform::linux_shell
