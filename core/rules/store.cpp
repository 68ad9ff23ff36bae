/*
 * Keeps each owner's rules and the queue of their unsent changes in SQLite. The write path,
 * mutate, works inside one savepoint: it loads rules and queue, answers a replay from what is
 * stored, or else applies the change, checks it against refused ones and writes the rules plus,
 * for an account, one outbox row. effective_rules compares the local rules with the remote copies
 * and leaves out those with queued changes. Database faults, unreadable JSON and refusals all come
 * back as RuleStoreError.
 */
#include "core/rules/store.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "shared/rule_mutations.h"

namespace vantu::rules {

namespace {

using Fail = std::unexpected<RuleStoreError>;

// For stored text that does not read: the error holds just a message, whereas refusal() wraps a
// rule error with a code.
Fail json_failure(std::string message) { return Fail(RuleStoreError{std::move(message)}); }

// One outbox row as stored, before its JSON columns are read.
struct OutboxRow {
  std::int64_t ordinal = 0;
  std::string owner_id;
  std::string op_id;
  std::string rule_id;
  std::string mutation;
  std::string affected_ids;
  std::optional<std::string> error;
};

RuleResult<Rule> read_body(const std::string& body) {
  auto rule = deserialize_rule(body);
  if (!rule) return json_failure(std::move(rule.error()));
  return std::move(*rule);
}

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// list_rules and list_operations run this before any query, and effective_rules and mutate get it
// through them. store_local_rule leaves it to its caller.
RuleResult<void> check_owner(std::string_view owner) {
  if (owner.empty()) return Fail(refusal(RuleErrorCode::Invalid, "Choose an account for these rules."));
  return {};
}

RuleStoreError db_failure(const store::DbError& error) { return RuleStoreError{store::sqlite_error_message(error)}; }

RuleStoreError refusal(RuleErrorCode code, std::string message, std::optional<Rule> current) {
  return RuleStoreError{new_rule_error(code, std::move(message), std::move(current))};
}

RuleResult<store::Savepoint> begin_rules_savepoint(store::Store& store) {
  auto savepoint = store::begin_savepoint(store, kRulesSavepoint);
  if (!savepoint) return Fail(db_failure(savepoint.error()));
  return std::move(*savepoint);
}

RuleResult<void> release_rules_savepoint(store::Savepoint& savepoint) {
  if (auto r = savepoint.release(); !r) return Fail(db_failure(r.error()));
  return {};
}

RuleResult<std::vector<Rule>> list_rules(store::Store& store, std::string_view owner) {
  if (auto c = check_owner(owner); !c) return Fail(std::move(c.error()));
  auto bodies = store::query_rows(store, "SELECT body FROM account_rules WHERE owner_id = ? ORDER BY id",
                                  store::read_text, owner);
  if (!bodies) return Fail(db_failure(bodies.error()));
  std::vector<Rule> rules;
  rules.reserve(bodies->size());
  // One body that does not read fails the whole call; the caller does not get a shorter list.
  for (const auto& body : *bodies) {
    auto rule = read_body(body);
    if (!rule) return Fail(std::move(rule.error()));
    rules.push_back(std::move(*rule));
  }
  return rules;
}

RuleResult<std::vector<RuleOperation>> list_operations(store::Store& store, std::string_view owner,
                                                       std::int64_t limit) {
  if (auto c = check_owner(owner); !c) return Fail(std::move(c.error()));
  auto rows = store::query_rows(
      store,
      "SELECT ordinal, owner_id, op_id, rule_id, mutation, affected_ids, error\n"
      "FROM rule_outbox WHERE owner_id = ? ORDER BY ordinal LIMIT ?",
      [](const store::Row& r) {
        // The indexes follow the column order of the SELECT, so the two have to change together.
        // The error column alone may be NULL.
        return OutboxRow{r.int64(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.opt_text(6)};
      },
      owner, limit);
  if (!rows) return Fail(db_failure(rows.error()));
  std::vector<RuleOperation> ops;
  ops.reserve(rows->size());
  for (auto& row : *rows) {
    RuleOperation op;
    op.ordinal = row.ordinal;
    op.owner_id = std::move(row.owner_id);
    op.op_id = std::move(row.op_id);
    op.rule_id = std::move(row.rule_id);
    auto mutation = deserialize_rule_mutation(row.mutation);
    if (!mutation) return json_failure(std::move(mutation.error()));
    op.mutation = std::move(*mutation);
    auto ids = deserialize_ids(row.affected_ids);
    if (!ids) return json_failure(std::move(ids.error()));
    op.affected_ids = std::move(*ids);
    // A NULL column leaves op.error empty, which marks a change that has not been refused.
    if (row.error) {
      auto error = deserialize_rule_error(*row.error);
      if (!error) return json_failure(std::move(error.error()));
      op.error = std::move(*error);
    }
    ops.push_back(std::move(op));
  }
  return ops;
}

RuleResult<std::vector<RuleOperation>> pending_operations(store::Store& store, std::string_view owner) {
  // SQLite takes a negative LIMIT as no limit, so this returns the whole queue.
  return list_operations(store, owner, -1);
}

// A rule counts as effective when it is active, no queued change touches it and, unless the owner
// is the local one, it equals its remote copy.
RuleResult<std::vector<Rule>> effective_rules(store::Store& store, std::string_view owner) {
  auto ops = pending_operations(store, owner);
  if (!ops) return Fail(std::move(ops.error()));
  std::set<std::string, std::less<>> queued;
  // Refused changes count too, and so does every rule a change affects: one with affected ids r1
  // and r2 keeps both out.
  for (const auto& op : *ops) queued.insert(op.affected_ids.begin(), op.affected_ids.end());

  // The LEFT JOIN keeps rules that have no remote row, with a NULL second column. An inner join
  // would drop them, and the local owner's rules need no remote copy.
  auto rows = store::query_rows(
      store,
      "SELECT local.body, remote.body FROM account_rules local\n"
      "LEFT JOIN rule_remote remote ON remote.owner_id = local.owner_id AND remote.id = local.id\n"
      "WHERE local.owner_id = ? AND json_extract(local.body, '$.state') = 'active' ORDER BY local.id",
      [](const store::Row& r) { return std::pair(r.text(0), r.opt_text(1)); }, owner);
  if (!rows) return Fail(db_failure(rows.error()));

  const bool local = owner == kLocalOwner;
  std::vector<Rule> effective;
  for (const auto& [local_body, remote_body] : *rows) {
    auto rule = read_body(local_body);
    if (!rule) return Fail(std::move(rule.error()));
    std::optional<Rule> remote;
    if (remote_body) {
      auto read = read_body(*remote_body);
      if (!read) return Fail(std::move(read.error()));
      remote = std::move(*read);
    }
    // The skip comes after both bodies are read, so an unreadable body fails the call even for a
    // rule that would be left out.
    if (queued.contains(rule->id)) continue;
    if (local || (remote && *remote == *rule)) effective.push_back(std::move(*rule));
  }
  return effective;
}

// Inserts the rule or, when this owner already has one with that id, replaces its body. The same
// id under another owner is a separate row.
RuleResult<void> store_local_rule(store::Store& store, std::string_view owner, const Rule& rule) {
  auto r = store::execute(store,
                          "INSERT INTO account_rules(owner_id, id, body) VALUES (?, ?, ?)\n"
                          "ON CONFLICT(owner_id, id) DO UPDATE SET body = excluded.body",
                          owner, rule.id, serialize_rule(rule));
  if (!r) return Fail(db_failure(r.error()));
  return {};
}

RuleResult<std::vector<Rule>> mutate(store::Store& store, std::string_view owner, const RuleMutation& mutation,
                                     std::string_view now) {
  // The savepoint opens before the reads, so the checks and the writes below work on the same
  // state. Just the two success paths, the replay and the end, reach the release.
  auto savepoint = begin_rules_savepoint(store);
  if (!savepoint) return Fail(std::move(savepoint.error()));

  auto rules = list_rules(store, owner);
  if (!rules) return Fail(std::move(rules.error()));
  auto ops = pending_operations(store, owner);
  if (!ops) return Fail(std::move(ops.error()));

  // The search covers changes still in the outbox. No row is queued here for the local owner, so a
  // repeated local change goes through apply_mutation again.
  auto same_op = std::find_if(ops->begin(), ops->end(), [&](const RuleOperation& op) {
    return op.op_id == mutation.op_id;
  });
  if (same_op != ops->end()) {
    // The same id with different content is a clash, not a replay, and is refused before anything
    // is written.
    if (same_op->mutation != mutation) {
      return Fail(refusal(RuleErrorCode::Conflict, "This operation ID was already used for another rule change."));
    }
    // A replay of a change still queued: what it wrote, nothing more.
    std::vector<Rule> written;
    // These are the rules as they stand now, in id order, so a later change to one of them shows
    // in the result.
    for (const auto& rule : *rules) {
      if (contains(same_op->affected_ids, rule.id)) written.push_back(rule);
    }
    if (auto r = release_rules_savepoint(*savepoint); !r) return Fail(std::move(r.error()));
    return written;
  }

  auto changed = apply_mutation(*rules, mutation, now);
  if (!changed) return Fail(RuleStoreError{std::move(changed.error())});

  // Every rule about to be written is checked, not just mutation.rule_id. If a refused change
  // affected r1 and r2, a new change that would write r2 is turned away. This runs before the
  // first write.
  for (const auto& op : *ops) {
    if (!op.error) continue;
    for (const auto& rule : *changed) {
      if (contains(op.affected_ids, rule.id)) {
        return Fail(refusal(RuleErrorCode::Conflict, "Resolve this rule's sync conflict before changing it."));
      }
    }
  }

  std::vector<std::string> ids;
  for (const auto& rule : *changed) {
    if (auto r = store_local_rule(store, owner, rule); !r) return Fail(std::move(r.error()));
    ids.push_back(rule.id);
  }
  // The local owner has nothing to send, and a change that produced no rules is not queued either.
  // The ids collected above become affected_ids, which the replay, the conflict check and
  // effective_rules rely on.
  if (owner != kLocalOwner && !changed->empty()) {
    auto queued = store::execute(
        store, "INSERT INTO rule_outbox(owner_id, op_id, rule_id, mutation, affected_ids) VALUES (?, ?, ?, ?, ?)",
        owner, mutation.op_id, mutation.rule_id, serialize_rule_mutation(mutation), serialize_ids(ids));
    if (!queued) return Fail(db_failure(queued.error()));
  }
  // The rule rows and the outbox row are released together, and the caller sees the changed rules
  // only once that has worked.
  if (auto r = release_rules_savepoint(*savepoint); !r) return Fail(std::move(r.error()));
  return std::move(*changed);
}

}  // namespace vantu::rules
