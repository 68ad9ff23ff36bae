/*
 * Compares the rules now in the store with those a capture started from; a failed read keeps its
 * own text.
 */
#include "app/rules/snapshot_check.h"

#include <algorithm>

#include "app/rules/snapshot.h"
#include "core/rules/snapshot.h"

namespace vantu::rules {

std::expected<void, std::string> compare_rule_snapshots(const RuleSnapshot& current, const RuleSnapshot& started) {
  // The error is tested separately so that a refused change counts even when it no longer waits.
  // Only `current` is asked for its queue and readiness.
  bool unsettled = std::ranges::any_of(current.operations, [](const RuleOperation& op) {
    return waits_for_service(op) || op.error.has_value();
  });
  if (!current.ready || unsettled || effective_fingerprint(current) != effective_fingerprint(started)) {
    return std::unexpected(std::string(kRulesChanged));
  }
  return {};
}

std::expected<void, std::string> ensure_snapshot_unchanged(lib::AppState& state, const RuleSnapshot& started) {
  auto current = snapshot(state, started.owner);
  if (!current) return std::unexpected(std::move(current.error()));
  return compare_rule_snapshots(*current, started);
}

}  // namespace vantu::rules
