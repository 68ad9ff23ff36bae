// Identifiers: ULIDs for entities (26 characters of Crockford base-32, a
// 48-bit millisecond time then 80 random bits).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantu::ids {

std::string new_ulid();
// The ULID for a given time and 10 random bytes; for tests and replays.
std::string ulid_from(std::uint64_t unix_ms, const std::uint8_t random[10]);
bool is_ulid(std::string_view text);

}  // namespace vantu::ids
