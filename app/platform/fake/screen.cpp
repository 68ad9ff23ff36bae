#include "app/platform/fake/screen.h"

#include <fmt/format.h>

namespace vantu::platform::fake {

void ScreenCapture::set_monitors(std::vector<std::pair<ScreenMonitor, RgbaImage>> monitors) {
  for (std::size_t i = 0; i < monitors.size(); ++i) monitors[i].first.index = static_cast<int>(i);
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

std::expected<std::vector<ScreenMonitor>, std::string> ScreenCapture::monitors() {
  if (auto failure = record("monitors", "monitors")) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  std::vector<ScreenMonitor> listed;
  for (const auto& [monitor, image] : monitors_) listed.push_back(monitor);
  return listed;
}

std::expected<RgbaImage, std::string> ScreenCapture::capture(const ScreenMonitor& monitor) {
  if (auto failure = record("capture", fmt::format("capture {}", monitor.index))) return std::unexpected(*failure);
  std::lock_guard lock(mutex_);
  if (monitor.index < 0 || static_cast<std::size_t>(monitor.index) >= monitors_.size()) {
    return std::unexpected(std::string("no such monitor"));
  }
  return monitors_[static_cast<std::size_t>(monitor.index)].second;
}

void Clipboard::set_text(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

void Clipboard::set_image(std::optional<RgbaImage> image) {
  std::lock_guard lock(mutex_);
  image_ = std::move(image);
}

std::optional<std::string> Clipboard::read_text() {
  if (record("read_text", "read_text")) return std::nullopt;
  std::lock_guard lock(mutex_);
  return text_;
}

std::optional<RgbaImage> Clipboard::read_image() {
  if (record("read_image", "read_image")) return std::nullopt;
  std::lock_guard lock(mutex_);
  return image_;
}

}  // namespace vantu::platform::fake
