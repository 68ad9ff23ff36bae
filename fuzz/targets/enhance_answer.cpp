// A task-enhancement answer as the model writes it: whatever the text, the
// reader answers, a refusal says why and where, and a record that reads
// comes back the same from its own plain JSON form.
#include <string>

#include "app/model/enhance_answer.h"
#include "fuzz/fuzz.h"
#include "shared/base/json.h"

using namespace vantu;

namespace {

std::string written(const llm::EnhanceResponse& r) {
  json::Value out = json::Value::object();
  auto put = [&out](const char* key, const std::optional<std::string>& value) {
    out[key] = value ? json::Value(*value) : json::Value(nullptr);
  };
  put("title", r.title);
  put("details", r.details);
  put("priority", r.priority);
  put("due_date", r.due_date);
  put("summary", r.summary);
  return json::dump(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto read = llm::parse_fenced_json(text);
  if (!read) {
    fuzz::require(!read.error().empty());
    return 0;
  }
  auto again = llm::parse_fenced_json("```json\n" + written(*read) + "\n```");
  fuzz::require(again.has_value() && *again == *read);
  return 0;
}
