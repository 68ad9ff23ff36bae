// Reading what the displays show: the monitors with their primary flag, and
// one monitor's picture. Calls block while the desktop answers; callers run
// them on a blocking worker and hold no lock meanwhile.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/base/platform/rgba_image.h"

namespace vantu::platform {

// One monitor as the desktop lists it. `primary` is none when the desktop
// could not say; `x`, `y`, `width` and `height` are its place on the screen.
struct ScreenMonitor {
  int index = 0;  // its place in the listing, which `capture` is given back
  std::string name;
  std::optional<bool> primary;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // The monitors in the desktop's order; fails with a text when the desktop
  // cannot list them.
  virtual std::expected<std::vector<ScreenMonitor>, std::string> monitors() = 0;
  // The picture `monitor` shows now, at the desktop's pixel size; fails with
  // a text when the session does not allow reading the screen.
  virtual std::expected<RgbaImage, std::string> capture(const ScreenMonitor& monitor) = 0;
};

}  // namespace vantu::platform
