/*
 * Decides from a snapshot's ready flag and queued changes whether a capture may go ahead. All
 * changes are tested for waiting before any is tested for a refusal, so the waiting sentence wins
 * when both apply.
 */
#include "core/rules/snapshot.h"

#include <algorithm>

namespace vantu::rules {

bool waits_for_service(const RuleOperation& operation) {
  switch (operation.mutation.kind) {
    case RuleMutationKind::Confirm:
    case RuleMutationKind::Update:
      return true;
    case RuleMutationKind::SetActive:
      // An unset active compares unequal to true, so such a change does not wait.
      return operation.mutation.active == true;
    case RuleMutationKind::Propose:
    case RuleMutationKind::Decline:
    case RuleMutationKind::Delete:
      return false;
  }
  return false;
}

std::expected<void, std::string> check_ready(const RuleSnapshot& snapshot) {
  const auto& ops = snapshot.operations;
  if (!snapshot.ready || std::ranges::any_of(ops, waits_for_service)) {
    return std::unexpected(std::string(kRulesWaitingToSync));
  }
  if (std::ranges::any_of(ops, [](const RuleOperation& op) { return op.error.has_value(); })) {
    return std::unexpected(std::string(kRuleNeedsReview));
  }
  return {};
}

}  // namespace vantu::rules
