#include "app/linux_shell/screen.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstring>
#include <future>

#include "app/linux_shell/parts.h"

namespace vantu::platform::linux_desktop {
namespace screen {

// Long enough for a busy main loop, short enough that a capture never hangs
// its worker when the loop has stopped.
constexpr auto kMainThreadWait = std::chrono::seconds(10);

// Runs `f` on the main thread and answers its result, or `late` when the
// main thread does not answer in time.
template <class T, class F>
T on_main_waiting(F f, T late) {
  if (on_main_thread()) return f();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  run_on_main([promise, f = std::move(f)]() mutable { promise->set_value(f()); });
  if (future.wait_for(kMainThreadWait) != std::future_status::ready) return late;
  return future.get();
}

bool is_x11_session() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkX11Display") == 0;
}

// An 8-bit RGB or RGBA pixbuf as RGBA (opaque where it has no alpha).
std::optional<RgbaImage> rgba_of(GdkPixbuf* pixbuf) {
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return std::nullopt;
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (width <= 0 || height <= 0 || channels != (alpha ? 4 : 3)) return std::nullopt;
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  RgbaImage image{std::uint32_t(width), std::uint32_t(height), {}};
  image.pixels.resize(std::size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + std::size_t(y) * stride;
    std::uint8_t* out = &image.pixels[std::size_t(y) * width * 4];
    for (int x = 0; x < width; ++x) {
      std::memcpy(out + x * 4, row + x * channels, 3);
      out[x * 4 + 3] = alpha ? row[x * channels + 3] : 255;
    }
  }
  return image;
}

class GdkScreenCapture final : public ScreenCapture {
 public:
  std::expected<std::vector<ScreenMonitor>, std::string> monitors() override {
    using Answer = std::expected<std::vector<ScreenMonitor>, std::string>;
    return on_main_waiting<Answer>(
        []() -> Answer {
          GdkDisplay* display = gdk_display_get_default();
          if (!display) return std::unexpected(std::string("no display is open"));
          std::vector<ScreenMonitor> listed;
          const int count = gdk_display_get_n_monitors(display);
          for (int i = 0; i < count; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            if (!monitor) continue;
            GdkRectangle area{};
            gdk_monitor_get_geometry(monitor, &area);
            const char* model = gdk_monitor_get_model(monitor);
            listed.push_back(ScreenMonitor{i, model ? model : "", bool(gdk_monitor_is_primary(monitor)), area.x,
                                           area.y, area.width, area.height});
          }
          return listed;
        },
        std::unexpected(std::string("the desktop did not answer")));
  }

  std::expected<RgbaImage, std::string> capture(const ScreenMonitor& monitor) override {
    using Answer = std::expected<RgbaImage, std::string>;
    return on_main_waiting<Answer>(
        [monitor]() -> Answer {
          // Wayland hands no pixels to programs; only its portal could, and
          // that asks the user each time.
          if (!is_x11_session()) {
            return std::unexpected(std::string("screen capture is not available in a Wayland session"));
          }
          GdkWindow* root = gdk_get_default_root_window();
          GdkPixbuf* pixbuf =
              root ? gdk_pixbuf_get_from_window(root, monitor.x, monitor.y, monitor.width, monitor.height) : nullptr;
          auto image = rgba_of(pixbuf);
          if (pixbuf) g_object_unref(pixbuf);
          if (!image) return std::unexpected(std::string("the screen could not be read"));
          return std::move(*image);
        },
        std::unexpected(std::string("the desktop did not answer")));
  }
};

class GtkClipboardReader final : public Clipboard {
 public:
  std::optional<std::string> read_text() override {
    return on_main_waiting<std::optional<std::string>>(
        []() -> std::optional<std::string> {
          gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
          if (!text) return std::nullopt;
          std::string copy(text);
          g_free(text);
          return copy;
        },
        std::nullopt);
  }

  std::optional<RgbaImage> read_image() override {
    return on_main_waiting<std::optional<RgbaImage>>(
        []() -> std::optional<RgbaImage> {
          GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
          auto image = rgba_of(pixbuf);
          if (pixbuf) g_object_unref(pixbuf);
          return image;
        },
        std::nullopt);
  }
};

}  // namespace screen

std::shared_ptr<ScreenCapture> make_gdk_screen_capture() { return std::make_shared<screen::GdkScreenCapture>(); }

std::shared_ptr<Clipboard> make_gtk_clipboard() { return std::make_shared<screen::GtkClipboardReader>(); }

}  // namespace vantu::platform::linux_desktop
