// The windows, their web views, the vantu scheme and the IPC bridge.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/linux_shell/parts.h"
#include "app/base/app_context.h"
#include "app/base/assets.h"
#include "app/base/logging.h"
#include "app/ipc/page_reply.h"

namespace vantu::platform::linux_desktop {
namespace {

auto log() { return logging::logger(logging::kShellTarget); }

// Pages count as the program's own only under this prefix.
const std::string kOwnPrefix = std::string(assets::kSchemeOrigin) + "/";

bool own_page(const char* uri) { return uri != nullptr && std::string_view(uri).starts_with(kOwnPrefix); }

// A window of a fixed size stays resizable for GTK, with its size pinned by
// geometry hints: a window GTK itself holds fixed takes its content's
// natural size, and a page that fills its window has the size it had, so it
// would grow on request but never shrink.
void pin_size(GtkWindow* window, int width, int height) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

bool external_link(std::string_view uri) {
  for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
    if (uri.size() >= scheme.size() && g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0) {
      return true;
    }
  }
  return false;
}

// The web process lives all day beside the tray. Past a third of this limit
// it drops caches and collects garbage at every poll, so what an hour of
// captures leaves behind comes back instead of staying: measured over fifty
// captures, 41 MiB of growth became 17. Our pages idle just past that mark;
// a release every 5 s costs about half a percent of one core.
constexpr guint kWebProcessMemoryLimitMib = 128;
constexpr double kMemoryPollSeconds = 5;

WebKitMemoryPressureSettings* lean_memory_pressure() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kWebProcessMemoryLimitMib);
  webkit_memory_pressure_settings_set_poll_interval(settings, kMemoryPollSeconds);
  return settings;
}

// A window that starts hidden loads its page this long after the first page
// has loaded, or when it is shown if that comes first. Both pages run on one
// web process's main thread: the hidden one would only slow the start of
// the one the user sees, which still has its script to run after its load.
constexpr guint kHiddenPageDelayMs = 1000;

// How long after the hidden windows' pages start loading the memory cache is
// kept: long enough for their modules to load.
constexpr guint kStartupCacheMs = 5000;

// What the main thread last saw of a window, for queries from any thread.
struct Mirror {
  bool visible = false;
  bool maximized = false;
  double scale = 1.0;
  PhysicalPosition position;
  PhysicalSize size;
  std::optional<Monitor> monitor;
};

struct WebWindow {
  std::string label;
  bool resizable = true;
  GtkWidget* gtk = nullptr;            // main thread; null once destroyed
  WebKitWebView* view = nullptr;       // main thread
  std::string program_load;            // an address we load ourselves (load_html)
  std::string waiting_page;            // a hidden window's page, not loaded yet
  bool show_on_release = false;        // a window to show once release_pages comes
  WebWindows* owner = nullptr;
};

void load_waiting_page(WebWindow& w) {
  if (w.waiting_page.empty() || w.view == nullptr) return;
  std::string url = std::exchange(w.waiting_page, {});
  webkit_web_view_load_uri(w.view, url.c_str());
}

// One page call waiting for its answer.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  WebWindow* window = nullptr;
};

// WebKit expects a reply's value to be made in its current shared script
// context, and it drops that context after 10 s unused and makes a new one
// (a new engine) when next needed. A value made in the context of a call
// held past that, as a model's two time-outs hold a capture, belongs to an
// engine WebKit has let go while another one runs: the heap is corrupted
// and the program dies. So a reply is made in the context WebKit was last
// seen using, and only while no drop can have happened since; otherwise
// WebKit is first asked for a value of its own, whose context is current.
constexpr gint64 kContextTrustedMicros = 5 * G_USEC_PER_SEC;

// Runs the page calls in arrival order on one thread of its own. Held, it
// keeps them queued; dropped, it answers every call with an error and
// never hands one on.
class IpcThread {
 public:
  IpcThread() : thread_([this](std::stop_token stop) { loop(stop); }) {}
  ~IpcThread() { stop(); }

