// The picture the screen and the clipboard hand over: 8-bit RGBA, row by
// row from the top left, so the capture code never sees a platform format.
#pragma once

#include <cstdint>
#include <vector>

namespace vantu::platform {

// `pixels` holds width x height x 4 bytes (red, green, blue, alpha); an
// image whose buffer is any other size is malformed and refused by readers.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace vantu::platform
