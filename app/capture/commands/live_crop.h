// The two widget commands that continue or start a capture: the crop step's
// answer (the whole screenshot, a selection of it, or none) carries the
// waiting capture on to the organizer; a re-plan runs a new plan-only
// capture with agents' tasks included. Both show an organizer failure on
// the widget themselves while the capture is still the current one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/capture/commands/run_capture.h"
#include "app/capture/records/records.h"

namespace vantu::platform {
struct RgbaImage;
}

namespace vantu::plan {

// The capture a re-plan runs: the words the user spoke in the widget, or
// the scheduled plan's fixed prompt; agents' tasks included, plans only.
struct ReplanRequest {
  std::string transcript;
  pipeline::CaptureInput input;
};
ReplanRequest replan_request(const std::optional<pipeline::SpokenReplan>& spoken);

}  // namespace vantu::plan

namespace vantu::lib {

class AppHandle;

inline constexpr std::string_view kNoPendingCrop = "No pending capture";
inline constexpr std::string_view kNoScreenshotHeld = "No screenshot held";

// The selection in pixels of a `width` x `height` image (both above 0):
// fractions clamped to 0..1, the edges kept inside the image, sides at least
// 32 pixels unless the edge cuts them.
struct CropRect {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const CropRect&) const = default;
};
CropRect crop_rect(std::uint32_t width, std::uint32_t height, double x, double y, double w, double h);

// The rectangle's pixels as an image of their own.
platform::RgbaImage cut_out(const platform::RgbaImage& image, const CropRect& rect);

// The crop step's answer: `mode` "full", "selection" or anything else (no
// screenshot); fractions absent are 0, 0, 1, 1. Blocks until the organizer
// has finished with the capture.
std::expected<void, std::string> apply_crop(const AppHandle& app, std::string_view mode, std::optional<double> x,
                                            std::optional<double> y, std::optional<double> w,
                                            std::optional<double> h);

// Plans again with agents' tasks, from `spoken` or the fixed prompt. Blocks
// until the capture has finished.
std::expected<void, std::string> replan_with_agents(const AppHandle& app, const std::optional<pipeline::SpokenReplan>& spoken);

}  // namespace vantu::lib
