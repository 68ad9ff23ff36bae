// The account rules store: per owner key, the local copy of every rule, the
// queue of local changes the sync service has not confirmed yet, and the
// rules that take effect in the organizer's prompt.
//
// Every operation runs on the caller's connection under the caller's store
// lock; writes run inside the savepoint "vantu_rules", which nests inside the
// caller's own account-checked savepoint.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "shared/rule_records.h"

namespace vantu::rules {

template <class T>
using RuleResult = std::expected<T, RuleStoreError>;

inline constexpr std::string_view kRulesSavepoint = "vantu_rules";
inline constexpr std::string_view kLocalOwner = "local";

// Every rule of the owner, tombstones included, in id (byte) order.
RuleResult<std::vector<Rule>> list_rules(store::Store& store, std::string_view owner);

// The owner's queued changes in queue order, at most `limit` (-1: all).
RuleResult<std::vector<RuleOperation>> list_operations(store::Store& store, std::string_view owner,
                                                       std::int64_t limit);
// The whole queue.
RuleResult<std::vector<RuleOperation>> pending_operations(store::Store& store, std::string_view owner);

// The active rules the organizer follows, in id order. The "local" owner's
// take effect at once; a signed-in owner's only once the service holds an
// equal copy and no queued change touches them.
RuleResult<std::vector<Rule>> effective_rules(store::Store& store, std::string_view owner);

// Applies one change through the rule transition, writes the rules it
// returns and, for a signed-in owner, queues it for the sync service. A
// change sent again with the same op id while queued returns what the first
// wrote and writes nothing. Returns the rules written.
RuleResult<std::vector<Rule>> mutate(store::Store& store, std::string_view owner, const RuleMutation& mutation,
                                     std::string_view now);

// Writes one rule over the stored one with its id (or adds it).
RuleResult<void> store_local_rule(store::Store& store, std::string_view owner, const Rule& rule);

// ---- Shared with the replication side --------------------------------------

// Refuses the empty owner key.
RuleResult<void> check_owner(std::string_view owner);
// A database failure as a plain message with the database's own text.
RuleStoreError db_failure(const store::DbError& error);
// A refusal with a code and a sentence.
RuleStoreError refusal(RuleErrorCode code, std::string message, std::optional<Rule> current = std::nullopt);
// Begins "vantu_rules"; the guard rolls back to it and releases it when
// dropped unreleased.
RuleResult<store::Savepoint> begin_rules_savepoint(store::Store& store);
RuleResult<void> release_rules_savepoint(store::Savepoint& savepoint);

}  // namespace vantu::rules
