/*
 * Converts between encoded picture files and raw pixels. On the way in, decode_image picks a
 * decoder from the leading bytes, and each decoder keeps one order: open the header, check the
 * size, allocate through blank_rgba, then let the library fill the buffer. On the way out, RGBA
 * goes straight to PNG, or loses its alpha, may be shrunk, and becomes JPEG. Failures come back as
 * text in std::expected, mostly copied from the codec library while its handle is still open.
 */
#include "app/capture/run/context_image.h"

#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "app/capture/run/png_reader.h"

namespace vantu::images {
namespace context_image {

using Decoded = std::expected<platform::RgbaImage, std::string>;

// The sides are tested first, so the 64-bit product cannot overflow. Both limits matter: 12000 x
// 9000 has acceptable sides but 108,000,000 pixels and is refused. A zero side passes, so callers
// that need pixels check for that themselves.
std::expected<void, std::string> check_decoded_size(std::uint64_t width, std::uint64_t height) {
  if (width > kMaxDecodedSide || height > kMaxDecodedSide || width * height > kMaxDecodedPixels) {
    return std::unexpected(fmt::format("image too large ({}x{})", width, height));
  }
  return {};
}

platform::RgbaImage blank_rgba(std::uint32_t width, std::uint32_t height) {
  platform::RgbaImage image{width, height, {}};
  // Widening to size_t before multiplying keeps the byte count from wrapping at 32 bits. Zero
  // bytes mean transparent black, which the GIF decoder relies on for pixels it never draws.
  image.pixels.assign(std::size_t(width) * height * 4, 0);
  return image;
}

// The encoders hand libraries a bare pointer, so this match between buffer and size is what keeps
// them from reading past the end. A 0 x 0 image with no pixels counts as well formed.
bool well_formed(const platform::RgbaImage& image) {
  return image.pixels.size() == std::size_t(image.width) * image.height * 4;
}

const unsigned char* as_bytes(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

// ---- PNG -------------------------------------------------------------------------

Decoded decode_png(std::string_view bytes) {
  PngReader png;
  if (auto begun = png.begin(bytes); !begun) return std::unexpected(std::move(begun.error()));
  if (auto size = check_decoded_size(png.width(), png.height()); !size) return std::unexpected(size.error());
  platform::RgbaImage image = blank_rgba(png.width(), png.height());
  // finish_rgba gets only a pointer, so the buffer must already hold width * height * 4 bytes for
  // the size that begin reported.
  if (auto read = png.finish_rgba(image.pixels.data()); !read) return std::unexpected(std::move(read.error()));
  return image;
}

// ---- JPEG ------------------------------------------------------------------------

struct TjHandle {
  // Owned by this struct and null when the library could not create it, which callers test before
  // use.
  tjhandle handle;
  ~TjHandle() {
    if (handle) tjDestroy(handle);
  }
};

Decoded decode_jpeg(std::string_view bytes) {
  TjHandle tj{tjInitDecompress()};
  if (!tj.handle) return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.handle, as_bytes(bytes), bytes.size(), &width, &height, &subsampling, &colorspace) != 0) {
    return std::unexpected(std::string(tjGetErrorStr2(tj.handle)));
  }
  // Comes before the casts to unsigned, where a negative size would turn into a huge one.
  if (width <= 0 || height <= 0) return std::unexpected(std::string("JPEG declares no pixels"));
  if (auto size = check_decoded_size(std::uint64_t(width), std::uint64_t(height)); !size) {
    return std::unexpected(size.error());
  }
  platform::RgbaImage image = blank_rgba(std::uint32_t(width), std::uint32_t(height));
  // A progressive file of endless scans would take unbounded time.
  if (tjDecompress2(tj.handle, as_bytes(bytes), bytes.size(), image.pixels.data(), width, 0, height, TJPF_RGBA,
                    TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(tj.handle) != TJERR_WARNING) {
    // Reached for fatal errors only. A warning means the library recovered, so a slightly damaged
    // file still yields the pixels it could decode.
    return std::unexpected(std::string(tjGetErrorStr2(tj.handle)));
  }
  return image;
}

// ---- WebP ------------------------------------------------------------------------

Decoded decode_webp(std::string_view bytes) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(as_bytes(bytes), bytes.size(), &features) != VP8_STATUS_OK) {
    return std::unexpected(std::string("not a valid WebP file"));
  }
  if (features.has_animation) return std::unexpected(std::string("animated WebP is not supported"));
  if (features.width <= 0 || features.height <= 0) return std::unexpected(std::string("WebP declares no pixels"));
  if (auto size = check_decoded_size(std::uint64_t(features.width), std::uint64_t(features.height)); !size) {
    return std::unexpected(size.error());
  }
  platform::RgbaImage image = blank_rgba(std::uint32_t(features.width), std::uint32_t(features.height));
  // The buffer's size is passed along with a stride of four bytes a pixel, so the library can
  // refuse to write beyond it.
  if (!WebPDecodeRGBAInto(as_bytes(bytes), bytes.size(), image.pixels.data(), image.pixels.size(),
                          features.width * 4)) {
    return std::unexpected(std::string("WebP data is corrupt"));
  }
  return image;
}

