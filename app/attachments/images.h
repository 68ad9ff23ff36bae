// The image files a task carries: which names are images, the check every
// image passes before it is stored (format by content, size from the header
// before a pixel is decoded, then a full decode), reading the files the user
// picked, and the data URL the dashboard shows. Image bytes arrive from disk
// and from other members of a shared project, so nothing here trusts them.
// Every call blocks; callers run them on a blocking worker. Nothing logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::attachments {

// The most bytes one image may hold (15 MiB; messages say "15MB").
inline constexpr std::size_t kMaxImageBytes = 15'728'640;
// The most pixels one image may have.
inline constexpr std::uint64_t kMaxImagePixels = 40'000'000;

// The content type kept for a file name's extension (png, jpg, jpeg, gif,
// webp in any ASCII case); none for any other extension or none at all.
std::optional<std::string> image_mime_from_name(const std::filesystem::path& path);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Width and height from the header of a PNG, JPEG, GIF or WebP recognised
// by its content; no pixel is decoded. Fails with the reason.
std::expected<ImageSize, std::string> read_image_size(std::string_view bytes);

// Nothing, or one sentence beginning with `label`: "<label>: unreadable
// image (<why>)" for content that is not a whole image of the four formats,
// "<label>: image dimensions too large (<w>x<h>)" above kMaxImagePixels
// (refused before decoding). The decoded pixels are dropped.
std::expected<void, std::string> check_image(std::string_view label, std::string_view bytes);

// One image file as read for storing.
struct ImageFile {
  std::string filename;  // the path's last component, or "image"
  std::string mime;      // from the extension, whatever the content is
  std::vector<std::uint8_t> bytes;
};

// Whether the page may read these paths (every one picked in our own file
// dialog just now); asked once for the whole list before the disk is touched.
using PathGate = std::function<bool(std::span<const std::filesystem::path>)>;

// "These images were not picked in Vantu's file dialog just now - choose them again."
inline constexpr std::string_view kNotPickedHere =
    "These images were not picked in Vantu's file dialog just now - choose them again.";

// The files in the order of `paths`, or the first failure, which begins
// with the path as given: not absolute, holding "..", refused by `gate`
// (kNotPickedHere), the system's error, not a regular file (a symbolic
// link included: it is never followed), not an image
// name, "larger than 15MB" (never more than one byte past the limit is
// read), or check_image's sentence. An empty list reads nothing.
std::expected<std::vector<ImageFile>, std::string> load_image_files(std::span<const std::string> paths,
                                                                    const PathGate& gate);

// "data:<type>;base64,<bytes>": without `max` the stored bytes as they are,
// under their normalised type; with it a JPEG (quality 80, no alpha) whose
// longer side is at most `max`. Fails with "decode: <why>" or "jpeg: <why>".
std::expected<std::string, std::string> image_data_url(std::string_view mime, std::string_view bytes,
                                                       std::optional<std::uint32_t> max);

}  // namespace vantu::attachments
