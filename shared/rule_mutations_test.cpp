/*
 * Drives the rule transition through apply_mutation with small hand-built rule lists, and calls
 * the two instruction functions directly for text forms. The helpers build rules and mutations,
 * and `accepted` and `refused` run a mutation at a fixed time and unwrap the expected side. Whole
 * rules are compared wherever fields that must stay unchanged matter, and refusals are compared by
 * code, sentence and attached rule. Nothing is stored between calls: a test that needs a later
 * state builds it or passes on the rules it got back.
 */
#include "shared/rule_mutations.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vantu::rules {
namespace {

// Differs from kBefore, the stamp of existing rules, so a comparison shows which time stamps a
// mutation rewrote.
constexpr std::string_view kNow = "2026-03-01T10:00:00Z";
constexpr std::string_view kBefore = "2026-02-01T09:00:00Z";
// One above the highest revision a mutation may name.
constexpr std::uint64_t kTop = 9007199254740991ull;  // 2^53 - 1

// A pending rule gets the Create kind, as a plain stored proposal has. Nothing is cleared for a
// deleted one, so callers pass an empty instruction themselves.
Rule rule(std::string id, std::string instruction, RuleState state, std::uint64_t revision = 1) {
  Rule r;
  r.id = std::move(id);
  r.instruction = std::move(instruction);
  r.state = state;
  r.revision = revision;
  r.created_at = std::string(kBefore);
  r.updated_at = std::string(kBefore);
  if (state == RuleState::Pending) r.proposal_kind = RuleProposalKind::Create;
  return r;
}

// The link records the target's revision at the time of the call. A test can then raise the
// revision on a copy of the target to make the proposal stale.
Rule proposal_for(std::string id, std::string instruction, RuleProposalKind kind, const Rule& target) {
  Rule r = rule(std::move(id), std::move(instruction), RuleState::Pending);
  r.proposal_kind = kind;
  r.target_rule_id = target.id;
  r.target_revision = target.revision;
  return r;
}

RuleMutation propose(std::string rule_id, std::optional<std::string> instruction,
                     std::optional<RuleProposalKind> kind = std::nullopt) {
  RuleMutation m;
  // Must come before the next line, which moves rule_id away.
  m.op_id = "op-" + rule_id;
  m.rule_id = std::move(rule_id);
  m.kind = RuleMutationKind::Propose;
  m.instruction = std::move(instruction);
  m.proposal_kind = kind;
  return m;
}

// Links to the target as given, so passing an altered copy produces a stale or mismatched
// proposal.
RuleMutation propose_for(std::string rule_id, std::string instruction, RuleProposalKind kind, const Rule& target) {
  RuleMutation m = propose(std::move(rule_id), std::move(instruction), kind);
  m.target_rule_id = target.id;
  m.target_revision = target.revision;
  return m;
}

// Names the revision of the rule passed in. With the same rule in the list the revision check
// passes; with an older copy it conflicts.
RuleMutation change(RuleMutationKind kind, const Rule& r) {
  RuleMutation m;
  m.op_id = "op-change";
  m.rule_id = r.id;
  m.expected_revision = r.revision;
  m.kind = kind;
  return m;
}

// Takes an optional so that a mutation with no choice at all can be built.
RuleMutation set_active(const Rule& r, std::optional<bool> active) {
  RuleMutation m = change(RuleMutationKind::SetActive, r);
  m.active = active;
  return m;
}

// The text goes in as written, since collapsing it is part of what is tested.
RuleMutation update(const Rule& r, std::string instruction) {
  RuleMutation m = change(RuleMutationKind::Update, r);
  m.instruction = std::move(instruction);
  return m;
}

// Counts pieces, not bytes, so a two-byte letter repeated 500 times gives 1000 bytes.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The refusal of a mutation that must be refused.
RuleError refused(const std::vector<Rule>& rules, const RuleMutation& m) {
  auto result = apply_mutation(rules, m, kNow);
  EXPECT_FALSE(result) << "accepted: " << (result ? std::to_string(result->size()) + " rules" : "");
  // After an unexpected success a default error is returned, so the caller's comparisons still run
  // and no absent error is read.
  return result ? RuleError{} : result.error();
}

std::vector<Rule> accepted(const std::vector<Rule>& rules, const RuleMutation& m) {
  auto result = apply_mutation(rules, m, kNow);
  EXPECT_TRUE(result) << (result ? "" : result.error().message);
  // A refusal yields an empty list here, which is why callers assert the size before they index.
  return result.value_or(std::vector<Rule>{});
}

// Leaving out `current` is a check too: the refusal must then carry no rule.
void expect_refusal(const RuleError& e, RuleErrorCode code, std::string_view message,
                    const std::optional<Rule>& current = std::nullopt) {
  EXPECT_EQ(e.code, code) << message;
  EXPECT_EQ(e.message, message);
  EXPECT_EQ(e.current_rule, current) << message;
}

TEST(RuleMutations, ProposalCollapsesWhiteSpace) {
  auto written = accepted({}, propose("r1", "  Call   mom\tweekly ", RuleProposalKind::Create));
  ASSERT_EQ(written.size(), 1u);
  // A new proposal starts at revision 1 with both time stamps set to the same moment, and has no
  // target.
  Rule expected{"r1", "Call mom weekly", RuleState::Pending, 1, std::string(kNow), std::string(kNow),
                RuleProposalKind::Create, std::nullopt, std::nullopt};
  EXPECT_EQ(written[0], expected);

  // Without a kind it is a create proposal too.
  written = accepted({}, propose("r1", "Call mom"));
  ASSERT_EQ(written.size(), 1u);
  // The mutation had no kind, yet the stored rule must name one.
  EXPECT_EQ(written[0].proposal_kind, RuleProposalKind::Create);
}

TEST(RuleMutations, InstructionForms) {
  struct Case {
    std::string text;
    std::optional<std::string> stored;  // none: refused as unreadable
  };
  const std::string e500 = repeat("\u00e9", 500);  // 1000 bytes, 500 characters
  // The pairs cover both sides of each limit: 500 characters pass although they take 1000 bytes,
  // and 501 fail. U+0007 and U+009F are refused as controls, while U+0085 lies in the same range
  // but counts as white space and becomes a space. Text made up only of white space collapses to
  // nothing and is refused like empty text.
  const Case cases[] = {
      {e500, e500},
      {repeat("a", 501), std::nullopt},
      {"", std::nullopt},
      {" \t\u3000\n", std::nullopt},
      {"ring \x07 bell", std::nullopt},
      {"esc\u009fape", std::nullopt},
      {"a\tb\u0085c\u00a0d\ufeffe\u2028f  g", "a b c d e f g"},
      {"\ufeffKeep Case\u202f", "Keep Case"},
  };
  for (const auto& c : cases) {
    auto result = validate_instruction(c.text);
    if (c.stored) {
      EXPECT_EQ(result, *c.stored);
    } else {
      // Asserted because the next line reads the error.
      ASSERT_FALSE(result) << c.text;
      expect_refusal(result.error(), RuleErrorCode::Invalid, "A rule needs 1\u2013500 characters of readable text.");
    }
  }
  // Absent text gets its own sentence, unlike empty text, which is refused as unreadable.
  auto absent = validate_instruction(std::nullopt);
  ASSERT_FALSE(absent);
  expect_refusal(absent.error(), RuleErrorCode::Invalid, "Write an instruction for the rule.");
  // A proposal passes the refusal on.
  expect_refusal(refused({}, propose("r1", std::nullopt)), RuleErrorCode::Invalid,
                 "Write an instruction for the rule.");
}

TEST(RuleMutations, IdentifiersAndRevisionLimit) {
  // One hundred characters is the longest identifier accepted; the loop below starts with 101.
  EXPECT_TRUE(is_valid_id(repeat("a", 100)));
  Rule active = rule("r1", "Say hi", RuleState::Active);
  // Too long, empty, and holding a dot, a space or non-ASCII letters. Each is tried first as the
  // operation id and then as the rule id.
  for (std::string bad : {repeat("a", 101), std::string(), std::string("a.b"), std::string("a b"),
                          std::string("\u00e9t\u00e9")}) {
    RuleMutation m = propose("ok", "Say hello");
    m.op_id = bad;
    // The rest of this proposal is valid and the list is empty, so the operation id alone causes
    // the refusal.
    expect_refusal(refused({}, m), RuleErrorCode::Invalid, "Invalid rule operation.");
    m = set_active(active, false);
    m.rule_id = bad;
    expect_refusal(refused({active}, m), RuleErrorCode::Invalid, "Invalid rule operation.");
  }
  // No kind may name 2^53 - 1, so a rule at that revision is frozen.
  Rule frozen = rule("r1", "Say hi", RuleState::Pending, kTop);
  // Runs through the six kinds, proposals included, because the limit is checked before the kind
  // is looked at.
  for (auto kind : {RuleMutationKind::Propose, RuleMutationKind::Confirm, RuleMutationKind::Decline,
                    RuleMutationKind::SetActive, RuleMutationKind::Update, RuleMutationKind::Delete}) {
    // Copies the frozen revision, 2^53 - 1, into expected_revision, one more than allowed.
    RuleMutation m = change(kind, frozen);
    // Text and flag are filled in so that no kind could be refused for a missing field instead.
    m.instruction = "Say hello";
    m.active = true;
    expect_refusal(refused({frozen}, m), RuleErrorCode::Invalid, "Invalid rule operation.");
  }
}

TEST(RuleMutations, ProposalIdMustBeNew) {
  // A deleted rule still occupies its id, so the id cannot be proposed again.
  Rule tombstone = rule("r1", "", RuleState::Deleted, 3);
  expect_refusal(refused({tombstone}, propose("r1", "Say hi")), RuleErrorCode::Conflict,
                 "This proposal already exists or was deleted.");
  RuleMutation m = propose("r2", "Say hi");
  // The id is free here; the nonzero revision alone brings the refusal.
  m.expected_revision = 1;
  expect_refusal(refused({}, m), RuleErrorCode::Conflict, "This proposal already exists or was deleted.");
}

TEST(RuleMutations, RuleLimitCountsLiveRulesOnly) {
  std::vector<Rule> rules;
  const RuleState states[] = {RuleState::Pending, RuleState::Active, RuleState::Inactive};
  // Gives 33 live rules in each of the three states, so the test shows that pending and inactive
  // ones count like active ones.
  for (int i = 0; i < 99; ++i) rules.push_back(rule(fmt::format("r{}", i), fmt::format("Rule {}", i), states[i % 3]));
  // Brings the list to 104 records, of which 99 are live, so one more is still accepted.
  for (int i = 0; i < 5; ++i) rules.push_back(rule(fmt::format("t{}", i), "", RuleState::Deleted, 2));
  EXPECT_EQ(accepted(rules, propose("new", "One more")).size(), 1u);

  // Now 100 are live, and the same proposal is refused.
  rules.push_back(rule("r99", "Rule 99", RuleState::Inactive));
  expect_refusal(refused(rules, propose("new", "One more")), RuleErrorCode::Invalid,
                 "You can keep up to 100 rules. Remove one before adding another.");
}

TEST(RuleMutations, EquivalentInstructionsAreDuplicates) {
  Rule inactive = rule("a", "Call Mom weekly", RuleState::Inactive);
  Rule pending = rule("b", "Water the plants", RuleState::Pending);
  Rule deleted = rule("c", "", RuleState::Deleted, 2);
  std::vector<Rule> rules = {inactive, pending, deleted};
  // Both texts have the key "call mom weekly". The match is inactive, which shows that a rule that
  // is switched off still blocks its text.
  expect_refusal(refused(rules, propose("n", " call  mom WEEKLY")), RuleErrorCode::Duplicate,
                 "An equivalent rule already exists.", inactive);
  // A proposal still waiting for confirmation blocks its text as well.
  expect_refusal(refused(rules, propose("n", "WATER the plants")), RuleErrorCode::Duplicate,
                 "An equivalent rule already exists.", pending);
  // A tombstone's empty instruction never takes part; the first match in order is named.
  Rule twin = rule("d", "call mom weekly", RuleState::Active);
  rules.push_back(twin);
  // Two rules now match; the inactive one stands earlier in the list and is the one reported.
  EXPECT_EQ(refused(rules, propose("n", "Call mom weekly")).current_rule, inactive);
}

TEST(RuleMutations, FinalSigmaFoldsWithFullLowerCasing) {
  // "ΟΔΟΣ" lower-cases to "οδος", its last sigma final.
  Rule stored = rule("greek", "Γράψε ΟΔΟΣ", RuleState::Active);
  // The capital final sigma becomes the final form, and the double space collapses to one.
  EXPECT_EQ(normalize_instruction("Γράψε  ΟΔΟΣ"), "γράψε οδος");
  expect_refusal(refused({stored}, propose("n", "γράψε οδος")), RuleErrorCode::Duplicate,
                 "An equivalent rule already exists.", stored);
  // A medial sigma in final position does not fold to the final form.
  auto written = accepted({stored}, propose("n", "γράψε οδοσ"));
  // The typed sigma is already lower case and stays as it is, so the two keys differ in their last
  // letter and the proposal is accepted.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].instruction, "γράψε οδοσ");
}

TEST(RuleMutations, TargetedProposals) {
  Rule inactive = rule("t", "Call mom weekly", RuleState::Inactive, 4);
  Rule active = rule("u", "Water plants", RuleState::Active, 2);
  Rule pending = rule("p", "Walk the dog", RuleState::Pending);
  // Gives one possible target in each live state, at revisions 4, 2 and 1.
  std::vector<Rule> rules = {inactive, active, pending};

  // Reactivating the target is allowed although it is itself equivalent.
  auto written = accepted(rules, propose_for("n", "call MOM weekly", RuleProposalKind::Reactivate, inactive));
  ASSERT_EQ(written.size(), 1u);
  // The target's id and revision 4 are stored with the proposal, and the letter case is kept as
  // typed.
  Rule expected{"n", "call MOM weekly", RuleState::Pending, 1, std::string(kNow), std::string(kNow),
                RuleProposalKind::Reactivate, "t", 4};
  EXPECT_EQ(written[0], expected);

  // The text matches, but the target is already active.
  expect_refusal(refused(rules, propose_for("n", "Water plants", RuleProposalKind::Reactivate, active)),
                 RuleErrorCode::Conflict, "This rule changed. Review it before reactivating.", active);
  // The reverse case: the target is inactive, but the text is not its own.
  expect_refusal(refused(rules, propose_for("n", "Call dad", RuleProposalKind::Reactivate, inactive)),
                 RuleErrorCode::Conflict, "This rule changed. Review it before reactivating.", inactive);
  // The text matches no rule, so only the target's pending state can cause the refusal.
  expect_refusal(refused(rules, propose_for("n", "Walk the cat", RuleProposalKind::Update, pending)),
                 RuleErrorCode::Invalid, "Confirm or decline the existing proposal first.");
  // An update may target an active rule, but not say what another rule says.
  EXPECT_EQ(accepted(rules, propose_for("n", "Water plants daily", RuleProposalKind::Update, active)).size(), 1u);
  // Only the target is left out of the duplicate search, so the pending rule with the same key is
  // found.
  expect_refusal(refused(rules, propose_for("n", "walk the dog", RuleProposalKind::Update, active)),
                 RuleErrorCode::Duplicate, "An equivalent rule already exists.", pending);

  Rule stale = active;
  // The proposal names revision 1 while the list holds revision 2. The refusal must return the
  // listed rule, not the stale copy.
  stale.revision = 1;
  expect_refusal(refused(rules, propose_for("n", "Water more", RuleProposalKind::Update, stale)),
                 RuleErrorCode::Conflict, "This rule changed. Review the latest version before confirming.", active);

  // Each round breaks one field: no target id, revision 0 where 1 is the least allowed, and an id
  // with a space. All three are refused before a target is looked up.
  for (auto broken : {0, 1, 2}) {
    RuleMutation m = propose_for("n", "Water more", RuleProposalKind::Update, active);
    if (broken == 0) m.target_rule_id.reset();
    if (broken == 1) m.target_revision = 0;
    if (broken == 2) m.target_rule_id = "not valid";
    expect_refusal(refused(rules, m), RuleErrorCode::Invalid, "Choose the existing rule to review.");
  }
  // An explicit Create and an absent kind must be treated alike.
  for (auto kind : {std::optional(RuleProposalKind::Create), std::optional<RuleProposalKind>()}) {
    RuleMutation m = propose("n", "Something new", kind);
    // Sets the revision alone, without a target id, to show that one field is enough.
    m.target_revision = 2;
    expect_refusal(refused(rules, m), RuleErrorCode::Invalid, "A new rule cannot replace another rule.");
  }
}

TEST(RuleMutations, SetActive) {
  Rule active = rule("a", "Say hi", RuleState::Active, 3);
  // The rule is already on, so the mutation succeeds and writes nothing.
  EXPECT_TRUE(accepted({active}, set_active(active, true)).empty());
  auto written = accepted({active}, set_active(active, false));
  ASSERT_EQ(written.size(), 1u);
  // Copied from the original with three fields changed, so the comparison also proves that the
  // text and created_at stayed the same.
  Rule off = active;
  off.state = RuleState::Inactive;
  off.revision = 4;
  off.updated_at = std::string(kNow);
  EXPECT_EQ(written[0], off);

  expect_refusal(refused({active}, set_active(active, std::nullopt)), RuleErrorCode::Invalid,
                 "Choose whether the rule is on or off.");
  // A pending rule is switched on by confirming it, not through this kind.
  Rule pending = rule("p", "Say bye", RuleState::Pending);
  expect_refusal(refused({pending}, set_active(pending, true)), RuleErrorCode::Invalid,
                 "Confirm this rule before enabling it.");
}

TEST(RuleMutations, Update) {
  // Inactive in spite of the variable's name, so the state check further down shows that an edit
  // does not switch a rule on.
  Rule active = rule("a", "Say hi politely", RuleState::Inactive, 2);
  Rule other = rule("b", "Say bye", RuleState::Active);
  // The text collapses to what is stored, so nothing is written.
  EXPECT_TRUE(accepted({active, other}, update(active, "  Say hi\tpolitely")).empty());
  // This has the same key as the stored text and passes only because the rule is left out of its
  // own duplicate search.
  auto written = accepted({active, other}, update(active, "say hi politely"));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].instruction, "say hi politely");
  // Raised once, from 2 to 3.
  EXPECT_EQ(written[0].revision, 3u);
  EXPECT_EQ(written[0].state, RuleState::Inactive);
  EXPECT_EQ(written[0].created_at, kBefore);

  // The key "say bye" belongs to the other rule, which is attached to the refusal.
  expect_refusal(refused({active, other}, update(active, "SAY BYE")), RuleErrorCode::Duplicate,
                 "An equivalent rule already exists.", other);
  Rule pending = rule("p", "Say so", RuleState::Pending);
  expect_refusal(refused({pending}, update(pending, "Say more")), RuleErrorCode::Invalid,
                 "Confirm or decline this proposal before editing.");
  // An update uses the same text check as a proposal.
  expect_refusal(refused({active}, update(active, "\x01")), RuleErrorCode::Invalid,
                 "A rule needs 1\u2013500 characters of readable text.");
}

