/*
 * Pins the exact JSON texts and error messages of the rule records, so a change in key order, null
 * handling or wording shows up here. Most tests write a record, compare the whole text and read it
 * back, or feed in faulty text and compare the full message with its line and column. Enumerations
 * are also read from nodes built from values, whose messages differ from those for text. The tests
 * share no state, and `plain_rule` returns a fresh record on each call.
 */
#include "shared/rule_records.h"

#include <gtest/gtest.h>

namespace vantu::rules {
namespace {

// Filled by position, so the order must follow the members of `Rule`. The last three, which
// describe a proposal, are left empty.
Rule plain_rule() {
  return Rule{"r-1", "Say hi", RuleState::Active, 3, "2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z", {}, {}, {}};
}

TEST(RuleRecords, RuleWithoutProposalWritesNullsAndReadsBack) {
  Rule rule = plain_rule();
  std::string text = serialize_rule(rule);
  // Compares the whole text, which fixes the key order, the lack of spaces and the nulls written
  // for the three empty optionals.
  EXPECT_EQ(text,
            R"({"id":"r-1","instruction":"Say hi","state":"active","revision":3,"created_at":"2026-01-01T00:00:00Z",)"
            R"("updated_at":"2026-01-02T00:00:00Z","proposal_kind":null,"target_rule_id":null,)"
            R"("target_revision":null})");
  // Compares the result with a plain rule, so a failed read counts as unequal and fails the check
  // too.
  EXPECT_EQ(deserialize_rule(text), rule);

  Rule proposal = rule;
  proposal.state = RuleState::Pending;
  proposal.proposal_kind = RuleProposalKind::Update;
  proposal.target_rule_id = "r-0";
  // This is 2^53 - 1. All sixteen digits must appear in the text and survive the read back.
  proposal.target_revision = 9007199254740991ull;
  text = serialize_rule(proposal);
  // The closing brace is part of the searched text, which proves that these three keys come last.
  EXPECT_NE(text.find(R"("proposal_kind":"update","target_rule_id":"r-0","target_revision":9007199254740991})"),
            std::string::npos);
  EXPECT_EQ(deserialize_rule(text), proposal);
}

TEST(RuleRecords, RuleReading) {
  // Optional keys may be absent or null; unknown keys are skipped.
  auto rule = deserialize_rule(
      R"({"id":"a","instruction":"x","state":"inactive","revision":1,"created_at":"c","updated_at":"u",)"
      R"("proposal_kind":{"reactivate":null},"extra":[1,{"y":2}]})");
  // Stops the test here on failure, since the lines below dereference the result.
  ASSERT_TRUE(rule) << rule.error();
  EXPECT_EQ(rule->proposal_kind, RuleProposalKind::Reactivate);
  EXPECT_EQ(rule->target_revision, std::nullopt);
  // The input had no `target_revision`, yet writing the rule gives it as null, so reading and
  // writing again doesn't reproduce the input text.
  EXPECT_NE(serialize_rule(*rule).find(R"("target_revision":null)"), std::string::npos);

  // An unclosed object of 74 characters that still lacks `updated_at`. Each case appends its own
  // ending, so in the first one the closing brace is column 75, where the missing field is
  // reported.
  const std::string head = R"({"id":"a","instruction":"x","state":"active","revision":1,"created_at":"c")";
  // Columns count from 1 and mark the last character of the offending part: the closing quote of a
  // bad string, the closing quote of a repeated key, or the closing brace when a field is missing.
  // For trailing characters it is the first stray one, the x at column 94.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {head + "}", "missing field `updated_at` at line 1 column 75"},
      {R"({"id":"a","instruction":"x","state":"active","created_at":"c","updated_at":"u"})",
       "missing field `revision` at line 1 column 79"},
      {head + R"(,"updated_at":"u","id":"b"})", "duplicate field `id` at line 1 column 96"},
      {R"({"id":"a","instruction":"x","state":"Active"})",
       "unknown variant `Active`, expected one of `pending`, `active`, `inactive`, `deleted` at line 1 column 44"},
      {R"({"id":"a","instruction":"x","state":"active","revision":"1"})",
       "invalid type: string \"1\", expected u64 at line 1 column 59"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {head + R"(,"updated_at":"u"} x)", "trailing characters at line 1 column 94"},
      {"[]", "invalid length 0, expected struct Rule with 9 elements at line 1 column 2"},
      {"\"rule\"", "invalid type: string \"rule\", expected struct Rule at line 1 column 6"},
  };
  for (const auto& c : cases) {
    auto read = deserialize_rule(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(RuleRecords, EnumerationForms) {
  // Both helpers dereference the parse result unchecked, so the literals passed to them must be
  // valid JSON. This one keeps text offsets, the next one drops them, and that decides which
  // messages the reader gives.
  auto node = [](const char* text) { return *json::parse_node(text); };
  auto value_node = [](const char* text) { return json::from_value(*json::parse(text)); };
  EXPECT_EQ(read_proposal_kind(node(R"("create")")), RuleProposalKind::Create);
  EXPECT_EQ(read_proposal_kind(node(R"({"update":null})")), RuleProposalKind::Update);
  EXPECT_EQ(read_proposal_kind(value_node(R"({"update":null})")), RuleProposalKind::Update);

  // The inputs 1 and {} appear once from each source, with different messages. Only the message is
  // compared, without the position that reading a whole text would add.
  struct Case {
    json::Node node;
    std::string error;
  } cases[] = {
      {node(R"("delete")"), "unknown variant `delete`, expected one of `create`, `reactivate`, `update`"},
      {node(R"({"Create":null})"), "unknown variant `Create`, expected one of `create`, `reactivate`, `update`"},
      {node(R"({"update":1})"), "invalid type: integer `1`, expected unit"},
      {node("1"), "expected value"},
      {node("{}"), "expected value"},
      {value_node("1"), "invalid type: integer `1`, expected string or map"},
      {value_node("{}"), "invalid value: map, expected map with a single key"},
      {value_node(R"({"create":null,"update":null})"), "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    auto read = read_proposal_kind(c.node);
    ASSERT_FALSE(read) << c.error;
    EXPECT_EQ(read.error().message, c.error);
  }
}

TEST(RuleRecords, MutationWritesOnlyPresentOptionals) {
  // The five empty braces are the optional members, in the order of the struct. None of them may
  // leave a key in the text.
  RuleMutation confirm{"op-1", "r-1", 2, RuleMutationKind::Confirm, {}, {}, {}, {}, {}};
  EXPECT_EQ(serialize_rule_mutation(confirm),
            R"({"op_id":"op-1","rule_id":"r-1","expected_revision":2,"kind":"confirm"})");
  EXPECT_EQ(deserialize_rule_mutation(serialize_rule_mutation(confirm)), confirm);

  // A flag that is present but false must still be written, or the change would no longer say
  // which way to switch the rule.
  RuleMutation off{"op-2", "r-1", 3, RuleMutationKind::SetActive, {}, false, {}, {}, {}};
  EXPECT_EQ(serialize_rule_mutation(off),
            R"({"op_id":"op-2","rule_id":"r-1","expected_revision":3,"kind":"set_active","active":false})");

  // The instruction holds real quotes and a real newline. The expected text is a raw string, so
  // the backslashes in it are the JSON escapes themselves.
  RuleMutation propose{"op-3", "r-2", 0, RuleMutationKind::Propose, "Be \"brief\"\n", {}, RuleProposalKind::Update,
                       "r-1", 3};
  std::string text = serialize_rule_mutation(propose);
  EXPECT_EQ(text, R"({"op_id":"op-3","rule_id":"r-2","expected_revision":0,"kind":"propose",)"
                  R"("instruction":"Be \"brief\"\n","proposal_kind":"update","target_rule_id":"r-1",)"
                  R"("target_revision":3})");
  EXPECT_EQ(deserialize_rule_mutation(text), propose);

  // Explicit nulls are accepted for optional keys and read the same as absent ones, although the
  // writer never produces them.
  auto with_nulls = deserialize_rule_mutation(
      R"({"op_id":"o","rule_id":"r","expected_revision":0,"kind":"delete","instruction":null,"active":null})");
  ASSERT_TRUE(with_nulls) << with_nulls.error();
  EXPECT_EQ(with_nulls->instruction, std::nullopt);
}

TEST(RuleRecords, MutationRefusesUnknownKeys) {
  // Must list the names in the order of the mutation's field table, from which the message is
  // built.
  const std::string expected =
      "expected one of `op_id`, `rule_id`, `expected_revision`, `kind`, `instruction`, `active`, `proposal_kind`, "
      "`target_rule_id`, `target_revision`";
  // An unknown key is reported at its closing quote: `note` ends at column 72 of the first text,
  // `Kind` at column 19 of the second.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"op_id":"o","rule_id":"r","expected_revision":0,"kind":"confirm","note":1})",
       "unknown field `note`, " + expected + " at line 1 column 72"},
      // Reported where it stands, before a missing field is noticed.
      {R"({"op_id":"o","Kind":"confirm"})", "unknown field `Kind`, " + expected + " at line 1 column 19"},
      // What fails before the unknown key is reported first.
      {R"({"op_id":1,"note":1})", "invalid type: integer `1`, expected a string at line 1 column 10"},
      {R"({"op_id":"o","op_id":"p","note":1})", "duplicate field `op_id` at line 1 column 20"},
  };
  for (const auto& c : cases) {
    auto read = deserialize_rule_mutation(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(RuleRecords, ErrorAndOperation) {
  // Leaves out the rule argument, which defaults to none and shows up as null in the text.
  RuleError refusal = new_rule_error(RuleErrorCode::NotFound, "This rule no longer exists.");
  EXPECT_EQ(serialize_rule_error(refusal),
            R"({"code":"not_found","message":"This rule no longer exists.","current_rule":null})");
  // The keys come in another order and with an extra one, and the result is still equal to the
  // refusal.
  EXPECT_EQ(deserialize_rule_error(R"({"message":"This rule no longer exists.","code":"not_found","x":1})"), refusal);
  EXPECT_EQ(fmt_rule_error(refusal), "This rule no longer exists.");

  // Covers the nested rule, which must survive being written inside a refusal and read back.
  RuleError conflict = new_rule_error(RuleErrorCode::Conflict, "This rule was deleted.", plain_rule());
  EXPECT_EQ(deserialize_rule_error(serialize_rule_error(conflict)), conflict);

  RuleOperation op{7, "user:u1", "op-1", "r-1",
                   RuleMutation{"op-1", "r-1", 3, RuleMutationKind::Delete, {}, {}, {}, {}, {}},
                   {"r-1"}, refusal};
  // Shows both conventions in one text: the mutation omits its empty optionals, while the error
  // keeps `current_rule` as null.
  EXPECT_EQ(serialize_rule_operation(op),
            R"({"ordinal":7,"owner_id":"user:u1","op_id":"op-1","rule_id":"r-1",)"
            R"("mutation":{"op_id":"op-1","rule_id":"r-1","expected_revision":3,"kind":"delete"},)"
            R"("affected_ids":["r-1"],"error":{"code":"not_found","message":"This rule no longer exists.",)"
            R"("current_rule":null}})");
  // Without an error the key stays in the text and its value becomes null.
  op.error.reset();
  EXPECT_NE(serialize_rule_operation(op).find(R"("error":null)"), std::string::npos);

  // Covers both alternatives of the variant. The returned reference points into a temporary, which
  // lives until the end of the statement.
  EXPECT_EQ(RuleStoreError{refusal}.message(), "This rule no longer exists.");
  EXPECT_EQ(RuleStoreError{std::string("database is locked")}.message(), "database is locked");
}

TEST(RuleRecords, ProposalUsageAndIds) {
  // The parentheses around the expected proposal are needed: the preprocessor would otherwise
  // split the macro's arguments at the commas inside the braces.
  EXPECT_EQ(deserialize_rule_proposal(R"({"instruction":"x","intent":"reactivate","other":true})"),
            (RuleProposal{"x", std::nullopt, RuleProposalKind::Reactivate}));
  // "delete" names a kind of mutation but not a kind of proposal, so it is refused here.
  auto refused = deserialize_rule_proposal(R"({"instruction":"x","intent":"delete"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "unknown variant `delete`, expected one of `create`, `reactivate`, `update` at line 1 column 36");
  // A repeated key is refused even when both values are the same.
  EXPECT_FALSE(deserialize_rule_proposal(R"({"instruction":"x","intent":"create","intent":"create"})"));

  // The version is a one-byte integer and must be written as the number 1, not as a character.
  RuleUsage usage{1, "organizer", {{"r-1", 2, "Say hi"}}};
  EXPECT_EQ(serialize_rule_usage(usage),
            R"({"version":1,"source":"organizer","rules":[{"id":"r-1","revision":2,"instruction":"Say hi"}]})");
  EXPECT_EQ(serialize_ids({"a", "b"}), R"(["a","b"])");
  EXPECT_EQ(deserialize_ids(R"(["a","b"])"), (std::vector<std::string>{"a", "b"}));
}

TEST(RuleRecords, IdsAndOwnerKeys) {
  // The longest length allowed; the list below starts with one byte more.
  EXPECT_TRUE(is_valid_id(std::string(100, 'a')));
  EXPECT_TRUE(is_valid_id("A-z_09"));
  // Covers a length of 101, an empty id, a dot, a space and a letter outside ASCII.
  for (std::string bad : {std::string(101, 'a'), std::string(), std::string("a.b"), std::string("a b"),
                          std::string("é")}) {
    EXPECT_FALSE(is_valid_id(bad)) << bad;
  }
  EXPECT_EQ(owner_key(std::nullopt), "local");
  EXPECT_EQ(owner_key("u1"), "user:u1");
}

}  // namespace
}  // namespace vantu::rules
