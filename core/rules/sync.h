// Rule replication: settles the queue of local rule changes against the sync
// service's answers and keeps the service's copy of every rule. The desktop
// program's rules sync talks to the service and hands each answer here; this
// side validates it and writes, inside the savepoint "vantu_rules".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/store.h"

namespace vantu::rules {

// Pull positions and cursors stay below 2^53.
inline constexpr std::uint64_t kMaxCursor = 9007199254740991ull;

// One page of the service's rules.
struct RulePullResult {
  std::string user_id;
  std::vector<Rule> rules;
  bool has_more = false;
  std::uint64_t cursor = 0;  // the pull position after this page
  bool operator==(const RulePullResult&) const = default;
};

// The service's acceptance of one pushed change.
struct RulePushResult {
  std::string user_id;
  std::string op_id;
  std::vector<Rule> rules;   // as the service holds them after the change
  std::uint64_t cursor = 0;  // not stored
  bool operator==(const RulePushResult&) const = default;
};

// The stored pull position; 0 before the first page.
RuleResult<std::uint64_t> read_cursor(store::Store& store, std::string_view owner);
// Whether a pull ever reached its last page; always true for "local".
RuleResult<bool> is_initialized(store::Store& store, std::string_view owner);

// Stores a page's rules as the service's copies, puts local rules that no
// queued change touches back to them, and advances the pull position.
RuleResult<void> apply_pull_page(store::Store& store, std::string_view owner, const RulePullResult& page);
// Settles the accepted change: stores the service's rules, drops the change
// from the queue and resets the rules no other queued change touches.
RuleResult<void> apply_push_result(store::Store& store, std::string_view owner, const RulePushResult& result);
// Keeps the service's refusal with the queued change, which stays in place.
RuleResult<void> record_operation_error(store::Store& store, std::string_view owner, std::string_view op_id,
                                        const RuleError& error);
// Drops a refused change and every later change that depends on it, and puts
// their rules back to the service's copy.
RuleResult<void> discard_conflict(store::Store& store, std::string_view owner, std::string_view op_id);

// ---- Building blocks, exposed for the rules sync and its tests ----------

// An answer is for the owner only when its user id is the owner's account id.
RuleResult<void> check_response_owner(std::string_view owner, std::string_view user_id);
// Keeps the service's copy unless the stored one has a higher revision.
RuleResult<void> store_remote_rule(store::Store& store, std::string_view owner, const Rule& rule);
// Puts each given rule that no queued change touches back to the service's
// copy, or deletes it locally when the service has none.
RuleResult<void> reset_to_remote(store::Store& store, std::string_view owner, const std::vector<std::string>& ids);

}  // namespace vantu::rules
