/*
 * These tests hand made-up service answers to the replication functions and check the three places
 * they may change: the service's copies, the local rules and the queue. Local changes are made
 * with mutate for one signed-in owner, then accepted, refused or discarded by op id. Failure cases
 * also check that nothing written before the error remains. Small readers in the fixture fetch
 * each side separately, since many cases turn on the local and the remote copy differing.
 */
#include "core/rules/sync.h"

#include <gtest/gtest.h>

#include "core/rules/test_support.h"
#include "testing/temp_store.h"

namespace vantu::rules {
namespace {

using namespace test;

// One above the highest cursor allowed, so k2p53 is the first value refused and k2p53 - 1 the last
// accepted.
constexpr std::uint64_t k2p53 = 9007199254740992ull;
// Answers for this owner must carry the user id "u1", without the prefix.
const std::string kOwner = "user:u1";

class RulesSyncTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  store::Store s = testing::open_test_store(dir);

  std::vector<Rule> must_mutate(const RuleMutation& m) {
    auto written = mutate(s, kOwner, m, kNow);
    EXPECT_TRUE(written) << failure_text(written);
    return written.value_or(std::vector<Rule>{});
  }

  // The service's copy of a rule, if it holds one.
  std::optional<Rule> remote(std::string_view id) {
    // Reads the table directly to see the service's copy apart from the local one. A failed query,
    // a missing row and an unreadable body all come back as nullopt.
    auto body = store::query_optional(s, "SELECT body FROM rule_remote WHERE owner_id = ? AND id = ?",
                                      store::read_text, kOwner, id);
    if (!body || !*body) return std::nullopt;
    auto rule = deserialize_rule(**body);
    return rule ? std::optional<Rule>(*rule) : std::nullopt;
  }

  // Goes through list_rules, so a deleted rule is still found as a tombstone. nullopt means that
  // the row itself is gone.
  std::optional<Rule> local(std::string_view id) {
    auto rules = list_rules(s, kOwner);
    EXPECT_TRUE(rules);
    for (const auto& r : rules.value_or(std::vector<Rule>{})) {
      if (r.id == id) return r;
    }
    return std::nullopt;
  }

  // The ids come in queue order, so comparisons check the order of the remaining changes as well
  // as their presence.
  std::vector<std::string> queued_op_ids() {
    std::vector<std::string> ids;
    auto ops = pending_operations(s, kOwner);
    EXPECT_TRUE(ops);
    for (const auto& op : ops.value_or(std::vector<RuleOperation>{})) ids.push_back(op.op_id);
    return ids;
  }

