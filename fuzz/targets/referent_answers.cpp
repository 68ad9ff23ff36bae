// The referent service's answer and the outcome counts file. The first byte
// picks which: the answer must give no choice or one of the offered ids; a
// counts file that reads must read back the same from what it writes, and
// a refusal carries a reason.
#include "app/capture/checks/referent.h"
#include "app/capture/checks/referent_outcomes.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantu;
  if (size == 0) return 0;
  auto text = fuzz::as_text(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    static const std::vector<referent::ReferentCandidate> offered{{"t1", "A", "todo"}, {"t2", "B", std::nullopt}};
    auto answer = json::parse(text);
    if (!answer) return 0;
    auto choice = referent::parse_choice(*answer, offered);
    fuzz::require(!choice || choice->id == "t1" || choice->id == "t2");
    (void)referent::read_confidence(*answer);
    return 0;
  }
  auto saved = referent_outcomes::read_saved(text);
  if (!saved) {
    fuzz::require(!saved.error().empty());
    return 0;
  }
  auto again = referent_outcomes::read_saved(json::dump(referent_outcomes::to_json(*saved)));
  fuzz::require(again && *again == *saved);
  return 0;
}
