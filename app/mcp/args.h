// How every MCP tool reads its arguments: leniently, so that a value of the
// wrong type is simply not given and the tool decides what that means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::mcp {

// The member `key` of the arguments when it is a JSON string that is not
// blank once trimmed of White_Space; the trimmed text. Arguments that are not
// an object have no members.
std::optional<std::string> arg_text(const json::Node& arguments, std::string_view key);

// The member `key` when it is a JSON integer that fits a signed 64-bit value;
// a fraction, an exponent, a larger number or any other type is not given.
std::optional<std::int64_t> arg_integer(const json::Node& arguments, std::string_view key);

}  // namespace vantu::mcp
