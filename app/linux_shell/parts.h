// The pieces of the Linux shell, made by Desktop::start; internal to this
// folder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/ipc/invocation.h"
#include "app/base/platform/page_events.h"
#include "app/base/platform/services.h"

typedef struct _GtkWidget GtkWidget;

namespace vantu::shell {
struct AppContext;
}

namespace vantu::platform::linux_desktop {

// The thread that started the desktop: GTK's.
void set_main_thread_here();
bool on_main_thread();
// Runs `job` now when on the main thread, else posts it there.
void run_on_main(std::function<void()> job);

// The two windows with their web views, the vantu scheme and the IPC bridge.
class WebWindows;
std::shared_ptr<WebWindows> make_web_windows(const shell::AppContext& context, std::shared_ptr<Opener> opener,
                                             std::shared_ptr<PageListeners> listeners, bool developer_tools,
                                             const std::filesystem::path& web_data_dir, bool hold_pages);
void release_pages(WebWindows& windows);
void drop_pages(WebWindows& windows);
void close_pages(WebWindows& windows);
std::shared_ptr<Windows> as_windows(const std::shared_ptr<WebWindows>& windows);
void set_call_handler(WebWindows& windows, std::function<void(ipc::Invocation)> handler);
void load_html(WebWindows& windows, std::string_view label, std::string_view html, std::string_view base_uri);
std::string page_title(const WebWindows& windows, std::string_view label);
std::string page_uri(const WebWindows& windows, std::string_view label);
// The dashboard's GTK window, the dialogs' parent (none: gone).
GtkWidget* dialog_parent(WebWindows& windows);
// Stops the IPC thread (before GTK goes away).
void stop_ipc(WebWindows& windows);

std::shared_ptr<Dialogs> make_gtk_dialogs(std::function<GtkWidget*()> parent);
// The tray indicator with `context`'s icon written as a PNG into `runtime_dir`.
std::shared_ptr<Tray> make_indicator_tray(const shell::AppContext& context, std::filesystem::path runtime_dir);
std::shared_ptr<GlobalShortcut> make_keybinder_shortcut();
std::shared_ptr<Notifier> make_libnotify_notifier(std::string app_name);
std::shared_ptr<Opener> make_gio_opener();

}  // namespace vantu::platform::linux_desktop
