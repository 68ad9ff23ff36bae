// The records of account rules: rules, requested changes, refusals, queued
// operations, organizer proposals and the usage kept with a capture, with the
// JSON forms that are stored, exchanged with the sync service and read from
// the organizer's answer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/base/json.h"

namespace vantu::rules {

enum class RuleState { Pending, Active, Inactive, Deleted };
enum class RuleProposalKind { Create, Reactivate, Update };
enum class RuleMutationKind { Propose, Confirm, Decline, SetActive, Update, Delete };
enum class RuleErrorCode { Invalid, Conflict, Duplicate, NotFound };

// The lower-case names the JSON forms use ("pending", "set_active", ...).
std::string_view rule_state_name(RuleState state);
std::string_view proposal_kind_name(RuleProposalKind kind);
std::string_view mutation_kind_name(RuleMutationKind kind);
std::string_view error_code_name(RuleErrorCode code);
// The state as the organizer's prompt lists it: its bare name.
std::string_view serialize_rule_state(RuleState state);

struct Rule {
  std::string id;
  std::string instruction;  // collapsed; empty for a deleted rule
  RuleState state = RuleState::Pending;
  std::uint64_t revision = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<RuleProposalKind> proposal_kind;
  std::optional<std::string> target_rule_id;
  std::optional<std::uint64_t> target_revision;
  bool operator==(const Rule&) const = default;
};

struct RuleMutation {
  std::string op_id;
  std::string rule_id;
  std::uint64_t expected_revision = 0;
  RuleMutationKind kind = RuleMutationKind::Propose;
  std::optional<std::string> instruction;
  std::optional<bool> active;
  std::optional<RuleProposalKind> proposal_kind;
  std::optional<std::string> target_rule_id;
  std::optional<std::uint64_t> target_revision;
  bool operator==(const RuleMutation&) const = default;
};

struct RuleError {
  RuleErrorCode code = RuleErrorCode::Invalid;
  std::string message;  // the sentence for the user
  std::optional<Rule> current_rule;
  bool operator==(const RuleError&) const = default;
};

// A queued change as read back from the rule outbox.
struct RuleOperation {
  std::int64_t ordinal = 0;
  std::string owner_id;
  std::string op_id;
  std::string rule_id;
  RuleMutation mutation;
  std::vector<std::string> affected_ids;
  std::optional<RuleError> error;
  bool operator==(const RuleOperation&) const = default;
};

// A rule the organizer proposes in its answer.
struct RuleProposal {
  std::string instruction{};
  std::optional<std::string> match_rule_id{};
  RuleProposalKind intent = RuleProposalKind::Create;
  bool operator==(const RuleProposal&) const = default;
};

struct RuleUsageEntry {
  std::string id;
  std::uint64_t revision = 0;
  std::string instruction;
  bool operator==(const RuleUsageEntry&) const = default;
};

// The rules a capture used, kept with the capture.
struct RuleUsage {
  std::uint8_t version = 0;
  std::string source;
  std::vector<RuleUsageEntry> rules;
  bool operator==(const RuleUsage&) const = default;
};

// The failure of a rules-store operation: a refusal with a code, or a plain
// message carrying a database or JSON failure's own text.
struct RuleStoreError {
  std::variant<RuleError, std::string> error;
  // The refusal's message or the plain message, with no code in front.
  const std::string& message() const;
};

// 1 to 100 bytes, each an ASCII letter, an ASCII digit, "-" or "_".
bool is_valid_id(std::string_view id);

// "local" when nobody is signed in, else "user:" and the account's uid.
std::string owner_key(std::optional<std::string_view> uid);

RuleError new_rule_error(RuleErrorCode code, std::string message, std::optional<Rule> current_rule = std::nullopt);
// A refusal displays as its message alone.
std::string fmt_rule_error(const RuleError& error);

// ---- JSON values and compact texts, keys in declaration order -------------

json::Value rule_to_value(const Rule& rule);                  // all nine keys, null for none
json::Value rule_mutation_to_value(const RuleMutation& m);    // optional keys only when present
json::Value rule_error_to_value(const RuleError& error);
json::Value rule_operation_to_value(const RuleOperation& op);
json::Value rule_usage_to_value(const RuleUsage& usage);

std::string serialize_rule(const Rule& rule);
std::string serialize_rule_mutation(const RuleMutation& mutation);
std::string serialize_rule_error(const RuleError& error);
std::string serialize_rule_operation(const RuleOperation& op);
std::string serialize_rule_usage(const RuleUsage& usage);
std::string serialize_ids(const std::vector<std::string>& ids);

// ---- Reading ----------------------------------------------------------------
// From text, the error is the JSON reader's message with its position. Rules,
// refusals and proposals skip unknown keys; a mutation refuses them.

std::expected<Rule, std::string> deserialize_rule(std::string_view text);
std::expected<RuleMutation, std::string> deserialize_rule_mutation(std::string_view text);
std::expected<RuleError, std::string> deserialize_rule_error(std::string_view text);
std::expected<RuleProposal, std::string> deserialize_rule_proposal(std::string_view text);
std::expected<std::vector<std::string>, std::string> deserialize_ids(std::string_view text);

// The same from a parsed node, for records nested in other records. An
// enumeration is a name as a string, or an object whose one key is the name
// and whose value is null.
json::Result<Rule> read_rule(const json::Node& node);
json::Result<RuleMutation> read_rule_mutation(const json::Node& node);
json::Result<RuleError> read_rule_error(const json::Node& node);
json::Result<RuleProposal> read_rule_proposal(const json::Node& node);
json::Result<RuleProposalKind> read_proposal_kind(const json::Node& node);

}  // namespace vantu::rules
