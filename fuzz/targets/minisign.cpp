// The minisign key and signature readers and the verifier: the input is a
// public-key text, a line feed, then a signature text (each the base64 of a
// file, as the settings and the feed carry them). Nothing verifies without
// the key that signed, and every refusal is one of the verifier's sentences.
#include "app/diagnostics/updater_minisign.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantu::minisign;
  auto text = vantu::fuzz::as_text(data, size);
  auto split = text.find('\n');
  auto key_text = text.substr(0, split);
  auto signature_text = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
  auto verified = verify(key_text, signature_text, "the installer");
  if (!verified) {
    const auto& e = verified.error();
    vantu::fuzz::require(e == kBadEncoding || e == kOtherKey || e == kVerificationFailed);
  }
  return 0;
}
