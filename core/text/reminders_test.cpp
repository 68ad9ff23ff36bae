/*
 * Checks the reminder functions through their public header, mostly with tables of inputs and
 * expected results run in a loop. The streamed text after an expectation names the failing row.
 * The cases sit close to the limits where an answer changes, such as ties, month ends, the first
 * and last year and 64-bit overflow. The inputs are fixed texts and numbers, so the results do not
 * depend on the current time.
 */
#include "core/text/reminders.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantu::reminders {
namespace {

using std::nullopt;

// A plus sign takes the place of a digit, so "+9:30" fills the five characters while "9:30" is one
// short. A minus is refused even in "-0:00", whose value would be zero.
TEST(ParseClock, AcceptsExactlyHhMm) {
  EXPECT_EQ(parse_clock("23:59"), (Clock{23, 59}));
  EXPECT_EQ(parse_clock("+9:30"), (Clock{9, 30}));
  EXPECT_EQ(parse_clock("00:+5"), (Clock{0, 5}));
  for (const char* text : {"24:00", "12:60", "9:30", "09:30:00", "07:3", "07:30 ", "-1:00", "00:-5", "-0:00", ""}) {
    EXPECT_EQ(parse_clock(text), nullopt) << text;
  }
}

// 10080 minutes is seven days, the largest count accepted. Zero can be written only as "at", since
// "0m" is refused.
TEST(OffsetMinutes, CodesAndMinuteCounts) {
  EXPECT_EQ(offset_minutes("at"), 0u);
  EXPECT_EQ(offset_minutes("1h"), 60u);
  EXPECT_EQ(offset_minutes("1d"), 1440u);
  EXPECT_EQ(offset_minutes("45m"), 45u);
  EXPECT_EQ(offset_minutes("10080m"), 10080u);
  for (const char* text : {"10081m", "0m", "05m", "1D", "off", "2h", "60", ""}) {
    EXPECT_EQ(offset_minutes(text), nullopt) << text;
  }
}

// Three rows are exact ties: 10 minutes goes to "5m", 45 to "30m" and 750 to "1h", which is 690
// away from both 60 and 1440. One minute more, 751, tips to "1d". A clock after the due time
// counts as zero minutes before.
TEST(NearestOffset, PicksTheClosestCodeWithEarlierEntriesWinningTies) {
  struct Case {
    const char* due;
    const char* clock;
    const char* code;
  } cases[] = {
      {"18:00", "17:45", "15m"}, {"18:00", "17:50", "5m"},  {"18:00", "17:57", "5m"},
      {"18:00", "17:58", "at"},  {"18:00", "17:15", "30m"}, {"18:00", "05:00", "1d"},
      {"18:00", "18:30", "at"},  {"09:00", "09:00", "at"},  {"09:00", "08:52", "5m"},
      {"09:00", "08:38", "15m"}, {"09:00", "08:37", "30m"}, {"21:30", "09:00", "1h"},
      {"21:30", "08:59", "1d"},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest_offset(c.due, c.clock), c.code) << c.due << " " << c.clock;
  EXPECT_EQ(nearest_offset(nullopt, "09:00"), nullopt);
  // Both texts go through parse_clock, so a due time without its leading zero gives no code.
  EXPECT_EQ(nearest_offset("9:00", "08:00"), nullopt);
  EXPECT_EQ(nearest_offset("09:00", "-8:00"), nullopt);
}

TEST(CivilDays, RoundTripAndRollOver) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(2024, 2, 31), days_from_civil(2024, 3, 2));
  EXPECT_EQ(days_from_civil(2024, 3, 0), days_from_civil(2024, 2, 29));
  // These days sit at the joints of the calendar: 0000-03-01, where an era starts, the days around
  // 1970-01-01, 2000-02-29 as the leap day that ends an era, and 9999-12-31 as the last day a
  // moment can name.
  for (std::int64_t d : {-719468LL, -1LL, 0LL, 59LL, 11016LL, 19783LL, 2932896LL}) {
    CivilDate c = civil_from_days(d);
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), d) << d;
  }
  EXPECT_EQ(civil_from_days(-1), (CivilDate{1969, 12, 31}));
  EXPECT_EQ(civil_from_days(-719468), (CivilDate{0, 3, 1}));
}

