// The screen and the clipboard on a real X server (Xvfb at 1920 x 1080):
// an empty root window reads black and is refused, a mapped window is
// captured and becomes the preview JPEG, and text put on the CLIPBOARD
// selection comes back as the capture's context. The calls run on a worker
// thread while this, the GTK thread, runs the loop, as in the program.
#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/capture/run/context_clipboard.h"
#include "app/capture/run/context_image.h"
#include "app/capture/run/context_screenshot.h"
#include "app/capture/run/context_test_images.h"
#include "app/linux_shell/parts.h"
#include "app/linux_shell/screen.h"

namespace vantu::platform::linux_desktop {
namespace {

// Runs `f` on a worker and the GTK loop here until it answers.
template <class F>
auto on_worker(F f) {
  // The async policy is needed: a deferred task would start only at get(), so wait_for would
  // answer "deferred" each time and the loop below would never end.
  auto answer = std::async(std::launch::async, std::move(f));
  while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    // FALSE keeps this from blocking: the worker's finish wakes no source of the loop, so a
    // blocking turn could sleep on past the answer.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // An exception thrown by `f` comes out here, on the test's own thread.
  return answer.get();
}

void pump_for(std::chrono::milliseconds time) {
  auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class ScreenLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A failed ASSERT returns from this function, so without a display the main thread is not set.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    set_main_thread_here();
  }
};

TEST_F(ScreenLive, TheEmptyRootWindowReadsBlackAndIsRefused) {
  auto screen = make_gdk_screen_capture();
  // Capturing `screen` by reference holds because on_worker returns only once the worker is done
  // with it.
  auto image = on_worker([&] { return screenshot::capture_primary_display(*screen); });
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(std::make_pair(image->width, image->height), std::make_pair(1920u, 1080u));
  // The capture itself succeeds on a black screen; it is this check that turns the blank image
  // into an error.
  auto jpeg = screenshot::check_not_blank(*image, true, screenshot::kPreviewSide, screenshot::kPreviewQuality);
  ASSERT_FALSE(jpeg.has_value());
  EXPECT_EQ(jpeg.error(), screenshot::kEmptyScreenshotError);
}

TEST_F(ScreenLive, AMappedWindowBecomesThePreviewJpeg) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #ffffff; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Without decorations, at the corner and as large as the screen, the window leaves no black root
  // showing, and the first pixel is its own.
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
  bool drawn = false;
  g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) -> gboolean {
                           *static_cast<bool*>(flag) = true;
                           return FALSE;
                         }),
                         &drawn);
  gtk_widget_show_all(window);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!drawn && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  ASSERT_TRUE(drawn);
  // The flag is set while the frame is still being painted. The extra turns let GTK finish it, and
  // the sync waits until the X server has handled the requests sent so far.
  pump_for(std::chrono::milliseconds(200));
  gdk_display_sync(gdk_display_get_default());

  auto screen = make_gdk_screen_capture();
  auto image = on_worker([&] { return screenshot::capture_primary_display(*screen); });
  // Destroyed before the checks, since a failed ASSERT leaves the test at once and would leave the
  // window up for later tests.
  gtk_widget_destroy(window);
  g_object_unref(css);
  ASSERT_TRUE(image.has_value()) << image.error();
  auto jpeg = screenshot::check_not_blank(*image, true, screenshot::kPreviewSide, screenshot::kPreviewQuality);
  ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
  auto decoded = images::decode_image(context_test_images::from_base64(*jpeg).value_or(""));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // The screen's shape is kept: 1080 * 900 / 1920 = 506.25, which comes out as 506.
  EXPECT_EQ(std::make_pair(decoded->width, decoded->height), std::make_pair(900u, 506u));
  // JPEG is lossy, so white is checked as bright and not as exactly 255.
  EXPECT_GT(decoded->pixels[0], 200);
}

TEST_F(ScreenLive, ClipboardTextComesBackRedacted) {
  // This process owns the selection and serves its text from the GTK loop, which on_worker keeps
  // turning during the read.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "  file this: sk-0123456789abcdefghij \n", -1);
  auto clipboard = make_gtk_clipboard();
  auto context = on_worker([&] { return clipboard_ctx::capture_clipboard(*clipboard); });
  // The outer blanks and the newline are trimmed, and only the key is replaced, not the words
  // before it.
  EXPECT_EQ(context.clip_text, "file this: [REDACTED:api-key]");
  EXPECT_EQ(context.clip_image_png_b64, std::nullopt);
}

}  // namespace
}  // namespace vantu::platform::linux_desktop
