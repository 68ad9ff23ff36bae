/*
 * Exercises the codecs with pictures built in memory, so no sample files are needed. The first
 * tests compare decoded pixels with known input and check shrinking and broken bytes. The later
 * ones go through screenshot::image_bytes_to_jpeg, and the size-limit cases patch a tiny valid
 * file's header to claim a huge picture. Those patches use fixed byte offsets and depend on the
 * layout the encoders here write.
 */
#include "app/capture/run/context_image.h"

#include <gif_lib.h>
#include <webp/encode.h>

#include <gtest/gtest.h>

#include "app/capture/run/context_screenshot.h"
#include "app/capture/run/context_test_images.h"

namespace vantu::images {
namespace context_image_test {

using context_test_images::solid;

// A GIF of one frame in `colours` (up to 8), its rows written in the file's
// order; `transparent` names a colour index left transparent, -1 none.
std::string make_gif(int width, int height, const std::vector<std::vector<GifPixelType>>& rows_in_file_order,
                     std::vector<GifColorType> colours, bool interlace = false, int transparent = -1,
                     int screen_width = -1, int screen_height = -1) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(data), std::size_t(n));
        return n;
      },
      &error);
  // A GIF colour table holds a power of two entries and GifMakeMapObject copies eight from this
  // array, so shorter palettes are padded first.
  colours.resize(8);
  ColorMapObject* map = GifMakeMapObject(8, colours.data());
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, screen_width < 0 ? width : screen_width, screen_height < 0 ? height : screen_height, 8, 0,
                    map);
  if (transparent >= 0) {
    // The low bit of the first byte turns transparency on, the next two bytes are the frame delay,
    // and the last is the transparent index.
    GifByteType control[4] = {1, 0, 0, GifByteType(transparent)};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
  }
  EGifPutImageDesc(gif, 0, 0, width, height, interlace, nullptr);
  // Each row is copied because EGifPutLine takes a pointer to non-const pixels.
  for (auto row : rows_in_file_order) EGifPutLine(gif, row.data(), width);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// The simple lossless call may change colours under fully transparent pixels, so exact comparison
// suits only pictures whose alpha is above zero.
std::string make_webp(const platform::RgbaImage& image) {
  std::uint8_t* data = nullptr;
  std::size_t size = WebPEncodeLosslessRGBA(image.pixels.data(), int(image.width), int(image.height),
                                            int(image.width) * 4, &data);
  std::string out(reinterpret_cast<const char*>(data), size);
  WebPFree(data);
  return out;
}

TEST(ImageCodecs, PngAndLosslessWebPDecodeToTheSamePixels) {
  platform::RgbaImage image = solid(3, 2, 10, 20, 30, 5);
  context_test_images::set_pixel(image, 2, 1, 250, 128, 1);
  image.pixels[3 * 4 + 3] = 77;  // alpha of (0, 1)
  auto png = encode_png(image);
  ASSERT_TRUE(png.has_value()) << png.error();
  for (const std::string& file : {*png, make_webp(image)}) {
    auto decoded = decode_image(file);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
    EXPECT_EQ(decoded->pixels, image.pixels);
  }
}

TEST(ImageCodecs, GifGivesItsFirstFrameOnItsCanvasWithTransparency) {
  std::vector<GifColorType> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  // Colour 1 is transparent; the 3 x 1 screen is wider than the 2 x 1 frame.
  std::string gif = make_gif(2, 1, {{0, 1}}, colours, false, 1, 3, 1);
  auto decoded = decode_image(gif);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->width, 3u);
  // The first pixel is opaque red, the second has the transparent index, and the third lies
  // outside the frame, so the last two stay all zero.
  EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ImageCodecs, InterlacedGifRowsLandInPictureOrder) {
  std::vector<GifColorType> colours;
  for (int i = 0; i < 8; ++i) colours.push_back({GifByteType(i * 30), 0, 0});
  // An interlaced file stores rows 0, 4 / 2, 6 / 1, 3, 5, 7.
  std::vector<std::vector<GifPixelType>> rows;
  // Each row's single pixel stores its own picture row as the colour index, so after decoding the
  // red value at row y must be y * 30.
  for (int row : {0, 4, 2, 6, 1, 3, 5, 7}) rows.push_back({GifPixelType(row)});
  auto decoded = decode_image(make_gif(1, 8, rows, colours, true));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  for (int y = 0; y < 8; ++y) EXPECT_EQ(decoded->pixels[std::size_t(y) * 4], y * 30) << "row " << y;
}

TEST(ImageCodecs, ShrinkAveragesTheAreaEachPixelCovers) {
  RgbImage image{4, 2, {}};
  // Left half 0 and 100 per row, right half all 200.
  for (int value : {0, 100, 200, 200, 100, 0, 200, 200}) image.pixels.insert(image.pixels.end(), 3, std::uint8_t(value));
  // Each output pixel covers a 2 x 2 block: the left one averages 0, 100, 100 and 0 to 50, the
  // right one four times 200.
  RgbImage small = shrink(image, 2, 1);
  ASSERT_EQ(small.pixels.size(), 6u);
  EXPECT_EQ(small.pixels[0], 50);
  EXPECT_EQ(small.pixels[3], 200);
}

TEST(ImageCodecs, UnknownOrBrokenBytesFailWithAReason) {
  // Covers no signature, no bytes at all, and signatures with nothing usable after them. Lengths
  // are given where the literal holds zero bytes, which would otherwise end the view early.
  for (std::string_view bytes : {std::string_view("just some text\n"), std::string_view(""),
                                 std::string_view("\x89PNG\r\n\x1a\n\0\0", 10), std::string_view("\xff\xd8\xff\xe0"),
                                 std::string_view("GIF89a\x01"), std::string_view("RIFF\0\0\0\0WEBPVP8 ", 16)}) {
    auto decoded = decode_image(bytes);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_FALSE(decoded.error().empty());
  }
}

