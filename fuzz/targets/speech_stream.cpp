// A streamed read-back answer as the gateway sends it: whatever the body,
// the reading gives audio and a transcript or one sentence, and a body cut
// at a line end never yields more than the whole body did.
#include "app/voice/speech.h"
#include "fuzz/fuzz.h"
#include "shared/base/unicode.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body = unicode::lossy_utf8(fuzz::as_text(data, size));
  auto read = tts::collect_stream_audio(body);
  if (!read) {
    fuzz::require(read.error().starts_with("tts: bad audio chunk: "));
    return 0;
  }
  const std::size_t cut = body.rfind('\n');
  if (cut != std::string::npos) {
    auto head = tts::collect_stream_audio(std::string_view(body).substr(0, cut + 1));
    fuzz::require(head.has_value() && read->audio.starts_with(head->audio) &&
                  read->transcript.starts_with(head->transcript));
  }
  return 0;
}
