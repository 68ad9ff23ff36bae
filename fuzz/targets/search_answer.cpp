// A web search's answer as the gateway sends it: any body under any status
// gives the model's text or one of the search's sentences, and a refusal
// status never reads the body.
#include <array>
#include <string>

#include "app/model/web_search.h"
#include "fuzz/fuzz.h"
#include "shared/base/unicode.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::array<std::uint16_t, 6> kStatuses = {200, 200, 200, 299, 404, 503};
  const std::uint16_t status = kStatuses[data[0] % kStatuses.size()];
  const std::string body = unicode::lossy_utf8(fuzz::as_text(data + 1, size - 1));
  auto answer = llm::read_search_answer(status, body);
  if (status > 299) {
    const std::string refused = "The search could not be completed (HTTP " + std::to_string(status) + ").";
    fuzz::require(!answer && answer.error() == refused);
  } else if (!answer) {
    fuzz::require(answer.error() == "The search returned an unreadable answer." ||
                  answer.error() == "The search returned no answer.");
  }
  return 0;
}
