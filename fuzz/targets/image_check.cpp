// The check every image passes before it is stored, on bytes from a picked
// file or a shared project's download: whatever the bytes, it answers, and a
// refusal names the file and says why; an accepted image has a header size
// within the pixel limit.
#include "app/attachments/images.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);
  auto checked = attachments::check_image("that file", bytes);
  if (!checked) {
    fuzz::require(checked.error().starts_with("that file: unreadable image (") ||
                  checked.error().starts_with("that file: image dimensions too large ("));
    return 0;
  }
  auto dims = attachments::read_image_size(bytes);
  fuzz::require(dims.has_value() && std::uint64_t(dims->width) * dims->height <= attachments::kMaxImagePixels);
  return 0;
}
