// The repeat-rule table that the web interface's reader also runs, so the
// dashboard and the back end agree on which rules read and on their days.
#include <gtest/gtest.h>

#include "shared/base/json.h"
#include "shared/occurrences.h"
#include "shared/vectors.h"

namespace vantu::occurrences {
namespace repeat_rules_vector_test {

// A table that does not parse is recorded as a failure and replaced by an empty object, so the
// missing result is not dereferenced.
json::Value table() {
  auto parsed = json::parse(vectors::repeat_rules_json());
  EXPECT_TRUE(parsed) << parsed.error().message;
  return parsed ? *parsed : json::Value::object();
}

// An unreadable rule records a failure with its text and becomes a default rule, which lets the
// caller's comparison still run.
RepeatRule rule_of(const json::Value& text) {
  auto rule = parse_repeat_rule(text.get<std::string>());
  EXPECT_TRUE(rule) << text.get<std::string>();
  return rule.value_or(RepeatRule{});
}

// An unreadable date turns into -1 without a failure of its own.
DayNumber day_of(const json::Value& text) { return parse_date(text.get<std::string>()).value_or(-1); }

TEST(RepeatRulesVector, RulesReadToTheSameCanonicalTextOrNot) {
  auto t = table();
  // With no entries the loop below would pass without testing anything.
  ASSERT_FALSE(t["read"].empty());
  for (const auto& c : t["read"]) {
    auto text = c["text"].get<std::string>();
    auto rule = parse_repeat_rule(text);
    // A null canonical text marks a rule that must be refused.
    if (c["canonical"].is_null()) {
      EXPECT_FALSE(rule) << text;
    } else {
      // Asserted, not just expected, because the next line dereferences the rule.
      ASSERT_TRUE(rule) << text;
      EXPECT_EQ(format_repeat_rule(*rule), c["canonical"].get<std::string>()) << text;
    }
  }
  for (const auto& c : t["normalize"]) {
    auto text = c["text"].get<std::string>();
    auto base = normalize_repeat_rule(text);
    // A null base means there must be no result. Otherwise "(none)" takes the place of a missing
    // one, so the mismatch prints readably.
    if (c["base"].is_null()) EXPECT_FALSE(base) << text;
    else EXPECT_EQ(base.value_or("(none)"), c["base"].get<std::string>()) << text;
  }
}

TEST(RepeatRulesVector, RulesFallOnTheSameDays) {
  auto t = table();
  ASSERT_FALSE(t["falls"].empty());
  for (const auto& c : t["falls"]) {
    EXPECT_EQ(rule_matches_day(rule_of(c["rule"]), day_of(c["day"])), c["falls"].get<bool>())
        << c["rule"].get<std::string>() << " on " << c["day"].get<std::string>();
  }
  for (const auto& c : t["next"]) {
    // The found day is compared as text below, so a failure shows dates instead of day numbers.
    auto next = first_matching_day(rule_of(c["rule"]), day_of(c["from"]));
    ASSERT_TRUE(next) << c["rule"].get<std::string>();
    EXPECT_EQ(format_date(*next), c["next"].get<std::string>()) << c["rule"].get<std::string>();
  }
}

}  // namespace repeat_rules_vector_test
}  // namespace vantu::occurrences
