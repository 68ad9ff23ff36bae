// Digests and randomness on OpenSSL's libcrypto.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::crypto {

std::array<std::uint8_t, 32> sha256(std::string_view data);
// Lower-case hexadecimal SHA-256 of `data`.
std::string sha256_hex(std::string_view data);
// Bytes from the operating system's secure random source.
std::vector<std::uint8_t> random_bytes(std::size_t count);
void fill_random(std::uint8_t* out, std::size_t count);
std::string to_hex(const std::uint8_t* bytes, std::size_t count);

}  // namespace vantu::crypto
