// The sync service's answers to the learned-spelling requests, read by the
// strict record rules: a missing, repeated or mistyped field fails the whole
// answer, and so does a key a spelling record or its body does not know.
// Also the mapping from an answer's status and body to what the spelling
// sync goes on with.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "shared/base/json.h"
#include "shared/spelling_records.h"

namespace vantu::spellings {

// Answers are read whole into memory; one longer than this is not read.
inline constexpr std::size_t kMaxAnswerBytes = 262'144;
inline constexpr std::string_view kTooMuchDataMessage = "The spelling service returned too much data.";
inline constexpr std::string_view kUnreadableMessage = "The spelling response was unreadable.";

// A record's body may be null or absent (forgotten); unknown keys fail.
json::Result<Record> read_record(const json::Node& node);
json::Result<PullResult> read_pull_result(const json::Node& node);
json::Result<PushResult> read_push_result(const json::Node& node);
json::Result<SpellingError> read_spelling_error(const json::Node& node);
json::Result<Failure> read_failure(const json::Node& node);

// From the whole answer text; the error ends with its line and column.
std::expected<PullResult, std::string> pull_result_from_json(std::string_view text);
std::expected<PushResult, std::string> push_result_from_json(std::string_view text);
std::expected<Failure, std::string> failure_from_json(std::string_view text);

// What an answer comes to: the record of a 2xx answer or the service's
// refusal (a 4xx other than 408 and 429 that reads as a Failure); otherwise
// the failure text. The record is not yet checked: the caller asks whether
// the account is unchanged, then runs validate_pull_page or
// validate_push_result.
template <class T>
using Answer = std::expected<std::variant<T, Failure>, std::string>;

// "Learned spellings could not sync (HTTP <status>)."
std::string could_not_sync_text(long status);
Answer<PullResult> read_pull_answer(long status, std::string_view body);
Answer<PushResult> read_push_answer(long status, std::string_view body);

}  // namespace vantu::spellings
