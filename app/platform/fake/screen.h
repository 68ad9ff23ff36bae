// Headless fakes of the screen and the clipboard: scripted monitors with a
// picture each, and a clipboard holding what the test put on it. Both record
// their calls ("monitors", "capture 1", "read_text") like every fake.
#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/base/platform/clipboard.h"
#include "app/platform/fake/calls.h"
#include "app/base/platform/screen_capture.h"

namespace vantu::platform::fake {

// `fail("monitors", ...)` or `fail("capture", ...)` makes that step fail.
class ScreenCapture final : public platform::ScreenCapture, public Calls {
 public:
  // The monitors in listing order, each with the picture it shows; a
  // monitor's `index` is set to its place here.
  void set_monitors(std::vector<std::pair<ScreenMonitor, RgbaImage>> monitors);

  std::expected<std::vector<ScreenMonitor>, std::string> monitors() override;
  std::expected<RgbaImage, std::string> capture(const ScreenMonitor& monitor) override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<ScreenMonitor, RgbaImage>> monitors_;
};

// Starts empty; `fail("read_text", ...)` or `fail("read_image", ...)` reads
// as an unreadable clipboard.
class Clipboard final : public platform::Clipboard, public Calls {
 public:
  void set_text(std::optional<std::string> text);
  void set_image(std::optional<RgbaImage> image);

  std::optional<std::string> read_text() override;
  std::optional<RgbaImage> read_image() override;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  std::optional<RgbaImage> image_;
};

}  // namespace vantu::platform::fake
