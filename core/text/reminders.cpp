/*
 * Turns a due date, a due time and a reminder value into the wall-clock moment to fire, and words
 * the notification for it. Text is split into integer pieces, days_from_civil turns the date into
 * a day number, and days times 1440 plus the clock gives one minute count to subtract from.
 * format_moment goes back to text through civil_from_days. Numbers the input can make arbitrarily
 * large pass through the checked helpers, and a failure travels up as an empty optional. No state
 * is kept between calls.
 */
#include "core/text/reminders.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "shared/remind_offset.h"

namespace vantu::reminders {

namespace {

using i64 = std::int64_t;
constexpr i64 kMax = std::numeric_limits<i64>::max();
constexpr i64 kMin = std::numeric_limits<i64>::min();
constexpr i64 kMinutesPerDay = 1440;

// C++ division truncates toward zero, which would put minutes before 1970 on the wrong day: -1 /
// 1440 is 0 there, but -1 here.
i64 floor_div(i64 a, i64 b) {
  i64 q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

i64 floor_mod(i64 a, i64 b) { return a - floor_div(a, b) * b; }

// Compares with the limit before adding, because signed overflow is undefined.
std::optional<i64> checked_add(i64 a, i64 b) {
  if ((b > 0 && a > kMax - b) || (b < 0 && a < kMin - b)) return std::nullopt;
  return a + b;
}

std::optional<i64> checked_sub(i64 a, i64 b) {
  // With b at kMin, kMax + b is -1, so an a of 0 or more is refused without negating b, which
  // would itself overflow.
  if ((b < 0 && a > kMax + b) || (b > 0 && a < kMin + b)) return std::nullopt;
  return a - b;
}

// `a` times a positive constant.
std::optional<i64> checked_scale(i64 a, i64 k) {
  if (a > kMax / k || a < kMin / k) return std::nullopt;
  return a * k;
}

// One piece of a date or time: an optional plus sign, then ASCII digits that
// fit 64 bits. A minus sign is refused: no field of a date or a clock time is
// negative, and dates are split at '-' anyway.
std::optional<i64> read_piece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  // from_chars would accept a leading minus, so the digits are checked first. After that, only a
  // value too large for 64 bits can fail.
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  i64 value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// The first N pieces of `text` split at `sep`, each read by
// `read_piece`; further pieces are ignored, fewer fail.
template <std::size_t N>
std::optional<std::array<i64, N>> read_pieces(std::string_view text, char sep) {
  std::array<i64, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    std::size_t cut = text.find(sep);
    // Only the last piece may lack a separator after it. Reading "10:30:45" as two pieces gives 10
    // and 30, and "45" stays unread.
    if (cut == std::string_view::npos && i + 1 < N) return std::nullopt;
    auto value = read_piece(text.substr(0, cut));
    if (!value) return std::nullopt;
    out[i] = *value;
    text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  }
  return out;
}

bool year_in_range(i64 year) { return year >= 0 && year <= 9999; }

// The moment text of a minute number, or none outside the years 0000-9999.
std::optional<std::string> format_moment(i64 total) {
  // Minute -1 splits into day -1 and minute 1439, which prints as 1969-12-31T23:59.
  i64 days = floor_div(total, kMinutesPerDay);
  i64 minute_of_day = total - days * kMinutesPerDay;
  CivilDate date = civil_from_days(days);
  if (!year_in_range(date.year)) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}", date.year, date.month, date.day, minute_of_day / 60,
                     minute_of_day % 60);
}

// A signed decimal field of a due date: digits, or a sign then digits.
std::optional<i64> read_signed_field(std::string_view field) {
  std::string_view digits = field;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  i64 value = 0;
  // from_chars takes a minus but not a plus, so a plus is skipped. Its result can go unchecked
  // because weekday_text passes at most four characters.
  const char* first = field.data() + (field.front() == '+' ? 1 : 0);
  std::from_chars(first, field.data() + field.size(), value);
  return value;
}

