// The organiser's answer, as the model's message content and as a record.
#include "core/prompt/answer.h"
#include "core/language/llm_response.h"
#include "fuzz/fuzz.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto content = prompt::parse_llm_response(text);
  if (!content) fuzz::require(!content.error().empty());
  auto record = prompt::llm_response_from_json(text);
  if (!record) fuzz::require(!record.error().empty());
  return 0;
}
