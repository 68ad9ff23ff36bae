/*
 * These tests drive the rule store through mutate and read the outcome back as stored rules,
 * queued changes and effective rules. The sync service is played by apply_push_result and
 * record_operation_error, which settle or refuse a queued change by its op id. That makes the
 * order of calls matter: a signed-in owner's rule reaches effective_rules only after its queued
 * changes are settled. Some tests alter the tables with plain SQL to reach states that a normal
 * run of changes does not produce.
 */
#include "core/rules/store.h"

#include <gtest/gtest.h>

#include "core/rules/sync.h"
#include "core/rules/test_support.h"
#include "testing/temp_store.h"

namespace vantu::rules {
namespace {

using namespace test;

class RulesStoreTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Members are built in declaration order and destroyed in reverse, so dir must stay above s: the
  // store opens inside it and is gone before it.
  store::Store s = testing::open_test_store(dir);

  // The rules a change must write.
  std::vector<Rule> must_mutate(std::string_view owner, const RuleMutation& m) {
    // A refusal is only recorded as a test failure and an empty vector comes back, so a caller
    // that indexes the result should first be sure the change went through.
    auto written = mutate(s, owner, m, kNow);
    EXPECT_TRUE(written) << failure_text(written);
    return written.value_or(std::vector<Rule>{});
  }

  // A confirmed active rule for the owner.
  Rule active_rule(std::string_view owner, const std::string& id, const std::string& text) {
    // For a signed-in owner this leaves two queued changes, "op-p-r1" and "op-c-r1" for id "r1",
    // so the rule is active but not yet effective.
    auto proposed = must_mutate(owner, propose("op-p-" + id, id, text));
    auto confirmed = must_mutate(owner, change("op-c-" + id, RuleMutationKind::Confirm, proposed.at(0)));
    return confirmed.at(0);
  }

  std::vector<Rule> effective(std::string_view owner) {
    auto rules = effective_rules(s, owner);
    EXPECT_TRUE(rules) << failure_text(rules);
    return rules.value_or(std::vector<Rule>{});
  }

  // A failed query gives -1, so a mistake in the SQL cannot pass for a count of 0.
  std::int64_t count(std::string_view sql) { return store::query_row(s, sql, store::read_int64).value_or(-1); }
};

TEST_F(RulesStoreTest, LocalOwnerTakesEffectAtOnceAndQueuesNothing) {
  // The leading and trailing blanks go, and the inner run of spaces and the tab each become one
  // space.
  auto written = must_mutate("local", propose("op1", "r1", "  Call   mom\tweekly "));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].instruction, "Call mom weekly");
  EXPECT_EQ(written[0].state, RuleState::Pending);
  EXPECT_EQ(written[0].revision, 1u);
  // A proposal is only pending, so even the local owner does not follow it before the confirm.
  EXPECT_TRUE(effective("local").empty());

  auto confirmed = must_mutate("local", change("op2", RuleMutationKind::Confirm, written[0]));
  EXPECT_EQ(effective("local"), confirmed);
  EXPECT_EQ(count("SELECT count(*) FROM rule_outbox"), 0);
  // Comparing the result with a plain vector also requires success: a result that holds an error
  // equals no vector.
  EXPECT_EQ(list_rules(s, "local"), confirmed);
  // Other owners' rules are apart.
  EXPECT_EQ(list_rules(s, "user:u1")->size(), 0u);
}

TEST_F(RulesStoreTest, ChangeThatChangesNothingWritesNothing) {
  Rule rule = active_rule("user:u1", "r1", "Say hi");
  auto before = pending_operations(s, "user:u1");
  ASSERT_TRUE(before);
  // The rule is already active. The change succeeds with an empty list instead of being refused,
  // and "op-same" never enters the queue.
  auto written = must_mutate("user:u1", set_active("op-same", rule, true));
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(*pending_operations(s, "user:u1"), *before);
  EXPECT_EQ(list_rules(s, "user:u1"), std::vector<Rule>{rule});
}

