// An action list as the organiser model writes it: read, and when it reads,
// written and read again to the same text.
#include "core/store/action_json.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto actions = store::actions_from_json(text);
  if (!actions) {
    fuzz::require(!actions.error().empty());
  } else {
    std::string written;
    store::write_actions_json(written, *actions);
    auto again = store::actions_from_json(written);
    fuzz::require(again.has_value());
    std::string rewritten;
    store::write_actions_json(rewritten, *again);
    fuzz::require(rewritten == written);
  }
  auto one = store::action_from_json(text);
  if (!one) fuzz::require(!one.error().empty());
  return 0;
}
