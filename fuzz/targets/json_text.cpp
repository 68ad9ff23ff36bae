// The strict JSON reader on text: the tree path and the value path must agree
// on what is JSON, and what they accept must survive being written again.
#include "fuzz/fuzz.h"
#include "shared/base/json.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto node = json::parse_node(text);
  auto value = json::parse(text);
  fuzz::require(node.has_value() == value.has_value());
  if (!node) {
    fuzz::require(!node.error().text(text).empty());
    return 0;
  }
  (void)json::describe(*node);
  // Written compactly and read again, the value is the same value.
  const std::string written = json::dump(*value);
  auto again = json::parse(written);
  fuzz::require(again.has_value());
  fuzz::require(json::dump(*again) == written);
  return 0;
}
