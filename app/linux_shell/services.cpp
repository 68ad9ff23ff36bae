// The main thread, dialogs, tray, global shortcut, notifications and opener
// of the Linux shell.
#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "app/platform/linux/accelerator.h"
#include "app/linux_shell/desktop.h"
#include "app/linux_shell/parts.h"
#include "app/base/app_context.h"
#include "app/base/logging.h"
#include "core/base/paths.h"

namespace vantu::platform::linux_desktop {
namespace {

// Supplies the shell's desktop services on GTK, GLib and D-Bus, each as a class behind a platform
// interface with a factory at the end. Two ways lead to the main thread: `post_job` queues work on
// the GLib loop, and `run_on_main` runs it in place when already there. `set_main_thread_here` has
// to run on the GTK thread first, since both `run_on_main` and the shortcut's waiting call depend
// on the id it stores. Dialogs answer later through handlers, and the tray keeps its indicator on
// the main thread. The shortcut class blocks the calling thread for its answer, while
// notifications and the opener work directly on the caller's thread.
auto log() { return logging::logger(logging::kShellTarget); }

// Until it is set this holds the id of no thread, so `on_main_thread` is false everywhere and
// `run_on_main` queues its work. Atomic because any thread may ask while the id is being stored.
std::atomic<std::thread::id> main_thread_id{};

// Called by the GLib loop, which is C code: an exception must not unwind through its frames, so it
// ends here in the log. Returning G_SOURCE_REMOVE makes each job run once.
gboolean run_job(gpointer data) {
  auto* job = static_cast<std::function<void()>*>(data);
  try {
    (*job)();
  } catch (const std::exception& e) {
    log()->error("a job on the main thread threw: {}", e.what());
  } catch (...) {
    log()->error("a job on the main thread threw");
  }
  return G_SOURCE_REMOVE;
}

// The job moves to the heap because it outlives this call. The source's destroy notifier deletes
// it, whether the job ran or the source was dropped unrun. The default priority, higher than the
// usual idle one, keeps posted work from waiting behind redraws.
void post_job(std::function<void()> job) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_job, new std::function<void()>(std::move(job)),
                  [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class GlibMainThread final : public MainThread {
 public:
  // Queues even when called on the main thread, unlike `run_on_main`, so the caller's own code
  // finishes before the job starts.
  void post(std::function<void()> job) override { post_job(std::move(job)); }
};

// ---- Dialogs -------------------------------------------------------------------

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    default:
      return GTK_MESSAGE_INFO;
  }
}

// Lives on the heap as the response handler's data and is deleted with the signal's closure. The
// label is the caller's own text, left empty when the default button text is used.
struct MessageState {
  std::string confirm_label;  // a label of our own on the confirming button
  std::function<void(bool)> on_answer;
};

// Every dialog runs on the GTK loop, never modal to the loop, so no thread
// waits for it there; the answer goes to the handler on the main thread.
class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(std::function<GtkWidget*()> parent) : parent_(std::move(parent)) {}

