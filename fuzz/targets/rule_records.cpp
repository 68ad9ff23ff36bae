// Rule and learned-spelling records as the sync service and the page send
// them.
#include "fuzz/fuzz.h"
#include "shared/rule_records.h"
#include "shared/spelling_records.h"

using namespace vantu;

namespace {

template <class R>
void check(const R& result, std::string_view text) {
  // The error builds its sentence from the text that was parsed, so the caller passes the same
  // text the node came from.
  if (!result) fuzz::require(!result.error().text(text).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto node = json::parse_node(text);
  if (!node) return 0;
  // One node goes to all six readers whatever its shape, so input made for one also tries the
  // others on a foreign record.
  check(rules::read_rule(*node), text);
  check(rules::read_rule_mutation(*node), text);
  check(rules::read_rule_error(*node), text);
  check(rules::read_rule_proposal(*node), text);
  check(rules::read_proposal_kind(*node), text);
  check(spellings::read_hint(*node), text);
  return 0;
}
