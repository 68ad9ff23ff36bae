// The rule-operation table that the web interface's checks also run, so the
// two checkers of the rule transition cannot drift apart.
#include <gtest/gtest.h>

#include "shared/base/json.h"
#include "shared/rule_mutations.h"
#include "shared/vectors.h"

namespace vantu::rules {
namespace operations_vector_test {

// A rule that does not read marks the test as failed and is left out, and the rest are still read.
// ASSERT cannot be used here, since its bare return needs a void function.
std::vector<Rule> read_rules(const json::Value& list) {
  std::vector<Rule> rules;
  for (const auto& value : list) {
    auto rule = read_rule(json::from_value(value));
    EXPECT_TRUE(rule) << (rule ? "" : rule.error().message) << " in " << json::dump(value);
    if (rule) rules.push_back(std::move(*rule));
  }
  return rules;
}

json::Value rules_value(const std::vector<Rule>& rules) {
  json::Value list = json::Value::array();
  for (const auto& rule : rules) list.push_back(rule_to_value(rule));
  return list;
}

TEST(RuleOperationsVector, EveryCaseGivesTheSameRulesOrRefusal) {
  auto table = json::parse(vectors::rule_operations_json());
  ASSERT_TRUE(table) << table.error().message;
  const std::string now = (*table)["now"].get<std::string>();
  // Without this check an empty table would pass with nothing tested.
  ASSERT_FALSE((*table)["cases"].empty());
  for (const auto& c : (*table)["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    auto mutation = read_rule_mutation(json::from_value(c["operation"]));
    ASSERT_TRUE(mutation) << mutation.error().message;
    // The time comes from the table, so timestamps in the expected results can be fixed text.
    auto result = apply_mutation(read_rules(c["rules"]), *mutation, now);
    // A case with the key `result` must succeed; one without it must be refused with exactly its
    // `error`.
    if (c.contains("result")) {
      ASSERT_TRUE(result) << fmt_rule_error(result.error());
      // Comparing dumped text makes key order and left-out keys count, not just the values.
      EXPECT_EQ(json::dump(rules_value(*result)), json::dump(c["result"]));
    } else {
      ASSERT_FALSE(result) << json::dump(rules_value(*result));
      EXPECT_EQ(json::dump(rule_error_to_value(result.error())), json::dump(c["error"]));
    }
  }
}

}  // namespace operations_vector_test
}  // namespace vantu::rules