  void show_message(MessageDialog dialog, std::function<void(bool)> on_answer) override {
    // The job holds a plain pointer to this object, so the object must outlive any dialog request
    // still queued.
    run_on_main([this, dialog = std::move(dialog), on_answer = std::move(on_answer)]() mutable {
      // The message goes in as an argument to "%s", so a percent sign in it is shown and not read
      // as a format. No stock buttons are asked for, since the labels below may be the caller's.
      GtkWidget* box = gtk_message_dialog_new(parent(), GTK_DIALOG_DESTROY_WITH_PARENT, message_type(dialog.kind),
                                              GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
      gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
      // Keeps the label as given, not the "_OK" or "_Yes" put in its place below: an empty one
      // tells the response handler to report a plain Ok or Yes.
      auto* state = new MessageState{dialog.ok_label, std::move(on_answer)};
      // The underscore marks the keyboard mnemonic, and GTK reads one in a caller's label the same
      // way.
      std::string ok = dialog.ok_label.empty() ? (dialog.buttons == MessageButtons::YesNo ? "_Yes" : "_OK")
                                               : dialog.ok_label;
      std::string cancel = dialog.cancel_label.empty() ? (dialog.buttons == MessageButtons::YesNo ? "_No" : "_Cancel")
                                                       : dialog.cancel_label;
      bool yes_no = dialog.buttons == MessageButtons::YesNo;
      // The refusing button is added first, so the confirming one comes after it. A dialog of the
      // Ok kind gets the confirming button alone.
      if (dialog.buttons != MessageButtons::Ok) {
        gtk_dialog_add_button(GTK_DIALOG(box), cancel.c_str(), yes_no ? GTK_RESPONSE_NO : GTK_RESPONSE_CANCEL);
      }
      gtk_dialog_add_button(GTK_DIALOG(box), ok.c_str(), yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
      // The lambda stands in its own parentheses so that the commas in it do not split the macro's
      // arguments; the plus turns it into the plain function pointer GLib needs.
      g_signal_connect_data(
          box, "response", G_CALLBACK((+[](GtkDialog* d, gint response, gpointer data) {
            auto* s = static_cast<MessageState*>(data);
            MessageChoice choice;
            switch (response) {
              case GTK_RESPONSE_OK:
                // With an `ok_label` of "Delete" the choice becomes Custom "Delete", and
                // `message_confirmed` below is given the same "Delete" to compare with. With no
                // label it is Ok and an empty text.
                choice = s->confirm_label.empty() ? MessageChoice{MessageChoice::Kind::Ok, ""}
                                                  : MessageChoice{MessageChoice::Kind::Custom, s->confirm_label};
                break;
              case GTK_RESPONSE_YES:
                choice = s->confirm_label.empty() ? MessageChoice{MessageChoice::Kind::Yes, ""}
                                                  : MessageChoice{MessageChoice::Kind::Custom, s->confirm_label};
                break;
              case GTK_RESPONSE_CANCEL:
                choice = {MessageChoice::Kind::Cancel, ""};
                break;
              case GTK_RESPONSE_NO:
                choice = {MessageChoice::Kind::No, ""};
                break;
              // Closing the window or pressing Escape arrives as a response that belongs to no
              // button, and is reported as Closed.
              default:
                choice = {MessageChoice::Kind::Closed, ""};
            }
            // The handler is taken out and the dialog destroyed before it is called, so it may
            // open another dialog without this one still on screen. Clearing the member makes the
            // answer go out at most once. `s` stays valid after the destroy, because GObject holds
            // the closure until this function returns.
            auto answer = std::move(s->on_answer);
            s->on_answer = nullptr;
            gtk_widget_destroy(GTK_WIDGET(d));
            if (answer) answer(message_confirmed(choice, s->confirm_label));
          })),
          state, [](gpointer data, GClosure*) { delete static_cast<MessageState*>(data); }, GConnectFlags(0));
      gtk_widget_show_all(box);
    });
  }

  void pick_files(FileDialog dialog, bool multiple, std::function<void(PathsAnswer)> on_answer) override {
    choose(std::move(dialog), GTK_FILE_CHOOSER_ACTION_OPEN, multiple, std::move(on_answer));
  }

  void pick_folder(FileDialog dialog, std::function<void(PathAnswer)> on_answer) override {
    choose(std::move(dialog), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false,
           [on_answer = std::move(on_answer)](PathsAnswer paths) {
             // A cancelled dialog and an empty list both become no path; otherwise the first path
             // is the answer, as this dialog allows a single choice.
             on_answer(paths && !paths->empty() ? PathAnswer(paths->front()) : std::nullopt);
           });
  }

  void save_file(FileDialog dialog, std::function<void(PathAnswer)> on_answer) override {
    choose(std::move(dialog), GTK_FILE_CHOOSER_ACTION_SAVE, false,
           [on_answer = std::move(on_answer)](PathsAnswer paths) {
             on_answer(paths && !paths->empty() ? PathAnswer(paths->front()) : std::nullopt);
           });
  }

 private:
  // Runs inside the main-thread jobs, so the window is looked up when the dialog opens and not
  // when it was asked for. A missing or hidden window gives null, and the dialog then stands alone
  // instead of hanging on something the user cannot see.
  GtkWindow* parent() {
    GtkWidget* widget = parent_ ? parent_() : nullptr;
    return widget && gtk_widget_get_visible(widget) ? GTK_WINDOW(widget) : nullptr;
  }

  // The shared path of the three pickers. The answer is an empty optional unless the user accepts,
  // so callers can tell a cancelled dialog from a list of paths.
  void choose(FileDialog dialog, GtkFileChooserAction action, bool multiple,
              std::function<void(PathsAnswer)> on_answer) {
    run_on_main([this, dialog = std::move(dialog), action, multiple, on_answer = std::move(on_answer)]() mutable {
      bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
      // A native chooser is no widget that the toolkit keeps alive: the reference returned here is
      // ours, and holds the dialog until the response handler gives it up.
      GtkFileChooserNative* native = gtk_file_chooser_native_new(
          dialog.title.empty() ? nullptr : dialog.title.c_str(), parent(), action, save ? "_Save" : "_Open",
          "_Cancel");
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
      gtk_file_chooser_set_select_multiple(chooser, multiple);
      // The chooser itself asks before an existing file is picked, so an accepted save path has
      // already been confirmed by the user.
      if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      for (const auto& filter : dialog.filters) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
          // Patterns are case-sensitive; a picture saved as .PNG is one too.
          gtk_file_filter_add_pattern(f, ("*." + extension).c_str());
          // An extension "png" thus gives the patterns "*.png" and "*.PNG". The conversion touches
          // ASCII letters only, and its result has to be freed by us.
          char* upper = g_ascii_strup(extension.c_str(), -1);
          gtk_file_filter_add_pattern(f, fmt::format("*.{}", upper).c_str());
          g_free(upper);
        }
        gtk_file_chooser_add_filter(chooser, f);  // takes the floating filter
      }
      if (dialog.directory) gtk_file_chooser_set_current_folder(chooser, dialog.directory->c_str());
      if (save && dialog.file_name) gtk_file_chooser_set_current_name(chooser, dialog.file_name->c_str());
      auto* answer = new std::function<void(PathsAnswer)>(std::move(on_answer));
      g_signal_connect_data(
          native, "response", G_CALLBACK((+[](GtkNativeDialog* d, gint response, gpointer data) {
            auto* answer = static_cast<std::function<void(PathsAnswer)>*>(data);
            PathsAnswer paths;
            if (response == GTK_RESPONSE_ACCEPT) {
              // Makes the answer present even before a name is added; every response other than
              // accept leaves it absent.
              paths.emplace();
              GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
              for (GSList* n = names; n != nullptr; n = n->next) {
                paths->emplace_back(static_cast<char*>(n->data));
              }
              // Each name was copied into a path above, so the list and its strings can go
              // together.
              g_slist_free_full(names, g_free);
            }
            // Taken out first, so the chooser is released before the caller's code runs and a
            // second response would find nothing to deliver.
            auto deliver = std::move(*answer);
            *answer = nullptr;
            g_object_unref(d);  // the reference start() kept
            if (deliver) deliver(std::move(paths));
          })),
          answer, [](gpointer data, GClosure*) { delete static_cast<std::function<void(PathsAnswer)>*>(data); },
          GConnectFlags(0));
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    });
  }