// "Monday 05-06" for a due date that is a real calendar date "YYYY-MM-DD".
std::optional<std::string> weekday_text(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  auto year = read_signed_field(date.substr(0, 4));
  auto month = read_signed_field(date.substr(5, 2));
  auto day = read_signed_field(date.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  i64 days = days_from_civil(*year, *month, *day);
  // A day past the month's end comes back as another date: 2023-02-29 returns as 2023-03-01 and is
  // refused.
  if (civil_from_days(days) != CivilDate{*year, *month, *day}) return std::nullopt;
  // Day 0 was a Thursday, index 4. floor_mod keeps the index in 0 to 6 before 1970 too: day -1
  // gives 3, Wednesday.
  return fmt::format("{} {}", WEEKDAY_NAMES[static_cast<std::size_t>(floor_mod(days + 4, 7))], date.substr(5, 5));
}

// 16 bytes, 'T' at 10, a separator at 4, 7 and 13 and none elsewhere.
bool has_moment_shape(std::string_view text) {
  if (text.size() != 16 || text[10] != 'T') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool separator = text[i] == '-' || text[i] == ':';
    if (separator != (i == 4 || i == 7 || i == 13)) return false;
  }
  return true;
}

}  // namespace

// Stricter than the split in reminder_at: "9:00" is refused here but can be read there as a due
// time.
std::optional<Clock> parse_clock(std::string_view text) {
  auto time = sync_types::parse_time_of_day(text);
  if (!time) return std::nullopt;
  return Clock{time->hour, time->minute};
}

std::optional<std::uint32_t> offset_minutes(std::string_view code) {
  for (const auto& entry : REMINDER_OFFSETS) {
    if (entry.code == code) return static_cast<std::uint32_t>(entry.minutes);
  }
  return sync_types::parse_minutes_offset(code);
}

std::optional<std::string_view> nearest_offset(std::optional<std::string_view> due_time, std::string_view clock) {
  if (!due_time) return std::nullopt;
  auto due = parse_clock(*due_time);
  auto at = parse_clock(clock);
  if (!due || !at) return std::nullopt;
  i64 before = (due->hours - at->hours) * 60 + (due->minutes - at->minutes);
  if (before < 0) before = 0;
  const ReminderOffset* best = &REMINDER_OFFSETS[0];
  for (const auto& entry : REMINDER_OFFSETS) {
    i64 distance = entry.minutes > before ? entry.minutes - before : before - entry.minutes;
    i64 best_distance = best->minutes > before ? best->minutes - before : before - best->minutes;
    // The strict comparison leaves ties with the earlier entry: 10 minutes is 5 away from both
    // "5m" and "15m", and "5m" stays.
    if (distance < best_distance) best = &entry;
  }
  return best->code;
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years are counted from March, so the leap day comes last, and January and February belong to
  // the year before.
  i64 y = month <= 2 ? year - 1 : year;
  i64 era = floor_div(y, 400);
  i64 year_of_era = y - 400 * era;
  i64 month_from_march = floor_mod(floor_mod(month, 12) + 9, 12);
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 31 for April, 61
  // for May. The day is simply added, which is how 31 February rolls into March.
  i64 day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
  i64 day_of_era = 365 * year_of_era + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 400 years have 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. For
  // 2000-03-01 this is 5 * 146097 - 719468 = 11017.
  return 146097 * era + day_of_era - 719468;
}