TEST(RuleMutations, ConfirmProposal) {
  Rule plain = rule("p", "Say hi", RuleState::Pending);
  auto written = accepted({plain}, change(RuleMutationKind::Confirm, plain));
  ASSERT_EQ(written.size(), 1u);
  // The proposal turns into the rule: same id and created_at, revision raised from 1 to 2, and no
  // proposal kind left.
  Rule confirmed{"p", "Say hi", RuleState::Active, 2, std::string(kBefore), std::string(kNow), std::nullopt,
                 std::nullopt, std::nullopt};
  EXPECT_EQ(written[0], confirmed);

  // A plain proposal that became a duplicate meanwhile.
  Rule twin = rule("q", "say HI", RuleState::Active);
  // The twin is absent from the earlier list, so the first confirmation passed and this one does
  // not.
  expect_refusal(refused({plain, twin}, change(RuleMutationKind::Confirm, plain)), RuleErrorCode::Duplicate,
                 "An equivalent rule already exists.", twin);

  Rule target = rule("t", "Water plants", RuleState::Inactive, 5);
  // Linked to the target at revision 5; the later cases alter copies of that target and reuse this
  // proposal.
  Rule upd = proposal_for("u", "Water plants daily", RuleProposalKind::Update, target);
  written = accepted({target, upd}, change(RuleMutationKind::Confirm, upd));
  // Two rules are written, the target first and the spent proposal second.
  ASSERT_EQ(written.size(), 2u);
  // Starts as a copy of the inactive target, so the comparison shows that an update leaves it
  // inactive.
  Rule changed = target;
  changed.instruction = "Water plants daily";
  changed.revision = 6;
  changed.updated_at = std::string(kNow);
  EXPECT_EQ(written[0], changed);
  // The proposal's tombstone has no text, kind or link left, and its own revision goes from 1 to
  // 2.
  Rule tomb{"u", "", RuleState::Deleted, 2, std::string(kBefore), std::string(kNow), std::nullopt, std::nullopt,
            std::nullopt};
  EXPECT_EQ(written[1], tomb);

  // Differs from the target's text in case only, which is enough to reactivate it and store the
  // new spelling.
  Rule react = proposal_for("r", "water PLANTS", RuleProposalKind::Reactivate, target);
  written = accepted({target, react}, change(RuleMutationKind::Confirm, react));
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].state, RuleState::Active);
  EXPECT_EQ(written[0].instruction, "water PLANTS");

  // The target moved on since the proposal was made.
  Rule edited = target;
  // The proposal still names 5. The refusal carries the edited rule so that the caller can show
  // the latest version.
  edited.revision = 6;
  edited.instruction = "Water plants twice";
  expect_refusal(refused({edited, upd}, change(RuleMutationKind::Confirm, upd)), RuleErrorCode::Conflict,
                 "This rule changed. Review the latest version before confirming.", edited);
  Rule switched_on = target;
  // The revision stays at 5, so the revision check passes and the test reaches the check on the
  // state.
  switched_on.state = RuleState::Active;
  expect_refusal(refused({switched_on, react}, change(RuleMutationKind::Confirm, react)), RuleErrorCode::Conflict,
                 "This rule changed. Review it before reactivating.", switched_on);
  Rule pending_target = target;
  // Again the revision is unchanged, so only the pending state is at fault.
  pending_target.state = RuleState::Pending;
  expect_refusal(refused({pending_target, upd}, change(RuleMutationKind::Confirm, upd)), RuleErrorCode::Conflict,
                 "The target rule changed.", pending_target);
  // Neither the proposal nor its target counts as its duplicate; a third rule does.
  Rule third = rule("z", "WATER plants daily", RuleState::Inactive);
  expect_refusal(refused({target, upd, third}, change(RuleMutationKind::Confirm, upd)), RuleErrorCode::Duplicate,
                 "An equivalent rule already exists.", third);

  Rule active = rule("a", "Say bye", RuleState::Active);
  // A rule that is already active cannot be confirmed, even at the right revision.
  expect_refusal(refused({active}, change(RuleMutationKind::Confirm, active)), RuleErrorCode::Invalid,
                 "Only a pending proposal can be confirmed.");
}