  std::function<GtkWidget*()> parent_;
};

// ---- Tray --------------------------------------------------------------------

class IndicatorTray final : public Tray {
 public:
  IndicatorTray(const shell::Icon& icon, std::filesystem::path dir) : icon_(icon), dir_(std::move(dir)) {}

  std::expected<void, std::string> create(TrayIcon icon, std::function<void(const std::string&)> on_item) override {
    // `write_icon` runs while the captures are built, on the calling thread, so the file work
    // stays off the main thread when another thread calls, and the picture is in place before the
    // indicator looks for it. Off the main thread, success is returned before the tray is
    // necessarily there.
    run_on_main([this, drawn = write_icon(), icon = std::move(icon), on_item = std::move(on_item)]() mutable {
      on_item_ = std::move(on_item);
      // A later call keeps the indicator and replaces only the menu and the handler, so the
      // program does not end up with two tray icons.
      if (indicator_ == nullptr) {
        // Without its own icon the tray shows the theme's generic one.
        const char* name = drawn ? "vantu-tray" : "application-x-executable";
        if (drawn) {
          // Without a tray host the indicator falls back to a status icon and
          // looks for its theme folder in the default theme's search path; a
          // folder not there yet makes that search read past the list's end.
          // Adding it first ends the search before the end.
          gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), dir_.c_str());
        }
        indicator_ = app_indicator_new("vantu", name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (drawn) app_indicator_set_icon_theme_path(indicator_, dir_.c_str());
        app_indicator_set_icon_full(indicator_, name, "Vantu");
        app_indicator_set_title(indicator_, "Vantu");  // indicators have no tooltip
      }
      GtkWidget* menu = gtk_menu_new();
      for (auto& item : icon.menu) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        // Each entry owns a pair of the tray and the item's id, freed with its closure. The
        // pointer to the tray is a plain one, so the tray must outlive its menu. The handler is
        // looked up at the click, so the latest one set is used.
        g_signal_connect_data(
            entry, "activate", G_CALLBACK((+[](GtkMenuItem*, gpointer data) {
              auto* pair = static_cast<std::pair<IndicatorTray*, std::string>*>(data);
              if (pair->first->on_item_) pair->first->on_item_(pair->second);
            })),
            new std::pair<IndicatorTray*, std::string>(this, item.id),
            [](gpointer data, GClosure*) { delete static_cast<std::pair<IndicatorTray*, std::string>*>(data); },
            GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
      }
      gtk_widget_show_all(menu);
      // The indicator takes over the new menu's floating reference and lets go of the menu it had.
      app_indicator_set_menu(indicator_, GTK_MENU(menu));
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    });
    return {};
  }

  std::expected<std::optional<TrayRect>, std::string> icon_rect() override {
    return std::unexpected(std::string("The desktop does not tell where the tray icon is."));
  }

 private:
  // The indicator reads its icon from a file: written once, atomically, into
  // a folder only we can enter, which may lie in the shared temporary
  // folder, so nothing there is trusted that we did not check or make.
  // False when the icon cannot be had (logged): the tray then goes without
  // its drawn icon, and the start goes on.
  bool write_icon() {
    // Held through the whole attempt, so two threads creating the tray cannot write the file at
    // the same time; the second then finds the result of the first.
    std::lock_guard lock(mutex_);
    if (written_) return *written_;
    // Records the failure as well as logging it, so the attempt is not repeated and the warning
    // appears once.
    auto generic = [this](std::string_view why) {
      log()->warn("tray: {} - the tray shows a generic icon", why);
      written_ = false;
      return false;
    };
    auto no_folder = [&](std::string_view why) { return generic(fmt::format("no private folder for the icon ({})", why)); };
    if (dir_.empty()) return no_folder("the runtime folder is not ours alone");
    paths::MadeDir made = paths::make_private_dir(dir_);
    if (made.error) return no_folder(fmt::format("{}: {}", dir_.string(), made.error.message()));
    if (!made.left.empty()) {
      return no_folder(fmt::format("{}: {}", made.left.front().path.string(), made.left.front().why.message()));
    }
    // Held open, so the folder checked is the folder written into.
    const int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) {
      // errno is saved before `lstat` can overwrite it. Opening a symbolic link with these flags
      // fails with a general error, so the second look lets the log name the link as the reason.
      std::error_code why(errno, std::generic_category());
      struct stat link {};
      if (::lstat(dir_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) why = paths::link_in_place();
      return no_folder(fmt::format("{}: {}", dir_.string(), why.message()));
    }
    // Closes the folder on every return below, the failing ones included.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{dir_fd};
    // Checks the open descriptor and not the path, so a folder swapped in under the same name
    // afterwards changes nothing for the write below.
    if (auto why = paths::check_private_folder(dir_fd)) return no_folder(fmt::format("{}: {}", dir_.string(), why.message()));

    // The pixbuf borrows the pixels without copying them, so `icon_` must stay untouched until the
    // unref. Four bytes a pixel with no padding: a 32-pixel-wide icon has rows of 128 bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon_.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon_.width,
                                                 icon_.height, icon_.width * 4, nullptr, nullptr);
    gchar* png = nullptr;
    gsize png_size = 0;
    GError* error = nullptr;
    const bool encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!encoded) {
      std::string why = fmt::format("the icon could not be drawn ({})", error ? error->message : "unknown error");
      if (error) g_error_free(error);
      return generic(why);
    }
    const std::string bytes(png, png_size);
    g_free(png);
    if (auto put = paths::write_own_file_at(dir_fd, dir_, kIconFile, bytes); !put) {
      return generic(fmt::format("the icon could not be written ({})", put.error()));
    }
    written_ = true;
    return true;
  }

  // Without its extension this has to equal the icon name given to the indicator in `create`,
  // since the theme lookup goes by that name.
  static constexpr std::string_view kIconFile = "vantu-tray.png";

  shell::Icon icon_;
  std::filesystem::path dir_;
  std::mutex mutex_;
  std::optional<bool> written_;  // whether the drawn icon is there, once tried
  AppIndicator* indicator_ = nullptr;                 // main thread
  std::function<void(const std::string&)> on_item_;   // main thread
};

