// A report's free text, which may hold anything a failure quoted: the
// scrubbed text is valid UTF-8 when the input was, and at most 1,000
// characters and the ellipsis. The first line is a vocabulary text.
#include "app/diagnostics/scrub.h"
#include "fuzz/fuzz.h"
#include "shared/base/unicode.h"

using namespace vantu;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  const auto line = text.find('\n');
  std::vector<std::string> vocabulary;
  if (line != std::string_view::npos) vocabulary.emplace_back(text.substr(0, line));
  const std::string scrubbed = monitoring::scrub_text(text, vocabulary);
  if (unicode::is_valid_utf8(text)) {
    fuzz::require(unicode::is_valid_utf8(scrubbed));
    fuzz::require(unicode::char_count(scrubbed) <= 1'001);
  }
  (void)monitoring::scrub_path(text);
  return 0;
}
