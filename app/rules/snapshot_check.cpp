#include "app/rules/snapshot_check.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "app/shell/state.h"
#include "core/rules/store.h"
#include "core/rules/sync.h"

namespace vantu::rules {

namespace snapshot_check_detail {

// The effective rules as compared: id, revision and instruction, by id in
// byte order.
std::vector<std::tuple<std::string_view, std::uint64_t, std::string_view>> fingerprint(const RuleSnapshot& s) {
  std::vector<std::tuple<std::string_view, std::uint64_t, std::string_view>> out;
  out.reserve(s.effective.size());
  for (const Rule& rule : s.effective) out.emplace_back(rule.id, rule.revision, rule.instruction);
  std::ranges::stable_sort(out, {}, [](const auto& entry) { return std::get<0>(entry); });
  return out;
}

// The owner's rules as they stand, read in the order a snapshot is always
// read: every rule, the effective ones, the queue, whether a pull landed.
std::expected<RuleSnapshot, std::string> read_current(store::Store& store, std::string_view owner) {
  RuleSnapshot snapshot;
  snapshot.owner = std::string(owner);
  auto all = list_rules(store, owner);
  if (!all) return std::unexpected(all.error().message());
  snapshot.rules = std::move(*all);
  auto effective = effective_rules(store, owner);
  if (!effective) return std::unexpected(effective.error().message());
  snapshot.effective = std::move(*effective);
  auto operations = pending_operations(store, owner);
  if (!operations) return std::unexpected(operations.error().message());
  snapshot.operations = std::move(*operations);
  auto ready = is_initialized(store, owner);
  if (!ready) return std::unexpected(ready.error().message());
  snapshot.ready = *ready;
  return snapshot;
}

}  // namespace snapshot_check_detail

std::expected<void, std::string> compare_rule_snapshots(const RuleSnapshot& current, const RuleSnapshot& started) {
  bool unsettled = std::ranges::any_of(current.operations, [](const RuleOperation& op) {
    return waits_for_service(op) || op.error.has_value();
  });
  if (!current.ready || unsettled ||
      snapshot_check_detail::fingerprint(current) != snapshot_check_detail::fingerprint(started)) {
    return std::unexpected(std::string(kRulesChanged));
  }
  return {};
}

std::expected<void, std::string> ensure_snapshot_unchanged(lib::AppState& state, const RuleSnapshot& started) {
  std::expected<RuleSnapshot, std::string> current;
  {
    auto store = state.store.lock();
    current = snapshot_check_detail::read_current(*store, started.owner);
  }
  if (!current) return std::unexpected(std::move(current.error()));
  return compare_rule_snapshots(*current, started);
}

}  // namespace vantu::rules
