// A task's stored image as the model receives it: re-encoded as a JPEG whose
// longer side is at most 1568 pixels (quality 85, no alpha), so an image of
// any accepted format and size costs the same few tokens. Blocks; run it on
// a blocking worker.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantu::llm {

struct ModelImage {
  std::string mime;    // always "image/jpeg"
  std::string base64;  // standard, padded
};

// The prepared image, or "decode: <why>" / "jpeg: <why>".
std::expected<ModelImage, std::string> encode_image_for_model(std::string_view bytes);

}  // namespace vantu::llm
