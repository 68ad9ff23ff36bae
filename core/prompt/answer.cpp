#include "core/prompt/answer.h"

#include <array>

#include "shared/base/unicode.h"

namespace vantu::prompt {

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kEmptyAnswer =
    "The AI returned an empty answer. Say it again and it will usually go through.";
// "language" and "task_ids" do not make an object an answer.
constexpr std::array<std::string_view, 8> kAnswerKeys = {
    "actions", "question", "rule_proposals", "used_rule_ids", "clarifications", "summary", "research", "reply"};

bool holds_answer_key(const json::Node& object) {
  for (auto key : kAnswerKeys) {
    if (object.find(key) != nullptr) return true;
  }
  return false;
}

}  // namespace

std::string_view strip_fence(std::string_view text) {
  if (text.starts_with("```json")) {
    text.remove_prefix(7);
  } else if (text.starts_with(kFence)) {
    text.remove_prefix(kFence.size());
  } else {
    return text;
  }
  while (text.ends_with(kFence)) text.remove_suffix(kFence.size());
  return unicode::trim(text);
}

std::expected<LlmResponse, std::string> parse_llm_response(std::string_view content) {
  std::string_view text = strip_fence(unicode::trim(content));
  auto node = json::parse_node(text);
  // Not one JSON value: the answer is read from its text, which reports the
  // first unreadable member or list element ahead of a syntax fault after it.
  if (!node) return llm_response_from_json(text);

  if (node->is_object() && !holds_answer_key(*node)) {
    const json::Node* inner = node->find("content");
    if (inner != nullptr && inner->is_object()) {
      // Read as a value tree: a repeated key keeps its last value, and errors
      // carry no position. Only this one level is unwrapped.
      return llm_response_from_value(json::to_value(*inner));
    }
    if (node->find("type") != nullptr) return std::unexpected(std::string(kEmptyAnswer));
  }

  auto response = read_llm_response(*node);
  if (!response) return std::unexpected(response.error().text(text));
  return std::move(*response);
}

}  // namespace vantu::prompt