  // The refusal carries no current rule, so the service's copy stays as it was. A failed ASSERT
  // here ends only this helper, not the calling test.
  void refuse_op(std::string_view op_id) {
    ASSERT_TRUE(record_operation_error(s, kOwner, op_id,
                                       new_rule_error(RuleErrorCode::Conflict, "This rule changed.")));
  }
};

TEST_F(RulesSyncTest, AnswersMustBelongToTheOwnersAccount) {
  RulePullResult page{"u1", {}, false, 0};
  for (std::string owner : {"local", "user:other"}) {
    EXPECT_EQ(failure_text(apply_pull_page(s, owner, page)), "The rule response belongs to another account.");
    // No change "op" is queued. The owner is checked before the queue is read, so that does not
    // matter.
    EXPECT_EQ(failure_text(apply_push_result(s, owner, RulePushResult{"u1", "op", {}, 0})),
              "The rule response belongs to another account.");
  }
  // Here the user id equals the owner key, and the local owner is still refused.
  RulePullResult local_page{"local", {}, false, 0};
  EXPECT_EQ(failure_code(apply_pull_page(s, "local", local_page)), RuleErrorCode::Invalid);
  EXPECT_EQ(failure_text(apply_pull_page(s, "local", local_page)), "The rule response belongs to another account.");
  // The whole key is not an account id: "user:u1" is compared as "u1" and does not match.
  EXPECT_EQ(failure_text(apply_pull_page(s, kOwner, RulePullResult{kOwner, {}, false, 0})),
            "The rule response belongs to another account.");
  // An empty owner gets its own message, because that check comes before the comparison of
  // accounts.
  EXPECT_EQ(failure_text(apply_pull_page(s, "", page)), "Choose an account for these rules.");
  EXPECT_TRUE(apply_pull_page(s, kOwner, page));
  // A key without the prefix is an account id as it stands.
  EXPECT_TRUE(check_response_owner("u1", "u1"));
}

TEST_F(RulesSyncTest, PagesAdvanceTheCursorAndMarkTheOwnerReady) {
  // No state row exists yet, which reads as position 0 and not initialized. The local owner counts
  // as ready without one.
  EXPECT_EQ(read_cursor(s, kOwner), 0u);
  EXPECT_EQ(is_initialized(s, kOwner), false);
  EXPECT_EQ(is_initialized(s, "local"), true);

  Rule a = remote_rule("a", "Say hi", RuleState::Active, 3);
  ASSERT_TRUE(apply_pull_page(s, kOwner, RulePullResult{"u1", {a}, true, 40}));
  EXPECT_EQ(read_cursor(s, kOwner), 40u);
  EXPECT_EQ(is_initialized(s, kOwner), false);
  EXPECT_EQ(local("a"), a);
  // A rule takes effect as soon as its two copies agree. It does not wait for the pull to reach
  // its last page.
  EXPECT_EQ(effective_rules(s, kOwner), std::vector<Rule>{a});

  // A lower cursor is kept out, its rules are not.
  Rule b = remote_rule("b", "Say bye", RuleState::Inactive, 1);
  ASSERT_TRUE(apply_pull_page(s, kOwner, RulePullResult{"u1", {b}, true, 7}));
  // The larger of 40 and 7 is kept.
  EXPECT_EQ(read_cursor(s, kOwner), 40u);
  EXPECT_EQ(local("b"), b);

  // An empty last page is valid and finishes the pull.
  ASSERT_TRUE(apply_pull_page(s, kOwner, RulePullResult{"u1", {}, false, k2p53 - 1}));
  EXPECT_EQ(read_cursor(s, kOwner), k2p53 - 1);
  EXPECT_EQ(is_initialized(s, kOwner), true);
  // A later page with more to come does not undo that.
  ASSERT_TRUE(apply_pull_page(s, kOwner, RulePullResult{"u1", {b}, true, 1}));
  EXPECT_EQ(is_initialized(s, kOwner), true);
}

TEST_F(RulesSyncTest, InvalidPagesAndRulesStoreNothing) {
  // A page with more to come but no rules is refused.
  EXPECT_EQ(failure_text(apply_pull_page(s, kOwner, RulePullResult{"u1", {}, true, 5})),
            "The service returned an invalid rules page.");
  Rule good = remote_rule("good", "Say hi", RuleState::Active, 1);
  // The cursor is one too high, so the page is refused before its valid rule is stored.
  EXPECT_EQ(failure_text(apply_pull_page(s, kOwner, RulePullResult{"u1", {good}, false, k2p53})),
            "The service returned an invalid rules page.");

  // Each of the next four rules breaks one condition: a space in the id, revision 0, a revision
  // above the limit, and a deleted rule that still has text.
  Rule bad_id = remote_rule("bad id", "x", RuleState::Active, 1);
  Rule zero = remote_rule("zero", "x", RuleState::Active, 0);
  Rule too_high = remote_rule("high", "x", RuleState::Active, k2p53);
  Rule talking_tombstone = remote_rule("tomb", "still here", RuleState::Deleted, 2);
  for (const Rule& bad : {bad_id, zero, too_high, talking_tombstone}) {
    // The valid rule stands first and is already written when the bad one fails, so its absence
    // below proves the rollback.
    auto result = apply_pull_page(s, kOwner, RulePullResult{"u1", {good, bad}, false, 9});
    EXPECT_EQ(failure_text(result), "The service returned an invalid rule.") << bad.id;
    EXPECT_EQ(failure_code(result), RuleErrorCode::Invalid);
  }
  EXPECT_EQ(remote("good"), std::nullopt);
  EXPECT_EQ(local("good"), std::nullopt);
  EXPECT_EQ(read_cursor(s, kOwner), 0u);
  EXPECT_EQ(is_initialized(s, kOwner), false);
  // A savepoint left open by one of the failed pages would still count as a transaction.
  EXPECT_FALSE(s.in_transaction());

  // The highest revision and an empty tombstone are fine.
  Rule top = remote_rule("top", "x", RuleState::Active, k2p53 - 1);
  Rule tomb = remote_rule("tomb", "", RuleState::Deleted, 2);
  EXPECT_TRUE(apply_pull_page(s, kOwner, RulePullResult{"u1", {top, tomb}, false, 9}));
}

TEST_F(RulesSyncTest, RemoteCopiesNeverGoBackInRevision) {
  Rule v2 = remote_rule("a", "Second", RuleState::Active, 2);
  ASSERT_TRUE(store_remote_rule(s, kOwner, v2));
  // The older revision is dropped without an error, so success does not mean that the copy was
  // replaced.
  ASSERT_TRUE(store_remote_rule(s, kOwner, remote_rule("a", "First", RuleState::Active, 1)));
  EXPECT_EQ(remote("a"), v2);
  // An equal revision does replace the copy, even with another text and state.
  Rule v2_again = remote_rule("a", "Second, restated", RuleState::Inactive, 2);
  ASSERT_TRUE(store_remote_rule(s, kOwner, v2_again));
  EXPECT_EQ(remote("a"), v2_again);
}

TEST_F(RulesSyncTest, PushResultResetsOnlyRulesNoOtherChangeTouches) {
  auto a = must_mutate(propose("op1", "a", "Rule a"));
  auto b = must_mutate(propose("op2", "b", "Rule b"));
  must_mutate(propose("op3", "c", "Rule c"));
  // The queue is now op1 on a, op2 on b, op3 on c and op4 on a again, so settling op1 still leaves
  // a touched.
  auto a_confirmed = must_mutate(change("op4", RuleMutationKind::Confirm, a[0]));

  // The service accepted op1 and answers with its view of a and b.
  Rule a_remote = remote_rule("a", "Rule a (service)", RuleState::Pending, 1);
  Rule b_remote = remote_rule("b", "Rule b (service)", RuleState::Pending, 1);
  ASSERT_TRUE(apply_push_result(s, kOwner, RulePushResult{"u1", "op1", {a_remote, b_remote}, 9}));
  // Only the accepted change leaves the queue, although the answer also carried b.
  EXPECT_EQ(queued_op_ids(), (std::vector<std::string>{"op2", "op3", "op4"}));
  EXPECT_EQ(local("a"), a_confirmed[0]);  // op4 still touches it
  EXPECT_EQ(local("b"), b[0]);            // op2 still touches it
  EXPECT_EQ(remote("a"), a_remote);
  EXPECT_EQ(remote("b"), b_remote);

  // Settling op2 puts b to the service's form.
  ASSERT_TRUE(apply_push_result(s, kOwner, RulePushResult{"u1", "op2", {b_remote}, 10}));
  // No queued change touches b any more, so the service's wording replaces the local one.
  EXPECT_EQ(local("b"), b_remote);
  // An affected rule the service holds no copy of goes locally.
  ASSERT_TRUE(apply_push_result(s, kOwner, RulePushResult{"u1", "op3", {}, 11}));
  // The answer listed no rules. The id c came from the queued change itself, and with no remote
  // copy the local row was deleted.
  EXPECT_EQ(local("c"), std::nullopt);
  EXPECT_EQ(queued_op_ids(), std::vector<std::string>{"op4"});

  // An invalid rule in the answer leaves the change queued.
  Rule bad = remote_rule("a", "x", RuleState::Active, 0);
  EXPECT_EQ(failure_text(apply_push_result(s, kOwner, RulePushResult{"u1", "op4", {bad}, 12})),
            "The service returned an invalid rule.");
  // The invalid rule is refused before the queue row is deleted, so op4 can be pushed again.
  EXPECT_EQ(queued_op_ids(), std::vector<std::string>{"op4"});
  EXPECT_EQ(local("a"), a_confirmed[0]);
}

TEST_F(RulesSyncTest, RecordedRefusalKeepsTheChangeQueued) {
  auto a = must_mutate(propose("op1", "a", "Rule a"));
  // Revision 4 differs from the local proposal, which lets the checks tell which side each copy
  // came from.
  Rule current = remote_rule("a", "Rule a as the service has it", RuleState::Active, 4);
  RuleError refusal_with_rule =
      new_rule_error(RuleErrorCode::Conflict, "This proposal already exists or was deleted.", current);
  ASSERT_TRUE(record_operation_error(s, kOwner, "op1", refusal_with_rule));

  auto ops = pending_operations(s, kOwner);
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 1u);
  EXPECT_EQ(ops->front().error, refusal_with_rule);
  EXPECT_EQ(remote("a"), current);
  // The refused change is still queued, so the local rule keeps the user's own version.
  EXPECT_EQ(local("a"), a[0]);

