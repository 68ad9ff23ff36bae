/*
 * Converts the rule records to JSON and back, as values and as compact text. To write, a function
 * builds the object key by key, nesting other records through their own writers, and the matching
 * serializer dumps it. To read, `from_text` parses the text, hands the node to a record reader and
 * turns a failure into a message with its position. The readers are driven by field tables, and
 * both directions share the enumeration name tables. Those tables don't change once built, so the
 * functions can be called in any order.
 */
#include "shared/rule_records.h"

#include <array>

#include <fmt/format.h>

namespace vantu::rules {

namespace {

// In these four tables a name's index is the value of its enumerator, so each must keep the order
// of its enumeration in the header. `RuleState::Inactive` has the value 2 and is written as
// "inactive", the entry at index 2. Inserting an enumerator without its name at the same place
// would shift the names after it, in writing and in reading.
constexpr std::array<std::string_view, 4> kStateNames = {"pending", "active", "inactive", "deleted"};
constexpr std::array<std::string_view, 3> kProposalKindNames = {"create", "reactivate", "update"};
constexpr std::array<std::string_view, 6> kMutationKindNames = {"propose", "confirm", "decline",
                                                                "set_active", "update", "delete"};
constexpr std::array<std::string_view, 4> kErrorCodeNames = {"invalid", "conflict", "duplicate", "not_found"};

// The enumerator is the index, with no range check, so the value must be a declared enumerator.
// The view returned points at a string literal and stays valid for the whole run.
template <class E, std::size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, E value) {
  return names[static_cast<std::size_t>(value)];
}

// Places the error at the node's end. For a node built from a value that end is `json::kNoOffset`,
// so the message has no position.
json::Error error_at(std::string message, const json::Node& node) {
  return json::Error{std::move(message), node.end()};
}

// Joins the names in table order for the "expected one of" messages, as in `create`, `reactivate`,
// `update`.
template <std::size_t N>
std::string one_of(const std::array<std::string_view, N>& names) {
  std::string list;
  for (std::size_t i = 0; i < N; ++i) list += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  return list;
}

// An enumeration value: a name as a string, or an object holding the name as
// its one key with null. Read from text, a value of another shape is a
// syntax fault ("expected value"), as a streaming reader meets it; read from
// a value, it is a type fault.
template <class E, std::size_t N>
json::Result<E> read_variant(const json::Node& node, const std::array<std::string_view, N>& names) {
  // Nodes made from a value carry no offset, so the end offset also tells which of the two error
  // styles applies.
  const bool from_text = node.end() != json::kNoOffset;
  // The inverse of `name_of`: the index of the matching name becomes the enumerator. The
  // comparison is exact, so "Active" is refused where "active" gives index 1.
  auto match = [&](const std::string& name, std::size_t offset) -> json::Result<E> {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == name) return static_cast<E>(i);
    }
    return std::unexpected(json::Error{fmt::format("unknown variant `{}`, expected one of {}", name, one_of(names)),
                                       offset});
  };
  if (node.is_string()) return match(node.as_string(), node.end());
  if (node.is_object()) {
    const auto& members = node.members();
    // An empty object is refused from either source. Several keys are refused here just for a
    // value; from text they pass for now, because a fault in the first key or its value comes
    // earlier in the input and has to be reported first.
    if (members.empty() || (!from_text && members.size() > 1)) {
      if (from_text) return std::unexpected(error_at("expected value", node));
      return std::unexpected(error_at("invalid value: map, expected map with a single key", node));
    }
    const auto& [key, value] = members.front();
    // The key's own end is used so that an unknown name is reported at the key and not at the end
    // of the object.
    std::size_t key_end = node.key_ends().empty() ? json::kNoOffset : node.key_ends().front();
    auto kind = match(key, key_end);
    if (!kind) return kind;
    // The name has been accepted by now, so {"update":1} fails on its value, while {"Create":1}
    // would already have failed on its key.
    if (!value.is_null()) {
      return std::unexpected(error_at(fmt::format("invalid type: {}, expected unit", json::describe(value)), value));
    }
    // Reached with text alone, since a value with several keys was refused above. The error stands
    // at the end of the first value, where the object should have closed.
    if (members.size() > 1) return std::unexpected(error_at("expected value", value));
    return kind;
  }
  if (from_text) return std::unexpected(error_at("expected value", node));
  return std::unexpected(error_at(fmt::format("invalid type: {}, expected string or map", json::describe(node)), node));
}

