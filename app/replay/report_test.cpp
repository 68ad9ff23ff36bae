/*
 * Checks the exact text of action lines and answer objects, then how guard_pass prepares or
 * refuses a second round. The answers come from JSON through the real parser, so a change in
 * parsing can fail these tests too.
 */
#include "app/replay/report.h"

#include <gtest/gtest.h>

#include "app/replay/guard_pass.h"
#include "core/language/llm_response.h"

namespace vantu::replay {
namespace report_test {

// Uses EXPECT because gtest's ASSERT macros need a void function. After a parse failure the caller
// gets an empty response and goes on.
prompt::LlmResponse parsed(std::string_view text) {
  auto answer = prompt::llm_response_from_json(text);
  EXPECT_TRUE(answer) << text << ": " << (answer ? "" : answer.error());
  return answer ? std::move(*answer) : prompt::LlmResponse{};
}

TEST(ReplayReport, ActionLines) {
  struct Case {
    std::string action;
    std::string line;
  };
  // The kind is padded to 24 columns and followed by one space. "propose_plan" has 12 letters, so
  // 13 spaces follow it, and nothing else, because "lines" is not among the printed keys.
  const std::vector<Case> cases = {
      {R"({"type":"create_task","project":"Home","title":"Buy \"milk\""})",
       R"(  create_task              project="Home" title="Buy \"milk\"")"},
      {R"({"type":"complete_task","task_id":"t1"})", R"(  complete_task            task_id="t1")"},
      {R"({"type":"propose_plan","lines":["09:00 Call plumber"]})", "  propose_plan             "},
  };
  for (const Case& c : cases) {
    auto answer = parsed(R"({"actions":[)" + c.action + "]}");
    ASSERT_EQ(answer.actions.size(), 1u) << c.action;
    EXPECT_EQ(action_line(answer.actions[0]), c.line) << c.action;
  }
}

TEST(ReplayReport, ResponseObjectKeysInOrder) {
  auto bare = parsed(R"({"summary":"Hi","actions":[]})");
  EXPECT_EQ(json::dump(response_json(bare)),
            R"({"actions":[],"rule_proposals":[],"clarifications":[],"summary":"Hi","used_rule_ids":null,"research":null})");
  // The input has its keys in another order, with "needs" before "question", and leaves out
  // match_rule_id and summary. Comparing dumped text pins both the output order and the nulls.
  auto full = parsed(R"({"research":{"needs":["Date"],"question":"Flights"},"used_rule_ids":["r1"],)"
                     R"("clarifications":[{"options":["a"],"question":"Which?","id":"q"}],)"
                     R"("rule_proposals":[{"intent":"create","instruction":"Be brief"}],"actions":[]})");
  EXPECT_EQ(json::dump(response_json(full)),
            R"({"actions":[],"rule_proposals":[{"instruction":"Be brief","match_rule_id":null,"intent":"create"}],)"
            R"("clarifications":[{"id":"q","question":"Which?","options":["a"]}],"summary":null,)"
            R"("used_rule_ids":["r1"],"research":{"question":"Flights","needs":["Date"]}})");
}

TEST(ReplayGuardPass, WithoutGuardsOnlyTheSecondRoundIsSeeded) {
  // Builds a new answer for each call, because guard_pass changes the one it is given.
  auto asks = [] {
    return parsed(R"({"actions":[{"type":"create_task","project":"Home","title":"Trip"}],)"
                  R"("clarifications":[{"id":"a","question":"A?","options":[]},{"id":"b","question":"B?","options":[]}]})");
  };
  std::optional<std::string> spoken = "yes";
  std::optional<prompt::ResearchRequest> held;
  std::vector<pipeline::AnswerPair> none;
  std::vector<pipeline::AnswerPair> seeded = {{"Which?", "that one"}};

  auto first = asks();
  std::FILE* err = std::tmpfile();
  GuardPassOutcome outcome = guard_pass({first, "plan a trip", none, {}, {}, {}, spoken, false, held}, err);
  // The temporary file takes the place of standard error; its position moves with the first byte
  // written.
  EXPECT_EQ(std::ftell(err), 0);  // nothing printed
  // With guards off the action stays beside the open questions; only the second round is prepared.
  EXPECT_EQ(first.actions.size(), 1u);
  ASSERT_TRUE(outcome.round_two);
  EXPECT_EQ(outcome.round_two->questions, "A? B?");
  EXPECT_EQ(outcome.round_two->spoken_answer, "yes");
  EXPECT_EQ(outcome.round_two->first_round["clarifications"].size(), 2u);

  // A round that began with answers never prepares another.
  auto second = asks();
  EXPECT_FALSE(guard_pass({second, "plan a trip", seeded, {}, {}, {}, spoken, true, held}, err).round_two);
  EXPECT_TRUE(second.actions.empty());  // held back behind the question
  std::fclose(err);
}

}  // namespace report_test
}  // namespace vantu::replay
