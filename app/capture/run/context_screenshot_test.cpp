/*
 * Solid pictures with single altered pixels, together with a fake screen, drive the blank check,
 * the sizing, the encoding and the choice of monitor. Encoded results are read back through Base64
 * and the image decoder, so the assertions look at the picture a reader of the text would get.
 * Sizes are also checked directly through jpeg_size, which needs no encoding.
 */
#include "app/capture/run/context_screenshot.h"

#include <gtest/gtest.h>

#include "app/capture/run/context_image.h"
#include "app/capture/run/context_test_images.h"
#include "app/platform/fake/screen.h"

namespace vantu::screenshot {
namespace context_screenshot_test {

using context_test_images::set_pixel;
using context_test_images::solid;

// The picture a JPEG text holds.
platform::RgbaImage decoded_jpeg(const std::string& text) {
  // The three bytes compared below are how a JPEG stream begins, so this shows the format before
  // the decoder, which may accept others, is asked.
  auto bytes = context_test_images::from_base64(text);
  EXPECT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->substr(0, 3), "\xff\xd8\xff");
  auto image = images::decode_image(*bytes);
  EXPECT_TRUE(image.has_value()) << image.error();
  return image.value_or(platform::RgbaImage{});
}

TEST(ScreenshotBlankTest, OnlyTheSampledPixelsDecide) {
  struct Case {
    const char* what;
    platform::RgbaImage image;
    bool blank;
  };
  // At 100 x 100 both steps are 100 / 64 = 1, so even the last pixel is sampled and this one white
  // corner makes the picture count as not blank.
  platform::RgbaImage corner = solid(100, 100, 0, 0, 0);
  set_pixel(corner, 99, 99, 255, 255, 255);
  // At 1920 wide the step is 30, so row 0 is read at x = 0, 30, 60 and so on; the white pixel at x
  // = 31 falls between two samples and goes unseen.
  platform::RgbaImage between = solid(1920, 1080, 0, 0, 0);
  set_pixel(between, 31, 0, 255, 255, 255);
  const Case cases[] = {
      {"one red pixel above 8", solid(1, 1, 9, 0, 0), false},
      {"one pixel at 8", solid(1, 1, 8, 8, 8), true},
      {"bright alpha only", solid(4, 4, 0, 0, 0, 255), true},
      {"100 x 100 sampled at every pixel", corner, false},
      {"1920 x 1080 steps over x = 31", between, true},
      {"width 0", platform::RgbaImage{0, 10, {}}, true},
      {"height 0", platform::RgbaImage{10, 0, {}}, true},
  };
  for (const Case& c : cases) {
    auto jpeg = check_not_blank(c.image, true, kPreviewSide, kPreviewQuality);
    if (c.blank) {
      ASSERT_FALSE(jpeg.has_value()) << c.what;
      EXPECT_EQ(jpeg.error(), kEmptyScreenshotError) << c.what;
    } else {
      ASSERT_TRUE(jpeg.has_value()) << c.what << ": " << jpeg.error();
      // The cases that reach this line are 1 and 100 wide, both below the preview side, so they
      // must keep their width.
      EXPECT_EQ(decoded_jpeg(*jpeg).width, std::min(c.image.width, 900u)) << c.what;
    }
  }
}

TEST(ScreenshotJpeg, ShrinksToTheLongestSideAndNeverEnlarges) {
  struct Case {
    std::uint32_t width, height;
    bool resize;
    int side;
    std::uint32_t want_width, want_height;
  };
  // The expected sides show the rounding: 1080 * 900 / 1920 is 506.25 and becomes 506, and 2 * 900
  // / 3000 is 0.6 and becomes 1. A picture of exactly 900 x 900 is left alone, as is one with
  // resize off.
  const Case cases[] = {
      {1920, 1080, true, 900, 900, 506}, {800, 600, true, 1280, 800, 600},   {1920, 1080, false, 900, 1920, 1080},
      {1080, 1920, true, 1568, 882, 1568}, {3000, 2, true, 900, 900, 1},     {900, 900, true, 900, 900, 900},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jpeg_size(c.width, c.height, c.resize, c.side), std::make_pair(c.want_width, c.want_height))
        << c.width << "x" << c.height << " at " << c.side;
  }
  // The table checks the arithmetic only; this runs one of its rows through the real shrink and
  // encoder to see that the picture comes out at that size.
  auto jpeg = encode_jpeg(solid(1920, 1080, 40, 90, 160), true, 900, 70);
  ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
  platform::RgbaImage image = decoded_jpeg(*jpeg);
  EXPECT_EQ(image.width, 900u);
  EXPECT_EQ(image.height, 506u);
}

