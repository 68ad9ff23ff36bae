// Small builders shared by the rules store and replication tests.
#pragma once

#include <optional>
#include <string>

#include "core/rules/store.h"
#include "core/store/store.h"
#include "shared/rule_records.h"

namespace vantu::rules::test {

// One fixed time for both stamps of a built rule, so results don't depend on the clock.
inline constexpr const char* kNow = "2026-03-01T10:00:00Z";

// Sets no expected revision, unlike change, and takes the rule id as given instead of reading it
// from a Rule.
inline RuleMutation propose(std::string op_id, std::string rule_id, std::string instruction) {
  RuleMutation m;
  m.op_id = std::move(op_id);
  m.rule_id = std::move(rule_id);
  m.kind = RuleMutationKind::Propose;
  m.instruction = std::move(instruction);
  m.proposal_kind = RuleProposalKind::Create;
  return m;
}

// Copies the id and revision out of the rule as passed: a copy at revision 3 expects revision 3,
// even if the stored rule has moved on since.
inline RuleMutation change(std::string op_id, RuleMutationKind kind, const Rule& rule) {
  RuleMutation m;
  m.op_id = std::move(op_id);
  m.rule_id = rule.id;
  m.expected_revision = rule.revision;
  m.kind = kind;
  return m;
}

inline RuleMutation set_active(std::string op_id, const Rule& rule, bool active) {
  RuleMutation m = change(std::move(op_id), RuleMutationKind::SetActive, rule);
  m.active = active;
  return m;
}

inline RuleMutation update(std::string op_id, const Rule& rule, std::string instruction) {
  RuleMutation m = change(std::move(op_id), RuleMutationKind::Update, rule);
  m.instruction = std::move(instruction);
  return m;
}

// Puts kNow in both time fields and leaves the last three optional fields empty.
inline Rule remote_rule(std::string id, std::string instruction, RuleState state, std::uint64_t revision) {
  return Rule{std::move(id), std::move(instruction), state, revision, kNow, kNow, std::nullopt, std::nullopt,
              std::nullopt};
}

// The refusal, or a plain message, as the user would read it.
template <class T>
std::string failure_text(const RuleResult<T>& result) {
  return result ? std::string() : result.error().message();
}

// Gives none for success and also for a failure that holds something other than a RuleError, so
// none alone does not prove success.
template <class T>
std::optional<RuleErrorCode> failure_code(const RuleResult<T>& result) {
  if (result) return std::nullopt;
  if (const auto* e = std::get_if<RuleError>(&result.error().error)) return e->code;
  return std::nullopt;
}

}  // namespace vantu::rules::test
