/*
 * Capture, blank check and encoding are separate steps here, and no state is kept between them.
 * Screen pictures pass through check_not_blank, which hands the picture to encode_jpeg as soon as
 * one sample is bright enough, while stored image bytes are decoded and go to encode_jpeg
 * directly. The output size is settled by jpeg_size alone, so it can be asked for without encoding
 * anything. Each failure is passed up as text with the failing step in front.
 */
#include "app/capture/run/context_screenshot.h"

#include <algorithm>
#include <cmath>

#include "app/capture/run/context_image.h"
#include "shared/base/base64.h"

namespace vantu::screenshot {

std::expected<platform::RgbaImage, std::string> capture_primary_display(platform::ScreenCapture& screen) {
  auto monitors = screen.monitors();
  if (!monitors) return std::unexpected("monitors: " + monitors.error());
  // The flag may be unset, and an unset optional does not equal true, so the explicit comparison
  // skips monitors that cannot tell.
  auto primary = std::ranges::find_if(*monitors, [](const platform::ScreenMonitor& m) { return m.primary == true; });
  if (primary == monitors->end()) return std::unexpected(std::string("No primary display found"));
  auto image = screen.capture(*primary);
  if (!image) return std::unexpected("capture: " + image.error());
  return image;
}

std::expected<std::string, std::string> check_not_blank(const platform::RgbaImage& image, bool resize,
                                                        int longest_side, int quality) {
  const std::uint32_t w = image.width, h = image.height;
  // The loops index the buffer by width and height, so its length must match exactly; a buffer of
  // another length is reported as an empty screenshot.
  if (w > 0 && h > 0 && image.pixels.size() == std::size_t(w) * h * 4) {
    // Integer division keeps the grid small: 1920 wide gives a step of 30 and 64 columns, 127 wide
    // gives a step of 1 and 127 columns, and anything under 64 would give 0, which the floor of 1
    // prevents since the loop would never advance.
    const std::uint32_t step_x = std::max<std::uint32_t>(1, w / 64);
    const std::uint32_t step_y = std::max<std::uint32_t>(1, h / 64);
    for (std::uint32_t y = 0; y < h; y += step_y) {
      for (std::uint32_t x = 0; x < w; x += step_x) {
        const std::uint8_t* px = &image.pixels[(std::size_t(y) * w + x) * 4];
        if (px[0] > 8 || px[1] > 8 || px[2] > 8) return encode_jpeg(image, resize, longest_side, quality);
      }
    }
  }
  return std::unexpected(std::string(kEmptyScreenshotError));
}

std::pair<std::uint32_t, std::uint32_t> jpeg_size(std::uint32_t width, std::uint32_t height, bool resize,
                                                  int longest_side) {
  const std::uint32_t m = std::max(width, height);
  // A negative side is turned away before the cast, which would make it a huge number. This return
  // also catches a picture with both sides 0, so the division below never has m at 0.
  if (!resize || longest_side < 0 || std::uint32_t(longest_side) >= m) return {width, height};
  // The box is figured in single precision, the fit in double, as the sizes
  // the model has always been sent were.
  const float scale = float(longest_side) / float(m);
  const float box_w = std::round(float(width) * scale);
  const float box_h = std::round(scale * float(height));
  // The smaller ratio makes both sides fit the rounded box. For 1920 x 1080 at 900 the box is 900
  // x 506, the ratios are 0.46875 and about 0.46852, and the second gives 899.56 and 506, so 900 x
  // 506.
  const double ratio = std::min(double(box_w) / double(width), double(box_h) / double(height));
  auto side = [ratio](std::uint32_t s) {
    return std::max<std::uint32_t>(1, std::uint32_t(std::round(double(s) * ratio)));
  };
  return {side(width), side(height)};
}

std::expected<std::string, std::string> encode_jpeg(const platform::RgbaImage& image, bool resize, int longest_side,
                                                    int quality) {
  images::RgbImage rgb = images::drop_alpha(image);
  auto [width, height] = jpeg_size(rgb.width, rgb.height, resize, longest_side);
  // Shrinking is skipped when the size is unchanged, so a picture that fits is encoded from its
  // own pixels.
  if (width != rgb.width || height != rgb.height) rgb = images::shrink(rgb, width, height);
  auto jpeg = images::encode_jpeg(rgb, quality);
  if (!jpeg) return std::unexpected("jpeg: " + jpeg.error());
  return base64::encode(*jpeg);
}

std::expected<std::pair<std::string, std::string>, std::string> image_bytes_to_jpeg(std::string_view bytes) {
  auto image = images::decode_image(bytes);
  if (!image) return std::unexpected("decode: " + image.error());
  auto jpeg = encode_jpeg(*image, true, kSelectionSide, kSelectionQuality);
  if (!jpeg) return std::unexpected(jpeg.error());
  return std::pair<std::string, std::string>{"image/jpeg", std::move(*jpeg)};
}

}  // namespace vantu::screenshot
