// The fuzz targets the ordinary build links into one driver binary, by name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantu::fuzz {

struct Target {
  std::string_view name;
  int (*run)(const std::uint8_t* data, std::size_t size);
};

// Every target of fuzz/targets/, in file-name order.
std::span<const Target> targets();

}  // namespace vantu::fuzz
