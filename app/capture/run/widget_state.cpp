/*
 * Resizes the widget window and pulls it back inside the primary monitor. The sizing functions
 * first check that the window exists, then set the size, then clamp the position using the
 * requested size, not one read back from the window. Clamping works in logical pixels, and a move
 * is stamped in the shared app state just before it is made.
 */
#include "app/capture/run/widget_state.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/capture/records/log_target.h"
#include "app/base/handle.h"
#include "app/base/logging.h"

namespace vantu::pipeline {

namespace {

std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before the epoch gives 0 here; the cast alone would wrap to a huge number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// One axis of the clamp, in logical pixels: inside [origin, origin + span -
// extent], the origin winning when the widget is larger than the span.
double clamp_axis(double current, double origin, double span, double extent) {
  double limit = origin + span - extent;
  // With span 1920 from 0 and extent 440 the limit is 1480, so 1700 becomes 1480. With extent 2000
  // the limit is -80, which is raised to the origin, so the result is 0.
  return std::min(std::max(current, origin), std::max(limit, origin));
}

void size_widget(const lib::AppHandle& app, double width, double height, std::string_view why, bool show) {
  auto& windows = app.platform().windows;
  if (!windows || !windows->exists(kWidgetWindow)) return;
  logging::logger(kPipelineTarget)->debug("widget-size: {}x{} ({})", width, height, why);
  (void)windows->set_size(kWidgetWindow, width, height);
  keep_widget_on_screen(app, kWidgetWindow, width, height);
  // Showing comes last, after the size and place are settled.
  if (show) (void)windows->show(kWidgetWindow);
}

}  // namespace

void show_widget_state_window(const lib::AppHandle& app, std::uint32_t rows) {
  auto& windows = app.platform().windows;
  if (!windows || !windows->exists(kWidgetWindow)) return;
  double width = rows == 0 ? 360.0 : 440.0;
  // Three rows give 104 + 120 = 224.
  double height = rows == 0 ? 64.0 : 104.0 + 40.0 * static_cast<double>(rows);
  (void)windows->set_size(kWidgetWindow, width, height);
  keep_widget_on_screen(app, kWidgetWindow, width, height);
}

void set_widget_size_for_preview(const lib::AppHandle& app, double width, double height) {
  size_widget(app, width, height, "show", true);
}

void set_widget_size(const lib::AppHandle& app, double width, double height) {
  size_widget(app, width, height, "fit", false);
}

void keep_widget_on_screen(const lib::AppHandle& app, std::string_view label, double width, double height) {
  auto& windows = app.platform().windows;
  if (!windows) return;
  auto monitor = windows->primary_monitor();
  if (!monitor || !*monitor) {
    logging::logger(kPipelineTarget)->warn("widget: no primary monitor - skipping on-screen clamp");
    return;
  }
  auto position = windows->position(label);
  if (!position) return;
  double monitor_scale = (*monitor)->scale_factor > 0.0 ? (*monitor)->scale_factor : 1.0;
  double window_scale = windows->scale_factor(label).value_or(monitor_scale);
  // Written as a negation so that NaN also falls back to the monitor's scale.
  if (!(window_scale > 0.0)) window_scale = monitor_scale;

  // The primary monitor need not sit at the desktop's origin (a laptop
  // panel beside an external screen): clamp inside its own rectangle.
  double x = position->x / window_scale, y = position->y / window_scale;
  // The window's position is divided by the window's scale, the monitor's rectangle by the
  // monitor's. The two can differ when the window sits on another screen.
  double target_x = clamp_axis(x, (*monitor)->position.x / monitor_scale, (*monitor)->size.width / monitor_scale, width);
  double target_y =
      clamp_axis(y, (*monitor)->position.y / monitor_scale, (*monitor)->size.height / monitor_scale, height);
  // Physical pixels rarely divide evenly at a fractional scale: 3701 / 2.5 = 1480.4 against a
  // limit of 1480 is left alone. If either axis is further off, both are set.
  if (std::abs(target_x - x) <= 0.5 && std::abs(target_y - y) <= 0.5) return;
  // Stamped only past every early return, so a call that moves nothing leaves the old time in
  // place.
  app.state().widget_moved_ms.store(now_ms());
  (void)windows->set_logical_position(label, target_x, target_y);
}

}  // namespace vantu::pipeline