  void set_handler(std::function<void(ipc::Invocation)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  void push(ipc::Invocation call) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(call));
    wake_.notify_one();
  }

  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    wake_.notify_all();
  }
  void drop() {
    std::lock_guard lock(mutex_);
    held_ = false;
    dropped_ = true;
    wake_.notify_all();
  }

  void stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    {
      std::lock_guard lock(mutex_);
      wake_.notify_all();
    }
    thread_.join();
  }

 private:
  void loop(std::stop_token stop) {
    for (;;) {
      ipc::Invocation call;
      std::function<void(ipc::Invocation)> handler;
      bool dropped = false;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop.stop_requested() || (!held_ && !queue_.empty()); });
        if (stop.stop_requested()) return;
        call = std::move(queue_.front());
        queue_.pop_front();
        handler = handler_;
        dropped = dropped_;
      }
      std::string name = call.name;
      try {
        if (dropped) {
          call.responder.reject("The program did not start.");
        } else if (handler) {
          handler(std::move(call));
        } else {
          call.responder.reject("The program is still starting.");
        }
      } catch (const std::exception& e) {
        log()->error("ipc: {} threw: {}", name, e.what());
      } catch (...) {
        log()->error("ipc: {} threw", name);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ipc::Invocation> queue_;
  std::function<void(ipc::Invocation)> handler_;
  bool held_ = false;
  bool dropped_ = false;
  std::jthread thread_;
};

}  // namespace

class WebWindows final : public platform::Windows, public std::enable_shared_from_this<WebWindows> {
 public:
  WebWindows(const shell::AppContext& context, std::shared_ptr<Opener> opener,
             std::shared_ptr<PageListeners> listeners)
      : context_(context), opener_(std::move(opener)), listeners_(std::move(listeners)) {}

  ~WebWindows() override {
    ipc_.stop();
    for (auto& [id, pending] : pending_) release(pending);
    forget_context();
    for (auto& [label, w] : windows_) {
      if (w->gtk != nullptr) gtk_widget_destroy(w->gtk);
    }
    if (web_context_ != nullptr) g_object_unref(web_context_);
  }