// ---- Global shortcut -----------------------------------------------------------

// keybinder grabs keys on X11 only; under Wayland registration fails.
bool is_x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  // Compared by type name, which needs no X11 header; no display at all counts as not X11.
  return display != nullptr && g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0;
}

class KeybinderShortcut final : public GlobalShortcut {
 public:
  void set_handler(std::function<void(const std::string&, KeyState)> handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  std::expected<void, std::string> register_hotkey(std::string_view accelerator) override {
    // Translated before going to the main thread, so an accelerator that cannot be read fails at
    // once on the caller's thread.
    auto keys = gtk_accelerator(accelerator);
    if (!keys) return std::unexpected(keys.error());
    return on_main_waiting([this, keys = *keys, shell = std::string(accelerator)]()
                               -> std::expected<void, std::string> {
      if (!is_x11_display() || !keybinder_supported()) {
        return std::unexpected(std::string("This desktop session does not allow global shortcuts."));
      }
      // Registering the same keys again succeeds without a second binding, which would report each
      // press twice.
      if (bound_.contains(keys)) return {};
      // Carries the accelerator as the caller wrote it, since that spelling, not GTK's, is what
      // the handler receives.
      auto* data = new std::pair<KeybinderShortcut*, std::string>(this, shell);
      if (!keybinder_bind_full(keys.c_str(), &KeybinderShortcut::on_key, data,
                               [](gpointer p) { delete static_cast<std::pair<KeybinderShortcut*, std::string>*>(p); })) {
        return std::unexpected(fmt::format("{} is already taken by another program", shell));
      }
      bound_.insert(keys);
      return {};
    });
  }

  std::expected<void, std::string> unregister_hotkey(std::string_view accelerator) override {
    auto keys = gtk_accelerator(accelerator);
    if (!keys) return std::unexpected(keys.error());
    return on_main_waiting([this, keys = *keys]() -> std::expected<void, std::string> {
      // Only keys bound through this object are released; unregistering others does nothing and
      // still succeeds.
      if (bound_.erase(keys) != 0) keybinder_unbind_all(keys.c_str());
      return {};
    });
  }

 private:
  // keybinder lives on the main thread; another thread waits for its
  // answer there (holding no lock: the main thread never waits back).
  template <class F>
  std::expected<void, std::string> on_main_waiting(F f) {
    // On the main thread the call is made directly: waiting there for a queued job would block the
    // very loop that has to run it.
    if (on_main_thread()) return f();
    // Shared because `std::function` needs a copyable job and a promise can only be moved.
    auto promise = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto future = promise->get_future();
    run_on_main([promise, f = std::move(f)]() mutable { promise->set_value(f()); });
    return future.get();
  }

  // keybinder reports presses only.
  static void on_key(const char*, void* data) {
    auto* pair = static_cast<std::pair<KeybinderShortcut*, std::string>*>(data);
    // Copied under the lock and called outside it, so the handler may itself call `set_handler`
    // without a deadlock. A press with no handler set is dropped.
    std::function<void(const std::string&, KeyState)> handler;
    {
      std::lock_guard lock(pair->first->mutex_);
      handler = pair->first->handler_;
    }
    if (handler) handler(pair->second, KeyState::Pressed);
  }

  std::mutex mutex_;
  std::function<void(const std::string&, KeyState)> handler_;
  std::set<std::string> bound_;  // main thread
};

// ---- Notifications, opener -----------------------------------------------------

class LibnotifyNotifier final : public Notifier {
 public:
  explicit LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