// Null succeeds with an empty optional, which differs from a failure. Whatever is not null must be
// a valid name: a bad one is an error and doesn't fall back to none.
template <class E, std::size_t N>
json::Result<std::optional<E>> read_opt_variant(const json::Node& node, const std::array<std::string_view, N>& names) {
  if (node.is_null()) return std::optional<E>();
  auto value = read_variant<E>(node, names);
  if (!value) return std::unexpected(value.error());
  return std::optional<E>(*value);
}

json::Result<RuleState> read_state(const json::Node& node) { return read_variant<RuleState>(node, kStateNames); }
json::Result<std::optional<RuleProposalKind>> read_opt_proposal_kind(const json::Node& node) {
  return read_opt_variant<RuleProposalKind>(node, kProposalKindNames);
}
json::Result<RuleMutationKind> read_mutation_kind(const json::Node& node) {
  return read_variant<RuleMutationKind>(node, kMutationKindNames);
}
json::Result<RuleErrorCode> read_error_code(const json::Node& node) {
  return read_variant<RuleErrorCode>(node, kErrorCodeNames);
}
// Used for the rule nested in a refusal. Null means no rule, and a fault inside the nested rule
// fails the whole refusal with the nested error.
json::Result<std::optional<Rule>> read_opt_rule(const json::Node& node) {
  if (node.is_null()) return std::optional<Rule>();
  auto rule = read_rule(node);
  if (!rule) return std::unexpected(rule.error());
  return std::optional<Rule>(std::move(*rule));
}

// Optional fields may be left out of an object but not out of the array form.
using json::Presence;

// Built on the first call and kept, so the reference stays valid and later calls share the table.
// A field added to `Rule` needs an entry here, a line in `rule_to_value` and a new count in
// `kRuleShape`.
const std::vector<json::Field<Rule>>& rule_fields() {
  static const std::vector<json::Field<Rule>> fields = {
      json::field("id", &Rule::id, json::read_string),
      json::field("instruction", &Rule::instruction, json::read_string),
      json::field("state", &Rule::state, read_state),
      json::field("revision", &Rule::revision, json::read_u64),
      json::field("created_at", &Rule::created_at, json::read_string),
      json::field("updated_at", &Rule::updated_at, json::read_string),
      json::field("proposal_kind", &Rule::proposal_kind, read_opt_proposal_kind, Presence::OptionalByName),
      json::field("target_rule_id", &Rule::target_rule_id, json::read_opt_string, Presence::OptionalByName),
      json::field("target_revision", &Rule::target_revision, json::read_opt_u64, Presence::OptionalByName),
  };
  return fields;
}

// Besides driving the reader, this table decides which keys `read_rule_mutation` accepts and the
// order in which its message lists them. An entry added here is therefore accepted and listed
// without further changes there.
const std::vector<json::Field<RuleMutation>>& mutation_fields() {
  static const std::vector<json::Field<RuleMutation>> fields = {
      json::field("op_id", &RuleMutation::op_id, json::read_string),
      json::field("rule_id", &RuleMutation::rule_id, json::read_string),
      json::field("expected_revision", &RuleMutation::expected_revision, json::read_u64),
      json::field("kind", &RuleMutation::kind, read_mutation_kind),
      json::field("instruction", &RuleMutation::instruction, json::read_opt_string, Presence::OptionalByName),
      json::field("active", &RuleMutation::active, json::read_opt_bool, Presence::OptionalByName),
      json::field("proposal_kind", &RuleMutation::proposal_kind, read_opt_proposal_kind, Presence::OptionalByName),
      json::field("target_rule_id", &RuleMutation::target_rule_id, json::read_opt_string, Presence::OptionalByName),
      json::field("target_revision", &RuleMutation::target_revision, json::read_opt_u64, Presence::OptionalByName),
  };
  return fields;
}

