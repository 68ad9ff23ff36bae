/*
 * Exercises the image calls on pictures encoded in memory, so the cases need no sample files. The
 * helpers give a whole PNG, a whole JPEG or a bare GIF header, and the plain tests hand these
 * straight to the name, size, check and data URL calls. The loading tests write them into a
 * temporary folder through a shared fixture, whose gate records the paths it is asked about. That
 * record lets a test tell a refusal made before the gate from one made after it.
 */
#include "app/attachments/images.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/capture/run/context_image.h"
#include "app/capture/run/context_test_images.h"
#include "shared/base/base64.h"
#include "testing/temp_dir.h"

namespace vantu::attachments {
namespace images_test {

std::string png_of(std::uint32_t width, std::uint32_t height) {
  return images::encode_png(context_test_images::solid(width, height, 200, 10, 10)).value();
}

std::string jpeg_of(std::uint32_t width, std::uint32_t height) {
  // The alpha channel goes first because JPEG has no place for one.
  return images::encode_jpeg(images::drop_alpha(context_test_images::solid(width, height, 10, 200, 10)), 80).value();
}

// A GIF header that declares a logical screen, with nothing after it.
std::string gif_header(std::uint16_t width, std::uint16_t height) {
  std::string bytes = "GIF89a";
  // GIF stores each side as 16 bits, low byte first: 8001 is 0x1F41, so it is written as 0x41 and
  // then 0x1F.
  for (std::uint16_t side : {width, height}) {
    bytes += char(side & 0xff);
    bytes += char(side >> 8);
  }
  // These three bytes complete the 13-byte header: flags, background colour index and aspect
  // ratio. Zero flags declare no global colour table, so the header is whole without one.
  return bytes + std::string(3, '\0');
}

TEST(ImageNames, ExtensionsInAnyCase) {
  EXPECT_EQ(image_mime_from_name("/a/photo.PNG"), "image/png");
  EXPECT_EQ(image_mime_from_name("/a/b.JpG"), "image/jpeg");
  EXPECT_EQ(image_mime_from_name("x.jpeg"), "image/jpeg");
  EXPECT_EQ(image_mime_from_name("x.gif"), "image/gif");
  EXPECT_EQ(image_mime_from_name("x.webp"), "image/webp");
  EXPECT_EQ(image_mime_from_name("x.bmp"), std::nullopt);
  EXPECT_EQ(image_mime_from_name("/a/png"), std::nullopt);
  // std::filesystem takes a leading dot as part of the stem, so ".png" is a name without an
  // extension.
  EXPECT_EQ(image_mime_from_name("/a/.png"), std::nullopt);
}

TEST(ImageCheck, SizeIsReadFromTheHeaderBeforeDecoding) {
  EXPECT_TRUE(check_image("a.png", png_of(3, 2)));
  EXPECT_TRUE(check_image("a.jpg", jpeg_of(3, 2)));
  auto size = read_image_size(jpeg_of(7, 5));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 7u);
  EXPECT_EQ(size->height, 5u);

  // 8001 x 5000 is 40,005,000 pixels, just over the limit of 40,000,000. With no pixel data
  // present, the size message can only come from the check before decoding.
  EXPECT_EQ(check_image("big.gif", gif_header(8001, 5000)).error(), "big.gif: image dimensions too large (8001x5000)");
  // At the limit the size passes; this header has no pixels to decode.
  auto at_limit = check_image("edge.gif", gif_header(8000, 5000));
  // 8000 x 5000 is exactly 40,000,000, so the failure has to come from the decode step and not
  // from the size check.
  ASSERT_FALSE(at_limit);
  EXPECT_TRUE(at_limit.error().starts_with("edge.gif: unreadable image (")) << at_limit.error();

