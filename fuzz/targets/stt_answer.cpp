// A speech-to-text answer as the gateway sends it, in either request form:
// any body under any status gives a transcript or a sentence, a failure
// status always quotes the whole body, a transcription answer that reads
// gives back its text exactly, and a chat transcript comes back trimmed.
#include <array>
#include <chrono>

#include "app/voice/stt.h"
#include "fuzz/fuzz.h"
#include "shared/base/unicode.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the form and the status, so most inputs are read.
  constexpr std::array<long, 4> kStatuses = {200, 200, 204, 503};
  const long status = kStatuses[data[0] % kStatuses.size()];
  const bool upload = (data[0] & 0x10) != 0;
  // The client hands over text with invalid UTF-8 already replaced.
  const std::string body = unicode::lossy_utf8(fuzz::as_text(data + 1, size - 1));
  const auto now = std::chrono::steady_clock::now();
  auto read = upload ? stt::read_transcription_answer(status, body, now) : stt::read_chat_answer(status, body, now);
  if (!read) {
    fuzz::require(!read.error().empty());
    if (status == 503) fuzz::require(read.error().ends_with(body));
    return 0;
  }
  fuzz::require(status != 503);
  if (upload) {
    auto response = stt::read_stt_response(body);
    fuzz::require(response.has_value() && response->text == read->text);
  } else {
    // The cleaned content is trimmed.
    fuzz::require(!read->seconds.has_value() && unicode::trim(read->text) == read->text);
  }
  return 0;
}
