/*
 * Checks the zone-aware time functions against one fixed instant, late enough in the UTC day that
 * zones ahead of UTC already show the next date. Expected dates and labels come from instants
 * passed in as arguments. Where a test reads the running clock instead, it matches a pattern,
 * brackets the call between two readings, or moves the clock with start_clock_at and then puts it
 * back. The last test covers the reverse direction, from written timestamps to a local date.
 */
#include "core/store/time.h"

#include <gtest/gtest.h>

#include "shared/base/regex.h"

namespace vantu::store {
namespace {

using namespace std::chrono;
using std::nullopt;

// 2025-03-07T23:30:00Z, a Friday evening in UTC.
constexpr Instant kFridayNight = sys_days(2025y / March / 7) + 23h + 30min;

// The process-wide zone is shared state: every test starts and ends without it.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override { set_timezone(nullopt); }
  void TearDown() override { set_timezone(nullopt); }
};

TEST_F(TimeZoneTest, SetKeepsTheNameExactlyAndBlankMeansNone) {
  EXPECT_EQ(current_timezone(), nullopt);
  set_timezone("Europe/Berlin");
  EXPECT_EQ(current_timezone(), "Europe/Berlin");
  // Storing does no trimming or validation. The fallback test uses this same padded name as one
  // that resolves to no zone.
  set_timezone(" Europe/Berlin ");
  EXPECT_EQ(current_timezone(), " Europe/Berlin ");
  // Blank goes beyond ASCII: the last string holds a tab, a no-break space and an ideographic
  // space. A real zone is set before each one, so that nullopt proves the blank cleared it.
  for (const char* blank : {"", "   ", "\t\u00A0\u3000"}) {
    set_timezone("Europe/Berlin");
    set_timezone(blank);
    EXPECT_EQ(current_timezone(), nullopt) << blank;
  }
  set_timezone("Europe/Berlin");
  set_timezone(nullopt);
  EXPECT_EQ(current_timezone(), nullopt);
}

TEST_F(TimeZoneTest, TodayFollowsTheSetZone) {
  set_timezone("Pacific/Kiritimati");  // UTC+14
  // 23:30 UTC plus 14 hours is 13:30 on the 8th.
  EXPECT_EQ(today_in_zone(current_timezone(), kFridayNight), "2025-03-08");
  set_timezone("Pacific/Pago_Pago");  // UTC-11
  // 23:30 UTC less 11 hours is 12:30, still the 7th.
  EXPECT_EQ(today_in_zone(current_timezone(), kFridayNight), "2025-03-07");
  set_timezone("Etc/GMT+12");  // UTC-12 (the sign of Etc names is inverted)
  // The instant is moved to 11:30 UTC on the 7th; less 12 hours that is 23:30 on the 6th.
  EXPECT_EQ(today_in_zone(current_timezone(), kFridayNight - 12h), "2025-03-06");
}

TEST_F(TimeZoneTest, UnknownOrBlankNamesFallBackSilentlyToTheSystemZone) {
  // The host's zone is not known to the test, so the result for nullopt serves as the reference.
  ZonedDateTime system = now_in_zone(nullopt, kFridayNight);
  for (const char* name : {"Mars/Olympus", " Europe/Berlin ", "", "../../etc/passwd"}) {
    ZonedDateTime fallback = now_in_zone(name, kFridayNight);
    EXPECT_EQ(fallback.zone, system.zone) << name;
    EXPECT_EQ(fallback.local, system.local) << name;
    EXPECT_EQ(today_in_zone(name, kFridayNight), today_in_zone(nullopt, kFridayNight)) << name;
  }
}

TEST_F(TimeZoneTest, ZonedDateTimeKeepsInstantAndWallClockApart) {
  ZonedDateTime berlin = now_in_zone("Europe/Berlin", kFridayNight);
  EXPECT_EQ(berlin.instant, kFridayNight);
  EXPECT_EQ(berlin.zone, "Europe/Berlin");
  // Berlin is at UTC+1 in early March, so the wall clock reads 00:30 on the 8th while the instant
  // stays as passed.
  EXPECT_EQ(berlin.local, local_days(2025y / March / 8) + 0h + 30min);
}

TEST_F(TimeZoneTest, LocalLabel) {
  EXPECT_EQ(now_local_label("Europe/Berlin", kFridayNight), "2025-03-08 (Saturday) 00:30");
  EXPECT_EQ(now_local_label("America/New_York", kFridayNight), "2025-03-07 (Friday) 18:30");
  // Daylight saving starts in Berlin at 01:00 UTC on 2025-03-30.
  Instant after_switch = sys_days(2025y / March / 30) + 1h + 5min;
  // 01:05 UTC is now two hours behind Berlin, giving 03:05; ten minutes earlier, 00:55 UTC is one
  // hour behind, giving 01:55. No label can show 02:xx that night.
  EXPECT_EQ(now_local_label("Europe/Berlin", after_switch), "2025-03-30 (Sunday) 03:05");
  EXPECT_EQ(now_local_label("Europe/Berlin", after_switch - 10min), "2025-03-30 (Sunday) 01:55");

  static const regex::Regex shape(R"(^\d{4}-\d{2}-\d{2} \((Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day\) \d{2}:\d{2}$)");
  EXPECT_TRUE(shape.is_match(now_local_label(nullopt))) << now_local_label(nullopt);
  // 03:30 UTC plus 5:30 is 09:00, which also checks that a one-digit hour is padded.
  EXPECT_TRUE(shape.is_match(now_local_label("Asia/Kolkata", sys_days(2025y / January / 1) + 3h + 30min)));
}

TEST_F(TimeZoneTest, SystemClockOverloadsAgreeWithAFixedNow) {
  // The plain overloads read the clock; bracket them with two readings so a
  // midnight in between cannot make the test flaky.
  auto before = today_in_zone("Asia/Tokyo", floor<seconds>(system_clock::now()));
  auto today = today_in_zone("Asia/Tokyo");
  auto after = today_in_zone("Asia/Tokyo", floor<seconds>(system_clock::now()));
  EXPECT_TRUE(today == before || today == after) << today;
}

TEST_F(TimeZoneTest, AStartedClockRunsOnFromItsOrigin) {
  // The moved clock outlasts this test body and TearDown resets just the zone, so the real clock
  // is restored before any expectation is checked.
  start_clock_at(kFridayNight);
  auto today = today_in_zone("Europe/Berlin");
  auto label = now_local_label("Europe/Berlin");
  auto zoned = now_in_zone("Europe/Berlin");
  start_clock_at(floor<seconds>(system_clock::now()));  // back to the real clock
  EXPECT_EQ(today, "2025-03-08");
  // The clock runs on while the calls are made, so the last minute digit is left open.
  EXPECT_TRUE(label.starts_with("2025-03-08 (Saturday) 00:3")) << label;
  EXPECT_GE(zoned.instant, kFridayNight);
  EXPECT_LT(zoned.instant, kFridayNight + 1min);
  EXPECT_LE(abs(now_in_zone("UTC").instant - floor<seconds>(system_clock::now())), 2s);
}

TEST_F(TimeZoneTest, LocalDateOfAnInstant) {
  struct Case {
    const char* instant;
    const char* zone;
    std::optional<std::string_view> date;
  } cases[] = {
      {"2025-03-07T23:30:00Z", "Europe/Berlin", "2025-03-08"},
      {"2025-03-07T23:30:00Z", "America/New_York", "2025-03-07"},
      {"2025-03-07 23:30:00+00:00", "Europe/Berlin", "2025-03-08"},
      {"2025-03-07t23:30z", "Europe/Berlin", "2025-03-08"},
      {"2025-03-07T23:30:00.123456789Z", "Europe/Berlin", "2025-03-08"},
      {"2025-03-08T01:30:00+02:00", "UTC", "2025-03-07"},
      {"2025-03-07T20:30:00-0500", "UTC", "2025-03-08"},
      {"2025-03-07T20:30:00-05", "UTC", "2025-03-08"},
      {"2025-03-07T23:30:00+00:00[Europe/Berlin]", "Europe/Berlin", "2025-03-08"},
      {"2016-12-31T23:59:60Z", "UTC", "2016-12-31"},
      {"2025-03-07 23:30:00", "Europe/Berlin", nullopt},  // what SQL's datetime('now') writes: no offset
      {"2025-03-07", "Europe/Berlin", nullopt},
      {"2025-03-07TZ", "UTC", nullopt},
      {"2025-02-30T10:00:00Z", "UTC", nullopt},
      {"2025-03-07T24:00:00Z", "UTC", nullopt},
      {"2025-03-07T10:00:00.Z", "UTC", nullopt},
      {"2025-03-07T10:00:00+02:", "UTC", nullopt},
      {"2025-03-07T10:00:00+2:00", "UTC", nullopt},
      {"2025-03-07T10:00:00Z[]", "UTC", nullopt},
      {"2025-03-07T10:00:00Z[UTC", "UTC", nullopt},
      {"2025-03-07T10:00:00Z ", "UTC", nullopt},
      {"", "UTC", nullopt},
  };
  // Offsets move the date both ways: 01:30+02:00 is 23:30 UTC the day before, and 20:30-0500 is
  // 01:30 UTC the day after. The leap second 23:59:60 stays on its own day. Text without an offset
  // gives nullopt, since it names no instant.
  for (const auto& c : cases) EXPECT_EQ(local_date_of(c.instant, c.zone), c.date) << c.instant << " in " << c.zone;
}

}  // namespace
}  // namespace vantu::store