  EXPECT_EQ(check_image("x", "not a picture").error(),
            "x: unreadable image (the image format could not be recognised)");
  std::string cut = png_of(40, 40);
  // Half a PNG lacks at least its closing chunk, so a file that begins properly is still refused
  // for not being whole.
  cut.resize(cut.size() / 2);
  EXPECT_TRUE(check_image("cut.png", cut).error().starts_with("cut.png: unreadable image (")) << cut.size();
}

TEST(ImageDataUrl, StoredBytesOrAScaledJpeg) {
  std::string png = png_of(1024, 512);
  // The type is trimmed and lower-cased for the URL, while the bytes are encoded unchanged.
  EXPECT_EQ(image_data_url(" Image/PNG ", png, std::nullopt), "data:image/png;base64," + base64::encode(png));
  // Without a maximum the content is not examined, and a type outside the image set becomes the
  // generic binary one.
  EXPECT_EQ(image_data_url("text/plain", "abc", std::nullopt), "data:application/octet-stream;base64,YWJj");

  // A maximum of 256 divides 1024 x 512 by four, giving 256 x 128. A maximum of 2000 exceeds the
  // longer side, and the picture keeps its size because it is never enlarged.
  for (auto [max, width, height] : {std::tuple{256u, 256u, 128u}, std::tuple{2000u, 1024u, 512u}}) {
    auto url = image_data_url("image/png", png, max);
    ASSERT_TRUE(url) << url.error();
    ASSERT_TRUE(url->starts_with("data:image/jpeg;base64,"));
    // 23 is the length of "data:image/jpeg;base64,", so the rest is the base64 text alone.
    auto jpeg = base64::decode(std::string_view(*url).substr(23));
    ASSERT_TRUE(jpeg);
    auto size = read_image_size(*jpeg);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, width);
    EXPECT_EQ(size->height, height);
  }
  // Scaling needs the pixels, so junk fails here although the call without a maximum would encode
  // it.
  EXPECT_TRUE(image_data_url("image/png", "junk", 100u).error().starts_with("decode: "));
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder,
// an empty `asked` and the accepting gate.
class LoadImageFiles : public ::testing::Test {
 protected:
  vantu::testing::TempDir dir;
  std::vector<std::string> asked;
  PathGate gate = [this](std::span<const std::filesystem::path> paths) {
    for (const auto& p : paths) asked.push_back(p.string());
    return true;
  };

  std::string write(std::string_view name, std::string_view bytes) {
    std::string path = dir.file(std::string(name));
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the path is returned. Binary mode keeps newline bytes from being translated.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string load_error(std::vector<std::string> paths) {
    auto loaded = load_image_files(paths, gate);
    // Success is turned into a word too, so a test that expected a refusal fails with readable
    // text.
    return loaded ? "loaded" : loaded.error();
  }
};

TEST_F(LoadImageFiles, EachRefusalNamesThePath) {
  // The content is a real PNG, so only the extension can cause the refusal.
  std::string text = write("notes.bmp", png_of(2, 2));
  // The folder has an image name, which rules out the name as the reason.
  std::string folder = dir.file("shots.png");
  std::filesystem::create_directory(folder);
  // One byte over the limit, and not a picture either: the expected message shows that size is
  // judged before content.
  std::string huge = write("huge.png", std::string(kMaxImageBytes + 1, 'x'));
  std::string missing = dir.file("missing.png");

  EXPECT_EQ(load_error({"shots/a.png"}), "shots/a.png: image paths must be absolute");
  EXPECT_EQ(load_error({"/tmp/../etc/a.png"}), "/tmp/../etc/a.png: image paths must not contain '..'");
  EXPECT_TRUE(asked.empty());  // refused before anything is asked or read
  EXPECT_EQ(load_error({folder}), folder + ": not a regular file");
  // A link is refused as itself, never read through to the image it names.
  std::string link = dir.file("link.png");
  std::filesystem::create_symlink(write("target.png", png_of(2, 2)), link);
  EXPECT_EQ(load_error({link}), link + ": not a regular file");
  EXPECT_EQ(load_error({text}), text + ": not a supported image type (png/jpg/webp/gif)");
  EXPECT_EQ(load_error({huge}), huge + ": larger than 15MB");
  EXPECT_EQ(load_error({missing}), missing + ": No such file or directory");

  asked.clear();
  gate = [](std::span<const std::filesystem::path>) { return false; };
  // The gate answers for the whole list, so its sentence is compared with no path in front.
  EXPECT_EQ(load_error({write("ok.png", png_of(2, 2))}), kNotPickedHere);
}

TEST_F(LoadImageFiles, ContentMayDifferFromTheNameAndTheLimitIsInclusive) {
  std::string photo = write("photo.PNG", jpeg_of(4, 4));
  std::string padded = png_of(2, 2);
  // Padding to exactly kMaxImageBytes tests the boundary itself; one more byte would be refused.
  padded.resize(kMaxImageBytes, '\0');  // the decoder stops at the image's end
  std::string edge = write("edge.png", padded);
  auto loaded = load_image_files(std::vector<std::string>{photo, edge}, gate);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].filename, "photo.PNG");
  EXPECT_EQ((*loaded)[0].mime, "image/png");
  EXPECT_EQ((*loaded)[1].bytes.size(), kMaxImageBytes);
  EXPECT_EQ(asked, (std::vector<std::string>{photo, edge}));
  // An empty list is a success with no files, not an error.
  EXPECT_TRUE(load_image_files({}, gate)->empty());
}

}  // namespace images_test
}  // namespace vantu::attachments
