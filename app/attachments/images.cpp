/*
 * Loads image files picked by the user and turns image bytes into data URLs. Loading first checks
 * every path's form, then asks the gate about the whole list, and only then opens the files one by
 * one. Each file passes through the size limit, a format check by its leading bytes, a pixel limit
 * on the declared dimensions, and a full decode. Failures come back as text that starts with the
 * path or label where one is known. A single failing file makes the whole load fail.
 */
#include "app/attachments/images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/decode.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include <fmt/format.h>

#include "app/capture/run/context_image.h"
#include "app/capture/run/context_screenshot.h"
#include "app/capture/run/png_reader.h"
#include "core/store/attachments.h"
#include "shared/base/base64.h"
#include "shared/base/unicode.h"

namespace vantu::attachments {

namespace {

// substr() stops at the end of the input, so bytes shorter than the signature compare unequal and
// need no length check.
bool starts_with(std::string_view bytes, std::string_view head) { return bytes.substr(0, head.size()) == head; }

const unsigned char* as_bytes(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

std::expected<ImageSize, std::string> png_size(std::string_view bytes) {
  images::PngReader png;
  if (auto begun = png.begin(bytes); !begun) return std::unexpected(std::move(begun.error()));
  return ImageSize{png.width(), png.height()};
}

std::expected<ImageSize, std::string> jpeg_size(std::string_view bytes) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  int rc = tjDecompressHeader3(tj, as_bytes(bytes), bytes.size(), &width, &height, &subsampling, &colorspace);
  // The message belongs to the decompressor, so it is copied before tjDestroy() frees it.
  std::string why = rc != 0 ? std::string(tjGetErrorStr2(tj)) : std::string();
  tjDestroy(tj);
  if (rc != 0) return std::unexpected(why);
  if (width <= 0 || height <= 0) return std::unexpected(std::string("JPEG declares no pixels"));
  return ImageSize{std::uint32_t(width), std::uint32_t(height)};
}

std::expected<ImageSize, std::string> webp_size(std::string_view bytes) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(as_bytes(bytes), bytes.size(), &features) != VP8_STATUS_OK) {
    return std::unexpected(std::string("not a valid WebP file"));
  }
  if (features.width <= 0 || features.height <= 0) return std::unexpected(std::string("WebP declares no pixels"));
  return ImageSize{std::uint32_t(features.width), std::uint32_t(features.height)};
}

// The logical screen of the GIF header: two little-endian 16-bit sides.
std::expected<ImageSize, std::string> gif_size(std::string_view bytes) {
  if (bytes.size() < 10) return std::unexpected(std::string("GIF header is cut short"));
  auto side = [&](std::size_t at) {
    // The step through uint8_t keeps bytes above 0x7f from being sign-extended. Bytes 2C 01 give
    // 0x2C + 0x01 * 256 = 300.
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8;
  };
  ImageSize size{side(6), side(8)};
  if (size.width == 0 || size.height == 0) return std::unexpected(std::string("GIF declares no pixels"));
  return size;
}

std::string system_error_text(int error) { return std::system_category().message(error); }

