// The sync service's voice-stream answer: any body under any status gives
// a URL under the built-in address's speech path or one sentence, and only
// 400 and 413 are refusals of the text itself.
#include <array>

#include "app/base/config.h"
#include "app/voice/stream.h"
#include "fuzz/fuzz.h"
#include "shared/base/unicode.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool configured =
      (lib::replace_builtin_config_value("VANTU_BUILTIN_SYNC_URL", "http://127.0.0.1:9"), true);
  fuzz::require(configured);
  if (size == 0) return 0;
  constexpr std::array<std::uint16_t, 6> kStatuses = {200, 200, 200, 400, 413, 502};
  const std::uint16_t status = kStatuses[data[0] % kStatuses.size()];
  const std::string body = unicode::lossy_utf8(fuzz::as_text(data + 1, size - 1));
  auto url = tts::voice_stream_url(status, body, 1'700'000'000'000);
  if (url) {
    fuzz::require(status == 200 && url->starts_with("http://127.0.0.1:9/ai/speech/") &&
                  url->size() > std::string_view("http://127.0.0.1:9/ai/speech/").size());
  } else {
    fuzz::require(!url.error().text.empty() && url.error().refused_text == (status == 400 || status == 413));
  }
  return 0;
}
