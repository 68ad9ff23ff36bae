/*
 * Checks the planner on small hand-made snapshots: which proposals become mutations, which only
 * point at rules that already stand, and which errors end the plan. Most tests pass one snapshot
 * as both `started` and `current`, so the revision check holds trivially; the refusal test passes
 * two different ones to make it fail. Ids are generated anew on each run, so they are checked by
 * form and by how they relate, not by value.
 */
#include "app/capture/checks/rule_proposals.h"

#include <gtest/gtest.h>

#include "core/base/ids.h"
#include "core/rules/test_support.h"

namespace vantu::rules::capture {
namespace {

constexpr const char* kNow = "2026-03-01T10:00:00Z";

RuleProposal proposal(std::string instruction, RuleProposalKind intent = RuleProposalKind::Create,
                      std::optional<std::string> match = std::nullopt) {
  return RuleProposal{std::move(instruction), std::move(match), intent};
}

RuleSnapshot snapshot_of(std::vector<Rule> rules) {
  RuleSnapshot s;
  s.owner = "user:u1";
  s.rules = std::move(rules);
  s.ready = true;
  return s;
}

// One rule for each live state, each with its own revision, so a target_revision in a mutation
// shows which rule it came from. The double space in the inactive rule matters to the reactivation
// test.
const Rule kActive = test::remote_rule("rule_active", "Keep titles short", RuleState::Active, 2);
const Rule kInactive = test::remote_rule("rule_inactive", "Use  British spelling", RuleState::Inactive, 5);
const Rule kPending = test::remote_rule("rule_pending", "Tag errands", RuleState::Pending, 1);

TEST(RuleProposalPlan, PlansNewRulesAndReportsWhatAlreadyStands) {
  RuleSnapshot s = snapshot_of({kActive, kInactive, kPending});
  // Five proposals, one mutation. The first is new, the second finds the first one's pending rule,
  // the third and fourth reach the active rule by text and by id, and the fifth meets the existing
  // pending rule.
  std::vector<RuleProposal> proposals = {
      proposal("  Add   a due date\tto chores "),
      proposal("Add a due date to chores"),  // the first one's pending rule
      proposal("Keep\n titles   short"),
      proposal("Keep titles short", RuleProposalKind::Create, "rule_active"),
      proposal("Tag errands"),
  };
  auto plan = plan_rule_mutations(s, s, proposals, kNow);
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_EQ(plan->mutations.size(), 1u);
  const RuleMutation& m = plan->mutations[0];
  EXPECT_TRUE(ids::is_ulid(m.op_id));
  EXPECT_TRUE(ids::is_ulid(m.rule_id));
  EXPECT_NE(m.op_id, m.rule_id);
  EXPECT_EQ(m.kind, RuleMutationKind::Propose);
  EXPECT_EQ(m.expected_revision, 0u);
  EXPECT_EQ(m.proposal_kind, RuleProposalKind::Create);
  EXPECT_EQ(m.instruction, "Add a due date to chores");
  // A Create has no target, so both target fields stay unset.
  EXPECT_FALSE(m.target_rule_id || m.target_revision || m.active);

  // The order follows the proposals: the new rule comes from the first, kPending from the fifth.
  // The second proposal leads to the same rule id as the first and is not listed again.
  ASSERT_EQ(plan->proposed.size(), 2u);
  EXPECT_EQ(plan->proposed[0].id, m.rule_id);
  EXPECT_EQ(plan->proposed[0].state, RuleState::Pending);
  EXPECT_EQ(plan->proposed[0].created_at, kNow);
  EXPECT_EQ(plan->proposed[1], kPending);
  ASSERT_EQ(plan->already_active.size(), 1u);
  EXPECT_EQ(plan->already_active[0], kActive);

  // No proposals is a valid request and gives an empty plan, not the "nothing prepared" error.
  auto empty = plan_rule_mutations(s, s, {}, kNow);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, RuleProposalPlan{});
}

TEST(RuleProposalPlan, TargetedProposalsCarryTheirTarget) {
  RuleSnapshot s = snapshot_of({kActive, kInactive});
  // The first proposal has no id and finds the inactive rule by normalized text; the second needs
  // its id, because its words match no rule.
  auto plan = plan_rule_mutations(s, s,
                                  std::vector<RuleProposal>{
                                      proposal("Use British spelling", RuleProposalKind::Reactivate),
                                      proposal("Keep titles very short", RuleProposalKind::Update, "rule_active"),
                                  },
                                  kNow);
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_EQ(plan->mutations.size(), 2u);
  const RuleMutation& reactivate = plan->mutations[0];
  EXPECT_EQ(reactivate.proposal_kind, RuleProposalKind::Reactivate);
  EXPECT_EQ(reactivate.instruction, "Use  British spelling");  // the rule's own words, spacing and all
  EXPECT_EQ(reactivate.target_rule_id, "rule_inactive");
  EXPECT_EQ(reactivate.target_revision, 5u);
  const RuleMutation& update = plan->mutations[1];
  EXPECT_EQ(update.proposal_kind, RuleProposalKind::Update);
  EXPECT_EQ(update.instruction, "Keep titles very short");
  EXPECT_EQ(update.target_rule_id, "rule_active");
  EXPECT_EQ(update.target_revision, 2u);
  EXPECT_EQ(plan->proposed.size(), 2u);
}

TEST(RuleProposalPlan, RefusesTheWholePlan) {
  RuleSnapshot started = snapshot_of({kActive, kInactive, kPending});
  // Only `current` gets revision 3 while `started` keeps 2, as if the active rule had been edited
  // during the capture.
  Rule moved = kActive;
  moved.revision = 3;
  RuleSnapshot current = snapshot_of({moved, kInactive, kPending});
  RuleSnapshot other_owner = current;
  other_owner.owner = "local";

  struct Case {
    // The snapshot below is held by reference, so the locals it refers to must outlive the table.
    const char* name;
    const RuleSnapshot& current;
    std::vector<RuleProposal> proposals;
    std::string error;
  };
  // The owner case has no proposals at all, which shows that the owner is compared before the
  // loop. In "revision moved" the valid "x" is planned first and is lost with the rest when the
  // second proposal fails. The pending case keeps the same revision in both snapshots, so it gets
  // past that check and fails on the rule's state. The last sentence comes from
  // validate_instruction, not from the planner's constants.
  const Case cases[] = {
      {"owner changed", other_owner, {}, std::string(kAccountOrTooMany)},
      {"revision moved", current, {proposal("x"), proposal("Keep titles short", RuleProposalKind::Update, "rule_active")},
       std::string(kMatchingRuleChanged)},
      {"unknown id", current, {proposal("x", RuleProposalKind::Update, "rule_gone")}, std::string(kMatchingRuleChanged)},
      {"nothing to reactivate", current, {proposal("Brand new", RuleProposalKind::Reactivate)},
       std::string(kExistingRuleMissing)},
      {"pending in the way", current, {proposal("Tag all errands", RuleProposalKind::Update, "rule_pending")},
       std::string(kPendingRuleInTheWay)},
      {"only spaces", current, {proposal("   ")}, "A rule needs 1–500 characters of readable text."},
  };
  for (const auto& c : cases) {
    auto plan = plan_rule_mutations(started, c.current, c.proposals, kNow);
    ASSERT_FALSE(plan) << c.name;
    EXPECT_EQ(plan.error(), c.error) << c.name;
  }
}

TEST(RuleProposalPlan, AcceptsAHundredProposalsAndNoMore) {
  RuleSnapshot s = snapshot_of({});
  std::vector<RuleProposal> proposals;
  // The number makes each text different; equal texts would share one pending rule and bring the
  // mutation count below 100.
  for (int i = 0; i < 100; ++i) proposals.push_back(proposal("Rule number " + std::to_string(i)));
  auto plan = plan_rule_mutations(s, s, proposals, kNow);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->mutations.size(), 100u);
  // The 101st proposal refuses the whole request; the list is not cut down to the first hundred.
  proposals.push_back(proposal("One too many"));
  auto refused = plan_rule_mutations(s, s, proposals, kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kAccountOrTooMany);
}

}  // namespace
}  // namespace vantu::rules::capture