const std::vector<json::Field<RuleError>>& error_fields() {
  static const std::vector<json::Field<RuleError>> fields = {
      json::field("code", &RuleError::code, read_error_code),
      json::field("message", &RuleError::message, json::read_string),
      json::field("current_rule", &RuleError::current_rule, read_opt_rule, Presence::OptionalByName),
  };
  return fields;
}

// `intent` uses the reader that doesn't take null, so {"intent":null} fails, while `match_rule_id`
// may be null or absent.
const std::vector<json::Field<RuleProposal>>& proposal_fields() {
  static const std::vector<json::Field<RuleProposal>> fields = {
      json::field("instruction", &RuleProposal::instruction, json::read_string),
      json::field("match_rule_id", &RuleProposal::match_rule_id, json::read_opt_string, Presence::OptionalByName),
      json::field("intent", &RuleProposal::intent, read_proposal_kind),
  };
  return fields;
}

// The first text names the record when the node has the wrong type, the second when an array has
// the wrong length. The counts are plain text and must be kept equal to the number of entries in
// the field tables by hand.
constexpr json::RecordShape kRuleShape{"struct Rule", "struct Rule with 9 elements"};
constexpr json::RecordShape kMutationShape{"struct RuleMutation", "struct RuleMutation with 9 elements"};
constexpr json::RecordShape kErrorShape{"struct RuleError", "struct RuleError with 3 elements"};
constexpr json::RecordShape kProposalShape{"struct RuleProposal", "struct RuleProposal with 3 elements"};

// `T` is deduced from the reader passed in. An error holds just an offset, so it needs the same
// text that was parsed to turn it into a line and column.
template <class T>
std::expected<T, std::string> from_text(std::string_view text, json::Result<T> (*read)(const json::Node&)) {
  // Parsing finishes before any field is read, so a syntax fault anywhere in the text is reported
  // ahead of a wrong or missing field.
  auto node = json::parse_node(text);
  if (!node) return std::unexpected(node.error().text(text));
  auto record = read(*node);
  if (!record) return std::unexpected(record.error().text(text));
  return std::move(*record);
}

// Turns an empty optional into an explicit null, for the keys a rule writes whether or not they
// have a value.
json::Value optional_value(const auto& value) {
  if (!value) return nullptr;
  return json::Value(*value);
}

}  // namespace

std::string_view rule_state_name(RuleState state) { return name_of(kStateNames, state); }
std::string_view proposal_kind_name(RuleProposalKind kind) { return name_of(kProposalKindNames, kind); }
std::string_view mutation_kind_name(RuleMutationKind kind) { return name_of(kMutationKindNames, kind); }
std::string_view error_code_name(RuleErrorCode code) { return name_of(kErrorCodeNames, code); }
std::string_view serialize_rule_state(RuleState state) { return rule_state_name(state); }

// The reference points into this object, so it must not be used after the object is gone or its
// `error` is replaced.
const std::string& RuleStoreError::message() const {
  if (const auto* refusal = std::get_if<RuleError>(&error)) return refusal->message;
  return std::get<std::string>(error);
}

