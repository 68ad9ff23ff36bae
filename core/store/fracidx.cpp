/*
 * Makes order keys by treating strings of base-62 digits as fractions. `key_after` extends a run
 * at its end, while `key_between` checks its bounds and leaves the digits to the recursive
 * `midpoint`, which relies on those checks.
 */
#include "core/store/fracidx.h"

#include <cstdio>

#include "shared/base/quote.h"

namespace vantu::fracidx {

std::optional<int> digit_value(char c) {
  auto pos = kDigits.find(c);
  if (pos == std::string_view::npos) return std::nullopt;
  return static_cast<int>(pos);
}

bool is_valid_key(std::string_view key) {
  // A trailing "0" adds no value: "V" and "V0" are the same fraction, so no key would fit between
  // them.
  if (key.empty() || key.back() == '0') return false;
  for (char c : key) {
    if (!digit_value(c)) return false;
  }
  return true;
}

std::string key_after(std::optional<std::string_view> last) {
  if (!last) return "V";
  if (!is_valid_key(*last)) {
    std::string line = "fracidx: unusable last key " + quote::debug(*last) + " - restarting the run\n";
    std::fputs(line.c_str(), stderr);
    return "V";
  }
  std::string key(*last);
  // No digit follows "z", so the key grows instead: "z" gives "zV". Otherwise the last digit goes
  // up by one, as "Z" to "a", and can't become "0".
  if (key.back() == 'z') return key + "V";
  key.back() = kDigits[static_cast<std::size_t>(*digit_value(key.back()) + 1)];
  return key;
}

// A missing digit of `a` counts as "0" and a missing `b` as 62, one past "z". For "0V" and "1" the
// first digits are neighbours, so "0" is kept and the rest lies between "V" and the open end: (31
// + 62 + 1) / 2 = 47, "l", giving "0l".
std::string midpoint(std::string_view a, std::optional<std::string_view> b) {
  if (b && !b->empty()) {
    std::size_t n = 0;
    while (n < b->size() && (n < a.size() ? a[n] : '0') == (*b)[n]) ++n;
    if (n > 0) {
      std::string_view rest_a = n < a.size() ? a.substr(n) : std::string_view();
      return std::string(b->substr(0, n)) + midpoint(rest_a, b->substr(n));
    }
  }
  int da = a.empty() ? 0 : *digit_value(a[0]);
  int db = b ? *digit_value((*b)[0]) : 62;
  if (db - da > 1) return std::string(1, kDigits[static_cast<std::size_t>((da + db + 1) / 2)]);
  // The first digit of `b` alone is above `a` and, being a shorter prefix, below `b`: "V" and "WA"
  // give "W".
  if (b && b->size() > 1) return std::string(1, (*b)[0]);
  std::string_view rest = a.empty() ? std::string_view() : a.substr(1);
  return std::string(1, kDigits[static_cast<std::size_t>(da)]) + midpoint(rest, std::nullopt);
}

std::expected<std::string, std::string> key_between(std::optional<std::string_view> lower,
                                                    std::optional<std::string_view> upper) {
  if (lower && !is_valid_key(*lower)) {
    return std::unexpected("lower key " + quote::debug(*lower) + " is not a valid order key");
  }
  if (upper && !is_valid_key(*upper)) {
    return std::unexpected("upper key " + quote::debug(*upper) + " is not a valid order key");
  }
  if (lower && upper && !(*lower < *upper)) {
    return std::unexpected("keys out of order: " + quote::debug(*lower) + " is not below " + quote::debug(*upper));
  }
  return midpoint(lower.value_or(std::string_view()), upper);
}

}  // namespace vantu::fracidx
