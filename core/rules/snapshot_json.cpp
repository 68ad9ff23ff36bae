/*
 * Converts a rule snapshot to a JSON value tree and back. Writing builds the tree key by key;
 * reading parses the text to a node, requires an object, then lets json::read_record fill the
 * struct from a field table. The snapshot's table names read_rule_operation as the reader for its
 * queued changes, so each of them passes the same object check. Errors keep offsets on the way up
 * and become text in deserialize_rule_snapshot, which has the source text at hand.
 */
#include "core/rules/snapshot_json.h"

#include <fmt/format.h>

#include <vector>

namespace vantu::rules {

namespace {

using json::Presence;

// The error is placed at the end of the offending node. An array given for a snapshot reads
// "invalid type: sequence, expected struct RuleSnapshot".
std::unexpected<json::Error> not_an_object(const json::Node& node, std::string_view struct_name) {
  return std::unexpected(
      json::Error{fmt::format("invalid type: {}, expected {}", json::describe(node), struct_name), node.end()});
}

// Null reads as no error; any other value must be a complete rule error. A missing key is covered
// separately, by Presence::Optional in the field table.
json::Result<std::optional<RuleError>> read_opt_rule_error(const json::Node& node) {
  if (node.is_null()) return std::optional<RuleError>();
  auto error = read_rule_error(node);
  if (!error) return std::unexpected(std::move(error.error()));
  return std::optional<RuleError>(std::move(*error));
}

const std::vector<json::Field<RuleOperation>>& operation_fields() {
  static const std::vector<json::Field<RuleOperation>> fields = {
      json::field("ordinal", &RuleOperation::ordinal, json::read_i64),
      json::field("owner_id", &RuleOperation::owner_id, json::read_string),
      json::field("op_id", &RuleOperation::op_id, json::read_string),
      json::field("rule_id", &RuleOperation::rule_id, json::read_string),
      json::field("mutation", &RuleOperation::mutation, read_rule_mutation),
      json::field("affected_ids", &RuleOperation::affected_ids, json::read_string_list),
      json::field("error", &RuleOperation::error, read_opt_rule_error, Presence::Optional),
  };
  return fields;
}

const std::vector<json::Field<RuleSnapshot>>& snapshot_fields() {
  static const std::vector<json::Field<RuleSnapshot>> fields = {
      json::field("owner", &RuleSnapshot::owner, json::read_string),
      json::list_field("rules", &RuleSnapshot::rules, read_rule),
      json::list_field("effective", &RuleSnapshot::effective, read_rule),
      json::list_field("operations", &RuleSnapshot::operations, read_rule_operation),
      json::field("ready", &RuleSnapshot::ready, json::read_bool),
  };
  return fields;
}

// The count of 7 includes the optional `error`; both counts match the tables above.
constexpr json::RecordShape kOperationShape{"struct RuleOperation", "struct RuleOperation with 7 elements"};
constexpr json::RecordShape kSnapshotShape{"struct RuleSnapshot", "struct RuleSnapshot with 5 elements"};

json::Value rules_value(const std::vector<Rule>& rules) {
  // Starting from an array makes an empty list come out as [].
  json::Value out = json::Value::array();
  for (const auto& rule : rules) out.push_back(rule_to_value(rule));
  return out;
}

}  // namespace

json::Value serialize_rule_snapshot(const RuleSnapshot& snapshot) {
  json::Value operations = json::Value::array();
  for (const auto& op : snapshot.operations) operations.push_back(rule_operation_to_value(op));
  json::Value v = json::Value::object();
  // The keys are written in the order of these assignments, so moving a line changes the saved
  // text.
  v["owner"] = snapshot.owner;
  v["rules"] = rules_value(snapshot.rules);
  v["effective"] = rules_value(snapshot.effective);
  v["operations"] = std::move(operations);
  v["ready"] = snapshot.ready;
  return v;
}

json::Result<RuleOperation> read_rule_operation(const json::Node& node) {
  // This comes before read_record, so an array holding the values in field order is refused as
  // well.
  if (!node.is_object()) return not_an_object(node, kOperationShape.struct_name);
  return json::read_record<RuleOperation>(node, operation_fields(), kOperationShape);
}

json::Result<RuleSnapshot> read_rule_snapshot(const json::Node& node) {
  if (!node.is_object()) return not_an_object(node, kSnapshotShape.struct_name);
  return json::read_record<RuleSnapshot>(node, snapshot_fields(), kSnapshotShape);
}

std::expected<RuleSnapshot, std::string> deserialize_rule_snapshot(std::string_view text) {
  auto node = json::parse_node(text);
  // Parse faults and record faults both hold offsets into this text, so it is passed back in to
  // work out the line and column.
  if (!node) return std::unexpected(node.error().text(text));
  auto snapshot = read_rule_snapshot(*node);
  if (!snapshot) return std::unexpected(snapshot.error().text(text));
  return std::move(*snapshot);
}

}  // namespace vantu::rules
