/*
 * Tests the comparison on snapshots built by hand, then the whole check against a real test app's
 * store. The first test edits copies of one starting snapshot, so each case shows the effect of a
 * single change. The second covers equal rules, differing rules and an owner who is not signed in.
 */
#include "app/rules/snapshot_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/shell/test_app.h"
#include "core/rules/store.h"

namespace vantu::rules {
namespace snapshot_check_test {

// The state is only a label here: the tests put rules into `effective` themselves, so nothing
// derives that list from it.
Rule rule(std::string id, std::uint64_t revision, std::string instruction, RuleState state = RuleState::Active) {
  Rule r;
  r.id = std::move(id);
  r.revision = revision;
  r.instruction = std::move(instruction);
  r.state = state;
  return r;
}

RuleOperation queued(RuleMutationKind kind, std::optional<bool> active = std::nullopt) {
  RuleOperation op;
  op.mutation.kind = kind;
  op.mutation.active = active;
  return op;
}

TEST(CompareRuleSnapshots, OnlyTheEffectiveRulesAndUnsettledChangesCount) {
  RuleSnapshot started;
  started.owner = "user:u1";
  started.ready = true;
  started.effective = {rule("a", 1, "Short titles"), rule("b", 2, "Work in Work")};
  struct Case {
    std::function<void(RuleSnapshot&)> change;
    bool unchanged;
  };
  // Propose, switching off and Delete leave the answer alone, while Confirm, Update and switching
  // on spoil it without any error set. SetActive therefore depends on its flag, not on its kind
  // alone.
  const Case cases[] = {
      {[](RuleSnapshot&) {}, true},
      {[](RuleSnapshot& s) { std::swap(s.effective[0], s.effective[1]); }, true},
      {[](RuleSnapshot& s) { s.rules.push_back(rule("c", 1, "Pending idea", RuleState::Pending)); }, true},
      {[](RuleSnapshot& s) { s.operations.push_back(queued(RuleMutationKind::Propose)); }, true},
      {[](RuleSnapshot& s) { s.operations.push_back(queued(RuleMutationKind::SetActive, false)); }, true},
      {[](RuleSnapshot& s) { s.operations.push_back(queued(RuleMutationKind::Delete)); }, true},
      {[](RuleSnapshot& s) { s.ready = false; }, false},
      {[](RuleSnapshot& s) { s.operations.push_back(queued(RuleMutationKind::Confirm)); }, false},
      {[](RuleSnapshot& s) { s.operations.push_back(queued(RuleMutationKind::Update)); }, false},
      {[](RuleSnapshot& s) { s.operations.push_back(queued(RuleMutationKind::SetActive, true)); }, false},
      {[](RuleSnapshot& s) {
         s.operations.push_back(queued(RuleMutationKind::Decline));
         // An empty RuleError is enough, since the check asks only whether there is one.
         s.operations.back().error = RuleError{};
       },
       false},
      {[](RuleSnapshot& s) { s.effective[1].revision = 3; }, false},
      {[](RuleSnapshot& s) { s.effective[0].instruction = "Long titles"; }, false},
      {[](RuleSnapshot& s) { s.effective.pop_back(); }, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A fresh copy each round, so that changes do not add up from case to case.
    RuleSnapshot current = started;
    cases[i].change(current);
    auto compared = compare_rule_snapshots(current, started);
    EXPECT_EQ(compared.has_value(), cases[i].unchanged) << "case " << i;
    // error() may be read only when there is no value.
    if (!compared) {
      EXPECT_EQ(compared.error(), kRulesChanged);
    }
  }
}

TEST(EnsureSnapshotUnchanged, ReadsTheOwnersRulesAsTheyStand) {
  lib::test_support::TestApp app;
  RuleSnapshot started;
  started.owner = std::string(kLocalOwner);
  started.ready = true;
  // Nobody is signed in, so "local" passes the owner checks, and the new store has no effective
  // rules, just like `started`.
  EXPECT_TRUE(ensure_snapshot_unchanged(app.state(), started));
  // Only `started` changes: one fingerprint entry against none in the store.
  started.effective.push_back(rule("a", 1, "Short titles"));
  EXPECT_EQ(ensure_snapshot_unchanged(app.state(), started).error(), kRulesChanged);
  // Rules of an owner that is not the one signed in now are never read: the
  // owner check's sentence comes back.
  RuleSnapshot other;
  other.owner = "user:u1";
  other.ready = true;
  // The first owner check fails before the store is locked, so the comparison, whose sentence
  // would be kRulesChanged, is not reached.
  EXPECT_EQ(ensure_snapshot_unchanged(app.state(), other).error(), "The account changed. Please try again.");
}

}  // namespace snapshot_check_test
}  // namespace vantu::rules
