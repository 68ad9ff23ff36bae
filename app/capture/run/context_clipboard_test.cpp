/*
 * Checks how clipboard content becomes context, first for the text rules alone and then for text
 * and picture together. The second test drives one fake clipboard through successive states, so
 * each step builds on what the earlier ones left in it.
 */
#include "app/capture/run/context_clipboard.h"

#include <gtest/gtest.h>

#include "app/capture/run/context_image.h"
#include "app/capture/run/context_test_images.h"
#include "app/platform/fake/screen.h"

namespace vantu::clipboard_ctx {
namespace context_clipboard_test {

TEST(ClipboardText, IsRedactedTrimmedAndCutOnACharacterBoundary) {
  // Forty-three bytes that the redactor replaces with a shorter marker. After 7970 letters and a
  // space the raw text is 8014 bytes, over the bound, yet the redacted text fits.
  const std::string secret = "sk-" + std::string(40, 'x');
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"white space only", " \n\t \r\n ", std::nullopt},
      {"trimmed", "  call Ana\n", "call Ana"},
      {"exactly 8000 bytes", "  " + std::string(8000, 'a') + "\n", std::string(8000, 'a')},
      {"a two-byte character across the bound", std::string(7999, 'a') + "é",
       std::string(7999, 'a') + "\n...[clipboard truncated at 8000 bytes]"},
      {"8001 ASCII bytes", std::string(8001, 'a'), std::string(8000, 'a') + "\n...[clipboard truncated at 8000 bytes]"},
      // Redaction first: the secret's marker is shorter, so nothing is cut.
      {"a secret beyond the bound", std::string(7970, 'a') + " " + secret,
       std::string(7970, 'a') + " [REDACTED:api-key]"},
  };
  for (const Case& c : cases) EXPECT_EQ(clip_text_of(c.text), c.want) << c.what;
}

TEST(ClipboardContext, TextAndPictureAreReadIndependently) {
  platform::fake::Clipboard clipboard;
  EXPECT_EQ(capture_clipboard(clipboard).clip_text, std::nullopt);

  platform::RgbaImage image = context_test_images::solid(5, 3, 12, 34, 56, 255);
  // One differing pixel in the last column and row makes a flipped or shifted picture fail the
  // comparison.
  context_test_images::set_pixel(image, 4, 2, 200, 10, 10);
  image.pixels[3] = 0;  // a transparent pixel keeps its colour
  clipboard.set_image(image);
  ClipboardContext picture_only = capture_clipboard(clipboard);
  EXPECT_EQ(picture_only.clip_text, std::nullopt);
  ASSERT_TRUE(picture_only.clip_image_png_b64.has_value());
  auto png = context_test_images::from_base64(*picture_only.clip_image_png_b64);
  ASSERT_TRUE(png.has_value());
  auto decoded = images::decode_image(*png);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->width, 5u);
  EXPECT_EQ(decoded->pixels, image.pixels);

  // The picture set above is still on the clipboard, so this read finds both.
  clipboard.set_text("file this link");
  ClipboardContext both = capture_clipboard(clipboard);
  EXPECT_EQ(both.clip_text, "file this link");
  EXPECT_TRUE(both.clip_image_png_b64.has_value());

  // An unreadable clipboard and a picture that will not encode add nothing.
  clipboard.fail("read_text", "no owner");
  // Three bytes cannot fill 4 x 4 RGBA pixels, which need 64, so encode_png refuses the picture
  // before libpng sees it.
  clipboard.set_image(platform::RgbaImage{4, 4, {1, 2, 3}});
  ClipboardContext nothing = capture_clipboard(clipboard);
  EXPECT_EQ(nothing.clip_text, std::nullopt);
  EXPECT_EQ(nothing.clip_image_png_b64, std::nullopt);
}

}  // namespace context_clipboard_test
}  // namespace vantu::clipboard_ctx
