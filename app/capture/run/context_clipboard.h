// What the clipboard adds to a capture whose words point at pasted content:
// its text with secrets taken out and its length bounded, and its picture as
// Base64 PNG text. Never fails: an empty, unreadable or unencodable
// clipboard just adds less context.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/platform/clipboard.h"

namespace vantu::clipboard_ctx {

// The most clipboard text, in UTF-8 bytes, the organizer is sent.
inline constexpr std::size_t kMaxClipTextBytes = 8000;
inline constexpr std::string_view kTruncatedNote = "\n...[clipboard truncated at 8000 bytes]";

struct ClipboardContext {
  // Redacted, trimmed, and past kMaxClipTextBytes cut on a character
  // boundary with kTruncatedNote after it; none for no text or white space.
  std::optional<std::string> clip_text;
  // An 8-bit RGBA PNG of the picture, standard padded Base64; none when
  // there is no picture or it would not encode (which is logged).
  std::optional<std::string> clip_image_png_b64;
};

// Reads text and picture from `clipboard` on the calling thread, each on its
// own: a clipboard holding both gives both.
ClipboardContext capture_clipboard(platform::Clipboard& clipboard);

// The text part alone: redaction first, so the bound applies to what is
// sent.
std::optional<std::string> clip_text_of(std::string_view text);

}  // namespace vantu::clipboard_ctx
