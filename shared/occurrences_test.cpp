/*
 * Checks the calendar arithmetic, the reading and writing of slots and repeat rules, the search
 * for the next matching day and the checks on occurrence operations. The tests share no state, but
 * day_of and rule_of build their values through the same parsers that the early tests cover. A
 * fault in reading dates or rules therefore shows up in later tests too, so failures in the Dates
 * and RepeatRules groups are the ones to read first.
 */
#include "shared/occurrences.h"

#include <gtest/gtest.h>

namespace vantu::occurrences {
namespace {

// Reports a literal that does not parse and carries on with day 0, because gtest's ASSERT macros
// cannot be used in a function that returns a value. Comparisons made after such a report mean
// nothing.
DayNumber day_of(std::string_view date) {
  auto day = parse_date(date);
  EXPECT_TRUE(day) << date;
  return day.value_or(0);
}

// Takes the stored form only, with its from part. After a reported failure the fallback is a
// default RepeatRule: Daily, the variant's first alternative, anchored at day 0.
RepeatRule rule_of(std::string_view text) {
  auto rule = parse_repeat_rule(text);
  EXPECT_TRUE(rule) << text;
  return rule.value_or(RepeatRule{});
}

TEST(Dates, DayNumbersAndWeekdays) {
  EXPECT_EQ(parse_date("1970-01-01"), 0);
  EXPECT_EQ(parse_date("1969-12-31"), -1);
  EXPECT_EQ(parse_date("2000-03-01"), 11017);
  EXPECT_EQ(parse_date("0000-01-01"), -719528);
  EXPECT_EQ(weekday(0), 3);   // a Thursday
  EXPECT_EQ(weekday(-1), 2);  // Wednesday
  EXPECT_EQ(weekday(day_of("2024-03-04")), 0);
  EXPECT_EQ(weekday(day_of("2024-03-10")), 6);
  EXPECT_EQ(weekday(day_of("1900-01-01")), 0);
}

TEST(Dates, ReadsOnlyStrictExistingDates) {
  // Years divisible by 400 are leap years, 1600, 2000 and year 0 among them, while 1900 in the
  // refused list below is not. Formatting back checks that the year keeps its leading zeros.
  for (const char* text : {"2024-02-29", "2000-02-29", "0000-02-29", "9999-12-31", "1600-02-29"}) {
    auto day = parse_date(text);
    ASSERT_TRUE(day) << text;
    EXPECT_EQ(format_date(*day), text);
  }
  for (const char* text : {"2023-02-29", "1900-02-29", "2024-02-30", "2024-04-31", "2024-13-01", "2024-00-10",
                           "2024-01-00", "2024-3-05", "2024/03/05", "2024-03-05 ", "+024-03-05", "2024-03-0x", ""}) {
    EXPECT_FALSE(parse_date(text)) << text;
  }
}

TEST(Dates, FormatRoundTripsOverCenturies) {
  // A step of 13 days is shorter than any month, so each month in the range is visited, including
  // the 28-day Februaries of 1700, 1800 and 1900. The round trip only shows that the two functions
  // agree; the fixed numbers in the first test tie them to the real calendar.
  for (DayNumber day = days_from_civil(1599, 1, 1); day <= days_from_civil(2401, 12, 31); day += 13) {
    EXPECT_EQ(parse_date(format_date(day)), day);
  }
}

TEST(Slots, ReadAndWrite) {
  EXPECT_EQ(parse_slot("2024-03-05T23:59"), (OccurrenceSlot{day_of("2024-03-05"), "23:59"}));
  EXPECT_EQ(parse_slot("2024-03-05"), (OccurrenceSlot{day_of("2024-03-05"), std::nullopt}));
  for (const char* text : {"2024-03-05T24:00", "2024-03-05T09:60", "2024-03-05T9:30", "2024-03-05 09:30",
                           "2024-3-05", "2024-03-05T", "2024-03-05T09:30:00", "T09:30"}) {
    EXPECT_FALSE(parse_slot(text)) << text;
  }
  EXPECT_EQ(format_slot(day_of("2024-03-05"), "09:30"), "2024-03-05T09:30");
  EXPECT_EQ(format_slot(day_of("2024-03-05"), std::nullopt), "2024-03-05");
  EXPECT_EQ(occurrence_id("T1", "2024-03-05T09:30"), "T1@2024-03-05T09:30");
}

TEST(RepeatRules, ReadWhatIsWellFormed) {
  EXPECT_EQ(parse_repeat_rule("daily;from=2024-01-01"), (RepeatRule{Daily{}, day_of("2024-01-01")}));
  EXPECT_EQ(parse_repeat_rule("weekly:thu,mon;from=2024-03-04"),
            (RepeatRule{Weekly{{true, false, false, true, false, false, false}}, day_of("2024-03-04")}));
  EXPECT_EQ(parse_repeat_rule("every:366d;from=2024-01-01"), (RepeatRule{EveryNDays{366}, day_of("2024-01-01")}));
  EXPECT_EQ(parse_repeat_rule("monthly:31;from=2024-01-31"), (RepeatRule{Monthly{31}, day_of("2024-01-31")}));
  EXPECT_EQ(parse_repeat_rule("yearly:02-29;from=2024-02-29"), (RepeatRule{Yearly{2, 29}, day_of("2024-02-29")}));
}

TEST(RepeatRules, RefuseEveryDeviation) {
  // Numbers with needless leading zeros, such as 07 and 05, are refused here although
  // normalize_repeat_rule accepts them. The value with eleven digits fits neither the 16-bit n nor
  // a 32-bit integer and must be refused, not wrapped into range. Naming a weekday twice is a
  // deviation too.
  for (const char* text : {
           "daily", "daily;from=2024-02-30", "daily;from=2024-01-01x", "Daily;from=2024-01-01",
           "daily ;from=2024-01-01", "daily;from=2024-01-01;from=2024-01-01", "weekly;from=2024-01-01",
           "weekly:mon,mon;from=2024-01-01", "weekly:;from=2024-01-01", "weekly:mon,;from=2024-01-01",
           "weekly:,mon;from=2024-01-01", "weekly:mon,,tue;from=2024-01-01", "weekly:Mon;from=2024-01-01",
           "weekly: mon;from=2024-01-01", "every:367d;from=2024-01-01", "every:1d;from=2024-01-01",
           "every:0d;from=2024-01-01", "every:07d;from=2024-01-01", "every:+7d;from=2024-01-01",
           "every:d;from=2024-01-01", "every:7;from=2024-01-01", "every:99999999999d;from=2024-01-01",
           "monthly:0;from=2024-01-01", "monthly:32;from=2024-01-01", "monthly:05;from=2024-01-01",
           "monthly:;from=2024-01-01", "yearly:02-30;from=2024-01-01", "yearly:04-31;from=2024-01-01",
           "yearly:2-28;from=2024-01-01", "yearly:13-01;from=2024-01-01", "yearly:00-10;from=2024-01-01",
           "yearly:02-00;from=2024-01-01", "yearly:02-281;from=2024-01-01", "hourly:2;from=2024-01-01", ""}) {
    EXPECT_FALSE(parse_repeat_rule(text)) << text;
  }
}

TEST(RepeatRules, FormatWritesCanonicalFormThatReadsBack) {
  for (const char* text : {"daily;from=2024-01-01", "weekly:mon,thu;from=2024-03-04", "every:14d;from=2024-01-01",
                           "monthly:5;from=1999-12-31", "yearly:02-09;from=2024-02-09"}) {
    RepeatRule rule = rule_of(text);
    EXPECT_EQ(format_repeat_rule(rule), text);
    EXPECT_EQ(parse_repeat_rule(format_repeat_rule(rule)), rule);
  }
  EXPECT_EQ(format_repeat_rule(rule_of("weekly:sun,wed,mon;from=2024-01-01")), "weekly:mon,wed,sun;from=2024-01-01");
}

// Works on heads alone, so a text with a from part does not read. Surrounding white space, the
// no-break space included, is dropped and numbers are brought to the stored width. Letter case is
// not repaired, and the range checks still hold: 1d stays below the minimum of 2.
TEST(RepeatRules, NormalizeTidiesHandWrittenHeads) {
  struct Case {
    const char* text;
    std::optional<std::string> head;
  } cases[] = {
      {"every:07d", "every:7d"},
      {"yearly:2-9", "yearly:02-09"},
      {"yearly:2-28", "yearly:02-28"},
      {"monthly:05", "monthly:5"},
      {"weekly:sun,mon", "weekly:mon,sun"},
      {"  weekly:sun,mon  ", "weekly:mon,sun"},
      {"\u00A0daily\n", "daily"},
      {"every:0007x", std::nullopt},
      {"every:000d", std::nullopt},  // zeros leave 0, which no rule allows
      {"monthly:000", std::nullopt},
      {"yearly:-2-9", std::nullopt},
      {"yearly:123-9", std::nullopt},
      {"Daily", std::nullopt},
      {"every:1d", std::nullopt},
      {"weekly", std::nullopt},
      {"daily;from=2024-01-01", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_repeat_rule(c.text), c.head) << c.text;
}

TEST(RuleMatching, ClampsShortMonthsAndRespectsTheAnchor) {
  RepeatRule yearly = rule_of("yearly:02-29;from=2023-01-01");
  EXPECT_TRUE(rule_matches_day(yearly, day_of("2023-02-28")));
  EXPECT_TRUE(rule_matches_day(yearly, day_of("2024-02-29")));
  EXPECT_FALSE(rule_matches_day(yearly, day_of("2024-02-28")));
  EXPECT_TRUE(rule_matches_day(yearly, day_of("2025-02-28")));

  RepeatRule monthly = rule_of("monthly:31;from=2024-01-31");
  DayNumber day = day_of("2024-01-31");
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto next = first_matching_day(monthly, day);
    ASSERT_TRUE(next);
    seen.push_back(format_date(*next));
    // first_matching_day may return the day it is given, so without the step past the last hit the
    // loop would find 2024-01-31 four times.
    day = *next + 1;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30"}));
  EXPECT_TRUE(rule_matches_day(rule_of("monthly:30;from=2023-01-01"), day_of("2023-02-28")));

  RepeatRule daily = rule_of("daily;from=2024-03-05");
  EXPECT_FALSE(rule_matches_day(daily, day_of("2024-03-04")));
  // The anchor is 1525 days after the day asked, more than the 1464 days searched, so the search
  // has to start at the anchor.
  EXPECT_EQ(first_matching_day(daily, day_of("2020-01-01")), day_of("2024-03-05"));

  RepeatRule weekly = rule_of("weekly:sat,sun;from=1969-01-01");
  // Day -4: (-4 + 3) % 7 is -1 in C++, so the weekday must be wrapped to 6 before it can index the
  // flags.
  EXPECT_TRUE(rule_matches_day(weekly, day_of("1969-12-28")));  // a Sunday before day 0
  EXPECT_FALSE(rule_matches_day(weekly, day_of("1969-12-29")));
}

TEST(RuleMatching, EveryNDaysCountsFromTheAnchor) {
  RepeatRule rule = rule_of("every:14d;from=2024-01-01");
  EXPECT_EQ(next_occurrence(rule, std::nullopt, day_of("2024-01-10"), false), "2024-01-15");
  // Days before the anchor never match, even whole multiples of 14 before it, so the answer is the
  // anchor itself.
  EXPECT_EQ(next_occurrence(rule, std::nullopt, day_of("2023-06-01"), false), "2024-01-01");
}

TEST(NextOccurrence, StrictlyAfterSkipsTheDayItself) {
  RepeatRule daily = rule_of("daily;from=2024-03-05");
  EXPECT_EQ(next_occurrence(daily, std::nullopt, day_of("2024-03-05"), true), "2024-03-06");
  EXPECT_EQ(next_occurrence(daily, std::nullopt, day_of("2024-03-05"), false), "2024-03-05");
  EXPECT_EQ(next_occurrence(daily, "09:30", day_of("2024-03-05"), false), "2024-03-05T09:30");
  EXPECT_EQ(next_occurrence(std::nullopt, std::nullopt, day_of("2024-03-05"), false), std::nullopt);
  // The anchor lies ahead: the day found is not the day asked, so nothing is skipped.
  EXPECT_EQ(next_occurrence(daily, std::nullopt, day_of("2024-03-01"), true), "2024-03-05");
}

TEST(NextOccurrence, LabelsByDistanceFromToday) {
  // Distance picks the form: 0 is today, 1 is tomorrow, and Friday and Monday, 2 and 5 days ahead,
  // get a weekday name. At 7 days a date is used, as Wed would name the same weekday as today. The
  // yearly rule fell on 5 March, yesterday, so its label means 2025, 364 days ahead, though no
  // year is shown.
  DayNumber today = day_of("2024-03-06");  // a Wednesday
  struct Case {
    const char* rule;
    std::optional<std::string_view> time;
    const char* label;
  } cases[] = {
      {"daily;from=2024-03-06", std::nullopt, "today"},
      {"daily;from=2024-03-07", "08:15", "tomorrow 08:15"},
      {"weekly:fri;from=2024-01-01", "14:30", "Fri 14:30"},
      {"weekly:mon;from=2024-01-01", std::nullopt, "Mon"},
      {"weekly:mon;from=2024-01-01", "09:00", "Mon 09:00"},
      {"weekly:wed;from=2024-03-07", std::nullopt, "13 Mar"},  // seven days ahead
      {"yearly:03-05;from=2024-01-01", std::nullopt, "5 Mar"},
      {"yearly:03-05;from=2024-01-01", "08:00", "5 Mar 08:00"},
      {"monthly:1;from=2024-01-01", std::nullopt, "1 Apr"},
  };
  for (const auto& c : cases) EXPECT_EQ(next_occurrence_label(rule_of(c.rule), c.time, today), c.label) << c.rule;
}

TEST(OccurrenceOps, ChecksInOrder) {
  using json::Value;
  // A discarded value stands for a key to leave out, which differs from a key that is present and
  // null; both cases are tried for slot below.
  auto fields = [](Value task_id, Value slot) {
    Value v = Value::object();
    if (!task_id.is_discarded()) v["task_id"] = std::move(task_id);
    if (!slot.is_discarded()) v["slot"] = std::move(slot);
    return v;
  };
  const Value none(Value::value_t::discarded);
  auto error = [](const std::expected<void, std::string>& r) { return r ? std::string() : r.error(); };

  EXPECT_TRUE(validate_occurrence_op("A@2024-03-05", Value::object(), true));
  EXPECT_TRUE(validate_occurrence_op("A@2024-03-05", Value(), true));
  EXPECT_TRUE(validate_occurrence_op("A@2024-03-05", fields("A", "2024-03-05"), false));
  EXPECT_TRUE(validate_occurrence_op("A@2024-03-05T09:30", fields("A", "2024-03-05T09:30"), false));

  EXPECT_EQ(error(validate_occurrence_op("A@2024-03-05", Value::array(), false)), "occurrence needs a task_id");
  EXPECT_EQ(error(validate_occurrence_op("A@2024-03-05", fields("", "2024-03-05"), false)),
            "occurrence needs a task_id");
  EXPECT_EQ(error(validate_occurrence_op("A@2024-03-05", fields(7, "2024-03-05"), false)),
            "occurrence needs a task_id");
  EXPECT_EQ(error(validate_occurrence_op("A@2024-03-05", fields("A", none), false)), "occurrence needs a slot");
  EXPECT_EQ(error(validate_occurrence_op("A@2024-03-05", fields("A", nullptr), false)), "occurrence needs a slot");
  // This slot also disagrees with the id, so the expected sentence shows that the format is
  // checked before the id.
  EXPECT_EQ(error(validate_occurrence_op("A@2024-03-05", fields("A", "2024-03-05 09:30"), false)),
            "occurrence slot is not YYYY-MM-DD or YYYY-MM-DDTHH:MM");
  EXPECT_EQ(error(validate_occurrence_op("A@2024-03-05", fields("B", "2024-03-05"), false)),
            "occurrence id must be <task_id>@<slot>");

  Value done = fields("A", "2024-03-05");
  done["done_at"] = nullptr;
  EXPECT_TRUE(validate_occurrence_op("A@2024-03-05", done, false));
  // done_at is checked by type alone: null or a string of any content passes, a number does not,
  // and leaving the key out is accepted as well.
  done["done_at"] = "not read";
  EXPECT_TRUE(validate_occurrence_op("A@2024-03-05", done, false));
  done["done_at"] = 1709600000;
  EXPECT_EQ(error(validate_occurrence_op("A@2024-03-05", done, false)),
            "occurrence done_at must be a timestamp or null");
}

}  // namespace
}  // namespace vantu::occurrences
