/*
 * Checks reminder strings character by character. Each reader settles the length first, then the
 * characters, and converts digits only after that, so the conversions stay within int. The fixed
 * words are tried before the three readers, whose forms cannot overlap: a clock time has five
 * bytes and ends in a digit or is refused, a minute count ends in 'm', and a date-time has sixteen
 * bytes.
 */
#include "shared/remind_offset.h"

namespace vantu::sync_types {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of ASCII digits that is known to be short enough not to overflow.
int digits_value(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// One two-character half of a clock time: "07" or "+7".
std::optional<int> clock_half(std::string_view half) {
  // Both forms end in a digit, so this leaves only the first character to decide; "+-" stops here
  // and "-1" two lines down.
  if (half.size() != 2 || !is_digit(half[1])) return std::nullopt;
  if (half[0] == '+') return half[1] - '0';
  if (!is_digit(half[0])) return std::nullopt;
  return digits_value(half);
}

// The number of days of a month of the proleptic Gregorian calendar.
int days_in_month(int year, int month) {
  static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    // Century years need the division by 400: 2000 is leap, 2100 is not.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kLengths[month - 1];
}

}  // namespace

std::optional<TimeOfDay> parse_time_of_day(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  auto hour = clock_half(text.substr(0, 2));
  auto minute = clock_half(text.substr(3, 2));
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  return TimeOfDay{*hour, *minute};
}

std::optional<std::uint32_t> parse_minutes_offset(std::string_view text) {
  // Six bytes leave at most five digits, 99999. Refusing a leading '0' also rules out "0m", so no
  // lower bound is tested later.
  if (text.size() < 2 || text.size() > 6 || text.back() != 'm' || text.front() == '0') return std::nullopt;
  std::string_view digits = text.substr(0, text.size() - 1);
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
  }
  int minutes = digits_value(digits);
  if (minutes > 10080) return std::nullopt;
  return static_cast<std::uint32_t>(minutes);
}

std::optional<LocalDateTime> parse_local_datetime(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // '\0' marks a position that must hold a digit.
    char want = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 ? ':' : '\0';
    if (want ? text[i] != want : !is_digit(text[i])) return std::nullopt;
  }
  LocalDateTime at{digits_value(text.substr(0, 4)), digits_value(text.substr(5, 2)), digits_value(text.substr(8, 2)),
                   digits_value(text.substr(11, 2)), digits_value(text.substr(14, 2))};
  // The month must be in range before days_in_month uses month - 1 as an index.
  if (at.year == 0 || at.month < 1 || at.month > 12 || at.hour > 23 || at.minute > 59) return std::nullopt;
  if (at.day < 1 || at.day > days_in_month(at.year, at.month)) return std::nullopt;
  return at;
}

bool is_valid_remind_offset(std::string_view text) {
  if (text == "at" || text == "5m" || text == "1h" || text == "1d") return true;
  if (text == "off" || text == "15m" || text == "30m") return true;
  return parse_time_of_day(text) || parse_minutes_offset(text) || parse_local_datetime(text);
}

}  // namespace vantu::sync_types