TEST_F(RulesStoreTest, QueuedChangesAndOpIdReplay) {
  auto proposed = must_mutate("user:u1", propose("op1", "r1", "Say hi"));
  // The op id has to be looked up before the transition runs. Taken as a fresh proposal, this call
  // would be refused because r1 already exists.
  auto replay = must_mutate("user:u1", propose("op1", "r1", "Say hi"));
  EXPECT_EQ(replay, proposed);

  auto ops = pending_operations(s, "user:u1");
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 1u);
  const RuleOperation& op = ops->front();
  EXPECT_EQ(op.owner_id, "user:u1");
  EXPECT_EQ(op.op_id, "op1");
  EXPECT_EQ(op.rule_id, "r1");
  EXPECT_EQ(op.mutation, propose("op1", "r1", "Say hi"));
  EXPECT_EQ(op.affected_ids, std::vector<std::string>{"r1"});
  EXPECT_EQ(op.error, std::nullopt);

  // One added character makes it a different change, so the queued mutation is compared as well as
  // the op id.
  auto reused = mutate(s, "user:u1", propose("op1", "r1", "Say hi!"), kNow);
  EXPECT_EQ(failure_text(reused), "This operation ID was already used for another rule change.");
  EXPECT_EQ(failure_code(reused), RuleErrorCode::Conflict);

  // Once the service took the change its op id is free again: the same
  // proposal is now a fresh one and meets its own rule.
  ASSERT_TRUE(apply_push_result(s, "user:u1", RulePushResult{"u1", "op1", proposed, 1}));
  auto again = mutate(s, "user:u1", propose("op1", "r1", "Say hi"), kNow);
  EXPECT_EQ(failure_text(again), "This proposal already exists or was deleted.");
}

TEST_F(RulesStoreTest, SignedInRuleIsEffectiveOnlyWhenTheServiceHoldsItAndNothingIsQueued) {
  const std::string owner = "user:u1";
  auto proposed = must_mutate(owner, propose("op1", "r1", "Say hi"));
  auto confirmed = must_mutate(owner, change("op2", RuleMutationKind::Confirm, proposed[0]));
  // Nothing has reached the service yet: two queued changes touch r1 and there is no remote copy
  // to compare with.
  EXPECT_TRUE(effective(owner).empty());

  // The service took the proposal; the confirm is still queued.
  ASSERT_TRUE(apply_push_result(s, owner, RulePushResult{"u1", "op1", proposed, 1}));
  // The service's copy is now the pending proposal, but op2 still touches r1, so settling op1 must
  // not put the local rule back to it.
  EXPECT_EQ(list_rules(s, owner), confirmed);
  EXPECT_TRUE(effective(owner).empty());

  // With nothing queued, a remote copy that differs still keeps it out.
  ASSERT_TRUE(store::execute(s, "DELETE FROM rule_outbox WHERE op_id = 'op2'"));
  // The local rule is the confirmed one while the service's copy is still the proposal, so an
  // empty queue alone is not enough.
  EXPECT_TRUE(effective(owner).empty());
  // An acknowledgment of a change no longer queued still stores and resets.
  ASSERT_TRUE(apply_push_result(s, owner, RulePushResult{"u1", "op2", confirmed, 2}));
  // op2 is no longer queued, so the ids to reset come from the answer's rules alone. Both copies
  // are now equal and the rule takes effect.
  EXPECT_EQ(effective(owner), confirmed);

  // A queued change to a confirmed rule takes it out until it settles.
  auto edited = must_mutate(owner, update("op3", confirmed[0], "Say hello"));
  EXPECT_TRUE(effective(owner).empty());
  ASSERT_TRUE(apply_push_result(s, owner, RulePushResult{"u1", "op3", edited, 3}));
  EXPECT_EQ(effective(owner), edited);

  // Inactive and deleted rules are never effective.
  auto off = must_mutate(owner, set_active("op4", edited[0], false));
  ASSERT_TRUE(apply_push_result(s, owner, RulePushResult{"u1", "op4", off, 4}));
  // The copies agree and the queue is empty here, so only the inactive state keeps the rule out.
  EXPECT_TRUE(effective(owner).empty());
  auto gone = must_mutate(owner, change("op5", RuleMutationKind::Delete, off[0]));
  ASSERT_TRUE(apply_push_result(s, owner, RulePushResult{"u1", "op5", gone, 5}));
  auto listed = list_rules(s, owner);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().state, RuleState::Deleted);
  // The text must be emptied on deletion. An answer holding a deleted rule with text is refused,
  // and the push result above would then fail.
  EXPECT_EQ(listed->front().instruction, "");
  EXPECT_TRUE(effective(owner).empty());
}

TEST_F(RulesStoreTest, RefusedChangeFreezesItsRules) {
  const std::string owner = "user:u1";
  auto proposed = must_mutate(owner, propose("op1", "r1", "Say hi"));
  // The refusal stays on op1 in the queue, and that recorded error is what blocks r1. A change
  // merely waiting for the service does not block later ones.
  ASSERT_TRUE(record_operation_error(s, owner, "op1",
                                     new_rule_error(RuleErrorCode::Duplicate, "An equivalent rule already exists.")));
  auto blocked = mutate(s, owner, change("op2", RuleMutationKind::Confirm, proposed[0]), kNow);
  EXPECT_EQ(failure_text(blocked), "Resolve this rule's sync conflict before changing it.");
  EXPECT_EQ(failure_code(blocked), RuleErrorCode::Conflict);
  EXPECT_EQ(list_rules(s, owner), proposed);
  // Only op1 is queued: the blocked confirm left no row behind.
  EXPECT_EQ(pending_operations(s, owner)->size(), 1u);
  // Other rules can still change.
  EXPECT_EQ(must_mutate(owner, propose("op3", "r2", "Say bye")).size(), 1u);
}

