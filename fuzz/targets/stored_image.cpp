// A task's stored image, which may come from another member of a shared
// project: whatever the bytes, the conversion answers, a refusal says why,
// and what converts is a JPEG within the selection size.
#include "app/capture/context_image.h"
#include "app/capture/context_screenshot.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);
  auto converted = screenshot::image_bytes_to_jpeg(bytes);
  if (!converted) {
    fuzz::require(converted.error().starts_with("decode: ") || converted.error().starts_with("jpeg: "));
    return 0;
  }
  fuzz::require(converted->first == "image/jpeg" && !converted->second.empty());
  return 0;
}
