/*
 * Turns the status and body of a rules pull or push answer into a typed record, a typed refusal or
 * an error sentence. Field tables and record shapes drive the json readers. One template serves
 * both request kinds: it checks the size, then lets the status choose between the success reader
 * it was handed and failure_from_json. Apart from the field tables, nothing is kept between calls.
 */
#include "core/rules/answers.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vantu::rules {

namespace {

using json::Field;
using json::Node;

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. C++ runs the initializer once even when threads race to it. The two tables below
// work the same way.
const std::vector<Field<RulePullResult>>& rule_pull_fields() {
  static const std::vector<Field<RulePullResult>> fields = {
      json::field("user_id", &RulePullResult::user_id, json::read_string),
      json::list_field("rules", &RulePullResult::rules, read_rule),
      json::field("cursor", &RulePullResult::cursor, json::read_u64),
      json::field("has_more", &RulePullResult::has_more, json::read_bool),
  };
  return fields;
}

const std::vector<Field<RulePushResult>>& rule_push_fields() {
  static const std::vector<Field<RulePushResult>> fields = {
      json::field("user_id", &RulePushResult::user_id, json::read_string),
      json::field("op_id", &RulePushResult::op_id, json::read_string),
      json::list_field("rules", &RulePushResult::rules, read_rule),
      json::field("cursor", &RulePushResult::cursor, json::read_u64),
  };
  return fields;
}

const std::vector<Field<RuleFailure>>& rule_failure_fields() {
  static const std::vector<Field<RuleFailure>> fields = {
      json::field("user_id", &RuleFailure::user_id, json::read_string),
      json::field("error", &RuleFailure::error, read_rule_error),
  };
  return fields;
}

// The element counts in these texts match the field tables above, 4, 4 and 2, and have to change
// with them.
constexpr json::RecordShape kRulePullShape{"struct RulePullResult", "struct RulePullResult with 4 elements"};
constexpr json::RecordShape kRulePushShape{"struct RulePushResult", "struct RulePushResult with 4 elements"};
constexpr json::RecordShape kRuleFailureShape{"struct RuleFailure", "struct RuleFailure with 2 elements"};

template <class T>
Answer<T> read_rule_answer(long status, std::string_view body, json::Result<T> (*read)(const Node&)) {
  // The size comes before the status and the parse, so an oversized body is not parsed even as a
  // refusal. Exactly 524288 bytes still passes.
  if (body.size() > kMaxAnswerBytes) return std::unexpected(std::string(kTooMuchDataMessage));
  if (status >= 200 && status <= 299) {
    auto record = json::read_text(body, read);
    if (!record) return std::unexpected("Rules came back unreadable: " + record.error());
    return std::move(*record);
  }
  // Every status outside 200 to 299 lands here, redirects included. When the body holds no
  // refusal, its parse error is dropped and just the status is reported: 500 with the body "oops"
  // gives "Rules could not sync (HTTP 500)."
  auto refusal = failure_from_json(body);
  if (!refusal) return std::unexpected(fmt::format("Rules could not sync (HTTP {}).", status));
  return std::move(*refusal);
}

}  // namespace

json::Result<RulePullResult> read_pull_result(const Node& node) {
  return json::read_record<RulePullResult>(node, rule_pull_fields(), kRulePullShape);
}
json::Result<RulePushResult> read_push_result(const Node& node) {
  return json::read_record<RulePushResult>(node, rule_push_fields(), kRulePushShape);
}
json::Result<RuleFailure> read_failure(const Node& node) {
  return json::read_record<RuleFailure>(node, rule_failure_fields(), kRuleFailureShape);
}

std::expected<RulePullResult, std::string> pull_result_from_json(std::string_view text) {
  return json::read_text(text, read_pull_result);
}
std::expected<RulePushResult, std::string> push_result_from_json(std::string_view text) {
  return json::read_text(text, read_push_result);
}
std::expected<RuleFailure, std::string> failure_from_json(std::string_view text) {
  return json::read_text(text, read_failure);
}

Answer<RulePullResult> read_pull_answer(long status, std::string_view body) {
  return read_rule_answer(status, body, read_pull_result);
}
Answer<RulePushResult> read_push_answer(long status, std::string_view body) {
  return read_rule_answer(status, body, read_push_result);
}

}  // namespace vantu::rules
