// The program's windows, each a web view known by its label ("dashboard",
// "widget"): what the shell does to them and asks of them, and the events
// sent to the pages they show.
//
// Every operation can fail (the window is gone, the desktop refuses);
// callers ignore failed operations and read failed queries through the
// safe defaults below: not visible, not maximised, scale factor 1.0.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::platform {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

template <class T>
using WindowResult = std::expected<T, std::string>;

// What the desktop reports about a window: the user moved or resized it, or
// asked to close it. The handler of a close request may keep the window
// open by setting `prevent_close`.
struct WindowEvent {
  enum class Kind { Moved, Resized, CloseRequested };
  Kind kind = Kind::Moved;
  PhysicalPosition position;  // Moved
  PhysicalSize size;          // Resized
  bool prevent_close = false;
};

class Windows {
 public:
  virtual ~Windows() = default;

  virtual bool exists(std::string_view label) = 0;
  virtual WindowResult<void> show(std::string_view label) = 0;
  virtual WindowResult<void> hide(std::string_view label) = 0;
  virtual WindowResult<void> focus(std::string_view label) = 0;
  virtual WindowResult<void> unminimize(std::string_view label) = 0;
  virtual WindowResult<void> maximize(std::string_view label) = 0;
  // In logical pixels.
  virtual WindowResult<void> set_size(std::string_view label, double width, double height) = 0;
  virtual WindowResult<void> center(std::string_view label) = 0;
  virtual WindowResult<void> set_position(std::string_view label, PhysicalPosition position) = 0;
  // Moves the window to a position in logical pixels: by default the
  // physical position at the window's scale factor.
  virtual WindowResult<void> set_logical_position(std::string_view label, double x, double y) {
    double scale = scale_factor(label).value_or(1.0);
    if (!(scale > 0.0)) scale = 1.0;
    return set_position(label, {static_cast<std::int32_t>(std::lround(x * scale)),
                                static_cast<std::int32_t>(std::lround(y * scale))});
  }

  virtual WindowResult<PhysicalPosition> position(std::string_view label) = 0;
  virtual WindowResult<PhysicalSize> size(std::string_view label) = 0;
  virtual WindowResult<bool> is_visible(std::string_view label) = 0;
  virtual WindowResult<bool> is_maximized(std::string_view label) = 0;
  virtual WindowResult<double> scale_factor(std::string_view label) = 0;
  // None: the desktop cannot tell which monitor holds the window.
  virtual WindowResult<std::optional<Monitor>> current_monitor(std::string_view label) = 0;
  virtual WindowResult<std::optional<Monitor>> primary_monitor() = 0;

  // Sends an event with its JSON payload text to the page of every window.
  virtual WindowResult<void> emit_to_all(std::string_view event, std::string_view payload_json) = 0;

  // The one handler of every window's events, called on the main thread.
  // Shells that report no events ignore it.
  virtual void set_event_handler(std::function<void(const std::string& label, WindowEvent& event)> handler) {
    (void)handler;
  }
  // Starts a move of the window that follows the pointer until the button
  // is released (a page's drag region).
  virtual WindowResult<void> start_dragging(std::string_view label) {
    (void)label;
    return std::unexpected(std::string("moving a window is not supported here"));
  }
  // Maximises the window, or restores it when it is maximised.
  virtual WindowResult<void> toggle_maximize(std::string_view label) {
    (void)label;
    return std::unexpected(std::string("maximising a window is not supported here"));
  }
};

// The queries with their safe defaults.
inline bool window_visible(Windows& windows, std::string_view label) {
  return windows.is_visible(label).value_or(false);
}
inline bool window_maximized(Windows& windows, std::string_view label) {
  return windows.is_maximized(label).value_or(false);
}
inline double window_scale_factor(Windows& windows, std::string_view label) {
  return windows.scale_factor(label).value_or(1.0);
}

}  // namespace vantu::platform
