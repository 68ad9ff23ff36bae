// Fractional order keys: base-62 digit strings read as a fraction, so that
// byte order is value order and an item can go between two others by writing
// one new key.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::fracidx {

// "0".."9" "A".."Z" "a".."z" in increasing value, which is also ASCII order.
inline constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::optional<int> digit_value(char c);
// Not empty, every character a digit, and no trailing "0".
bool is_valid_key(std::string_view key);

// A key greater than `last`; never fails. An unusable last key is reported on
// standard error and the run starts again at "V".
std::string key_after(std::optional<std::string_view> last);

// A key strictly between the two bounds (absent: the open end), or the reason
// it cannot be made.
std::expected<std::string, std::string> key_between(std::optional<std::string_view> lower,
                                                    std::optional<std::string_view> upper);

// The digits between two validated bounds, lower < upper; `lower` may be empty.
std::string midpoint(std::string_view lower, std::optional<std::string_view> upper);

}  // namespace vantu::fracidx