// ---- GIF -------------------------------------------------------------------------

struct GifSource {
  std::string_view bytes;
  std::size_t pos = 0;
};

// Feeds giflib from memory. pos never passes the end, so the subtraction cannot wrap; once the
// bytes run out the count returned is smaller than wanted, which giflib treats as a failed read.
int read_gif_bytes(GifFileType* gif, GifByteType* out, int wanted) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  std::size_t n = std::min<std::size_t>(std::size_t(std::max(wanted, 0)), source->bytes.size() - source->pos);
  std::memcpy(out, source->bytes.data() + source->pos, n);
  source->pos += n;
  return int(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

std::string gif_error(int code) {
  // giflib returns null for codes it does not know, and building a string from null would be
  // undefined.
  const char* text = GifErrorString(code);
  return text ? std::string(text) : fmt::format("GIF error {}", code);
}

// The first frame drawn on the logical screen; where it leaves the screen
// uncovered, or names its transparent colour, the pixel stays transparent.
Decoded decode_gif(std::string_view bytes) {
  // Declared before gif so that it is destroyed after it: giflib keeps this address as UserData
  // for its reads.
  GifSource source{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, &read_gif_bytes, &error));
  if (!gif) return std::unexpected(gif_error(error));
  if (auto size = check_decoded_size(std::uint64_t(std::max(gif->SWidth, 0)), std::uint64_t(std::max(gif->SHeight, 0)));
      !size) {
    return std::unexpected(size.error());
  }
  // No palette index is negative, so -1 matches no pixel until a graphics control extension names
  // a colour.
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return std::unexpected(std::string("GIF holds no image"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      // block[0] is the block's length, bit 0 of block[1] says whether a transparent colour is
      // given, and block[4] is its index. A block of 4, 1, 0, 0, 1 therefore makes colour 1
      // transparent.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1)) transparent = block[4];
      while (block) {
        // Sub-blocks must be read until giflib gives null, or the next record type would be read
        // from the middle of the extension.
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    const GifImageDesc& frame = gif->Image;
    // A frame's own colour table takes precedence over the one shared by the whole file.
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours) return std::unexpected(std::string("GIF has no colour table"));
    if (frame.Width <= 0 || frame.Height <= 0) return std::unexpected(std::string("GIF frame has no pixels"));
    // The frame has its own declared size, which may exceed the screen checked above, and it sets
    // the length of the line buffer and the number of rows read.
    if (auto size = check_decoded_size(std::uint64_t(frame.Width), std::uint64_t(frame.Height)); !size) {
      return std::unexpected(size.error());
    }
    // Files that declare no logical screen are as large as their frame.
    std::uint32_t width = gif->SWidth > 0 ? std::uint32_t(gif->SWidth) : std::uint32_t(frame.Left + frame.Width);
    std::uint32_t height = gif->SHeight > 0 ? std::uint32_t(gif->SHeight) : std::uint32_t(frame.Top + frame.Height);
    // The canvas needs its own check because the frame's offset can enlarge it: Left 10000 with
    // Width 10000 passes as a frame, but makes a canvas 20000 wide.
    if (auto size = check_decoded_size(width, height); !size) return std::unexpected(size.error());
    platform::RgbaImage image = blank_rgba(width, height);
    std::vector<GifPixelType> line(std::size_t(frame.Width));
    // Each call decodes the next line in the file and draws it at the given frame row, so calls
    // must follow file order. A row below the canvas is still decoded, since skipping it would put
    // later rows out of step.
    auto draw_row = [&](int row) -> std::expected<void, std::string> {
      if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      std::int64_t y = std::int64_t(frame.Top) + row;
      if (y < 0 || y >= std::int64_t(height)) return {};
      for (int x = 0; x < frame.Width; ++x) {
        std::int64_t cx = std::int64_t(frame.Left) + x;
        int index = line[std::size_t(x)];
        // Skipped pixels keep the zeros from blank_rgba. The ColorCount test stops an index beyond
        // the palette from reading past the colour table.
        if (cx >= std::int64_t(width) || index == transparent || index >= colours->ColorCount) continue;
        std::uint8_t* px = &image.pixels[(std::size_t(y) * width + std::size_t(cx)) * 4];
        px[0] = colours->Colors[index].Red;
        px[1] = colours->Colors[index].Green;
        px[2] = colours->Colors[index].Blue;
        px[3] = 255;
      }
      return {};
    };
    if (frame.Interlace) {
      // Interlaced rows come in four passes. For a height of 10 they are 0 and 8, then 4, then 2
      // and 6, then 1, 3, 5, 7 and 9.
      static constexpr int kStart[] = {0, 4, 2, 1};
      static constexpr int kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int row = kStart[pass]; row < frame.Height; row += kStep[pass]) {
          if (auto drawn = draw_row(row); !drawn) return std::unexpected(drawn.error());
        }
      }
    } else {
      for (int row = 0; row < frame.Height; ++row) {
        if (auto drawn = draw_row(row); !drawn) return std::unexpected(drawn.error());
      }
    }
    return image;
  }
}

