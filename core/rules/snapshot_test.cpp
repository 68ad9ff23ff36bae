/*
 * Runs check_ready over a table of snapshots and compares the sentence it returns. The cases vary
 * the ready flag, the kinds of queued change and whether one was refused, alone and together.
 */
#include "core/rules/snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantu::rules {
namespace {

// All queued changes share the same ids, since check_ready looks just at the kind, the active
// value and whether an error is set.
RuleOperation queued(RuleMutationKind kind, std::optional<bool> active = std::nullopt, bool refused = false) {
  RuleOperation op;
  op.owner_id = "user:eval";
  op.op_id = "op";
  op.rule_id = "r1";
  op.mutation.op_id = "op";
  op.mutation.rule_id = "r1";
  op.mutation.kind = kind;
  op.mutation.active = active;
  if (refused) op.error = new_rule_error(RuleErrorCode::Conflict, "The rule changed on another device.");
  return op;
}

TEST(RulesCheckReady, WaitingChangesHoldTheCaptureBackAndRefusalsNeedReview) {
  using K = RuleMutationKind;
  const std::string ok;
  struct Case {
    const char* what;
    bool ready;
    std::vector<RuleOperation> ops;
    std::string refusal;  // empty: accepted
  };
  // An unrefused propose passes while a refused one needs review: there the error holds the
  // capture back, not the kind.
  const std::vector<Case> cases = {
      {"ready, nothing queued", true, {}, ok},
      {"never pulled", false, {}, kRulesWaitingToSync},
      {"queued confirm", true, {queued(K::Confirm)}, kRulesWaitingToSync},
      {"queued update", true, {queued(K::Update)}, kRulesWaitingToSync},
      {"queued enable", true, {queued(K::SetActive, true)}, kRulesWaitingToSync},
      {"queued disable", true, {queued(K::SetActive, false)}, ok},
      {"queued propose, decline, delete", true, {queued(K::Propose), queued(K::Decline), queued(K::Delete)}, ok},
      {"refused propose", true, {queued(K::Propose, std::nullopt, true)}, kRuleNeedsReview},
      // Waiting outranks review, whatever the queue order.
      {"refused, then waiting", true, {queued(K::Delete, std::nullopt, true), queued(K::Confirm)}, kRulesWaitingToSync},
      {"refused and not ready", false, {queued(K::Delete, std::nullopt, true)}, kRulesWaitingToSync},
  };
  for (const Case& c : cases) {
    // The two rule lists stay empty because check_ready does not read them.
    RuleSnapshot snapshot{"user:eval", {}, {}, c.ops, c.ready};
    auto result = check_ready(snapshot);
    if (c.refusal.empty()) {
      EXPECT_TRUE(result) << c.what << ": " << (result ? "" : result.error());
    } else {
      // ASSERT stops the test here, so error() is not called on an accepted result, which would be
      // undefined behaviour.
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), c.refusal) << c.what;
    }
  }
}

}  // namespace
}  // namespace vantu::rules
