// The gateway's chat-completion answer as the model call reads it: any body
// under any status gives an answer or a sentence, a record exactly when the
// body was read as an answer or a refusal, and the record's written form has
// its eleven members.
#include <array>
#include <chrono>

#include "app/model/chat.h"
#include "fuzz/fuzz.h"
#include "shared/base/unicode.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the status, so most inputs reach the success path.
  constexpr std::array<std::uint16_t, 8> kStatuses = {200, 200, 200, 299, 429, 500, 502, 304};
  const std::uint16_t status = kStatuses[data[0] % kStatuses.size()];
  // The client hands over text with invalid UTF-8 already replaced.
  const std::string body = unicode::lossy_utf8(fuzz::as_text(data + 1, size - 1));
  static const llm::ChatRequest request = json::Value::parse(R"({"model":"m","max_tokens":3000})");

  auto reading = llm::read_chat_envelope(request, status, 4096, body, std::chrono::steady_clock::now());
  const bool success_status = status >= 200 && status <= 299;
  if (!reading.result) fuzz::require(!reading.result.error().empty());
  if (reading.result) fuzz::require(success_status && reading.record.has_value());
  if (!success_status) fuzz::require(reading.record.has_value() && reading.record->http_status == status);
  if (reading.record) {
    json::Value written = net::to_json(*reading.record);
    fuzz::require(written.size() == 11);
    fuzz::require(json::parse(json::dump(written)).has_value());
  }
  return 0;
}
