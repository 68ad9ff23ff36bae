/*
 * Checks how the JSON text of an answer becomes an LlmResponse, how an already parsed JSON value
 * does, and how a Clarification is written back. Two kinds of field are told apart: used_rule_ids
 * and language fall back to none when their value has the wrong shape, while a wrong type in the
 * other fields tested here fails the whole answer. Error texts are compared with their line and
 * column, so a change in wording or in the order of reading shows up as a failed case.
 */
#include "core/language/llm_response.h"

#include <gtest/gtest.h>

namespace vantu::prompt {
namespace {

std::expected<LlmResponse, std::string> read(std::string_view text) { return llm_response_from_json(text); }

// Gives a fixed marker on success, because calling error() on an expected that holds a value is
// undefined. A case that parses against expectation then fails with "(parsed)" in its message.
std::string read_error_of(std::string_view text) {
  auto parsed = read(text);
  return parsed ? "(parsed)" : parsed.error();
}

TEST(LlmResponse, ReadsEveryField) {
  // Besides plain values, the text holds a repeated rule id, an intent written as a one-key
  // object, nulls, and an unknown key with nested content that has to be skipped without an error.
  auto parsed = read(R"({
    "actions": [{"type": "create_task", "project": "Home", "title": "Buy milk"}],
    "rule_proposals": [{"instruction": "Be brief", "match_rule_id": null, "intent": {"update": null}}],
    "used_rule_ids": ["a", "a", "b"],
    "clarifications": [{"id": "q1", "question": "Which one?"}],
    "summary": "Added a task.",
    "language": "",
    "research": {"question": "Opening hours?", "needs": ["town"]},
    "reply": null,
    "question": true,
    "task_ids": ["t1"],
    "unknown": {"nested": [1, 2, {"x": null}]}
  })");
  ASSERT_TRUE(parsed) << parsed.error();
  // An assertion that stops the test, since the next line indexes the first action.
  ASSERT_EQ(parsed->actions.size(), 1u);
  EXPECT_EQ(parsed->actions[0].type_name(), "create_task");
  // {"update": null} reads the same as the plain string "update", and a null match_rule_id becomes
  // none.
  EXPECT_EQ(parsed->rule_proposals, (std::vector<RuleProposal>{{"Be brief", std::nullopt, RuleProposalKind::Update}}));
  EXPECT_EQ(parsed->used_rule_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(parsed->clarifications, (std::vector<Clarification>{{"q1", "Which one?", {}}}));
  EXPECT_EQ(parsed->summary, "Added a task.");
  // An empty language stays a present, empty string; it is not turned into none as the null reply
  // is.
  EXPECT_EQ(parsed->language, "");
  EXPECT_EQ(parsed->research, (ResearchRequest{"Opening hours?", {"town"}}));
  EXPECT_EQ(parsed->reply, std::nullopt);
  EXPECT_TRUE(parsed->question);
  EXPECT_EQ(parsed->task_ids, std::vector<std::string>{"t1"});
}

TEST(LlmResponse, UsedRuleIdsAreLenient) {
  std::string many = "[";
  // Builds ["r0","r1", ... "r100"]: 101 distinct ids, with a comma before each one but the first.
  for (int i = 0; i < 101; ++i) many += (i ? ",\"r" : "\"r") + std::to_string(i) + "\"";
  many += "]";
  // Cutting at the last comma removes "r100" and the closing bracket, which leaves r0 to r99,
  // exactly 100 ids.
  std::string hundred = many.substr(0, many.rfind(',')) + "]";
  struct Case {
    std::string value;
    std::optional<std::vector<std::string>> ids;
  } cases[] = {
      {R"(["a","a","b"])", std::vector<std::string>{"a", "b"}},
      {"[]", std::vector<std::string>{}},
      {R"(["a",1])", std::nullopt},
      {R"(["a","has space"])", std::nullopt},
      {R"(["a",""])", std::nullopt},
      {R"("a")", std::nullopt},
      {"null", std::nullopt},
      {"{}", std::nullopt},
      {"7", std::nullopt},
      {many, std::nullopt},
  };
  // Each value is set inside an otherwise good answer, so the loop also proves that a refused id
  // list leaves the summary readable.
  for (const auto& c : cases) {
    auto parsed = read(R"({"summary":"s","used_rule_ids":)" + c.value + "}");
    ASSERT_TRUE(parsed) << c.value << ": " << parsed.error();
    // One bad element drops the list as a whole: ["a",1] gives none and not {"a"}. An empty list
    // stays a present, empty list, which differs from none.
    EXPECT_EQ(parsed->used_rule_ids, c.ids) << c.value;
    EXPECT_EQ(parsed->summary, "s");
  }
  auto at_limit = read(R"({"used_rule_ids":)" + hundred + "}");
  ASSERT_TRUE(at_limit);
  // 100 ids are accepted and 101 give none, so the limit itself is still allowed.
  EXPECT_EQ(at_limit->used_rule_ids->size(), 100u);
}

TEST(LlmResponse, NullOptionalsAreNone) {
  auto parsed = read(R"({"summary":null,"research":null,"reply":null,"language":null})");
  ASSERT_TRUE(parsed) << parsed.error();
  // Comparing with a default-built answer shows that a null here leaves no trace: it equals
  // leaving the key out.
  EXPECT_EQ(*parsed, LlmResponse{});
}

TEST(LlmResponse, LanguageIsLenient) {
  EXPECT_EQ(read(R"({"language":"de"})")->language, "de");
  // A number, a null, a boolean, a list and an object each count as no language, while the rest of
  // the answer is still read.
  for (const char* value : {"1", "null", "true", "[\"en\"]", "{\"code\":\"en\"}"}) {
    auto parsed = read(std::string(R"({"language":)") + value + "}");
    ASSERT_TRUE(parsed) << value;
    EXPECT_EQ(parsed->language, std::nullopt) << value;
  }
}

// The counterpart of the lenient tests: a null list is refused although a missing one is fine,
// numbers and strings are not taken for booleans, and a repeated key is an error. Objects given as
// arrays are checked for their length.
TEST(LlmResponse, StrictByType) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"actions":null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"actions":{}})", "invalid type: map, expected a sequence at line 1 column 13"},
      {R"({"rule_proposals":null})", "invalid type: null, expected a sequence at line 1 column 22"},
      {R"({"clarifications":"q"})", "invalid type: string \"q\", expected a sequence at line 1 column 21"},
      {R"({"task_ids":[1]})", "invalid type: integer `1`, expected a string at line 1 column 14"},
      {R"({"question":"false"})", "invalid type: string \"false\", expected a boolean at line 1 column 19"},
      {R"({"question":0})", "invalid type: integer `0`, expected a boolean at line 1 column 13"},
      {R"({"question":null})", "invalid type: null, expected a boolean at line 1 column 16"},
      {R"({"summary":1.5})", "invalid type: floating point `1.5`, expected a string at line 1 column 14"},
      {R"({"reply":["x"]})", "invalid type: sequence, expected a string at line 1 column 14"},
      {R"({"research":{"needs":[]}})", "missing field `question` at line 1 column 24"},
      {R"({"research":"why"})", "invalid type: string \"why\", expected struct ResearchRequest at line 1 column 17"},
      {R"({"clarifications":[{"options":[]}]})", "missing field `id` at line 1 column 33"},
      {R"({"clarifications":[{"id":"a"}]})", "missing field `question` at line 1 column 29"},
      {R"({"clarifications":[["a"]]})",
       "invalid length 1, expected struct Clarification with 3 elements at line 1 column 24"},
      {R"({"rule_proposals":[{"instruction":"x","intent":"Create"}]})",
       "unknown variant `Create`, expected one of `create`, `reactivate`, `update` at line 1 column 55"},
      {R"({"rule_proposals":[{"instruction":"x"}]})", "missing field `intent` at line 1 column 38"},
      {R"({"rule_proposals":[{"intent":"create"}]})", "missing field `instruction` at line 1 column 38"},
      {R"({"question":true,"question":true})", "duplicate field `question` at line 1 column 27"},
      {"[[],[],null,[],null,null,null,null,false,[],1]",
       "invalid length 11, expected 10 elements in sequence at line 1 column 46"},
  };
  // Columns count from 1 and point at the last character read. In {"question":0} the key fills
  // columns 2 to 11, the colon is 12 and the refused 0 is 13.
  for (const auto& c : cases) EXPECT_EQ(read_error_of(c.text), c.error) << c.text;
}

