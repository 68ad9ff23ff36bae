/*
 * Makes identifiers whose text sorts by creation time, and checks the shape of such text. new_ulid
 * supplies the clock and ten random bytes; ulid_from does the encoding from its arguments alone.
 * Within one millisecond the random bytes decide the order.
 */
#include "core/base/ids.h"

#include <chrono>

#include "core/base/crypto.h"

namespace vantu::ids {

namespace {
// Ascending in ASCII, so comparing two identifiers as text compares their 128-bit values.
constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
}

std::string ulid_from(std::uint64_t unix_ms, const std::uint8_t random[10]) {
  // 128 bits: 48 of time, 80 of randomness, written as 26 digits of 5 bits
  // (the first digit carries the top 3 bits).
  unsigned __int128 value = static_cast<unsigned __int128>(unix_ms & 0xFFFFFFFFFFFFULL) << 80;
  for (int i = 0; i < 10; ++i) value |= static_cast<unsigned __int128>(random[i]) << (8 * (9 - i));
  std::string out(26, '0');
  for (int i = 25; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kCrockford[static_cast<unsigned>(value & 0x1F)];
    value >>= 5;
  }
  return out;
}

std::string new_ulid() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  std::uint8_t random[10];
  crypto::fill_random(random, sizeof random);
  return ulid_from(static_cast<std::uint64_t>(ms), random);
}

bool is_ulid(std::string_view text) {
  // 26 digits hold 130 bits, so a first digit above '7' would exceed 128.
  if (text.size() != 26 || text[0] > '7') return false;
  for (char ch : text) {
    if (std::string_view(kCrockford).find(ch) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace vantu::ids
