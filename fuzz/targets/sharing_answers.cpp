// The sync service's answers to the sharing requests. The first byte picks
// the reader; what reads is written back and reads again to the same record.
#include "app/accounts/sharing_answers.h"
#include "fuzz/fuzz.h"

using namespace vantu;

namespace {

template <class Read>
void round_trip(std::string_view text, Read read) {
  auto record = read(text);
  if (!record) {
    fuzz::require(!record.error().empty());
    return;
  }
  auto reread = read(json::dump(sharing::to_json(*record)));
  fuzz::require(reread.has_value() && *reread == *record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      round_trip(text, sharing::read_invite_answer);
      break;
    case 1: {
      auto role = sharing::read_role_answer(text);
      fuzz::require(role.has_value() || !role.error().empty());
      break;
    }
    case 2:
      round_trip(text, sharing::read_members_answer);
      break;
    default:
      round_trip(text, sharing::read_removed);
      break;
  }
  return 0;
}
