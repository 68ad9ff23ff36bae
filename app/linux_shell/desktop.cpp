/*
 * Sets up the GTK side of the program and hands it out as one table of services. Desktop::start
 * opens the display, makes the windows, then builds the services around them; most other methods
 * pass straight to free functions working on those same windows. run blocks in the GTK loop until
 * quit stores an exit code and posts the end of the loop to the main thread.
 */
#include "app/linux_shell/desktop.h"

#include <gtk/gtk.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <cstdlib>

#include "app/linux_shell/parts.h"
#include "app/platform/linux/package_installer.h"
#include "app/linux_shell/screen.h"
#include "app/base/app_context.h"
#include "app/base/logging.h"
#include "core/base/paths.h"

namespace vantu::platform::linux_desktop {

// Members are destroyed in reverse order, so the services go before the windows and listeners they
// were built on. The exit code is atomic because quit may be called from another thread.
struct Desktop::Impl {
  std::shared_ptr<PageListeners> listeners = std::make_shared<PageListeners>();
  std::shared_ptr<WebWindows> windows;
  Services services;
  std::atomic<int> exit_code = 0;
};

namespace {

// The tray icon's folder: "vantu" in the user's runtime folder, which must
// be theirs alone as the single-instance guard asks; in the shared temporary
// folder any user could have made it first. None when it is not (logged by
// the tray, which then goes without its drawn icon).
std::filesystem::path default_runtime_dir() {
  std::filesystem::path base;
  // A variable that is set but empty counts as unset.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    base = runtime;
  } else {
    // The user id keeps users apart: id 1000 gets "vantu-runtime-1000". The result of mkdir is not
    // looked at, since the folder may exist from an earlier run; the check below decides for both
    // branches.
    base = std::filesystem::temp_directory_path() / ("vantu-runtime-" + std::to_string(::getuid()));
    ::mkdir(base.c_str(), 0700);
  }
  if (auto why = paths::check_private_folder(base)) {
    logging::logger(logging::kShellTarget)->warn("tray: {} is not a private folder ({})", base.string(), why.message());
    return {};
  }
  return base / "vantu";
}

}  // namespace

std::expected<std::unique_ptr<Desktop>, std::string> Desktop::start(const shell::AppContext& context,
                                                                    Options options) {
  // Unlike gtk_init, this reports a missing display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(std::string("Cannot open the display: is a desktop session running?"));
  }
  // Comes after the display check, so a failed start marks no thread as the main one.
  set_main_thread_here();
  auto impl = std::make_unique<Impl>();
#ifdef NDEBUG
  // A value given in the options wins in both builds; only the default differs.
  bool developer_tools = options.developer_tools.value_or(false);
#else
  bool developer_tools = options.developer_tools.value_or(true);
#endif
  // The web windows and the service table share this one opener.
  std::shared_ptr<Opener> opener = options.opener ? options.opener : make_gio_opener();
  impl->windows = make_web_windows(context, opener, impl->listeners, developer_tools, options.web_data_dir,
                                    options.hold_pages);
  // The dialog service keeps its callback, so a strong pointer there would hold the windows alive
  // as long as that service. Once they are gone, dialogs get no parent.
  std::weak_ptr<WebWindows> weak = impl->windows;
  Services& s = impl->services;
  s.windows = as_windows(impl->windows);
  s.tray = make_indicator_tray(context,
                               options.runtime_dir.empty() ? default_runtime_dir() : options.runtime_dir);
  s.shortcut = make_keybinder_shortcut();
  s.notifier = make_libnotify_notifier(context.identity.product_name);
  s.dialogs = make_gtk_dialogs([weak]() -> GtkWidget* {
    auto windows = weak.lock();
    return windows ? dialog_parent(*windows) : nullptr;
  });
  s.opener = opener;
  // Passed on as given, so it may be null, like the credentials and the audio input.
  s.single_instance = options.single_instance;
  s.credentials = options.credentials;
  s.main_thread = glib_main_thread();
  s.audio_input = options.audio_input;
  s.screen_capture = make_gdk_screen_capture();
  s.clipboard = make_gtk_clipboard();
  s.package_installer = make_apt_installer();
  // The constructor is private, out of reach of make_unique.
  return std::unique_ptr<Desktop>(new Desktop(std::move(impl)));
}

Desktop::Desktop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Desktop::~Desktop() {
  // Stopped explicitly while the windows still exist: copies of the services may hold them longer
  // than this object lives.
  if (impl_->windows) stop_ipc(*impl_->windows);
}

const Services& Desktop::services() const { return impl_->services; }

std::shared_ptr<PageListeners> Desktop::page_listeners() const { return impl_->listeners; }

void Desktop::set_call_handler(std::function<void(ipc::Invocation)> handler) {
  // The namespace is needed here and in the methods below, as the bare name would find the member
  // function itself.
  linux_desktop::set_call_handler(*impl_->windows, std::move(handler));
}

void Desktop::release_pages() { linux_desktop::release_pages(*impl_->windows); }

void Desktop::drop_pages() { linux_desktop::drop_pages(*impl_->windows); }

void Desktop::close_pages() { linux_desktop::close_pages(*impl_->windows); }

int Desktop::run() {
  gtk_main();
  return impl_->exit_code.load();
}

void Desktop::quit(int exit_code) {
  // Stored before the loop is told to end, so run reads the new code once gtk_main returns.
  impl_->exit_code = exit_code;
  run_on_main([] {
    // gtk_main_quit needs a running loop; at level 0 this does nothing.
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void Desktop::load_html(std::string_view label, std::string_view html, std::string_view base_uri) {
  linux_desktop::load_html(*impl_->windows, label, html, base_uri);
}

std::string Desktop::page_title(std::string_view label) const {
  return linux_desktop::page_title(*impl_->windows, label);
}

std::string Desktop::page_uri(std::string_view label) const {
  return linux_desktop::page_uri(*impl_->windows, label);
}

}  // namespace vantu::platform::linux_desktop
