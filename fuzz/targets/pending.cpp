// A saved capture payload as capture recovery reads it back from disk: read,
// and when it reads, written and read again to the same text.
#include "app/capture/records/pending.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto pending = capture_recovery::parse_pending(text);
  if (!pending) {
    fuzz::require(!pending.error().empty());
    return 0;
  }
  auto written = capture_recovery::serialize_pending(*pending);
  fuzz::require(written.has_value());
  auto again = capture_recovery::parse_pending(*written);
  fuzz::require(again.has_value());
  auto rewritten = capture_recovery::serialize_pending(*again);
  fuzz::require(rewritten.has_value() && *rewritten == *written);
  return 0;
}
