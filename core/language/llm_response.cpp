/*
 * Turns a model's JSON answer into an LlmResponse by way of field tables, which pair each key with
 * a member and a reader. The same tables serve both entry points: text is read straight from a
 * cursor, and a value tree is first wrapped as a node. Nested records have tables of their own,
 * and their readers are named in the outer table. The two lenient readers turn bad input into "not
 * given", while errors from the other readers end the whole read.
 */
#include "core/language/llm_response.h"

#include <algorithm>

#include "core/store/action_json.h"

namespace vantu::prompt {

namespace {

using json::Presence;

// Applies to the list as sent, before repeats are dropped: 101 copies of one valid id are refused,
// although they would shrink to one.
constexpr std::size_t kMaxUsedRuleIds = 100;

// Never fails: anything but a short list of distinct valid ids is "not given".
json::Result<std::optional<std::vector<std::string>>> read_used_rule_ids(const json::Node& node) {
  using Ids = std::optional<std::vector<std::string>>;
  if (!node.is_array() || node.elements().size() > kMaxUsedRuleIds) return Ids();
  std::vector<std::string> ids;
  for (const auto& element : node.elements()) {
    // One bad element discards the whole list, including the ids already collected.
    if (!element.is_string() || !rules::is_valid_id(element.as_string())) return Ids();
    // A linear search keeps the order of first appearance, and the cap above bounds its cost. With
    // valid ids a and b, the list a, b, a becomes a, b.
    if (std::find(ids.begin(), ids.end(), element.as_string()) == ids.end()) ids.push_back(element.as_string());
  }
  // An empty array ends up here as a present but empty list, which is distinct from "not given".
  return Ids(std::move(ids));
}

// Never fails: a string is kept as written, anything else is none.
json::Result<std::optional<std::string>> read_language(const json::Node& node) {
  if (!node.is_string()) return std::optional<std::string>();
  return std::optional<std::string>(node.as_string());
}

// An explicit null counts as no research request. Any other value must read as a full record, and
// its error is passed on unchanged.
json::Result<std::optional<ResearchRequest>> read_opt_research(const json::Node& node) {
  if (node.is_null()) return std::optional<ResearchRequest>();
  auto research = read_research_request(node);
  if (!research) return std::unexpected(research.error());
  return std::optional<ResearchRequest>(std::move(*research));
}

// Built once on first use and returned by reference, as are the two tables below. Records may also
// come as arrays of values in declared order, so keep the rows in the order of the struct's
// members.
const std::vector<json::Field<Clarification>>& clarification_fields() {
  static const std::vector<json::Field<Clarification>> fields = {
      json::field("id", &Clarification::id, json::read_string),
      json::field("question", &Clarification::question, json::read_string),
      json::field("options", &Clarification::options, json::read_string_list, Presence::Optional),
  };
  return fields;
}

const std::vector<json::Field<ResearchRequest>>& research_fields() {
  static const std::vector<json::Field<ResearchRequest>> fields = {
      json::field("question", &ResearchRequest::question, json::read_string),
      json::field("needs", &ResearchRequest::needs, json::read_string_list, Presence::Optional),
  };
  return fields;
}

// All ten rows are marked Optional, so an empty object reads as a response with default values:
// empty lists, no optional texts and question false.
const std::vector<json::Field<LlmResponse>>& response_fields() {
  static const std::vector<json::Field<LlmResponse>> fields = {
      // The lists are read element by element, straight from the text when
      // the answer is text, so the first unreadable element's error wins.
      json::list_field("actions", &LlmResponse::actions, store::read_action, Presence::Optional),
      json::list_field("rule_proposals", &LlmResponse::rule_proposals, rules::read_rule_proposal,
                       Presence::Optional),
      json::field("used_rule_ids", &LlmResponse::used_rule_ids, read_used_rule_ids, Presence::Optional),
      json::list_field("clarifications", &LlmResponse::clarifications, read_clarification, Presence::Optional),
      json::field("summary", &LlmResponse::summary, json::read_opt_string, Presence::Optional),
      json::field("language", &LlmResponse::language, read_language, Presence::Optional),
      json::field("research", &LlmResponse::research, read_opt_research, Presence::Optional),
      json::field("reply", &LlmResponse::reply, json::read_opt_string, Presence::Optional),
      json::field("question", &LlmResponse::question, json::read_bool, Presence::Optional),
      json::list_field("task_ids", &LlmResponse::task_ids, json::read_string, Presence::Optional),
  };
  return fields;
}

// The number in each second text repeats the row count of its field table (3, 2 and 10), so adding
// a row means changing the text too.
constexpr json::RecordShape kClarificationShape{"struct Clarification", "struct Clarification with 3 elements"};
constexpr json::RecordShape kResearchShape{"struct ResearchRequest", "struct ResearchRequest with 2 elements"};
constexpr json::RecordShape kResponseShape{"struct LlmResponse", "struct LlmResponse with 10 elements"};

}  // namespace

// Writes all three keys, with "options" present even when there are none.
json::Value clarification_to_value(const Clarification& clarification) {
  json::Value v = json::Value::object();
  v["id"] = clarification.id;
  v["question"] = clarification.question;
  v["options"] = clarification.options;
  return v;
}

json::Result<Clarification> read_clarification(const json::Node& node) {
  return json::read_record<Clarification>(node, clarification_fields(), kClarificationShape);
}

json::Result<ResearchRequest> read_research_request(const json::Node& node) {
  return json::read_record<ResearchRequest>(node, research_fields(), kResearchShape);
}

json::Result<LlmResponse> read_llm_response(const json::Node& node) {
  return json::read_record<LlmResponse>(node, response_fields(), kResponseShape);
}

std::expected<LlmResponse, std::string> llm_response_from_json(std::string_view text) {
  json::Cursor cursor(text);
  auto response = json::read_record_from<LlmResponse>(cursor, response_fields(), kResponseShape);
  // The error needs the source text to work out its position, so it is turned into a sentence
  // here, where that text is at hand.
  if (!response) return std::unexpected(response.error().text(text));
  // Runs after the record is complete, so a fault inside the record is reported ahead of stray
  // text behind it.
  if (auto end = cursor.finish(); !end) return std::unexpected(end.error().text(text));
  return std::move(*response);
}

std::expected<LlmResponse, std::string> llm_response_from_value(const json::Value& value) {
  auto response = read_llm_response(json::from_value(value));
  // A value tree has no source text to point into, so just the message is returned.
  if (!response) return std::unexpected(response.error().message);
  return std::move(*response);
}

}  // namespace vantu::prompt