TEST(LlmResponse, OneBadActionFailsTheAnswer) {
  // The first action is good, yet no partial answer comes back: a caller gets either every action
  // or an error.
  auto parsed = read(R"({"actions":[{"type":"create_task","project":"Home","title":"A"},{"type":"no_such_kind"}]})");
  ASSERT_FALSE(parsed);
  // The list of known kinds between the first one and the position is left out of the comparison,
  // so a kind added there does not break this test.
  EXPECT_TRUE(parsed.error().starts_with("unknown variant `no_such_kind`, expected one of `create_project`, "))
      << parsed.error();
  // Just past the refused action's "type" value.
  EXPECT_TRUE(parsed.error().ends_with(" at line 1 column 86")) << parsed.error();
}

// Members and list elements are read as they are reached: the first that
// cannot be read wins over a syntax fault after it.
TEST(LlmResponse, FirstUnreadablePartWins) {
  // In the second case the first clarification closes at column 29 without its question, and that
  // is reported before the broken {"id":} is reached. In the last case every action reads well, so
  // the syntax fault itself is the error.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"actions":[{"type":"complete_task","task_id":"a"},{"type":"complete_task"}],"summary":})",
       "missing field `task_id` at line 1 column 75"},
      {R"({"clarifications":[{"id":"a"},{"id":}]})", "missing field `question` at line 1 column 29"},
      {R"({"task_ids":["a",2,]})", "invalid type: integer `2`, expected a string at line 1 column 18"},
      {R"({"summary":1,"actions":[,]})", "invalid type: integer `1`, expected a string at line 1 column 12"},
      {R"([[],[{"instruction":"x"}],[}])", "missing field `intent` at line 1 column 24"},
      {R"({"actions":[{"type":"complete_task","task_id":"a"},]})", "trailing comma at line 1 column 52"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error_of(c.text), c.error) << c.text;

  // The third action has a stray comma, but reading stops at the second one's kind, whose closing
  // quote is at column 68.
  auto made_up =
      read(R"({"actions":[{"type":"complete_task","task_id":"a"},{"type":"made_up"},{"type":"complete_task",}]})");
  ASSERT_FALSE(made_up);
  EXPECT_TRUE(made_up.error().starts_with("unknown variant `made_up`, expected one of `create_project`, "))
      << made_up.error();
  EXPECT_TRUE(made_up.error().ends_with(" at line 1 column 68")) << made_up.error();
}

