/*
 * Hashing and random bytes come from libcrypto and leave here as plain arrays, strings and
 * vectors. sha256_hex passes the digest of sha256 through to_hex, and random_bytes sizes a vector
 * for fill_random to fill.
 */
#include "core/base/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace vantu::crypto {

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return digest;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(count * 2, '0');
  for (std::size_t i = 0; i < count; ++i) {
    // High nibble first: 0xE3 becomes "e3", so a 32-byte digest gives 64 characters in byte order.
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  auto digest = sha256(data);
  return to_hex(digest.data(), digest.size());
}

// Callers get no error to check: it returns with the bytes filled or ends the process.
void fill_random(std::uint8_t* out, std::size_t count) {
  if (RAND_bytes(out, static_cast<int>(count)) != 1) {
    // Without a secure source no identifier can be trusted; stop rather than guess.
    std::fputs("crypto: the secure random source failed\n", stderr);
    std::abort();
  }
}

std::vector<std::uint8_t> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  fill_random(out.data(), count);
  return out;
}

}  // namespace vantu::crypto
