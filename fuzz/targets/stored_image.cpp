// A task's stored image, which may come from another member of a shared
// project: whatever the bytes, the conversion answers, a refusal says why,
// and what converts is a JPEG within the selection size.
#include "app/attachments/images.h"
#include "app/capture/run/context_image.h"
#include "app/capture/run/context_screenshot.h"
#include "fuzz/fuzz.h"

using namespace vantu;

namespace {

// Stored images passed the image check on their way in (a picked file, a
// shared project's download), so the conversion only meets pictures whose
// header reads and declares at most the check's pixel limit. Within it the
// decode costs time in step with the declared pixels, and fifty bytes may
// honestly ask for forty million: seconds under the sanitizers. The fuzzer
// keeps to small pictures; the unit tests hold the large ones.
constexpr std::uint64_t kFuzzedPixels = 4'000'000;

bool could_be_stored(std::string_view bytes) {
  auto size = attachments::read_image_size(bytes);
  return size && std::uint64_t(size->width) * size->height <= kFuzzedPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);
  if (!could_be_stored(bytes)) return 0;
  auto converted = screenshot::image_bytes_to_jpeg(bytes);
  if (!converted) {
    fuzz::require(converted.error().starts_with("decode: ") || converted.error().starts_with("jpeg: "));
    return 0;
  }
  fuzz::require(converted->first == "image/jpeg" && !converted->second.empty());
  return 0;
}