  std::expected<void, std::string> notify(std::string_view title, std::string_view body) override {
    {
      // Covers the one-time connection only, so two threads do not both start the library. A
      // failed start is tried again at the next notification.
      std::lock_guard lock(mutex_);
      if (!notify_is_initted() && !notify_init(app_name_.c_str())) {
        return std::unexpected(std::string("The desktop's notification service cannot be reached."));
      }
    }
    // The views need not end in a null byte, so they are copied into strings, which live until the
    // call returns.
    NotifyNotification* note =
        notify_notification_new(std::string(title).c_str(), std::string(body).c_str(), nullptr);
    GError* error = nullptr;
    bool shown = notify_notification_show(note, &error);
    // Drops our handle only; a notification already shown stays on the desktop.
    g_object_unref(note);
    if (!shown) {
      std::string text = error ? error->message : "the notification was not shown";
      if (error) g_error_free(error);
      return std::unexpected(text);
    }
    return {};
  }

 private:
  std::string app_name_;
  std::mutex mutex_;
};

class GioOpener final : public Opener {
 public:
  std::expected<void, std::string> open_url(std::string_view url) override { return launch(std::string(url)); }

  std::expected<void, std::string> open_path(std::string_view path) override {
    GError* error = nullptr;
    // Needs an absolute path: a relative one has no file URI and comes back as the error.
    char* uri = g_filename_to_uri(std::string(path).c_str(), nullptr, &error);
    if (uri == nullptr) return failure(error);
    auto result = launch(uri);
    g_free(uri);
    return result;
  }

