// The reader of a task-enhancement answer: the model is asked for one JSON
// object that improves a task and may wrap it in a Markdown code fence. The
// reader takes the fence off and reads the object strictly; what the values
// mean, and whether they are acceptable, is the enhancing command's concern.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::llm {

// Each field absent when the model left it out or sent null, which asks to
// keep the task's current value.
struct EnhanceResponse {
  std::optional<std::string> title{};
  std::optional<std::string> details{};   // Markdown
  std::optional<std::string> priority{};  // a priority word, unchecked
  std::optional<std::string> due_date{};  // YYYY-MM-DD, unchecked
  std::optional<std::string> summary{};   // one line saying what changed
  bool operator==(const EnhanceResponse&) const = default;
};

// The answer trimmed, then without a leading "```json" (lower case only) or
// "```" and every trailing "```", trimmed again, read as exactly one value:
// an object of those five keys (others ignored, a repeated one refused) or
// an array of at most five, each a string or null. The failure is the
// reader's message with its line and column.
std::expected<EnhanceResponse, std::string> parse_fenced_json(std::string_view answer);

}  // namespace vantu::llm