// substr stops at the end of the input, so bytes shorter than the head compare unequal instead of
// being overrun.
bool starts_with(std::string_view bytes, std::string_view head) { return bytes.substr(0, head.size()) == head; }

}  // namespace context_image

std::expected<platform::RgbaImage, std::string> decode_image(std::string_view bytes) {
  using namespace context_image;
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return decode_png(bytes);
  if (starts_with(bytes, "\xff\xd8\xff")) return decode_jpeg(bytes);
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return decode_gif(bytes);
  // RIFF also wraps other formats such as WAV, so the type at byte 8 has to be checked too.
  if (starts_with(bytes, "RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") return decode_webp(bytes);
  return std::unexpected(std::string("the image format could not be recognised"));
}

std::expected<std::string, std::string> encode_png(const platform::RgbaImage& image) {
  if (!context_image::well_formed(image)) return std::unexpected(std::string("pixel data does not match the image size"));
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first pass measures, the second writes.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    return std::unexpected(why);
  }
  // size now holds the measured length, and the second call takes it as the capacity of this
  // buffer.
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    return std::unexpected(why);
  }
  out.resize(size);
  return out;
}

RgbImage drop_alpha(const platform::RgbaImage& image) {
  if (!context_image::well_formed(image)) return {};
  RgbImage rgb{image.width, image.height, {}};
  std::size_t count = std::size_t(image.width) * image.height;
  rgb.pixels.resize(count * 3);
  for (std::size_t i = 0; i < count; ++i) std::memcpy(&rgb.pixels[i * 3], &image.pixels[i * 4], 3);
  return rgb;
}

