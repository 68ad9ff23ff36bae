/*
 * Checks the snapshot's JSON form in both directions. One filled sample goes through a write and a
 * read and must come back equal, then hand-written texts pin down which inputs are refused, with
 * which message, and which oddities are let through.
 */
#include "core/rules/snapshot_json.h"

#include <gtest/gtest.h>

#include "core/rules/test_support.h"

namespace vantu::rules {
namespace {

// Builds a snapshot that uses the less common fields too, such as the proposal target and a
// refused change, so a field lost in writing or reading shows up as an inequality.
RuleSnapshot sample_snapshot() {
  RuleSnapshot s;
  s.owner = "user:u1";
  // This revision is the largest unsigned 64-bit value; a detour through a signed or
  // floating-point number would not keep it.
  Rule active = test::remote_rule("r1", "Say hi", RuleState::Active, 18446744073709551615ull);
  Rule pending = test::remote_rule("r2", "Be brief", RuleState::Pending, 1);
  pending.proposal_kind = RuleProposalKind::Update;
  pending.target_rule_id = "r1";
  pending.target_revision = 4;
  s.rules = {active, pending};
  s.effective = {active};
  RuleOperation op;
  // A negative ordinal checks that the field is read as signed.
  op.ordinal = -3;
  op.owner_id = "user:u1";
  op.op_id = "op1";
  op.rule_id = "r2";
  op.mutation = test::propose("op1", "r2", "");
  op.affected_ids = {"r2"};
  op.error = new_rule_error(RuleErrorCode::Conflict, "Changed elsewhere.", active);
  s.operations = {op};
  // The same change is queued a second time without its error, so the round trip covers both
  // forms.
  op.error.reset();
  s.operations.push_back(op);
  s.ready = true;
  return s;
}

TEST(RuleSnapshotJson, RoundTripsAndWritesKeysInOrder) {
  RuleSnapshot s = sample_snapshot();
  std::string text = json::dump(serialize_rule_snapshot(s));
  EXPECT_TRUE(text.starts_with(R"({"owner":"user:u1","rules":[)")) << text;
  EXPECT_TRUE(text.ends_with(R"("ready":true})")) << text;
  // An empty instruction is kept as a key; a missing one would be left out.
  EXPECT_NE(text.find(R"("instruction":"")"), std::string::npos);
  auto back = deserialize_rule_snapshot(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);

  // The whole text is compared here, which pins the order of all five keys and the [] of each
  // empty list.
  EXPECT_EQ(json::dump(serialize_rule_snapshot(RuleSnapshot{"local", {}, {}, {}, false})),
            R"({"owner":"local","rules":[],"effective":[],"operations":[],"ready":false})");
}

TEST(RuleSnapshotJson, RefusesWhatTheRecordRulesRefuse) {
  struct Case {
    const char* text;
    const char* error_start;
  };
  // In order: a missing key, a repeated key, an array in place of the object, a state in the wrong
  // case, and an unknown key inside a mutation. That last one is refused, while unknown keys on
  // the snapshot or the operation are skipped.
  const Case cases[] = {
      {R"({"owner":"local","rules":[],"effective":[],"operations":[]})", "missing field `ready`"},
      {R"({"owner":"local","owner":"local","rules":[],"effective":[],"operations":[],"ready":true})",
       "duplicate field `owner`"},
      {R"(["local",[],[],[],true])", "invalid type: sequence, expected struct RuleSnapshot"},
      {R"({"owner":"local","rules":[{"id":"r","instruction":"x","state":"Active","revision":1,)"
       R"("created_at":"t","updated_at":"t"}],"effective":[],"operations":[],"ready":true})",
       "unknown variant `Active`"},
      {R"({"owner":"local","rules":[],"effective":[],"operations":[{"ordinal":1,"owner_id":"local",)"
       R"("op_id":"o","rule_id":"r","mutation":{"op_id":"o","rule_id":"r","expected_revision":0,)"
       R"("kind":"delete","opId":"o"},"affected_ids":[]}],"ready":true})",
       "unknown field `opId`"},
  };
  for (const auto& c : cases) {
    auto read = deserialize_rule_snapshot(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_TRUE(read.error().starts_with(c.error_start)) << read.error();
    EXPECT_NE(read.error().find(" at line 1 column "), std::string::npos) << read.error();
  }
}

TEST(RuleSnapshotJson, OperationWithoutErrorKeyAndUnknownKeysRead) {
  // The unknown keys `extra` and `later` sit at the snapshot and operation levels, and the
  // operation has no `error` key at all.
  auto read = deserialize_rule_snapshot(
      R"({"owner":"local","extra":{"a":[1]},"rules":[],"effective":[],"operations":[{"ordinal":1,)"
      R"("owner_id":"local","op_id":"o","rule_id":"r","mutation":{"op_id":"o","rule_id":"r",)"
      R"("expected_revision":2,"kind":"delete"},"affected_ids":["r"],"later":null}],"ready":true})");
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->operations.size(), 1u);
  EXPECT_FALSE(read->operations[0].error);
  EXPECT_EQ(read->operations[0].mutation.expected_revision, 2u);
}

}  // namespace
}  // namespace vantu::rules
