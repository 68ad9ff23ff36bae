/*
 * Answers from the sync service are settled here against three sets of rows: the service's copies
 * in rule_remote, the queued changes in rule_outbox and the local rules in account_rules. An
 * answer is checked first, then a savepoint is opened, the service's copies are stored, the queue
 * is changed and reset_to_remote brings the local rules into line. Queue rows must be deleted
 * before that reset, because it reads the queue afresh and leaves alone whatever a queued change
 * still touches. An early return drops the savepoint guard, which undoes the steps so far.
 */
#include "core/rules/sync.h"

#include <algorithm>
#include <set>
#include <utility>

#include "shared/rule_mutations.h"

namespace vantu::rules {

namespace {

using Fail = std::unexpected<RuleStoreError>;

constexpr std::string_view kUserPrefix = "user:";
constexpr std::string_view kChangeGone = "This pending rule change no longer exists.";

// Revisions run from 1 to kMaxRevision, both included. A deleted rule must carry no text, so a
// tombstone with an instruction is refused.
bool is_valid_remote_rule(const Rule& rule) {
  if (!is_valid_id(rule.id) || rule.revision < 1 || rule.revision > kMaxRevision) return false;
  return rule.state != RuleState::Deleted || rule.instruction.empty();
}

// One shared id is enough. A change with no affected ids touches nothing.
bool touches(const RuleOperation& op, const std::set<std::string, std::less<>>& ids) {
  return std::any_of(op.affected_ids.begin(), op.affected_ids.end(),
                     [&](const std::string& id) { return ids.contains(id); });
}

}  // namespace

// Removes the prefix from the owner key before comparing: "user:u1" accepts "u1" but not
// "user:u1". A key without the prefix is compared as it stands.
RuleResult<void> check_response_owner(std::string_view owner, std::string_view user_id) {
  if (auto c = check_owner(owner); !c) return c;
  std::string_view account = owner;
  if (account.starts_with(kUserPrefix)) account.remove_prefix(kUserPrefix.size());
  // The local owner needs its own test, since a user id of "local" would otherwise match the key.
  if (owner == kLocalOwner || account != user_id) {
    return Fail(refusal(RuleErrorCode::Invalid, "The rule response belongs to another account."));
  }
  return {};
}

// Opens no savepoint of its own, so callers that write more than one row must hold one. A lower
// revision is ignored without an error: with revision 2 stored, an incoming 1 changes nothing,
// while another 2 replaces the body.
RuleResult<void> store_remote_rule(store::Store& store, std::string_view owner, const Rule& rule) {
  if (!is_valid_remote_rule(rule)) {
    return Fail(refusal(RuleErrorCode::Invalid, "The service returned an invalid rule."));
  }
  auto r = store::execute(store,
                          "INSERT INTO rule_remote(owner_id, id, body) VALUES (?, ?, ?)\n"
                          "ON CONFLICT(owner_id, id) DO UPDATE SET body = excluded.body\n"
                          "WHERE json_extract(excluded.body, '$.revision') >= json_extract(rule_remote.body, "
                          "'$.revision')",
                          owner, rule.id, serialize_rule(rule));
  if (!r) return Fail(db_failure(r.error()));
  return {};
}

// The queue is read once at the start, so a change being settled must already be deleted or its
// rules would be skipped. Ids may repeat, since a second pass writes the same result.
RuleResult<void> reset_to_remote(store::Store& store, std::string_view owner, const std::vector<std::string>& ids) {
  auto ops = pending_operations(store, owner);
  if (!ops) return Fail(std::move(ops.error()));
  std::set<std::string, std::less<>> queued;
  for (const auto& op : *ops) queued.insert(op.affected_ids.begin(), op.affected_ids.end());

  for (const auto& id : ids) {
    // The local rule still shows a change the service has not settled. Overwriting it would hide
    // that change from the user.
    if (queued.contains(id)) continue;
    auto body = store::query_optional(store, "SELECT body FROM rule_remote WHERE owner_id = ? AND id = ?",
                                      store::read_text, owner, id);
    if (!body) return Fail(db_failure(body.error()));
    // The outer result tells whether the query worked, the inner optional whether the service's
    // copy exists.
    if (*body) {
      auto rule = deserialize_rule(**body);
      if (!rule) return Fail(RuleStoreError{std::move(rule.error())});
      if (auto r = store_local_rule(store, owner, *rule); !r) return r;
    } else {
      // Without a service copy the rule existed only through local changes that are no longer
      // queued. Deleting a row that is already gone is no error.
      auto r = store::execute(store, "DELETE FROM account_rules WHERE owner_id = ? AND id = ?", owner, id);
      if (!r) return Fail(db_failure(r.error()));
    }
  }
  return {};
}

RuleResult<void> apply_pull_page(store::Store& store, std::string_view owner, const RulePullResult& page) {
  if (auto c = check_response_owner(owner, page.user_id); !c) return c;
  // A page that promises more must bring rules, while an empty last page is valid. The cursor
  // limit also keeps the later cast to a signed integer exact.
  if (page.cursor > kMaxCursor || (page.has_more && page.rules.empty())) {
    return Fail(refusal(RuleErrorCode::Invalid, "The service returned an invalid rules page."));
  }
  auto savepoint = begin_rules_savepoint(store);
  if (!savepoint) return Fail(std::move(savepoint.error()));

  std::vector<std::string> ids;
  for (const auto& rule : page.rules) {
    // One invalid rule fails the page, and the rules stored before it are rolled back with it.
    if (auto r = store_remote_rule(store, owner, rule); !r) return r;
    ids.push_back(rule.id);
  }
  // The reset reads rule_remote and not the page, so an outdated rule in the page cannot replace a
  // newer one locally.
  if (auto r = reset_to_remote(store, owner, ids); !r) return r;
  // Both columns only grow. With 40 stored, a page at 7 leaves 40, and initialized stays 1 even if
  // a later page has more to come.
  auto state = store::execute(store,
                              "INSERT INTO rule_sync_state(owner_id, cursor, initialized) VALUES (?, ?, ?)\n"
                              "ON CONFLICT(owner_id) DO UPDATE SET cursor = MAX(rule_sync_state.cursor, "
                              "excluded.cursor),\n"
                              "initialized = MAX(rule_sync_state.initialized, excluded.initialized)",
                              owner, static_cast<std::int64_t>(page.cursor), page.has_more ? 0 : 1);
  if (!state) return Fail(db_failure(state.error()));
  return release_rules_savepoint(*savepoint);
}

RuleResult<void> apply_push_result(store::Store& store, std::string_view owner, const RulePushResult& result) {
  if (auto c = check_response_owner(owner, result.user_id); !c) return c;
  auto savepoint = begin_rules_savepoint(store);
  if (!savepoint) return Fail(std::move(savepoint.error()));

  auto ops = pending_operations(store, owner);
  if (!ops) return Fail(std::move(ops.error()));
  // Looked up before the row is deleted, because its affected ids are needed for the reset.
  auto found = std::find_if(ops->begin(), ops->end(), [&](const RuleOperation& op) {
    return op.op_id == result.op_id;
  });

  std::vector<std::string> ids;
  for (const auto& rule : result.rules) {
    if (auto r = store_remote_rule(store, owner, rule); !r) return r;
    ids.push_back(rule.id);
  }
  // The answer may leave out a rule the change touched. Adding the queued ids lets the reset
  // delete such a rule locally when the service has no copy.
  if (found != ops->end()) ids.insert(ids.end(), found->affected_ids.begin(), found->affected_ids.end());

  auto removed = store::execute(store, "DELETE FROM rule_outbox WHERE owner_id = ? AND op_id = ?", owner,
                                result.op_id);
  // Deleting no row is accepted, so an acknowledgment that arrives twice still stores its rules.
  if (!removed) return Fail(db_failure(removed.error()));
  if (auto r = reset_to_remote(store, owner, ids); !r) return r;
  return release_rules_savepoint(*savepoint);
}

RuleResult<void> record_operation_error(store::Store& store, std::string_view owner, std::string_view op_id,
                                        const RuleError& error) {
  if (auto c = check_owner(owner); !c) return c;
  auto savepoint = begin_rules_savepoint(store);
  if (!savepoint) return Fail(std::move(savepoint.error()));

  auto changed = store::execute(store, "UPDATE rule_outbox SET error = ? WHERE owner_id = ? AND op_id = ?",
                                serialize_rule_error(error), owner, op_id);
  if (!changed) return Fail(db_failure(changed.error()));
  // No row matched, so there is no change to attach the refusal to.
  if (*changed == 0) return Fail(refusal(RuleErrorCode::NotFound, std::string(kChangeGone)));
  // The service's rule is stored but the local one is not reset, as the refused change is still
  // queued. A later discard can then restore this copy.
  if (error.current_rule) {
    if (auto r = store_remote_rule(store, owner, *error.current_rule); !r) return r;
  }
  return release_rules_savepoint(*savepoint);
}

RuleResult<void> discard_conflict(store::Store& store, std::string_view owner, std::string_view op_id) {
  auto savepoint = begin_rules_savepoint(store);
  if (!savepoint) return Fail(std::move(savepoint.error()));
  auto ops = pending_operations(store, owner);
  if (!ops) return Fail(std::move(ops.error()));

  auto found = std::find_if(ops->begin(), ops->end(), [&](const RuleOperation& op) { return op.op_id == op_id; });
  if (found == ops->end()) return Fail(refusal(RuleErrorCode::NotFound, std::string(kChangeGone)));
  // Without a recorded refusal the service may still accept the change, so it cannot be dropped
  // yet.
  if (!found->error) {
    return Fail(refusal(RuleErrorCode::Invalid,
                        "This change is still waiting for the service. Retry it before discarding."));
  }
  std::set<std::string, std::less<>> affected(found->affected_ids.begin(), found->affected_ids.end());
  // The queue is read in ordinal order, so the earlier changes stand before it.
  for (auto it = ops->begin(); it != found; ++it) {
    if (touches(*it, affected)) {
      return Fail(refusal(RuleErrorCode::Invalid, "Resolve the earlier rule change before discarding this conflict."));
    }
  }
  // The set grows during one forward pass. If the discarded change touches a, a later one on a and
  // c adds c, and one after that on c and d goes too. A change on c alone that stands before c was
  // added stays.
  for (auto it = found; it != ops->end(); ++it) {
    if (it != found && !touches(*it, affected)) continue;
    affected.insert(it->affected_ids.begin(), it->affected_ids.end());
    auto removed = store::execute(store, "DELETE FROM rule_outbox WHERE owner_id = ? AND op_id = ?", owner,
                                  it->op_id);
    if (!removed) return Fail(db_failure(removed.error()));
  }
  // Rules that a remaining change still touches are skipped by the reset and keep their local
  // form.
  if (auto r = reset_to_remote(store, owner, std::vector<std::string>(affected.begin(), affected.end())); !r) return r;
  return release_rules_savepoint(*savepoint);
}

RuleResult<std::uint64_t> read_cursor(store::Store& store, std::string_view owner) {
  if (auto c = check_owner(owner); !c) return Fail(std::move(c.error()));
  auto cursor = store::query_optional(store, "SELECT cursor FROM rule_sync_state WHERE owner_id = ?",
                                      store::read_int64, owner);
  if (!cursor) return Fail(db_failure(cursor.error()));
  // No row means that no page has been applied yet, so the pull starts at 0.
  if (!*cursor) return 0;
  if (**cursor < 0 || static_cast<std::uint64_t>(**cursor) > kMaxCursor) {
    // This failure carries a plain message and no error code, unlike the refusals.
    return Fail(RuleStoreError{std::string("Invalid stored rule cursor.")});
  }
  return static_cast<std::uint64_t>(**cursor);
}

RuleResult<bool> is_initialized(store::Store& store, std::string_view owner) {
  if (auto c = check_owner(owner); !c) return Fail(std::move(c.error()));
  // The local owner never pulls and has no state row, so the query below would answer false.
  if (owner == kLocalOwner) return true;
  // EXISTS yields one row holding 0 or 1, so a missing owner reads as false and not as a failed
  // query.
  auto exists = store::query_row(
      store, "SELECT EXISTS(SELECT 1 FROM rule_sync_state WHERE owner_id = ? AND initialized = 1)", store::read_int64,
      owner);
  if (!exists) return Fail(db_failure(exists.error()));
  return *exists != 0;
}

}  // namespace vantu::rules
