// The tray icon with its menu.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/base/platform/windows.h"

namespace vantu::platform {

struct TrayMenuItem {
  std::string id;  // "open-dashboard", "quit"
  std::string label;
};

struct TrayIcon {
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = true;
};

struct TrayRect {
  PhysicalPosition position;
  PhysicalSize size;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Shows the icon; `on_item` gets the id of each chosen menu item, on the
  // main thread.
  virtual std::expected<void, std::string> create(TrayIcon icon, std::function<void(const std::string&)> on_item) = 0;
  // Where the desktop placed the icon; none when it reports no place
  // (hidden in an overflow area, or not showing).
  virtual std::expected<std::optional<TrayRect>, std::string> icon_rect() = 0;
};

}  // namespace vantu::platform
