// What every fuzz target shares: the libFuzzer entry point's signature and a
// view of the input as text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace vantu::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A reader's verdict must be an answer: success or its error text. A reader
// that fails without a reason would leave the user with nothing to go on.
inline void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace vantu::fuzz
