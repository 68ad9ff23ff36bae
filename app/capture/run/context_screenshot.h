// The screenshot a capture may carry: the primary display's picture, refused
// when it reads black (what a session that forbids reading the screen
// gives), and turned into Base64 JPEG text at the size and quality of its
// use. The same JPEG step serves the images stored with tasks. Every call
// blocks; callers run them on a blocking worker. Failures are one line of
// text, and nothing here logs.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "app/base/platform/rgba_image.h"
#include "app/base/platform/screen_capture.h"

namespace vantu::screenshot {

// The longest side and quality of each use of the JPEG step.
inline constexpr int kPreviewSide = 900;  // the widget's crop preview
inline constexpr int kPreviewQuality = 70;
inline constexpr int kFullSide = 1280;  // the whole screenshot kept
inline constexpr int kFullQuality = 80;
inline constexpr int kSelectionSide = 1568;  // a cropped part, or a task's image
inline constexpr int kSelectionQuality = 85;

// What a black capture reads as. A black screen on this system means a
// session that does not allow reading the screen.
inline constexpr std::string_view kEmptyScreenshotError =
    "Screenshot looks empty - Vantu could not read the screen, which a Wayland session does not allow; "
    "sign in to an X11 session, then relaunch the app";

// The first monitor in listing order that says it is primary (monitors that
// cannot say are passed over). Errors: "monitors: <why>", "No primary
// display found", "capture: <why>".
std::expected<platform::RgbaImage, std::string> capture_primary_display(platform::ScreenCapture& screen);

// The JPEG text of `encode_jpeg`, unless every sampled pixel (a grid of at
// most about 127 x 127 points) has red, green and blue at most 8, or the
// image has no pixels: then kEmptyScreenshotError.
std::expected<std::string, std::string> check_not_blank(const platform::RgbaImage& image, bool resize,
                                                        int longest_side, int quality);

// Standard padded Base64 of a JPEG of `image` with alpha dropped: shrunk
// with its aspect ratio kept to fit `longest_side` when `resize` is set and
// the image is larger (never enlarged). Encoder failures read "jpeg: <why>".
std::expected<std::string, std::string> encode_jpeg(const platform::RgbaImage& image, bool resize, int longest_side,
                                                    int quality);

// The side lengths `encode_jpeg` shrinks a `width` x `height` picture to,
// which is the picture's own size when it already fits or `resize` is off.
std::pair<std::uint32_t, std::uint32_t> jpeg_size(std::uint32_t width, std::uint32_t height, bool resize,
                                                  int longest_side);

// A stored image of any accepted format as ("image/jpeg", JPEG text) at the
// selection size and quality. Decoder failures, a picture too large among
// them, read "decode: <why>".
std::expected<std::pair<std::string, std::string>, std::string> image_bytes_to_jpeg(std::string_view bytes);

}  // namespace vantu::screenshot