// The CRC-32 that PNG chunks carry, computed bit by bit. Without a matching value the patched
// header could be rejected as corrupt before its size is looked at.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Overwrites bytes in place, highest first, and never grows the string: 60000 at width 4 becomes
// 00 00 EA 60.
void put_be(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + std::size_t(i)] = char(value >> (8 * (width - 1 - i)));
}

// The same small file, its header claiming the given size.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
  std::string png = *encode_png(solid(1, 1, 1, 2, 3));
  put_be(png, 16, width, 4);
  put_be(png, 20, height, 4);
  // The header chunk's type starts at byte 12, and its checksum covers those 4 bytes and the 13 of
  // data, so it has to be recomputed after both sides are patched.
  put_be(png, 29, crc32(std::string_view(png).substr(12, 17)), 4);
  return png;
}

std::string jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  std::string jpeg = *encode_jpeg(drop_alpha(solid(8, 8, 1, 2, 3)), 80);
  // Finds the baseline frame header. After the two marker bytes come a two-byte length and one
  // byte of precision, which puts the height at 5 and the width at 7.
  std::size_t sof = jpeg.find("\xff\xc0");
  put_be(jpeg, sof + 5, height, 2);
  put_be(jpeg, sof + 7, width, 2);
  return jpeg;
}

std::string gif_claiming(std::uint16_t width, std::uint16_t height) {
  std::string gif = make_gif(1, 1, {{0}}, {{9, 9, 9}});
  // The screen size follows the six-byte signature, low byte first: 20000 is stored as 20 4E.
  gif[6] = char(width & 0xFF), gif[7] = char(width >> 8);
  gif[8] = char(height & 0xFF), gif[9] = char(height >> 8);
  return gif;
}

// A lossless WebP whose header holds the largest sides its format allows.
std::string webp_claiming_16384_square() {
  std::string webp = make_webp(solid(2, 2, 1, 2, 3));
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= std::uint32_t(std::uint8_t(webp[21 + std::size_t(i)])) << (8 * i);
  // The width and height are stored as 14 bits each, less one, so setting the low 28 bits claims
  // 16384 for both. The upper four bits keep their values.
  bits |= 0x0FFFFFFFu;
  for (int i = 0; i < 4; ++i) webp[21 + std::size_t(i)] = char(bits >> (8 * i));
  return webp;
}

TEST(StoredImages, EveryAcceptedFormatBecomesAJpegWithinTheSelectionSize) {
  platform::RgbaImage wide = solid(2000, 1000, 30, 60, 90);
  std::vector<GifPixelType> row(40, 0);
  struct Case {
    const char* format;
    std::string bytes;
    std::uint32_t width, height;
  };
  // The longer side is capped at 1568 with the proportions kept, so 2000 x 1000 becomes 1568 x
  // 784, while pictures already within the cap keep their size.
  const Case cases[] = {
      {"png", *encode_png(wide), 1568, 784},
      {"jpeg", *encode_jpeg(drop_alpha(solid(640, 480, 30, 60, 90)), 90), 640, 480},
      {"webp", make_webp(solid(1600, 1600, 30, 60, 90)), 1568, 1568},
      {"gif", make_gif(40, 3, {row, row, row}, {{30, 60, 90}}), 40, 3},
  };
  for (const Case& c : cases) {
    auto converted = screenshot::image_bytes_to_jpeg(c.bytes);
    ASSERT_TRUE(converted.has_value()) << c.format << ": " << converted.error();
    EXPECT_EQ(converted->first, "image/jpeg");
    auto decoded = decode_image(*context_test_images::from_base64(converted->second));
    ASSERT_TRUE(decoded.has_value()) << c.format;
    EXPECT_EQ(std::make_pair(decoded->width, decoded->height), std::make_pair(c.width, c.height)) << c.format;
    // JPEG is lossy, so the colour is allowed to drift a little.
    EXPECT_NEAR(decoded->pixels[0], 30, 4) << c.format;
  }
  auto text = screenshot::image_bytes_to_jpeg("not a picture\n");
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(text.error().starts_with("decode: ")) << text.error();
}

TEST(StoredImages, AHugeDeclaredSizeIsRefusedBeforeDecoding) {
  struct Case {
    std::string bytes;
    const char* error;
  };
  // Both limits are tried separately: 16385 x 1 breaks the side limit alone, while 12000 x 9000
  // and 16384 x 16384 break only the pixel count.
  const Case cases[] = {
      {png_claiming(60000, 60000), "decode: image too large (60000x60000)"},
      {png_claiming(16385, 1), "decode: image too large (16385x1)"},
      {jpeg_claiming(60000, 60000), "decode: image too large (60000x60000)"},
      {jpeg_claiming(12000, 9000), "decode: image too large (12000x9000)"},
      {gif_claiming(20000, 100), "decode: image too large (20000x100)"},
      {webp_claiming_16384_square(), "decode: image too large (16384x16384)"},
  };
  for (const Case& c : cases) {
    auto converted = screenshot::image_bytes_to_jpeg(c.bytes);
    ASSERT_FALSE(converted.has_value()) << c.error;
    EXPECT_EQ(converted.error(), c.error);
  }
}

}  // namespace context_image_test
}  // namespace vantu::images