// Splits the source into whole-pixel blocks, one for each output pixel, and averages each block.
// The requested size is clamped, so this never enlarges; an empty or mismatched source gives a
// black picture of the clamped size.
RgbImage shrink(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
  width = std::clamp<std::uint32_t>(width, 1, std::max<std::uint32_t>(image.width, 1));
  height = std::clamp<std::uint32_t>(height, 1, std::max<std::uint32_t>(image.height, 1));
  RgbImage out{width, height, {}};
  if (image.pixels.size() != std::size_t(image.width) * image.height * 3 || image.width == 0 || image.height == 0) {
    out.pixels.assign(std::size_t(width) * height * 3, 0);
    return out;
  }
  // The source columns and rows each output pixel covers: [first, next first).
  auto spans = [](std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> edges(to + 1);
    // The 64-bit product avoids overflow. Shrinking 5 columns to 2 gives edges 0, 2, 5, so the
    // spans are 2 and 3 wide. As to never exceeds from, no span is empty and the area divided by
    // below is never zero.
    for (std::uint32_t i = 0; i <= to; ++i) edges[i] = std::uint32_t(std::uint64_t(i) * from / to);
    return edges;
  };
  std::vector<std::uint32_t> xs = spans(image.width, width);
  std::vector<std::uint32_t> ys = spans(image.height, height);
  // Rows are summed across their column spans first, then those sums down
  // each row span, so every source pixel is read once.
  std::vector<std::uint64_t> column_sums(std::size_t(width) * 3);
  out.pixels.resize(std::size_t(width) * height * 3);
  for (std::uint32_t oy = 0; oy < height; ++oy) {
    std::fill(column_sums.begin(), column_sums.end(), 0);
    for (std::uint32_t y = ys[oy]; y < ys[oy + 1]; ++y) {
      const std::uint8_t* row = &image.pixels[std::size_t(y) * image.width * 3];
      for (std::uint32_t ox = 0; ox < width; ++ox) {
        std::uint32_t r = 0, g = 0, b = 0;
        for (std::uint32_t x = xs[ox]; x < xs[ox + 1]; ++x) {
          r += row[x * 3];
          g += row[x * 3 + 1];
          b += row[x * 3 + 2];
        }
        column_sums[ox * 3] += r;
        column_sums[ox * 3 + 1] += g;
        column_sums[ox * 3 + 2] += b;
      }
    }
    std::uint64_t rows = ys[oy + 1] - ys[oy];
    for (std::uint32_t ox = 0; ox < width; ++ox) {
      std::uint64_t area = rows * (xs[ox + 1] - xs[ox]);
      for (int c = 0; c < 3; ++c) {
        // Adding half the area rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 =
        // 3, where plain division would give 2.
        out.pixels[(std::size_t(oy) * width + ox) * 3 + c] =
            std::uint8_t((column_sums[ox * 3 + c] + area / 2) / area);
      }
    }
  }
  return out;
}

std::expected<std::string, std::string> encode_jpeg(const RgbImage& image, int quality) {
  if (image.pixels.size() != std::size_t(image.width) * image.height * 3) {
    return std::unexpected(std::string("pixel data does not match the image size"));
  }
  if (image.width == 0 || image.height == 0) return std::unexpected(std::string("the image has no pixels"));
  if (quality < 1 || quality > 100) return std::unexpected(fmt::format("quality {} is outside 1 to 100", quality));
  context_image::TjHandle tj{tjInitCompress()};
  if (!tj.handle) return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
  // Null with size 0 asks TurboJPEG to allocate the output itself, so it must be released with
  // tjFree on both paths below.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (tjCompress2(tj.handle, image.pixels.data(), int(image.width), 0, int(image.height), TJPF_RGB, &buffer, &size,
                  TJSAMP_420, quality, 0) != 0) {
    std::string why = tjGetErrorStr2(tj.handle);
    tjFree(buffer);
    return std::unexpected(why);
  }
  std::string out(reinterpret_cast<const char*>(buffer), size);
  tjFree(buffer);
  return out;
}

}  // namespace vantu::images