// The rows cross midnight, a leap day and the start of 1970, and roll 30 and 31 February into
// March. A negative count moves forward: 23:00 with -59 gives 23:59.
TEST(ReminderAt, CountsBackFromTheDueMoment) {
  struct Case {
    const char* date;
    const char* time;
    std::int64_t before;
    const char* moment;
  } cases[] = {
      {"2024-05-06", "09:00", 15, "2024-05-06T08:45"},
      {"2024-03-01", "00:10", 15, "2024-02-29T23:55"},
      {"2024-05-06", "09:00", 1440, "2024-05-05T09:00"},
      {"2024-02-31", "00:00", 0, "2024-03-02T00:00"},
      {"2024-02-30", "00:00", 0, "2024-03-01T00:00"},
      {"1970-01-01", "00:00", 1, "1969-12-31T23:59"},
      {"2024-05-06", "10:30:45", 0, "2024-05-06T10:30"},  // further pieces are ignored
      {"+2024-+5-6", "9:0", 0, "2024-05-06T09:00"},
      {"0000-01-01", "00:00", 0, "0000-01-01T00:00"},
      {"9999-12-31", "23:00", -59, "9999-12-31T23:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(reminder_at(c.date, c.time, c.before), c.moment) << c.date << " " << c.time;
}

// The rows fail at different stages: splitting, reading digits, the range checks, or the final
// result. The smallest 64-bit count overflows the subtraction. The largest one does not, but lands
// far before year 0 and is refused when the moment is formatted.
TEST(ReminderAt, RefusesUnreadableOrOutOfRangeInput) {
  struct Case {
    std::optional<std::string_view> date;
    std::optional<std::string_view> time;
    std::int64_t before;
  } cases[] = {
      {"2024-05-06", nullopt, 0},
      {nullopt, "09:00", 0},
      {"2024-13-01", "09:00", 0},
      {"2024-05-32", "09:00", 0},
      {"2024-05-00", "09:00", 0},
      {"2024-05", "09:00", 0},
      {"2024-05-06", "09", 0},
      {"2024-05-06", "24:00", 0},
      {"2024-05-06", "-1:00", 0},   // a minus sign is no part of a clock time
      {"2024-05-06", "00:-5", 0},
      {"2024-05-06", "+:00", 0},
      {"2024-05-06", "09:0x", 0},
      {"10000-01-01", "00:00", 0},  // years past 9999 would overflow the day count
      {"99999999999999-01-01", "00:00", 0},
      {"99999999999999999999-01-01", "00:00", 0},
      {"0000-01-01", "00:00", 1},   // the moment itself leaves the four-digit years
      {"9999-12-31", "23:59", -1},
      {"2024-05-06", "09:00", std::numeric_limits<std::int64_t>::min()},
      {"2024-05-06", "09:00", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reminder_at(c.date, c.time, c.before), nullopt)
        << c.date.value_or("-") << " " << c.time.value_or("-") << " " << c.before;
  }
}

// 1501 is one day of 1440 minutes plus 61. Of the overlong hours, the longer one does not fit 64
// bits, and the shorter one fits but overflows when multiplied by 60. The huge day passes the
// addition and fails at the scaling by 1440.
TEST(MomentMinutes, ReadsMomentsAndRefusesTheRest) {
  EXPECT_EQ(moment_minutes("1970-01-01T00:00"), 0);
  EXPECT_EQ(moment_minutes("1970-01-02T01:01"), 1501);
  EXPECT_EQ(moment_minutes("1969-12-31T23:59"), -1);
  EXPECT_EQ(moment_minutes("1970-01-01T25:00"), 1500);  // no range check on the clock
  for (const char* text : {"1970-01-01 00:00", "1970-01-01T0030", "1970-01-01T00:30:45", "1970-01T00:00",
                           "99999999999999-01-01T00:00", "10000-01-01T00:00", "1970-01-01T-1:00",
                           "1970-01-01T9999999999999999999:00", "1970-01-01T999999999999999999:00",
                           "1970-01-9223372036854775807T00:00"}) {
    EXPECT_EQ(moment_minutes(text), nullopt) << text;
  }
}

// 30 February is refused as a date-time value, although reminder_at would roll the same day over
// as a due date. "90m" is not in the table and is read as a plain minute count: 00:30 less 90
// minutes is 23:00 the day before.
TEST(ResolveReminderTime, EachFormOfReminderValue) {
  struct Case {
    std::optional<std::string_view> date;
    std::optional<std::string_view> time;
    const char* value;
    std::optional<std::string_view> moment;
  } cases[] = {
      {nullopt, nullopt, "2024-05-06T07:30", "2024-05-06T07:30"},
      {"2024-05-06", "18:00", "2024-02-30T07:30", nullopt},
      {"2024-05-06", "18:00", "07:30", "2024-05-06T07:30"},
      {"2024-05-06", "18:00", "+7:30", "2024-05-06T07:30"},
      {"2024-05-06", nullopt, "07:30", nullopt},
      {"2024-05-06", "00:30", "1h", "2024-05-05T23:30"},
      {"2024-05-06", "00:30", "at", "2024-05-06T00:30"},
      {"2024-05-06", "00:30", "90m", "2024-05-05T23:00"},
      {"2024-05-06", "00:30", "off", nullopt},
      {"2024-05-06", "00:30", "-07:30", nullopt},
      {nullopt, "00:30", "5m", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_reminder_time(c.date, c.time, c.value), c.moment) << c.value;
}

// From 08:59 on the 4th to 10:00 on the 6th is 2941 minutes, or 2 days, 1 hour and 1 minute. A
// firing text that cannot be read as a moment falls back to the plain wording.
TEST(NotificationBody, RelativeToTheFiringMoment) {
  struct Case {
    const char* fire_at;
    const char* body;
  } cases[] = {
      {"2024-05-06T09:45", "Due in 15 minutes, at 10:00"},
      {"2024-05-06T10:00", "Due at 10:00"},
      {"2024-05-06T10:05", "Was due at 10:00"},
      {"2024-05-05T10:00", "Due in 1 day, at 10:00"},
      {"2024-05-04T08:59", "Due in 2 days 1 hour 1 minute, at 10:00"},
      {"2024-05-06T10:05:00", "Due at 10:00"},  // not the moment shape, though after the due moment
      {"garbage", "Due at 10:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(notification_body("2024-05-06", "10:00", c.fire_at), c.body) << c.fire_at;
}

// Without a due time the firing text has no effect, so "x" will do. Dates that do not exist, or
// are no dates, are shown as written, and the due time "9:00" keeps its spelling.
TEST(NotificationBody, WithoutDueDateOrTime) {
  EXPECT_EQ(notification_body(nullopt, "10:00", "2024-05-06T09:00"), "Due at 10:00");
  EXPECT_EQ(notification_body("2024-05-06", "9:00", "2024-05-06T08:30"), "Due in 30 minutes, at 9:00");
  EXPECT_EQ(notification_body("2024-02-29", "", "x"), "Due Thursday 02-29");
  EXPECT_EQ(notification_body("2024-05-06", "", "x"), "Due Monday 05-06");
  EXPECT_EQ(notification_body("1969-12-31", "", "x"), "Due Wednesday 12-31");
  EXPECT_EQ(notification_body("2023-02-29", "", "x"), "Due 2023-02-29");
  EXPECT_EQ(notification_body("2024-13-01", "", "x"), "Due 2024-13-01");
  EXPECT_EQ(notification_body("next week", "", "x"), "Due next week");
  EXPECT_EQ(notification_body("", "", "x"), "Reminder");
  EXPECT_EQ(notification_body(nullopt, "", "x"), "Reminder");
}

// Units that are zero are left out, also in the middle: 2881 is 2 days and 1 minute with no hours.
// Singular and plural are decided for each unit.
TEST(DurationText, EveryNonzeroUnit) {
  struct Case {
    std::int64_t minutes;
    const char* text;
  } cases[] = {
      {1, "1 minute"},        {45, "45 minutes"}, {60, "1 hour"},      {61, "1 hour 1 minute"},
      {150, "2 hours 30 minutes"}, {1440, "1 day"}, {1500, "1 day 1 hour"}, {2881, "2 days 1 minute"},
      {10080, "7 days"},      {0, "0 minutes"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_text(c.minutes), c.text) << c.minutes;
}

}  // namespace
}  // namespace vantu::reminders