  // An unknown op id updates no row and is reported as not found.
  auto missing = record_operation_error(s, kOwner, "op-none", refusal_with_rule);
  EXPECT_EQ(failure_text(missing), "This pending rule change no longer exists.");
  EXPECT_EQ(failure_code(missing), RuleErrorCode::NotFound);
  RuleError bad_rule = refusal_with_rule;
  // Revision 0 makes the attached rule invalid while the rest of the refusal stays the same.
  bad_rule.current_rule->revision = 0;
  EXPECT_EQ(failure_text(record_operation_error(s, kOwner, "op1", bad_rule)), "The service returned an invalid rule.");
  // The bad refusal had already been written to the row when its rule was rejected. Reading the
  // first refusal here shows that the write was undone.
  EXPECT_EQ(pending_operations(s, kOwner)->front().error, refusal_with_rule);
  EXPECT_EQ(failure_text(record_operation_error(s, "", "op1", bad_rule)), "Choose an account for these rules.");

  // Discarding puts the local rule back to the service's copy.
  ASSERT_TRUE(discard_conflict(s, kOwner, "op1"));
  // The copy stored along with the refusal is what the discard restores, so no new pull is needed.
  EXPECT_EQ(local("a"), current);
  EXPECT_TRUE(queued_op_ids().empty());
}