  // The file manager's ShowItems selects the item; without one, its folder opens.
  std::expected<void, std::string> reveal_path(std::string_view path) override {
    // The reason for a failure is not asked for, because the fallback at the end opens the parent
    // folder in that case too.
    char* uri = g_filename_to_uri(std::string(path).c_str(), nullptr, nullptr);
    if (uri != nullptr) {
      GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      bool shown = false;
      if (bus != nullptr) {
        // The array must end in null, which is how the "^as" format finds its length.
        const char* uris[] = {uri, nullptr};
        // Blocks the calling thread for at most 3000 ms. An error or no answer in that time gives
        // a null reply and leads to the fallback.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
        shown = reply != nullptr;
        if (reply) g_variant_unref(reply);
        g_object_unref(bus);
      }
      g_free(uri);
      if (shown) return {};
    }
    // For "/data/shots/a.png" this opens "/data/shots", with nothing selected.
    return open_path(std::filesystem::path(path).parent_path().string());
  }

  // GNOME's control centre is the one sound-settings program a desktop can
  // be asked for by name; started from PATH with an argument list.
  std::expected<void, std::string> open_sound_settings() override {
    gchar* program = g_find_program_in_path("gnome-control-center");
    if (program == nullptr) return std::unexpected(std::string("no sound settings program was found"));
    gchar* argv[] = {program, const_cast<gchar*>("sound"), nullptr};
    GError* error = nullptr;
    // Returns once the program has started, without waiting for it to end; success says nothing
    // about what it then shows.
    bool started = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
    g_free(program);
    if (!started) return failure(error);
    return {};
  }

 private:
  // Takes over the error and frees it after copying its text, so callers must not use it
  // afterwards. Null is allowed and gives the general text.
  static std::expected<void, std::string> failure(GError* error) {
    std::string text = error ? error->message : "the desktop has no handler for it";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }

  static std::expected<void, std::string> launch(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return failure(error);
    return {};
  }
};

}  // namespace

void set_main_thread_here() { main_thread_id = std::this_thread::get_id(); }
bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

// On the main thread the job has finished when this returns, and its exceptions reach the caller.
// From another thread it returns at once, and exceptions end in `run_job`'s log.
void run_on_main(std::function<void()> job) {
  if (on_main_thread()) {
    job();
    return;
  }
  post_job(std::move(job));
}

std::shared_ptr<MainThread> glib_main_thread() { return std::make_shared<GlibMainThread>(); }

std::shared_ptr<Dialogs> make_gtk_dialogs(std::function<GtkWidget*()> parent) {
  return std::make_shared<GtkDialogs>(std::move(parent));
}

// An empty `runtime_dir` is allowed: the tray then shows the generic icon.
std::shared_ptr<Tray> make_indicator_tray(const shell::AppContext& context, std::filesystem::path runtime_dir) {
  return std::make_shared<IndicatorTray>(context.default_window_icon, std::move(runtime_dir));
}

std::shared_ptr<GlobalShortcut> make_keybinder_shortcut() {
  // Has to come before the first binding and after GTK is initialised, so this factory belongs on
  // the main thread once the display is open.
  keybinder_init();
  return std::make_shared<KeybinderShortcut>();
}

std::shared_ptr<Notifier> make_libnotify_notifier(std::string app_name) {
  return std::make_shared<LibnotifyNotifier>(std::move(app_name));
}

std::shared_ptr<Opener> make_gio_opener() { return std::make_shared<GioOpener>(); }

}  // namespace vantu::platform::linux_desktop
