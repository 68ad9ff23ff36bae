// A PNG read from memory through libpng's simplified interface: the header
// first, the pixels on request, the reader freed with this object. Both the
// context's decoder and the image check before storing read PNGs this way.
#pragma once

#include <png.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vantu::images {

class PngReader {
 public:
  PngReader() { png_.version = PNG_IMAGE_VERSION; }
  ~PngReader() { png_image_free(&png_); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // Reads the header; libpng's reason where it cannot.
  std::expected<void, std::string> begin(std::string_view bytes) {
    if (!png_image_begin_read_from_memory(&png_, bytes.data(), bytes.size())) return std::unexpected(failure());
    return {};
  }
  std::uint32_t width() const { return png_.width; }
  std::uint32_t height() const { return png_.height; }

  // Reads the pixels as 8-bit RGBA into `pixels`, which holds them all.
  std::expected<void, std::string> finish_rgba(void* pixels) {
    png_.format = PNG_FORMAT_RGBA;
    if (!png_image_finish_read(&png_, nullptr, pixels, 0, nullptr)) return std::unexpected(failure());
    return {};
  }

 private:
  // libpng's reason, taken before the reader is freed.
  std::string failure() {
    std::string why = png_.message;
    png_image_free(&png_);
    return why;
  }

  png_image png_{};
};

}  // namespace vantu::images
