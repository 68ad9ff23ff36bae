/*
 * Builds optional context from the clipboard: text is redacted, trimmed and bounded, a picture
 * goes through PNG to Base64, and a failure in either leaves the other untouched.
 */
#include "app/capture/run/context_clipboard.h"

#include "app/capture/run/context_image.h"
#include "app/model/redact.h"
#include "app/base/logging.h"
#include "shared/base/base64.h"
#include "shared/base/unicode.h"

namespace vantu::clipboard_ctx {

std::optional<std::string> clip_text_of(std::string_view text) {
  const std::string redacted = redact::redact_secrets(text);
  const std::string_view trimmed = unicode::trim(redacted);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.size() <= kMaxClipTextBytes) return std::string(trimmed);
  // trimmed[cut] can be read because the text is longer than the bound here. With 7999 letters and
  // a two-byte character, byte 8000 is a continuation byte, so cut falls to 7999.
  std::size_t cut = kMaxClipTextBytes;
  // Back off continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80) --cut;
  std::string out(trimmed.substr(0, cut));
  out += kTruncatedNote;
  return out;
}

ClipboardContext capture_clipboard(platform::Clipboard& clipboard) {
  ClipboardContext context;
  if (auto text = clipboard.read_text()) context.clip_text = clip_text_of(*text);
  if (auto image = clipboard.read_image()) {
    if (auto png = images::encode_png(*image)) {
      context.clip_image_png_b64 = base64::encode(*png);
    } else {
      logging::logger("vantu_lib::clipboard_ctx")->warn("clipboard image encode failed: {}", png.error());
    }
  }
  return context;
}

}  // namespace vantu::clipboard_ctx