CivilDate civil_from_days(std::int64_t days) {
  i64 z = days + 719468;
  i64 era = floor_div(z, 146097);
  i64 day_of_era = z - era * 146097;
  // The corrections take out leap days before dividing by 365. On an era's last day, 146096 - 100
  // + 4 - 1 = 145999 still gives year 399, not 400.
  i64 year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  i64 day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  i64 month_from_march = (5 * day_of_year + 2) / 153;
  i64 day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  i64 month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  return CivilDate{year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::optional<std::string> reminder_at(std::optional<std::string_view> due_date,
                                       std::optional<std::string_view> due_time, std::int64_t minutes_before) {
  if (!due_date || !due_time) return std::nullopt;
  auto date = read_pieces<3>(*due_date, '-');
  auto time = read_pieces<2>(*due_time, ':');
  if (!date || !time) return std::nullopt;
  auto [year, month, day] = *date;
  auto [hours, minutes] = *time;
  if (!year_in_range(year) || month < 1 || month > 12 || day < 1 || day > 31 || hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  // The ranges checked above keep this sum small, but minutes_before has no bound, so only the
  // subtraction is checked.
  i64 due = days_from_civil(year, month, day) * kMinutesPerDay + hours * 60 + minutes;
  auto total = checked_sub(due, minutes_before);
  if (!total) return std::nullopt;
  return format_moment(*total);
}

std::optional<std::int64_t> moment_minutes(std::string_view moment) {
  std::size_t t = moment.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  auto date = read_pieces<3>(moment.substr(0, t), '-');
  std::string_view time = moment.substr(t + 1);
  std::size_t colon = time.find(':');
  if (!date || colon == std::string_view::npos) return std::nullopt;
  auto hours = read_piece(time.substr(0, colon));
  // All text after the first colon must be one number, so "00:30:45" fails here although
  // reminder_at ignores further pieces.
  auto minutes = read_piece(time.substr(colon + 1));
  auto [year, month, day] = *date;
  if (!hours || !minutes || !year_in_range(year)) return std::nullopt;
  // Month and day are not range-checked, so count the day on from the first
  // of the month: only that addition and the scaling below can overflow.
  auto days = checked_add(days_from_civil(year, month, 1), day - 1);
  if (!days) return std::nullopt;
  auto day_minutes = checked_scale(*days, kMinutesPerDay);
  auto hour_minutes = checked_scale(*hours, 60);
  if (!day_minutes || !hour_minutes) return std::nullopt;
  auto total = checked_add(*day_minutes, *hour_minutes);
  if (!total) return std::nullopt;
  return checked_add(*total, *minutes);
}

std::optional<std::string> resolve_reminder_time(std::optional<std::string_view> due_date,
                                                 std::optional<std::string_view> due_time, std::string_view value) {
  if (sync_types::parse_local_datetime(value)) return std::string(value);
  if (auto clock = parse_clock(value)) {
    if (!due_time) return std::nullopt;
    // The due time only has to exist; the clock replaces it. Formatting the parsed values turns
    // "+7:30" into "07:30".
    return reminder_at(due_date, fmt::format("{:02}:{:02}", clock->hours, clock->minutes), 0);
  }
  if (auto minutes = offset_minutes(value)) return reminder_at(due_date, due_time, *minutes);
  return std::nullopt;
}

std::string notification_body(std::optional<std::string_view> due_date, std::string_view due_time,
                              std::string_view fire_at) {
  if (!due_time.empty()) {
    // Zero minutes before puts the due moment in its fixed form, so "9:00" compares as T09:00
    // while the body shows it as given.
    auto due = reminder_at(due_date, due_time, 0);
    if (!due || fire_at == *due) return fmt::format("Due at {}", due_time);
    // Text order is time order only for moments of fixed width, hence the shape test first.
    if (has_moment_shape(fire_at) && fire_at > std::string_view(*due)) return fmt::format("Was due at {}", due_time);
    auto due_minute = moment_minutes(*due);
    auto fire_minute = moment_minutes(fire_at);
    if (due_minute && fire_minute) {
      auto ahead = checked_sub(*due_minute, *fire_minute);
      if (ahead && *ahead > 0) return fmt::format("Due in {}, at {}", duration_text(*ahead), due_time);
    }
    return fmt::format("Due at {}", due_time);
  }
  if (due_date && !due_date->empty()) {
    auto weekday = weekday_text(*due_date);
    return fmt::format("Due {}", weekday ? *weekday : std::string(*due_date));
  }
  return "Reminder";
}

std::string duration_text(std::int64_t minutes) {
  i64 days = minutes / kMinutesPerDay;
  i64 rest = minutes % kMinutesPerDay;
  std::string text;
  auto add = [&text](i64 count, std::string_view unit, bool plural) {
    if (!text.empty()) text += ' ';
    text += fmt::format("{} {}{}", count, unit, plural ? "s" : "");
  };
  if (minutes >= kMinutesPerDay) add(days, "day", minutes >= 2 * kMinutesPerDay);
  if (rest >= 60) add(rest / 60, "hour", rest >= 120);
  // Zero minutes are written only when no larger unit was: 1440 gives "1 day" and 0 gives "0
  // minutes".
  if (rest % 60 >= 1 || text.empty()) add(rest % 60, "minute", rest % 60 != 1);
  return text;
}

}  // namespace vantu::reminders
