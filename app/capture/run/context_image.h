// The picture codecs behind the capture's context: stored images of the
// formats the store accepts (PNG, JPEG, WebP, GIF) decoded to RGBA, RGBA
// written as PNG, RGB written as JPEG, and the area-averaging shrink. Every
// decoder reads the declared size from the header first and refuses a huge
// picture before a pixel buffer is made, since stored images also arrive
// from other members of a shared project.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/platform/rgba_image.h"

namespace vantu::images {

// The largest picture a decoder accepts: each side, and the pixel count.
inline constexpr std::uint32_t kMaxDecodedSide = 16384;
inline constexpr std::uint64_t kMaxDecodedPixels = 100'000'000;

// 8-bit RGB, row by row from the top left, three bytes a pixel.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes `bytes`, its format recognised from the content (a GIF gives its
// first frame on its own canvas, transparent where the frame leaves it).
// Errors are the decoder's sentence without a prefix; a picture declaring
// more than the limits above fails "image too large ({w}x{h})".
std::expected<platform::RgbaImage, std::string> decode_image(std::string_view bytes);

// The RGBA picture as an 8-bit RGBA PNG file; fails with the encoder's
// sentence (an empty or malformed image among them).
std::expected<std::string, std::string> encode_png(const platform::RgbaImage& image);

// The picture with alpha dropped (colour values kept as they are, never
// blended). A malformed image gives an empty picture.
RgbImage drop_alpha(const platform::RgbaImage& image);

// `image` shrunk to `width` x `height` (each at least 1 and at most its own
// side): every output pixel is the rounded mean of the source pixels its
// area covers.
RgbImage shrink(const RgbImage& image, std::uint32_t width, std::uint32_t height);

// The picture as a baseline JPEG file at `quality` (1 to 100); fails with
// the encoder's sentence.
std::expected<std::string, std::string> encode_jpeg(const RgbImage& image, int quality);

}  // namespace vantu::images
