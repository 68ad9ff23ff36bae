// Test-only helpers for the capture's pictures: solid RGBA images and the
// Base64 text the capture code writes read back into bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/platform/rgba_image.h"

namespace vantu::context_test_images {

// A `width` x `height` image of one RGBA colour.
inline platform::RgbaImage solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                                 std::uint8_t b, std::uint8_t a = 255) {
  platform::RgbaImage image{width, height, {}};
  image.pixels.reserve(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < std::size_t(width) * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
  return image;
}

inline void set_pixel(platform::RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g,
                      std::uint8_t b) {
  std::uint8_t* px = &image.pixels[(std::size_t(y) * image.width + x) * 4];
  px[0] = r;
  px[1] = g;
  px[2] = b;
}

// Standard padded Base64 back to bytes; none for any other text.
inline std::optional<std::string> from_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    int pad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pad;
        group <<= 6;
        continue;
      }
      int v = value(c);
      if (v < 0 || pad > 0) return std::nullopt;
      group = (group << 6) | std::uint32_t(v);
    }
    out += char(group >> 16);
    if (pad < 2) out += char((group >> 8) & 0xFF);
    if (pad < 1) out += char(group & 0xFF);
  }
  return out;
}

}  // namespace vantu::context_test_images
