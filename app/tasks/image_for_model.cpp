/*
 * Hands stored image bytes to the screenshot encoder and repackages its MIME and base64 pair,
 * passing any error text through unchanged.
 */
#include "app/tasks/image_for_model.h"

#include "app/capture/run/context_screenshot.h"

namespace vantu::llm {

std::expected<ModelImage, std::string> encode_image_for_model(std::string_view bytes) {
  auto jpeg = screenshot::image_bytes_to_jpeg(bytes);
  if (!jpeg) return std::unexpected(jpeg.error());
  return ModelImage{std::move(jpeg->first), std::move(jpeg->second)};
}

}  // namespace vantu::llm
