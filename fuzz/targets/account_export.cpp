// The account export as the sync service sends it: checked against a fixed
// account. Whatever the text, the check answers, and a refusal says why.
#include "app/integrations/exports.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto checked = lib::check_account_export(text, "u1");
  if (!checked) fuzz::require(!checked.error().empty());
  return 0;
}
