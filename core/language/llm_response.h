// The record a model's answer becomes (the organizer's answer to a capture,
// the plan conversation's answer to a message) and its nested records, with
// their readers.
//
// Reading is strict by type and lenient by presence: every key may be left
// out, unknown keys are skipped, "used_rule_ids" and "language" never fail,
// but a value of the wrong type, a repeated key in text or one unreadable
// list element fails the whole answer. Each record is also accepted as an
// array of its field values in declared order.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/actions.h"
#include "shared/base/json.h"
#include "shared/rule_records.h"

namespace vantu::prompt {

using rules::RuleProposal;
using rules::RuleProposalKind;

struct Clarification {
  std::string id;
  std::string question;
  std::vector<std::string> options;
  bool operator==(const Clarification&) const = default;
};

struct ResearchRequest {
  std::string question;            // what to find out
  std::vector<std::string> needs;  // what is still needed before searching
  bool operator==(const ResearchRequest&) const = default;
};

struct LlmResponse {
  std::vector<store::Action> actions;
  std::vector<RuleProposal> rule_proposals;
  // Not given unless the model sent a list of at most 100 valid rule ids;
  // repeats dropped, first appearance kept.
  std::optional<std::vector<std::string>> used_rule_ids;
  std::vector<Clarification> clarifications;
  std::optional<std::string> summary;
  std::optional<std::string> language;  // any string as written, else none
  std::optional<ResearchRequest> research;
  std::optional<std::string> reply;
  bool question = false;
  std::vector<std::string> task_ids;
  bool operator==(const LlmResponse&) const = default;
};

// {"id", "question", "options"}, as the widget receives questions.
json::Value clarification_to_value(const Clarification& clarification);

// Readers of a parsed node; errors carry the node's offsets (none for a node
// made from a value).
json::Result<Clarification> read_clarification(const json::Node& node);
json::Result<ResearchRequest> read_research_request(const json::Node& node);
json::Result<LlmResponse> read_llm_response(const json::Node& node);

// One answer that fills the whole text; errors end with their position. The
// members, and the elements of its lists, are read as they are reached, so
// the first unreadable one wins over a syntax fault further on.
std::expected<LlmResponse, std::string> llm_response_from_json(std::string_view text);
// One answer from a value tree; errors carry no position.
std::expected<LlmResponse, std::string> llm_response_from_value(const json::Value& value);

}  // namespace vantu::prompt