// The length is counted in bytes. The ranges are spelled out, so the result doesn't depend on the
// locale, and the bytes of a non-ASCII UTF-8 character match none of them.
bool is_valid_id(std::string_view id) {
  if (id.empty() || id.size() > 100) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The prefix keeps accounts apart from the signed-out owner: an account whose uid is "local" gets
// "user:local". Presence alone is tested, so an empty uid gives "user:" and not "local".
std::string owner_key(std::optional<std::string_view> uid) {
  if (!uid) return "local";
  return fmt::format("user:{}", *uid);
}

RuleError new_rule_error(RuleErrorCode code, std::string message, std::optional<Rule> current_rule) {
  return RuleError{code, std::move(message), std::move(current_rule)};
}

std::string fmt_rule_error(const RuleError& error) { return error.message; }

// Keys come out in the order they are assigned, so moving a line changes the stored text.
json::Value rule_to_value(const Rule& rule) {
  json::Value v = json::Value::object();
  v["id"] = rule.id;
  v["instruction"] = rule.instruction;
  v["state"] = std::string(rule_state_name(rule.state));
  v["revision"] = rule.revision;
  v["created_at"] = rule.created_at;
  v["updated_at"] = rule.updated_at;
  // Converted by hand because an enumeration is written by its name, which `optional_value`
  // doesn't look up.
  v["proposal_kind"] = rule.proposal_kind ? json::Value(std::string(proposal_kind_name(*rule.proposal_kind))) : nullptr;
  v["target_rule_id"] = optional_value(rule.target_rule_id);
  v["target_revision"] = optional_value(rule.target_revision);
  return v;
}

json::Value rule_mutation_to_value(const RuleMutation& m) {
  json::Value v = json::Value::object();
  v["op_id"] = m.op_id;
  v["rule_id"] = m.rule_id;
  v["expected_revision"] = m.expected_revision;
  v["kind"] = std::string(mutation_kind_name(m.kind));
  if (m.instruction) v["instruction"] = *m.instruction;
  // Tests whether the flag is present, not its value: a change that switches a rule off is written
  // with "active":false.
  if (m.active) v["active"] = *m.active;
  if (m.proposal_kind) v["proposal_kind"] = std::string(proposal_kind_name(*m.proposal_kind));
  if (m.target_rule_id) v["target_rule_id"] = *m.target_rule_id;
  if (m.target_revision) v["target_revision"] = *m.target_revision;
  return v;
}

// Unlike the optional keys of a mutation, `current_rule` is written even when there is none, as
// null.
json::Value rule_error_to_value(const RuleError& error) {
  json::Value v = json::Value::object();
  v["code"] = std::string(error_code_name(error.code));
  v["message"] = error.message;
  v["current_rule"] = error.current_rule ? rule_to_value(*error.current_rule) : json::Value(nullptr);
  return v;
}

// The nested parts keep their own conventions: the mutation drops its absent keys, while a missing
// error is written as null.
json::Value rule_operation_to_value(const RuleOperation& op) {
  json::Value v = json::Value::object();
  v["ordinal"] = op.ordinal;
  v["owner_id"] = op.owner_id;
  v["op_id"] = op.op_id;
  v["rule_id"] = op.rule_id;
  v["mutation"] = rule_mutation_to_value(op.mutation);
  v["affected_ids"] = op.affected_ids;
  v["error"] = op.error ? rule_error_to_value(*op.error) : json::Value(nullptr);
  return v;
}

// The list is built first and moved in last, which leaves the keys in the order version, source,
// rules. With no entries, `rules` is an empty array and is still written.
json::Value rule_usage_to_value(const RuleUsage& usage) {
  json::Value rules = json::Value::array();
  for (const auto& entry : usage.rules) {
    json::Value e = json::Value::object();
    e["id"] = entry.id;
    e["revision"] = entry.revision;
    e["instruction"] = entry.instruction;
    rules.push_back(std::move(e));
  }
  json::Value v = json::Value::object();
  v["version"] = usage.version;
  v["source"] = usage.source;
  v["rules"] = std::move(rules);
  return v;
}

std::string serialize_rule(const Rule& rule) { return json::dump(rule_to_value(rule)); }
std::string serialize_rule_mutation(const RuleMutation& mutation) {
  return json::dump(rule_mutation_to_value(mutation));
}
std::string serialize_rule_error(const RuleError& error) { return json::dump(rule_error_to_value(error)); }
std::string serialize_rule_operation(const RuleOperation& op) { return json::dump(rule_operation_to_value(op)); }
std::string serialize_rule_usage(const RuleUsage& usage) { return json::dump(rule_usage_to_value(usage)); }
std::string serialize_ids(const std::vector<std::string>& ids) { return json::dump(json::Value(ids)); }

json::Result<RuleProposalKind> read_proposal_kind(const json::Node& node) {
  return read_variant<RuleProposalKind>(node, kProposalKindNames);
}

json::Result<Rule> read_rule(const json::Node& node) {
  return json::read_record<Rule>(node, rule_fields(), kRuleShape);
}

// `json::read_record` skips unknown keys, so they have to be found here. An array form has no keys
// to check and goes straight to the record reader, as does an object whose keys are all known.
json::Result<RuleMutation> read_rule_mutation(const json::Node& node) {
  const auto& fields = mutation_fields();
  if (!node.is_object()) return json::read_record<RuleMutation>(node, fields, kMutationShape);
  // Unknown keys refuse the record where the first one stands; whatever fails
  // before it, in input order, is reported first.
  const auto& members = node.members();
  // Holds the index of the first unknown key, and the member count stands for none found. The loop
  // condition tests the same thing, so the scan stops at the first hit.
  std::size_t unknown = members.size();
  for (std::size_t i = 0; i < members.size() && unknown == members.size(); ++i) {
    bool known = false;
    for (const auto& f : fields) known = known || f.name == members[i].first;
    if (!known) unknown = i;
  }
  if (unknown == members.size()) return json::read_record<RuleMutation>(node, fields, kMutationShape);

  // Copies the members ahead of the unknown key into an object of their own and reads that, so
  // that wrong types and duplicates before the key surface, and nothing after it is looked at. Key
  // ends and the object's end are carried over to keep error positions pointing into the original
  // text.
  json::Node before = json::Node::object();
  for (std::size_t i = 0; i < unknown; ++i) {
    before.add_member(members[i].first, members[i].second,
                      i < node.key_ends().size() ? node.key_ends()[i] : json::kNoOffset);
  }
  before.set_end(node.end());
  auto prefix = json::read_record<RuleMutation>(before, fields, kMutationShape);
  // A missing field is ignored because the prefix is cut short, and the full object would reveal
  // it only at its end, after the unknown key. In {"op_id":"o","Kind":"confirm"} the prefix lacks
  // `rule_id`, yet `Kind` is what gets reported. The test relies on the wording of the message
  // from `json::read_record`, so the two must change together.
  if (!prefix && !prefix.error().message.starts_with("missing field `")) return std::unexpected(prefix.error());

  std::string expected;
  for (std::size_t i = 0; i < fields.size(); ++i) expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", fields[i].name);
  // A node built from a value has no key ends, and the error then carries no position.
  std::size_t key_end = unknown < node.key_ends().size() ? node.key_ends()[unknown] : json::kNoOffset;
  return std::unexpected(
      json::Error{fmt::format("unknown field `{}`, expected one of {}", members[unknown].first, expected), key_end});
}

json::Result<RuleError> read_rule_error(const json::Node& node) {
  return json::read_record<RuleError>(node, error_fields(), kErrorShape);
}

json::Result<RuleProposal> read_rule_proposal(const json::Node& node) {
  return json::read_record<RuleProposal>(node, proposal_fields(), kProposalShape);
}

std::expected<Rule, std::string> deserialize_rule(std::string_view text) { return from_text(text, read_rule); }
std::expected<RuleMutation, std::string> deserialize_rule_mutation(std::string_view text) {
  return from_text(text, read_rule_mutation);
}
std::expected<RuleError, std::string> deserialize_rule_error(std::string_view text) {
  return from_text(text, read_rule_error);
}
std::expected<RuleProposal, std::string> deserialize_rule_proposal(std::string_view text) {
  return from_text(text, read_rule_proposal);
}
std::expected<std::vector<std::string>, std::string> deserialize_ids(std::string_view text) {
  return from_text(text, json::read_string_list);
}

}  // namespace vantu::rules
