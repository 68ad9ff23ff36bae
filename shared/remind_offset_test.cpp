/*
 * Runs lists of good and bad strings through the combined check, then compares what the single
 * readers return. The tests share no state.
 */
#include "shared/remind_offset.h"

#include <gtest/gtest.h>

namespace vantu::sync_types {
namespace {

TEST(RemindOffset, ValidValues) {
  // Includes both ends of the ranges: 1m and 10080m, 00:00 and 23:59, years 0001 and 9999.
  const char* valid[] = {"at",    "5m",    "15m",   "30m",   "1h",   "1d",   "off",
                         "1m",    "60m",   "10080m", "00:00", "23:59", "+7:05", "07:+5",
                         "2028-02-29T08:00", "2000-02-29T08:00", "9999-12-31T23:59", "0001-01-01T00:00"};
  for (const char* text : valid) EXPECT_TRUE(is_valid_remind_offset(text)) << text;
}

TEST(RemindOffset, InvalidValues) {
  // Mostly near misses: 10081m is one over the limit, 2027 is no leap year, and 2100 is a century
  // not divisible by 400.
  const char* invalid[] = {"",      "m",       "0m",    "05m",   "10081m", "999999m", "2h",    "2d",
                           "OFF",   " at",     "at ",   "1D",    "24:00",  "7:30",    "12:60", "-1:00",
                           "00:-5", "+-:00",   "07:30 ", "2027-02-29T08:00", "2100-02-29T08:00",
                           "0000-01-01T00:00", "2026-01-01T00:00:00", "2026-13-01T00:00", "2026-01-01T24:00",
                           "2026-01-01 08:00", "2026-04-31T08:00"};
  for (const char* text : invalid) EXPECT_FALSE(is_valid_remind_offset(text)) << text;
}

TEST(RemindOffset, Readers) {
  EXPECT_EQ(parse_minutes_offset("45m"), 45u);
  EXPECT_EQ(parse_minutes_offset("10080m"), 10080u);
  // Length, first character and final 'm' all pass; the inner 'm' fails the digit loop.
  EXPECT_EQ(parse_minutes_offset("1m0m"), std::nullopt);
  EXPECT_EQ(parse_local_datetime("2024-05-06T07:30"), (LocalDateTime{2024, 5, 6, 7, 30}));
  EXPECT_EQ(parse_local_datetime("2024-05-06t07:30"), std::nullopt);
  EXPECT_EQ(parse_time_of_day("+9:30"), (TimeOfDay{9, 30}));
  EXPECT_EQ(parse_time_of_day("09:30:00"), std::nullopt);
}

}  // namespace
}  // namespace vantu::sync_types
