/*
 * Encodes three bytes at a time into four characters, and decodes by shifting six bits per
 * character into a group that is written out as three bytes after each fourth character. Both
 * directions rest on one alphabet, from which the reverse table is built at compile time. A fault
 * found while decoding drops the bytes gathered so far.
 */
#include "shared/base/base64.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace vantu::base64 {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 marks a byte outside the alphabet. "=" is one of them, so padding before the end fails as an
// invalid character.
constexpr std::array<std::int8_t, 256> kValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}();

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // The unsigned char cast stops a byte above 0x7f from spreading its sign bit over the group.
    // "fo" gives 0x666F00, read as 25, 38, 60 and a pad: "Zm8=".
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

std::expected<std::string, std::string> decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::unexpected(fmt::format("invalid base64 length {} (not a multiple of 4)", text.size()));
  }
  // At most two "=" are taken off; in "====" the first two stay in the data and are refused there.
  std::size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with('=')) {
    padding = 1;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  const std::size_t data_end = text.size() - padding;
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < data_end; ++i) {
    const std::int8_t value = kValues[static_cast<unsigned char>(text[i])];
    if (value < 0) return std::unexpected(fmt::format("invalid base64 character at offset {}", i));
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (i % 4 == 3) {
      out += static_cast<char>((group >> 16) & 0xff);
      out += static_cast<char>((group >> 8) & 0xff);
      out += static_cast<char>(group & 0xff);
      group = 0;
    }
  }
  if (padding == 2) {
    // Two characters carry 12 bits for one byte, so the low four must be zero: "Zg==" gives 0x660,
    // while "Zh==" gives 0x661 and is refused.
    if ((group & 0x0f) != 0) return std::unexpected(std::string("invalid base64 padding bits"));
    out += static_cast<char>((group >> 4) & 0xff);
  } else if (padding == 1) {
    if ((group & 0x03) != 0) return std::unexpected(std::string("invalid base64 padding bits"));
    out += static_cast<char>((group >> 10) & 0xff);
    out += static_cast<char>((group >> 2) & 0xff);
  }
  return out;
}

}  // namespace vantu::base64