// Closes the descriptor on every return path of load_one(). It must not be copied, as each copy
// would close the same number.
struct FileHandle {
  int fd = -1;
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads one picked file through a single open descriptor, so the size and
// kind checked are those of the bytes read, and at most one byte past the
// limit is ever read.
std::expected<ImageFile, std::string> load_one(const std::string& path_text) {
  std::filesystem::path path(path_text);
  auto fail = [&](std::string_view why) { return std::unexpected(fmt::format("{}: {}", path_text, why)); };
  // Non-blocking, so a picked FIFO cannot hold the worker before it is
  // refused; not following, so a picked link is refused as itself instead of
  // attaching whatever it points at.
  FileHandle file{::open(path_text.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)};
  if (file.fd < 0) {
    // Saved at once, because the lstat() below can overwrite errno.
    int error = errno;
    struct stat link {};
    // ELOOP also arises from a loop of links among the parent directories, so lstat() confirms
    // that the last component itself is a link.
    if (error == ELOOP && ::lstat(path_text.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return fail("not a regular file");
    }
    return fail(system_error_text(error));
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(system_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  auto mime = image_mime_from_name(path);
  if (!mime) return fail("not a supported image type (png/jpg/webp/gif)");
  if (std::uint64_t(info.st_size) > kMaxImageBytes) return fail("larger than 15MB");
  // Room for the stated size and one byte more, which shows a file that grew.
  std::string bytes(std::size_t(info.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    // The buffer is full. If it was already one byte over the limit, the file is too large.
    // Otherwise the file grew after fstat, and the buffer is enlarged once to the limit plus one.
    // A steady 100-byte file gets 101 bytes of room, reads 100, and ends at the next read, which
    // returns 0.
    if (got == bytes.size()) {
      if (bytes.size() > kMaxImageBytes) break;
      bytes.resize(kMaxImageBytes + 1);
    }
    ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    // A signal interrupted the read before any data arrived, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(system_error_text(errno));
    if (n == 0) break;
    got += std::size_t(n);
  }
  // The file may have grown since fstat.
  if (got > kMaxImageBytes) return fail("larger than 15MB");
  // Cuts off the unused room, so that its zero bytes are neither checked nor attached.
  bytes.resize(got);
  if (auto checked = check_image(path_text, bytes); !checked) return std::unexpected(checked.error());
  std::string name = path.filename().string();
  if (name.empty() || !unicode::is_valid_utf8(name)) name = "image";
  return ImageFile{std::move(name), std::move(*mime), std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

}  // namespace

std::optional<std::string> image_mime_from_name(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // A name ending in a dot has the extension "."; a name that is only ".png" has none, as the
  // standard library treats it as a stem.
  if (ext.size() < 2) return std::nullopt;
  // Lowers ASCII letters only, so the result does not depend on the locale.
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  return std::nullopt;
}

std::expected<ImageSize, std::string> read_image_size(std::string_view bytes) {
  // Signatures are given as literals, which works because none contains a zero byte that would cut
  // the string_view short.
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return png_size(bytes);
  if (starts_with(bytes, "\xff\xd8\xff")) return jpeg_size(bytes);
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return gif_size(bytes);
  // The length is tested first, as substr(8, 4) throws when fewer than 8 bytes exist.
  if (starts_with(bytes, "RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") return webp_size(bytes);
  return std::unexpected(std::string("the image format could not be recognised"));
}

std::expected<void, std::string> check_image(std::string_view label, std::string_view bytes) {
  auto size = read_image_size(bytes);
  if (!size) return std::unexpected(fmt::format("{}: unreadable image ({})", label, size.error()));
  // Runs before the decode, so a small file declaring huge sides is refused before memory is spent
  // on its pixels. The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32.
  if (std::uint64_t(size->width) * size->height > kMaxImagePixels) {
    return std::unexpected(fmt::format("{}: image dimensions too large ({}x{})", label, size->width, size->height));
  }
  // The pixels are discarded; decoding only proves that the data behind the header is readable.
  auto decoded = images::decode_image(bytes);
  if (!decoded) return std::unexpected(fmt::format("{}: unreadable image ({})", label, decoded.error()));
  return {};
}

std::expected<std::vector<ImageFile>, std::string> load_image_files(std::span<const std::string> paths,
                                                                    const PathGate& gate) {
  std::vector<ImageFile> files;
  // Returns before the gate is asked, so an empty pick always succeeds.
  if (paths.empty()) return files;
  std::vector<std::filesystem::path> picked;
  for (const std::string& text : paths) {
    std::filesystem::path path(text);
    if (!path.is_absolute()) return std::unexpected(text + ": image paths must be absolute");
    for (const auto& part : path) {
      // Compares whole components, so "/a/../b" is refused while a file named "a..b" passes.
      if (part == "..") return std::unexpected(text + ": image paths must not contain '..'");
    }
    picked.push_back(std::move(path));
  }
  // Asked once with all paths, before any file is touched, so a refusal reveals nothing about
  // whether the files exist.
  if (!gate(picked)) return std::unexpected(std::string(kNotPickedHere));
  files.reserve(paths.size());
  for (const std::string& text : paths) {
    auto file = load_one(text);
    if (!file) return std::unexpected(file.error());
    files.push_back(std::move(*file));
  }
  return files;
}

std::expected<std::string, std::string> image_data_url(std::string_view mime, std::string_view bytes,
                                                       std::optional<std::uint32_t> max) {
  // Without a size limit the bytes are passed on as they are, undecoded, under the given type.
  if (!max) return "data:" + store::normalize_attachment_mime(mime) + ";base64," + base64::encode(bytes);
  auto image = images::decode_image(bytes);
  if (!image) return std::unexpected("decode: " + image.error());
  // Capped before the conversion, since a larger value would turn negative as an int.
  int side = int(std::min<std::uint32_t>(*max, INT_MAX));
  auto jpeg = screenshot::encode_jpeg(*image, true, side, 80);
  if (!jpeg) return std::unexpected(jpeg.error());
  // The result is always JPEG here, so `mime` is not used, and the encoder's output is appended
  // directly as base64 text.
  return "data:image/jpeg;base64," + *jpeg;
}

}  // namespace vantu::attachments