TEST_F(RulesSyncTest, DiscardFollowsDependentChanges) {
  Rule confirmed = remote_rule("a", "Rule a", RuleState::Active, 2);
  // The pull gives a the same confirmed copy on both sides, which is the state the discard has to
  // return to.
  ASSERT_TRUE(apply_pull_page(s, kOwner, RulePullResult{"u1", {confirmed}, false, 1}));
  auto a_off = must_mutate(set_active("op1", confirmed, false));
  auto a_edit = must_mutate(update("op2", a_off[0], "Rule a, edited"));
  auto b = must_mutate(propose("op3", "b", "Rule b"));
  // A proposal targeting a, and a confirm that writes a and the proposal:
  // the last one reaches c only through an earlier deleted change.
  RuleMutation target_a = propose("op4", "c", "Rule a, better");
  target_a.proposal_kind = RuleProposalKind::Update;
  target_a.target_rule_id = std::string("a");
  // The target revision is that of a after op2, since the proposal builds on the local, still
  // unsettled edit.
  target_a.target_revision = a_edit[0].revision;
  auto c = must_mutate(target_a);
  auto c_confirm = must_mutate(change("op5", RuleMutationKind::Confirm, c[0]));
  // The confirm writes both the target a and the proposal c, which ties op5 to both ids.
  ASSERT_EQ(c_confirm.size(), 2u);
  must_mutate(propose("op6", "d", "Rule d"));
  // A plain proposal touches only its own rule. The list is set by hand so that op6 shares c with
  // op5 but has nothing to do with a.
  ASSERT_TRUE(store::execute(s, "UPDATE rule_outbox SET affected_ids = '[\"c\",\"d\"]' WHERE op_id = 'op6'"));
  refuse_op("op1");
  refuse_op("op2");

  // op2 is refused too, but op1 stands before it and also touches a, so op1 must be resolved
  // first.
  auto early = discard_conflict(s, kOwner, "op2");
  EXPECT_EQ(failure_text(early), "Resolve the earlier rule change before discarding this conflict.");
  EXPECT_EQ(failure_code(early), RuleErrorCode::Invalid);
  // op3 has no recorded refusal, so it is still waiting and cannot be discarded.
  auto waiting = discard_conflict(s, kOwner, "op3");
  EXPECT_EQ(failure_text(waiting), "This change is still waiting for the service. Retry it before discarding.");
  EXPECT_EQ(failure_code(waiting), RuleErrorCode::Invalid);
  auto gone = discard_conflict(s, kOwner, "op-none");
  EXPECT_EQ(failure_text(gone), "This pending rule change no longer exists.");
  EXPECT_EQ(failure_code(gone), RuleErrorCode::NotFound);

  // Discarding the first takes op2 (refused), op5 (waiting, touches a) and
  // op6 (touches c only through op5) with it; op3 and op4 are left: op4
  // wrote c alone and stands before op5.
  ASSERT_TRUE(discard_conflict(s, kOwner, "op1"));
  // The pass starts with a from op1, passes op4 because c is not yet in the set, gains c at op5
  // and so reaches op6. op3 shares no id with any of them.
  EXPECT_EQ(queued_op_ids(), (std::vector<std::string>{"op3", "op4"}));
  // Nothing queued touches a any more, so both the switch-off and the edit are undone.
  EXPECT_EQ(local("a"), confirmed);
  EXPECT_EQ(local("b"), b[0]);
  EXPECT_EQ(local("c"), c_confirm[1]);  // op4 still touches it: op5's tombstone stays
  // The service holds no copy of d and its only change is gone, so the local row is deleted.
  EXPECT_EQ(local("d"), std::nullopt);
  EXPECT_EQ(failure_text(discard_conflict(s, "", "op3")), "Choose an account for these rules.");
}

TEST_F(RulesSyncTest, StoredCursorMustBeInRange) {
  EXPECT_EQ(read_cursor(s, kOwner), 0u);
  // One value above the range and one below it, written straight to the table because a page with
  // the first would be refused.
  for (std::int64_t bad : {static_cast<std::int64_t>(k2p53), std::int64_t{-1}}) {
    ASSERT_TRUE(store::execute(s, "INSERT OR REPLACE INTO rule_sync_state(owner_id, cursor) VALUES (?, ?)", kOwner,
                               bad));
    auto cursor = read_cursor(s, kOwner);
    EXPECT_EQ(failure_text(cursor), "Invalid stored rule cursor.");
    // The failure has a message but no code, so callers cannot sort it by error code as they can a
    // refusal.
    EXPECT_EQ(failure_code(cursor), std::nullopt);
  }
  EXPECT_EQ(failure_text(read_cursor(s, "")), "Choose an account for these rules.");
  EXPECT_EQ(failure_text(is_initialized(s, "")), "Choose an account for these rules.");
}

}  // namespace
}  // namespace vantu::rules