TEST(LlmResponse, PositionalForms) {
  // An array may stand for the object, its elements taken in field order. The single element here
  // is the action list, and the fields after it keep their defaults.
  auto actions = read(R"([[{"type":"create_task","project":"Home","title":"A"}]])");
  ASSERT_TRUE(actions) << actions.error();
  EXPECT_EQ(actions->actions.size(), 1u);
  EXPECT_EQ(actions->summary, std::nullopt);

  EXPECT_EQ(*read("[]"), LlmResponse{});
  // Nested records take the same form. Two elements are enough for a clarification, whose options
  // then stay empty; the strict cases above show that one element is too few.
  auto clarified = read(R"({"clarifications":[["a","b"]],"rule_proposals":[["x",null,"reactivate"]]})");
  ASSERT_TRUE(clarified) << clarified.error();
  EXPECT_EQ(clarified->clarifications, (std::vector<Clarification>{{"a", "b", {}}}));
  EXPECT_EQ(clarified->rule_proposals[0].intent, RuleProposalKind::Reactivate);
  auto research = read(R"({"research":["q"]})");
  ASSERT_TRUE(research);
  EXPECT_EQ(research->research, (ResearchRequest{"q", {}}));
}

TEST(LlmResponse, FromAValue) {
  // The intent is again a one-key object, this time reaching the reader as a parsed value and not
  // as text.
  auto value = *json::parse(R"({"summary":"s","rule_proposals":[{"instruction":"x","intent":{"create":null}}]})");
  auto parsed = llm_response_from_value(value);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->rule_proposals[0].intent, RuleProposalKind::Create);

  auto bad = llm_response_from_value(*json::parse(R"({"clarifications":[{"question":"q"}]})"));
  ASSERT_FALSE(bad);
  // A parsed value no longer knows where it stood in the text, so the message ends without line
  // and column.
  EXPECT_EQ(bad.error(), "missing field `id`");
  EXPECT_EQ(llm_response_from_value(json::Value("x")).error(),
            "invalid type: string \"x\", expected struct LlmResponse");
}

TEST(Clarification, WritesItsThreeKeys) {
  // The dumped text is compared, which fixes the order of the keys as well as their names.
  EXPECT_EQ(json::dump(clarification_to_value({"q1", "Which?", {"A", "B"}})),
            R"({"id":"q1","question":"Which?","options":["A","B"]})");
}

}  // namespace
}  // namespace vantu::prompt