  void create(bool developer_tools, const std::filesystem::path& web_data_dir) {
    WebKitWebsiteDataManager* manager = nullptr;
    if (web_data_dir.empty()) {
      manager = webkit_website_data_manager_new_ephemeral();
    } else {
      auto data = (web_data_dir / "data").string();
      auto cache = (web_data_dir / "cache").string();
      manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                cache.c_str(), nullptr);
    }
    WebKitMemoryPressureSettings* pressure = lean_memory_pressure();
    web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                   "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(manager);
    // A page's start-up asks for each module twice, once to preload it and
    // once to run it: the memory cache answers the second until the start-up's
    // pages are in. After that the pages are the program's own, served from
    // memory, and nothing is gained from keeping resources or earlier pages.
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_register_uri_scheme(web_context_, "vantu", &WebWindows::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "vantu");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "vantu");
    for (const auto& config : context_.windows) {
      if (config.create) create_window(config, developer_tools);
    }
    first_view_ = nullptr;
  }

  void set_handler(std::function<void(ipc::Invocation)> handler) { ipc_.set_handler(std::move(handler)); }

  void load_html(std::string_view label, std::string_view html, std::string_view base_uri) {
    WebWindow* w = find(label);
    if (w == nullptr || w->view == nullptr) return;
    w->program_load = std::string(base_uri);
    webkit_web_view_load_html(w->view, std::string(html).c_str(), w->program_load.c_str());
  }

  std::string title(std::string_view label) const {
    const WebWindow* w = find(label);
    const char* t = w && w->view ? webkit_web_view_get_title(w->view) : nullptr;
    return t ? t : "";
  }

  std::string uri(std::string_view label) const {
    const WebWindow* w = find(label);
    const char* u = w && w->view ? webkit_web_view_get_uri(w->view) : nullptr;
    return u ? u : "";
  }

  // The dialogs' parent: the dashboard, once it is shown.
  GtkWidget* dashboard() {
    WebWindow* w = find("dashboard");
    return w && w->gtk != nullptr && gtk_widget_get_visible(w->gtk) ? w->gtk : nullptr;
  }

  void stop_ipc() { ipc_.stop(); }

  // Main thread. The pages load beside the program's start-up, but until
  // release no window shows and no call of theirs is handed on: they would
  // call into a program whose start-up may yet fail.
  void hold_pages() {
    holding_ = true;
    ipc_.hold();
  }
  void release_pages() {
    if (!holding_) return;
    holding_ = false;
    ipc_.release();
    for (auto& [label, w] : windows_) {
      if (!std::exchange(w->show_on_release, false) || w->gtk == nullptr) continue;
      gtk_widget_show_all(w->gtk);
      refresh(*w);
    }
  }
  // The start-up failed: the pages go, unseen, and the calls they made are
  // answered with an error without reaching the program.
  void drop_pages() {
    holding_ = false;
    ipc_.drop();
    for (auto& [label, w] : windows_) {
      w->show_on_release = false;
      w->waiting_page.clear();
      if (w->view == nullptr) continue;
      w->program_load = "about:blank";
      webkit_web_view_load_html(w->view, "", w->program_load.c_str());
    }
  }
  // The program is ending: from now on no reply or event is queued for the
  // pages and no call of theirs is handed on. Queued for the loop, each
  // would still be handed to the page before the loop could end: with a
  // large store, seconds of lists nobody will see.
  void close_pages() {
    closing_->store(true);
    ipc_.drop();
  }

  // ---- platform::Windows ----------------------------------------------------

  bool exists(std::string_view label) override { return find(label) != nullptr; }

  WindowResult<void> show(std::string_view label) override {
    return act(label, [](WebWindow& w) {
      load_waiting_page(w);
      if (w.owner->holding_) {
        w.show_on_release = true;
        return;
      }
      gtk_widget_show_all(w.gtk);
      gtk_window_present(GTK_WINDOW(w.gtk));
    });
  }
  WindowResult<void> hide(std::string_view label) override {
    return act(label, [](WebWindow& w) {
      w.show_on_release = false;
      gtk_widget_hide(w.gtk);
    });
  }
  WindowResult<void> focus(std::string_view label) override {
    return act(label, [](WebWindow& w) { gtk_window_present(GTK_WINDOW(w.gtk)); });
  }
  WindowResult<void> unminimize(std::string_view label) override {
    return act(label, [](WebWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.gtk)); });
  }
  WindowResult<void> maximize(std::string_view label) override {
    return act(label, [](WebWindow& w) { gtk_window_maximize(GTK_WINDOW(w.gtk)); });
  }
  WindowResult<void> toggle_maximize(std::string_view label) override {
    return act(label, [](WebWindow& w) {
      if (gtk_window_is_maximized(GTK_WINDOW(w.gtk))) {
        gtk_window_unmaximize(GTK_WINDOW(w.gtk));
      } else {
        gtk_window_maximize(GTK_WINDOW(w.gtk));
      }
    });
  }
  WindowResult<void> set_size(std::string_view label, double width, double height) override {
    int wide = std::max(1, static_cast<int>(width + 0.5));
    int high = std::max(1, static_cast<int>(height + 0.5));
    return act(label, [wide, high](WebWindow& w) {
      if (!w.resizable) pin_size(GTK_WINDOW(w.gtk), wide, high);
      gtk_window_resize(GTK_WINDOW(w.gtk), wide, high);
    });
  }
  WindowResult<void> center(std::string_view label) override {
    return act(label, [](WebWindow& w) {
      GdkRectangle area = work_area(w.gtk);
      int width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(w.gtk), &width, &height);
      gtk_window_move(GTK_WINDOW(w.gtk), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    });
  }
  WindowResult<void> set_position(std::string_view label, PhysicalPosition position) override {
    return act(label, [position](WebWindow& w) {
      int scale = std::max(1, gtk_widget_get_scale_factor(w.gtk));
      int x = position.x / scale, y = position.y / scale;
      gtk_window_move(GTK_WINDOW(w.gtk), x, y);
      // GTK hands a hidden window's position to the X server at its map only
      // when it differs from the last one GTK asked for, and it never learns
      // where the window manager put the window meanwhile (a show without
      // placement): the window would map there. The hidden X window itself
      // is moved, so it maps where asked.
      if (gtk_widget_get_realized(w.gtk) && !gtk_widget_get_mapped(w.gtk)) {
        gdk_window_move(gtk_widget_get_window(w.gtk), x, y);
      }
    });
  }
  WindowResult<void> start_dragging(std::string_view label) override {
    return act(label, [](WebWindow& w) {
      GdkDisplay* display = gtk_widget_get_display(w.gtk);
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      // Only a press still held moves the window: a move begun after its
      // release would wait for a release that already came, following the
      // pointer until the next click and taking that click.
      GdkModifierType state{};
      GdkWindow* window = gtk_widget_get_window(w.gtk);
      if (!window) return;
      gdk_device_get_state(pointer, window, nullptr, &state);
      if ((state & GDK_BUTTON1_MASK) == 0) return;
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(GTK_WINDOW(w.gtk), 1, x, y, GDK_CURRENT_TIME);
    });
  }

  WindowResult<PhysicalPosition> position(std::string_view label) override {
    return read(label, [](const Mirror& m) { return m.position; });
  }
  WindowResult<PhysicalSize> size(std::string_view label) override {
    return read(label, [](const Mirror& m) { return m.size; });
  }
  WindowResult<bool> is_visible(std::string_view label) override {
    return read(label, [](const Mirror& m) { return m.visible; });
  }
  WindowResult<bool> is_maximized(std::string_view label) override {
    return read(label, [](const Mirror& m) { return m.maximized; });
  }
  WindowResult<double> scale_factor(std::string_view label) override {
    return read(label, [](const Mirror& m) { return m.scale; });
  }
  WindowResult<std::optional<Monitor>> current_monitor(std::string_view label) override {
    return read(label, [](const Mirror& m) { return m.monitor; });
  }
  WindowResult<std::optional<Monitor>> primary_monitor() override {
    std::lock_guard lock(mirror_mutex_);
    return primary_;
  }

  WindowResult<void> emit_to_all(std::string_view event, std::string_view payload_json) override {
    if (closing_->load()) return {};
    run_on_main([self = shared_from_this(), event = std::string(event), payload = std::string(payload_json)] {
      self->deliver_event(event, payload);
    });
    return {};
  }

  void set_event_handler(std::function<void(const std::string&, WindowEvent&)> handler) override {
    std::lock_guard lock(handler_mutex_);
    event_handler_ = std::move(handler);
  }

 private:
  WebWindow* find(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  template <class F>
  WindowResult<void> act(std::string_view label, F f) {
    if (find(label) == nullptr) return std::unexpected(fmt::format("no window labelled {}", label));
    run_on_main([self = shared_from_this(), label = std::string(label), f = std::move(f)] {
      WebWindow* w = self->find(label);
      if (w == nullptr || w->gtk == nullptr) return;
      f(*w);
      self->refresh(*w);
    });
    return {};
  }

  template <class F>
  auto read(std::string_view label, F f) -> WindowResult<decltype(f(Mirror{}))> {
    std::lock_guard lock(mirror_mutex_);
    auto it = mirrors_.find(label);
    if (it == mirrors_.end()) return std::unexpected(fmt::format("no window labelled {}", label));
    return f(it->second);
  }

  static GdkRectangle work_area(GtkWidget* widget) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 1920, 1080};
    if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
    return area;
  }

  static Monitor monitor_of(GdkMonitor* monitor) {
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor{model ? model : "",
                   {geometry.x * scale, geometry.y * scale},
                   {static_cast<std::uint32_t>(geometry.width * scale), static_cast<std::uint32_t>(geometry.height * scale)},
                   static_cast<double>(scale)};
  }

  // Copies what the queries answer; main thread.
  void refresh(WebWindow& w) {
    if (w.gtk == nullptr) return;
    Mirror m;
    GtkWindow* window = GTK_WINDOW(w.gtk);
    int scale = std::max(1, gtk_widget_get_scale_factor(w.gtk));
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    m.visible = gtk_widget_get_visible(w.gtk);
    m.maximized = gtk_window_is_maximized(window);
    m.scale = scale;
    m.position = {x * scale, y * scale};
    m.size = {static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
    GdkDisplay* display = gtk_widget_get_display(w.gtk);
    if (GdkWindow* gdk_window = gtk_widget_get_window(w.gtk)) {
      if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window)) m.monitor = monitor_of(monitor);
    }
    std::optional<Monitor> primary;
    if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display)) primary = monitor_of(monitor);
    std::lock_guard lock(mirror_mutex_);
    mirrors_[w.label] = std::move(m);
    primary_ = std::move(primary);
  }

  void report(WebWindow& w, WindowEvent& event) {
    std::function<void(const std::string&, WindowEvent&)> handler;
    {
      std::lock_guard lock(handler_mutex_);
      handler = event_handler_;
    }
    if (!handler) return;
    try {
      handler(w.label, event);
    } catch (const std::exception& e) {
      log()->error("window event of {} threw: {}", w.label, e.what());
    }
  }

  // The engine's features our pages use, and nothing more.
  static WebKitSettings* lean_settings(const shell::WindowConfig& config, bool developer_tools) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, developer_tools);
    webkit_settings_set_enable_javascript(settings, config.javascript_enabled);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Painted on the processor: the pages are flat lists and forms, and a
    // compositor's buffers (in system memory with a software renderer) cost
    // more than the whole rest of the web process.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
    return settings;
  }

  void create_window(const shell::WindowConfig& config, bool developer_tools) {
    auto w = std::make_unique<WebWindow>();
    w->label = config.label;
    w->resizable = config.resizable;
    w->owner = this;
    GtkWidget* gtk = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->gtk = gtk;
    GtkWindow* window = GTK_WINDOW(gtk);
    gtk_window_set_title(window, config.title.c_str());

    int width = static_cast<int>(config.width);
    int height = static_cast<int>(config.height);
    if (config.prevent_overflow) {
      GdkRectangle area = work_area(gtk);
      width = std::min(width, area.width);
      height = std::min(height, area.height);
    }
    gtk_window_set_default_size(window, width, height);
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_resizable(window, TRUE);
    if (!config.resizable) pin_size(window, width, height);
    gtk_window_set_keep_above(window, config.always_on_top);
    if (config.visible_on_all_workspaces) gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
    gtk_window_set_accept_focus(window, config.focusable);
    if (config.transparent) {
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(gtk))) {
        gtk_widget_set_visual(gtk, visual);
      }
      gtk_widget_set_app_paintable(gtk, TRUE);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vantu", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::vantu", G_CALLBACK(&WebWindows::on_message),
                     w.get());
    WebKitSettings* settings = lean_settings(config, developer_tools);
    // Every window after the first shares the first one's web process: both
    // show our own origin, and a second engine would double what WebKit costs.
    WebKitWebView* view = nullptr;
    if (first_view_ != nullptr) {
      view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_, "user-content-manager",
                                          content, "settings", settings, nullptr));
    } else {
      view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                          content, "settings", settings, nullptr));
      first_view_ = view;
    }
    g_object_unref(content);  // the view holds them
    g_object_unref(settings);
    w->view = view;
    if (config.transparent || config.background_color) {
      shell::Rgba c = config.background_color.value_or(shell::Rgba{0, 0, 0, 0});
      GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
      webkit_web_view_set_background_color(view, &rgba);
    }
    gtk_container_add(GTK_CONTAINER(gtk), GTK_WIDGET(view));

    g_signal_connect(view, "decide-policy", G_CALLBACK(&WebWindows::on_decide_policy), w.get());
    g_signal_connect(view, "create", G_CALLBACK(&WebWindows::on_create), w.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(&WebWindows::on_load_changed), w.get());
    g_signal_connect(gtk, "configure-event", G_CALLBACK(&WebWindows::on_configure), w.get());
    g_signal_connect(gtk, "window-state-event", G_CALLBACK(&WebWindows::on_window_state), w.get());
    g_signal_connect(gtk, "delete-event", G_CALLBACK(&WebWindows::on_delete), w.get());
    g_signal_connect(gtk, "destroy", G_CALLBACK(&WebWindows::on_destroy), w.get());
    g_signal_connect(gtk, "map", G_CALLBACK(&WebWindows::on_map_change), w.get());
    g_signal_connect(gtk, "unmap", G_CALLBACK(&WebWindows::on_map_change), w.get());

    std::string url = kOwnPrefix + (config.url.starts_with('/') ? config.url.substr(1) : config.url);
    // A shown window and the first one load now, held or not; a hidden one
    // a moment after the first page has loaded.
    if (!config.visible && view != first_view_) {
      w->waiting_page = url;
    } else {
      webkit_web_view_load_uri(view, url.c_str());
    }
    if (config.visible && !holding_) {
      gtk_widget_show_all(gtk);
    } else {
      w->show_on_release = config.visible;
      gtk_widget_show(GTK_WIDGET(view));
      gtk_widget_realize(gtk);
    }
    WebWindow& ref = *w;
    windows_.emplace(config.label, std::move(w));
    refresh(ref);
  }

  // ---- The vantu scheme ---------------------------------------------------

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WebWindows*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!own_page(uri)) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not part of the program");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    assets::AppResponse answer = assets::serve_app_request(self->context_, uri, assets::kSchemeOrigin);
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        webkit_uri_scheme_response_set_content_type(response, value.c_str());
      }
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // ---- Navigation -----------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      if (own_page(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      if (!w->program_load.empty() && target == w->program_load) {
        w->program_load.clear();
        webkit_policy_decision_use(decision);
        return TRUE;
      }
    }
    webkit_policy_decision_ignore(decision);
    if (external_link(target) && w->owner->opener_) {
      if (auto opened = w->owner->opener_->open_url(target); !opened) {
        log()->warn("cannot open {}: {}", target, opened.error());
      }
    } else {
      log()->debug("navigation of {} to {} dropped", w->label, target);
    }
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    // A new document: the old page's callbacks are gone with it.
    if (event == WEBKIT_LOAD_COMMITTED) w->owner->listeners_->forget_window(w->label);
    if (event == WEBKIT_LOAD_FINISHED) w->owner->schedule_waiting_pages();
  }

  // Once, after the first page has loaded: the hidden windows' pages, and
  // later the end of the start-up's resource cache.
  void schedule_waiting_pages() {
    if (waiting_pages_scheduled_) return;
    waiting_pages_scheduled_ = true;
    run_later(kHiddenPageDelayMs, [](WebWindows& self) {
      for (auto& [label, w] : self.windows_) load_waiting_page(*w);
      self.run_later(kStartupCacheMs, [](WebWindows& self) {
        webkit_web_context_set_cache_model(self.web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
      });
    });
  }

  // The timer holds no owner alive.
  void run_later(guint ms, void (*work)(WebWindows&)) {
    struct Later {
      std::weak_ptr<WebWindows> owner;
      void (*work)(WebWindows&);
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
          auto* later = static_cast<Later*>(data);
          if (auto self = later->owner.lock()) later->work(*self);
          return G_SOURCE_REMOVE;
        },
        new Later{weak_from_this(), work}, [](gpointer data) { delete static_cast<Later*>(data); });
  }

  // ---- WebWindow signals -----------------------------------------------------

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    PhysicalPosition old_position;
    PhysicalSize old_size;
    {
      std::lock_guard lock(w->owner->mirror_mutex_);
      old_position = w->owner->mirrors_[w->label].position;
      old_size = w->owner->mirrors_[w->label].size;
    }
    w->owner->refresh(*w);
    Mirror now;
    {
      std::lock_guard lock(w->owner->mirror_mutex_);
      now = w->owner->mirrors_[w->label];
    }
    if (now.position != old_position) {
      WindowEvent moved{WindowEvent::Kind::Moved, now.position, {}, false};
      w->owner->report(*w, moved);
    }
    if (now.size != old_size) {
      WindowEvent resized{WindowEvent::Kind::Resized, {}, now.size, false};
      w->owner->report(*w, resized);
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->owner->refresh(*w);
    return FALSE;
  }

  static void on_map_change(GtkWidget*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->owner->refresh(*w);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    WindowEvent close{WindowEvent::Kind::CloseRequested, {}, {}, false};
    w->owner->report(*w, close);
    return close.prevent_close ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->gtk = nullptr;
    w->view = nullptr;
    w->owner->listeners_->forget_window(w->label);
    std::lock_guard lock(w->owner->mirror_mutex_);
    w->owner->mirrors_[w->label].visible = false;
  }

  // ---- IPC --------------------------------------------------------------------

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    WebWindows* self = w->owner;
    const char* page = w->view ? webkit_web_view_get_uri(w->view) : nullptr;
    if (!own_page(page)) {
      log()->warn("a message from {} ({}) was refused", w->label, page ? page : "no page");
      webkit_script_message_reply_return_error_message(reply, "Calls are accepted only from the program's own pages.");
      return TRUE;
    }
    ipc::Invocation call;
    call.window = w->label;
    JSCValue* cmd = jsc_value_is_object(value) ? jsc_value_object_get_property(value, "cmd") : nullptr;
    if (cmd == nullptr || !jsc_value_is_string(cmd)) {
      if (cmd) g_object_unref(cmd);
      webkit_script_message_reply_return_error_message(reply, "A call needs a command name.");
      return TRUE;
    }
    char* name = jsc_value_to_string(cmd);
    call.name = name;
    g_free(name);
    g_object_unref(cmd);
    JSCValue* args = jsc_value_object_get_property(value, "args");
    if (jsc_value_is_array_buffer(args)) {
      gsize length = 0;
      auto* bytes = static_cast<const std::uint8_t*>(jsc_value_array_buffer_get_data(args, &length));
      call.arguments = std::vector<std::uint8_t>(bytes, bytes + length);
    } else if (jsc_value_is_typed_array(args)) {
      auto* bytes = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(args, nullptr));
      call.arguments = std::vector<std::uint8_t>(bytes, bytes + jsc_value_typed_array_get_size(args));
    } else if (jsc_value_is_undefined(args) || jsc_value_is_null(args)) {
      call.arguments = std::string("{}");
    } else {
      char* json = jsc_value_to_json(args, 0);
      call.arguments = std::string(json ? json : "{}");
      g_free(json);
    }
    g_object_unref(args);

    self->saw_context(jsc_value_get_context(value));
    std::uint64_t id = self->next_reply_++;
    self->pending_[id] = PendingReply{webkit_script_message_reply_ref(reply), w};
    std::weak_ptr<WebWindows> weak = self->weak_from_this();
    // The flag, not the owner, is what a pool thread may hold: the owner's
    // last reference must go on the main thread.
    call.responder = ipc::Responder([weak, id, closing = self->closing_](ipc::Reply answer) {
      if (closing->load()) return;
      run_on_main([weak, id, answer = std::move(answer)]() mutable {
        if (auto owner = weak.lock()) owner->finish_reply(id, std::move(answer));
      });
    });
    self->ipc_.push(std::move(call));
    return TRUE;
  }

  // Main thread. Answers in order: a reply behind one that waits for a
  // current context waits too.
  void finish_reply(std::uint64_t id, ipc::Reply answer) {
    if (!pending_.contains(id)) return;
    if (closing_->load()) return send_reply(id, answer, nullptr);
    if (late_.empty() && context_trusted()) return send_reply(id, answer, reply_context_);
    late_.emplace_back(id, std::move(answer));
    if (!probing_) probe_context();
  }

  void send_reply(std::uint64_t id, const ipc::Reply& answer, JSCContext* context) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    PendingReply pending = it->second;
    pending_.erase(it);
    if (pending.window->gtk != nullptr && !closing_->load()) {
      // Let go unanswered, the reply would reach the page as undefined,
      // which the page could take for a success.
      const ipc::PageReply sent = ipc::page_reply(answer, context != nullptr);
      if (!sent.value) {
        webkit_script_message_reply_return_error_message(pending.reply, sent.text.c_str());
      } else {
        // As text: WebKit copies a value into the page member by member on
        // this thread, and a list of a hundred thousand tasks held the loop
        // (and the program's end) for over eight seconds. A string is one
        // copy; the page parses it.
        JSCValue* value = jsc_value_new_string(context, sent.text.c_str());
        webkit_script_message_reply_return_value(pending.reply, value);
        g_object_unref(value);
        // Reading the value was a use of that context: it stays WebKit's.
        reply_context_seen_ = g_get_monotonic_time();
      }
    }
    release(pending);
    if (pending_.empty()) forget_context();
  }

  // WebKit used `context` just now: every value it hands us is made in the
  // context it is using.
  void saw_context(JSCContext* context) {
    if (context != reply_context_) {
      forget_context();
      reply_context_ = JSC_CONTEXT(g_object_ref(context));
    }
    reply_context_seen_ = g_get_monotonic_time();
  }

  // Held only while calls wait: a context WebKit has dropped would keep its
  // engine alive for nothing.
  void forget_context() {
    if (reply_context_ != nullptr) g_object_unref(std::exchange(reply_context_, nullptr));
  }

  bool context_trusted() const {
    return reply_context_ != nullptr && g_get_monotonic_time() - reply_context_seen_ < kContextTrustedMicros;
  }

  // Has WebKit evaluate a value in a page and answers the waiting replies in
  // that value's context; when no page is left to ask or the evaluation
  // fails, they are answered as failures that say their value was lost.
  void probe_context() {
    WebKitWebView* view = nullptr;
    if (auto it = pending_.find(late_.front().first); it != pending_.end()) view = it->second.window->view;
    for (auto it = windows_.begin(); view == nullptr && it != windows_.end(); ++it) view = it->second->view;
    if (view == nullptr) return answer_late(nullptr);
    probing_ = true;
    auto* owner = new std::weak_ptr<WebWindows>(weak_from_this());
    webkit_web_view_evaluate_javascript(
        view, "null", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::weak_ptr<WebWindows>> owner(static_cast<std::weak_ptr<WebWindows>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (auto self = owner->lock()) {
            self->probing_ = false;
            if (value != nullptr) {
              self->saw_context(jsc_value_get_context(value));
            } else {
              log()->warn("ipc: no script context for late replies: {}", error ? error->message : "unknown");
            }
            self->answer_late(value != nullptr ? self->reply_context_ : nullptr);
          }
          if (value != nullptr) g_object_unref(value);
          if (error != nullptr) g_error_free(error);
        },
        owner);
  }

  void answer_late(JSCContext* context) {
    // A context of our own: the last reply sent may let it go.
    if (context != nullptr) g_object_ref(context);
    while (!late_.empty()) {
      auto [id, answer] = std::move(late_.front());
      late_.pop_front();
      send_reply(id, answer, context);
    }
    if (context != nullptr) g_object_unref(context);
  }

  static void release(PendingReply& pending) { webkit_script_message_reply_unref(pending.reply); }

  // ---- Events -----------------------------------------------------------------

  // Calls each subscribed callback of every live page; main thread. The
  // event goes as the argument of one unchanging function, so no payload is
  // ever read as code, and the engine compiles that function once: a script
  // of its own for every event would be compiled and cached each time, and
  // the cache grew by megabytes over a morning of captures.
  void deliver_event(const std::string& event, const std::string& payload) {
    static constexpr std::string_view kDeliver =
        "const [handler, record] = JSON.parse(call); window.__vantuEvent && window.__vantuEvent(handler, record);";
    for (auto& [label, w] : windows_) {
      if (w->view == nullptr) continue;
      for (const auto& listener : listeners_->of(label, event)) {
        std::string call = fmt::format(R"([{},{{"event":{},"id":{},"payload":{}}}])", listener.handler,
                                        json::dump(json::Value(event)), listener.event_id,
                                        payload.empty() ? "null" : payload);
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&arguments, "{sv}", "call", g_variant_new_string(call.c_str()));
        webkit_web_view_call_async_javascript_function(w->view, kDeliver.data(), static_cast<gssize>(kDeliver.size()),
                                                       g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
      }
    }
  }

  const shell::AppContext& context_;
  std::shared_ptr<Opener> opener_;
  std::shared_ptr<PageListeners> listeners_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* first_view_ = nullptr;  // main thread; the web process the others join
  bool waiting_pages_scheduled_ = false;  // main thread
  bool holding_ = false;                  // main thread
  std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;  // filled by create, then fixed
  std::map<std::uint64_t, PendingReply> pending_;                         // main thread
  std::uint64_t next_reply_ = 1;
  // The script context WebKit was last seen using, and when (main thread).
  JSCContext* reply_context_ = nullptr;
  gint64 reply_context_seen_ = 0;
  std::deque<std::pair<std::uint64_t, ipc::Reply>> late_;  // waiting for a current context
  bool probing_ = false;

  std::mutex mirror_mutex_;
  std::map<std::string, Mirror, std::less<>> mirrors_;
  std::optional<Monitor> primary_;

  std::mutex handler_mutex_;
  std::function<void(const std::string&, WindowEvent&)> event_handler_;

  IpcThread ipc_;
};