TEST_F(RulesStoreTest, RefusalsAndFailuresLeaveNothingBehind) {
  // The unary plus turns each lambda into a plain function pointer. Without it the four lambdas
  // have four different types and the list has no common element type.
  for (auto* run : {+[](store::Store& st) { return failure_text(list_rules(st, "")); },
                    +[](store::Store& st) { return failure_text(list_operations(st, "", -1)); },
                    +[](store::Store& st) { return failure_text(effective_rules(st, "")); },
                    +[](store::Store& st) { return failure_text(mutate(st, "", propose("o", "r", "x"), kNow)); }}) {
    EXPECT_EQ(run(s), "Choose an account for these rules.");
  }
  // Blanks are collapsed before the length is checked, so three spaces count as no text.
  auto refused = mutate(s, "user:u1", propose("op1", "r1", "   "), kNow);
  EXPECT_EQ(failure_text(refused), "A rule needs 1\u2013500 characters of readable text.");
  EXPECT_EQ(failure_code(refused), RuleErrorCode::Invalid);

  // A failure after the rules were written rolls them back too.
  ASSERT_TRUE(s.execute_batch(
      "CREATE TEMP TRIGGER no_queue BEFORE INSERT ON rule_outbox BEGIN SELECT RAISE(ABORT, 'queue is full'); END"));
  // The trigger's own message comes through unchanged, which shows that database failures are
  // passed on as plain text.
  EXPECT_EQ(failure_text(mutate(s, "user:u1", propose("op1", "r1", "Say hi"), kNow)), "queue is full");
  EXPECT_EQ(count("SELECT count(*) FROM account_rules"), 0);
  // In SQLite an outermost savepoint opens a transaction, so one left unreleased would show here.
  EXPECT_FALSE(s.in_transaction());
}

TEST_F(RulesStoreTest, NestsInsideTheCallersTransaction) {
  {
    auto tx = store::begin_immediate(s);
    ASSERT_TRUE(tx);
    must_mutate("user:u1", propose("op1", "r1", "Say hi"));
    // Releasing the inner savepoint must not end the caller's transaction, or the rollback below
    // would have nothing left to undo.
    EXPECT_TRUE(s.in_transaction());
    // Dropped uncommitted: the caller's rollback takes the change with it.
  }
  EXPECT_EQ(count("SELECT count(*) FROM account_rules"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM rule_outbox"), 0);
}

TEST_F(RulesStoreTest, ListingOrderLimitAndUnreadableBodies) {
  int n = 0;
  // The ids are queued as b, _, B, a, while their byte order is B (0x42), _ (0x5F), a (0x61), b
  // (0x62). Queue order and id order can therefore not be confused.
  for (std::string id : {"b", "_", "B", "a"}) {
    must_mutate("user:u1", propose("op" + id, id, "Rule " + std::to_string(++n)));
  }
  auto rules = list_rules(s, "user:u1");
  ASSERT_TRUE(rules);
  std::vector<std::string> ids;
  for (const auto& r : *rules) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "_", "a", "b"}));

  // The limit keeps the oldest changes, so the first two proposals come back whatever their ids.
  auto two = list_operations(s, "user:u1", 2);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ(two->at(0).rule_id, "b");
  EXPECT_EQ(two->at(1).rule_id, "_");
  EXPECT_LT(two->at(0).ordinal, two->at(1).ordinal);
  EXPECT_EQ(pending_operations(s, "user:u1")->size(), 4u);

  ASSERT_TRUE(store::execute(s, "UPDATE account_rules SET body = ? WHERE id = 'a'",
                             R"({"id":"a","instruction":"x","state":"active","created_at":"c","updated_at":"u"})"));
  // The body is 79 characters long, so the missing field is noticed at its closing brace. One
  // unreadable rule fails the whole listing instead of being skipped.
  EXPECT_EQ(failure_text(list_rules(s, "user:u1")), "missing field `revision` at line 1 column 79");
  EXPECT_EQ(failure_text(effective_rules(s, "user:u1")), "missing field `revision` at line 1 column 79");

  ASSERT_TRUE(store::execute(s, "UPDATE rule_outbox SET affected_ids = '{}' WHERE rule_id = 'b'"));
  // An empty object is valid JSON but not a list of ids, and that one row fails the listing of the
  // whole queue.
  EXPECT_FALSE(list_operations(s, "user:u1", -1));
}

}  // namespace
}  // namespace vantu::rules
