// The snapshot a capture is organized with, and the fingerprint of its
// effective rules.
#include "app/rules/snapshot.h"

#include <gtest/gtest.h>

#include "app/rules/sync.h"
#include "app/rules/test_support.h"
#include "core/rules/sync.h"

namespace vantu::rules {
namespace {

using namespace test;
using app_test::RulesApp;

using app_test::kOwner;

// A pending rule also gets the Create proposal kind; a rule in another state keeps what
// remote_rule gave it. The tests script the result as the service's answer.
Rule service_rule(std::string id, std::string instruction, RuleState state, std::uint64_t revision) {
  Rule rule = remote_rule(std::move(id), std::move(instruction), state, revision);
  if (state == RuleState::Pending) rule.proposal_kind = RuleProposalKind::Create;
  return rule;
}

TEST(RulesForCapture, SignedOutUsesTheLocalRulesWithoutSyncing) {
  RulesApp f;
  // The local change is written first, so the empty operations list and the lack of requests are
  // checked for an owner who does have a rule.
  f.change("local", propose("op1", "r1", "Be brief"));
  auto taken = snapshot_for_capture(f.app);
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(taken->owner, "local");
  EXPECT_TRUE(taken->ready);
  EXPECT_TRUE(taken->operations.empty());
  EXPECT_TRUE(f.http.requests().empty());
}

TEST(RulesForCapture, AWaitingConfirmIsPushedByOneSync) {
  RulesApp f;
  f.sign_in("u1");
  // The first sync must leave a pending r1 at revision 1 in the store, because the confirm below
  // is built from that stored rule.
  f.http.set_rule("u1", rule_to_value(service_rule("r1", "Be brief", RuleState::Pending, 1)));
  f.change(kOwner, propose("op1", "r1", "Be brief"));
  ASSERT_TRUE(sync_rules(f.app, kOwner));
  auto before = snapshot(f.app, kOwner).value();
  ASSERT_EQ(before.rules.size(), 1u);
  f.change(kOwner, change("op2", RuleMutationKind::Confirm, before.rules[0]));
  f.http.set_rule("u1", rule_to_value(service_rule("r1", "Be brief", RuleState::Active, 2)));
  // Clearing here makes the two counts below belong to the capture alone: one push for op2 and one
  // pull.
  f.http.clear_requests();

  auto taken = snapshot_for_capture(f.app);
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(f.http.requests("POST /rules").size(), 1u);
  EXPECT_EQ(f.http.requests("GET /rules").size(), 1u);
  EXPECT_TRUE(taken->operations.empty());
  // Each entry is the id, the revision and the instruction. Revision 2 is the one the service
  // answered with after the confirm.
  EXPECT_EQ(effective_fingerprint(*taken), (std::vector<FingerprintEntry>{{"r1", 2, "Be brief"}}));

  // Edited on another device and pulled: the effective rules moved.
  f.http.set_rule("u1", rule_to_value(service_rule("r1", "Be briefer", RuleState::Active, 3)));
  ASSERT_TRUE(sync_rules(f.app, kOwner));
  auto now = snapshot(f.app, kOwner).value();
  EXPECT_NE(effective_fingerprint(now), effective_fingerprint(*taken));
}

TEST(RulesForCapture, ARefusedChangeStopsTheCaptureWithoutASync) {
  RulesApp f;
  f.sign_in("u1");
  f.change(kOwner, propose("op1", "r1", "Be brief"));
  f.http.fail("POST /rules", 409, R"({"user_id":"u1","error":{"code":"conflict","message":"Changed elsewhere."}})");
  // A refused push does not fail the run: the refusal is recorded on op1 and the pull still
  // happens. The capture then stops on that recorded refusal.
  ASSERT_TRUE(sync_rules(f.app, kOwner));
  f.http.clear_requests();
  EXPECT_EQ(snapshot_for_capture(f.app).error(), kRuleNeedsReview);
  EXPECT_TRUE(f.http.requests().empty());
}

TEST(RulesForCapture, AFailedSyncStopsTheCaptureWithItsText) {
  RulesApp f;
  f.sign_in("u1");
  // Nothing is queued, so the run goes straight to the pull and meets the scripted 502 there.
  f.http.fail("GET /rules", 502, "bad gateway");
  EXPECT_EQ(snapshot_for_capture(f.app).error(), "Rules could not sync (HTTP 502).");
}

TEST(RulesForCapture, ASnapshotIsRefusedForAnAccountNoLongerSignedIn) {
  RulesApp f;
  f.sign_in("u1");
  // While u1 is signed in, both the local owner and another account's owner key count as not
  // current.
  EXPECT_EQ(snapshot(f.app, "local").error(), kAccountChanged);
  EXPECT_EQ(snapshot(f.app, "user:u2").error(), kAccountChanged);
}

TEST(RulesForCapture, FingerprintsSortByIdBytes) {
  RuleSnapshot a;
  // Upper case comes first in byte order, so "Z" (0x5A) sorts before "a" (0x61), and "a" sorts
  // before "ab" as its prefix.
  a.effective = {remote_rule("b", "B", RuleState::Active, 1), remote_rule("ab", "AB", RuleState::Active, 4),
                 remote_rule("a", "A", RuleState::Active, 2), remote_rule("Z", "Z", RuleState::Active, 1)};
  RuleSnapshot b = a;
  // The same rules in the opposite order must give the same fingerprint, or a mere reordering
  // would look like a change of rules.
  std::ranges::reverse(b.effective);
  EXPECT_EQ(effective_fingerprint(a),
            (std::vector<FingerprintEntry>{{"Z", 1, "Z"}, {"a", 2, "A"}, {"ab", 4, "AB"}, {"b", 1, "B"}}));
  EXPECT_EQ(effective_fingerprint(a), effective_fingerprint(b));
}

}  // namespace
}  // namespace vantu::rules