std::shared_ptr<WebWindows> make_web_windows(const shell::AppContext& context, std::shared_ptr<Opener> opener,
                                             std::shared_ptr<PageListeners> listeners, bool developer_tools,
                                             const std::filesystem::path& web_data_dir, bool hold_pages) {
  auto windows = std::make_shared<WebWindows>(context, std::move(opener), std::move(listeners));
  if (hold_pages) windows->hold_pages();
  windows->create(developer_tools, web_data_dir);
  return windows;
}

void release_pages(WebWindows& windows) { windows.release_pages(); }

void drop_pages(WebWindows& windows) { windows.drop_pages(); }

void close_pages(WebWindows& windows) { windows.close_pages(); }

std::shared_ptr<Windows> as_windows(const std::shared_ptr<WebWindows>& windows) { return windows; }

void set_call_handler(WebWindows& windows, std::function<void(ipc::Invocation)> handler) {
  windows.set_handler(std::move(handler));
}

void load_html(WebWindows& windows, std::string_view label, std::string_view html, std::string_view base_uri) {
  windows.load_html(label, html, base_uri);
}

std::string page_title(const WebWindows& windows, std::string_view label) { return windows.title(label); }
std::string page_uri(const WebWindows& windows, std::string_view label) { return windows.uri(label); }
GtkWidget* dialog_parent(WebWindows& windows) { return windows.dashboard(); }
void stop_ipc(WebWindows& windows) { windows.stop_ipc(); }

}  // namespace vantu::platform::linux_desktop
