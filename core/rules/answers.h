// The sync service's answers to the rules requests, read by the strict
// record rules (unknown keys skipped, a repeated, missing or mistyped field
// fails the whole answer), and the mapping from an answer's status and body
// to what the rules sync goes on with.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/rules/sync.h"
#include "shared/base/json.h"
#include "shared/rule_records.h"

namespace vantu::rules {

// Answers are read whole into memory; one longer than this is not read.
inline constexpr std::size_t kMaxAnswerBytes = 524'288;
inline constexpr std::string_view kTooMuchDataMessage = "The rules service returned too much data.";

// The service's refusal of a rules request.
struct RuleFailure {
  std::string user_id;
  RuleError error;
  bool operator==(const RuleFailure&) const = default;
};

json::Result<RulePullResult> read_pull_result(const json::Node& node);
json::Result<RulePushResult> read_push_result(const json::Node& node);
json::Result<RuleFailure> read_failure(const json::Node& node);

// From the whole answer text; the error ends with its line and column.
std::expected<RulePullResult, std::string> pull_result_from_json(std::string_view text);
std::expected<RulePushResult, std::string> push_result_from_json(std::string_view text);
std::expected<RuleFailure, std::string> failure_from_json(std::string_view text);

// What an answer comes to: the record of a 2xx answer ("Rules came back
// unreadable: <fault>" when it does not read) or, for any other status, the
// refusal it holds ("Rules could not sync (HTTP <status>)." when it holds
// none). A body over kMaxAnswerBytes is kTooMuchDataMessage whatever the
// status. The record's checks against the account are the caller's.
template <class T>
using Answer = std::expected<std::variant<T, RuleFailure>, std::string>;

Answer<RulePullResult> read_pull_answer(long status, std::string_view body);
Answer<RulePushResult> read_push_answer(long status, std::string_view body);

}  // namespace vantu::rules
