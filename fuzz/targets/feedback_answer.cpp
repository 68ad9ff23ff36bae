// The feedback channel's reading of the sync service's answer: the first
// byte picks the status and whether the request was a lookup, the rest is
// the body. Every failure carries a sentence, and only the known statuses
// count as certain refusals.
#include "app/feedback/channel.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr long kStatuses[] = {200, 201, 204, 302, 400, 401, 403, 404, 409, 410, 413, 422, 429, 500, 503, 599};
  long status = kStatuses[data[0] & 0x0F];
  bool lookup = (data[0] & 0x10) != 0;
  auto answer = vantu::feedback::read_answer(status, lookup, vantu::fuzz::as_text(data + 1, size - 1));
  if (!answer) {
    vantu::fuzz::require(!answer.error().message.empty());
    vantu::fuzz::require(answer.error().status.value_or(0) == (status >= 200 && status <= 299 ? 0 : status));
  } else {
    vantu::fuzz::require(!(status == 404 && !lookup));
  }
  return 0;
}