TEST(RuleMutations, DeclineAndDelete) {
  // The target is not in the list passed below: declining or deleting a proposal does not look at
  // its target.
  Rule pending = proposal_for("p", "Say hi", RuleProposalKind::Update, rule("t", "x", RuleState::Active));
  auto declined = accepted({pending}, change(RuleMutationKind::Decline, pending));
  auto deleted = accepted({pending}, change(RuleMutationKind::Delete, pending));
  ASSERT_EQ(declined.size(), 1u);
  // For a pending rule both kinds must write exactly the same tombstone.
  EXPECT_EQ(declined, deleted);
  Rule tomb{"p", "", RuleState::Deleted, 2, std::string(kBefore), std::string(kNow), std::nullopt, std::nullopt,
            std::nullopt};
  EXPECT_EQ(declined[0], tomb);

  Rule active = rule("a", "Say bye", RuleState::Active, 7);
  // Names the right revision, so the state alone causes the refusal.
  expect_refusal(refused({active}, change(RuleMutationKind::Decline, active)), RuleErrorCode::Invalid,
                 "Only a pending proposal can be declined.");
  auto gone = accepted({active}, change(RuleMutationKind::Delete, active));
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].state, RuleState::Deleted);
  // Raised from 7 to 8, which the stale case below relies on.
  EXPECT_EQ(gone[0].revision, 8u);

  // A tombstone refuses every change; a missing rule is not found.
  expect_refusal(refused(gone, change(RuleMutationKind::Delete, gone[0])), RuleErrorCode::Conflict,
                 "This rule was deleted.", gone[0]);
  // The earlier copy names revision 7 while the tombstone is at 8. The revision is compared first,
  // so the answer is that the rule changed, not that it was deleted.
  expect_refusal(refused(gone, change(RuleMutationKind::Delete, active)), RuleErrorCode::Conflict,
                 "This rule changed. Review the latest version before confirming.", gone[0]);
  // With an empty list there is no rule to attach to the refusal.
  expect_refusal(refused({}, change(RuleMutationKind::Delete, active)), RuleErrorCode::NotFound,
                 "This rule no longer exists.");
}

}  // namespace
}  // namespace vantu::rules