TEST(ScreenshotJpeg, TransparentPixelsKeepTheirColour) {
  // Alpha is 0 here, so blending or premultiplying would lose the red. The side of 0 has no effect
  // because resize is off.
  auto jpeg = encode_jpeg(solid(16, 16, 200, 10, 10, 0), false, 0, 90);
  ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
  platform::RgbaImage image = decoded_jpeg(*jpeg);
  ASSERT_EQ(image.pixels.size(), 16u * 16u * 4u);
  // JPEG is lossy, so each channel may be off by a few steps.
  EXPECT_NEAR(image.pixels[0], 200, 3);
  EXPECT_NEAR(image.pixels[1], 10, 3);
  EXPECT_NEAR(image.pixels[2], 10, 3);
}

TEST(ScreenshotJpeg, EncoderFailuresAreReported) {
  // Quality 0 is refused by the encoder, and the error must carry the prefix of its step.
  auto bad_quality = encode_jpeg(solid(2, 2, 50, 50, 50), false, 0, 0);
  ASSERT_FALSE(bad_quality.has_value());
  EXPECT_TRUE(bad_quality.error().starts_with("jpeg: ")) << bad_quality.error();
  // A 0 x 0 picture already fits in 900, so it skips the shrink and must fail in the encoder.
  EXPECT_FALSE(encode_jpeg(platform::RgbaImage{0, 0, {}}, true, 900, 70).has_value());
}

TEST(ScreenshotCapture, TakesTheFirstMonitorThatSaysItIsPrimary) {
  platform::fake::ScreenCapture screen;
  // The first two monitors say unknown and no, and the last two both say yes. Each primary has its
  // own width, so a width of 3 identifies "right".
  screen.set_monitors({{{.name = "left", .primary = std::nullopt}, solid(2, 2, 1, 1, 1)},
                       {{.name = "middle", .primary = false}, solid(2, 2, 2, 2, 2)},
                       {{.name = "right", .primary = true}, solid(3, 1, 3, 3, 3)},
                       {{.name = "spare", .primary = true}, solid(1, 1, 4, 4, 4)}});
  auto image = capture_primary_display(screen);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->width, 3u);
  // The fake numbers monitors from 0, so this also proves that a single picture was taken, of the
  // third monitor.
  EXPECT_EQ(screen.calls(), (std::vector<std::string>{"monitors", "capture 2"}));
}

TEST(ScreenshotCapture, EachFailingStepSaysWhere) {
  platform::fake::ScreenCapture screen;
  screen.set_monitors({{{.name = "a", .primary = false}, solid(1, 1, 9, 9, 9)}, {{.name = "b", .primary = std::nullopt}, solid(1, 1, 9, 9, 9)}});
  EXPECT_EQ(capture_primary_display(screen).error(), "No primary display found");
  screen.set_monitors({{{.name = "a", .primary = true}, solid(1, 1, 9, 9, 9)}});
  screen.fail("capture", "screen capture is not available in a Wayland session");
  EXPECT_EQ(capture_primary_display(screen).error(),
            "capture: screen capture is not available in a Wayland session");
  // Listing comes before capturing, so its error is the one returned, whatever the capture step
  // would do.
  screen.fail("monitors", "no display is open");
  EXPECT_EQ(capture_primary_display(screen).error(), "monitors: no display is open");
}

}  // namespace context_screenshot_test
}  // namespace vantu::screenshot
