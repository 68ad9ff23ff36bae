// What the replay tool reads before its first model call: the answers of
// --answered (the whole input) and the civil time of --now (its first line).
// A refusal says why; a clock that reads reads again from its own ISO text
// to the same clock.
#include "app/replay/fixtures.h"
#include "app/replay/inputs.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto answered = replay::parse_answered(text);
  fuzz::require(answered ? !answered->empty() : !answered.error().empty());

  auto clock = replay::fixtures::frozen_now(text.substr(0, text.find('\n')));
  if (!clock) {
    fuzz::require(!clock.error().empty());
    return 0;
  }
  auto again = replay::fixtures::frozen_now(clock->now);
  fuzz::require(again.has_value() && *again == *clock);
  return 0;
}
