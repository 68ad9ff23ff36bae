// Standard base64 (the "+/" alphabet with "=" padding, no line breaks), the
// form in which audio and images cross JSON. Decoding is strict: only the
// canonical text of some byte string reads back, so two different texts
// never stand for the same bytes.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantu::base64 {

// The standard encoding of `bytes`, padded to a multiple of four characters.
std::string encode(std::string_view bytes);

// The bytes of a canonical standard encoding. Fails with one sentence naming
// the first fault: a length that is not a multiple of four, a character
// outside the alphabet (line breaks included), padding anywhere but the end,
// or padding bits that are not zero.
std::expected<std::string, std::string> decode(std::string_view text);

}  // namespace vantu::base64
