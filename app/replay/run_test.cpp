// The replay run end to end: the built tool against a fixture store and a
// fake model gateway scripted per call.
#include "app/replay/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/replay/test_support.h"
#include "core/store/store.h"
#include "core/compose/open.h"
#include "shared/base/json.h"
#include "testing/fake_model_gateway.h"
#include "testing/temp_dir.h"

namespace vantu::replay {
namespace run_test {

namespace fs = std::filesystem;
using test_support::run_tool;
using test_support::ToolRun;
using testing::FakeModelGateway;

constexpr std::string_view kBuyMilk =
    R"({"actions":[{"type":"create_task","project":"Home","title":"Buy milk"}],"summary":"Added Buy milk."})";
// A valid answer with neither actions nor summary, so the text report is just "(no actions)".
constexpr std::string_view kNothing = R"({"actions":[]})";

// Runs the built tool as a process against a store and a gateway of its own. Replies must be
// queued before replay is called, because the tool has finished when it returns.
class ReplayRun : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Declared after dir, which must exist before a path can be made in it.
  std::string path = dir.file("vantu.db");
  FakeModelGateway gateway;

  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so a missing binary gives one clear
    // message.
    ASSERT_TRUE(fs::exists(test_support::replay_binary()));
    auto db = store::open(path);
    ASSERT_TRUE(db) << db.error().message;
    // Projects go in first because the tasks name their ids. The three captures share the prefix
    // "2026-09-08T09:" and lie ten minutes apart, so --at with that prefix replays c1, c2 and c3
    // in this order.
    for (std::string_view sql : {
             "INSERT INTO projects (id, name, order_key) VALUES ('p1', 'Home', 'a0'), ('p2', 'Garden', 'a1')",
             "INSERT INTO tasks (id, project_id, title, status, created_at) VALUES "
             "('t1', 'p1', 'Call plumber', 'open', '2026-09-01 10:00:00'), "
             "('t2', 'p2', 'Water the roses', 'open', '2026-09-01 11:00:00'), "
             "('t3', 'p1', 'Sort the receipts from the whole summer holiday and file every single one of them', "
             "'open', '2026-09-01 12:00:00')",
             "INSERT INTO captures (id, transcript, created_at) VALUES "
             "('c1', 'buy milk', '2026-09-08T09:00:00Z'), ('c2', 'hmm', '2026-09-08T09:10:00Z'), "
             "('c3', 'buy milk', '2026-09-08T09:20:00Z')",
         }) {
      auto done = store::execute(*db, sql);
      ASSERT_TRUE(done) << done.error().message;
    }
  }

  // Queues one reply. Calls use the replies in the order queued, so a test lists them as the items
  // and rounds will ask.
  void answer(std::string_view content) { gateway.script({.body = FakeModelGateway::chat_answer(content)}); }

  ToolRun replay(std::vector<std::string> args) {
    // A fixed clock makes the record's date label exact whenever the test runs.
    args.insert(args.end(), {"--now", "2026-09-08T10:00"});
    return run_tool(dir, args,
                    {"VANTU_DB=" + path, "OPENROUTER_API_KEY=sk-test", "VANTU_REPLAY_MODEL=test/model",
                     "VANTU_OPENROUTER_URL=" + gateway.base_url()});
  }

  // The JSON text between the said line and the closing empty line.
  static json::Value report_of(const std::string& out) {
    // Cuts from the first brace to the last, so it suits a run of one JSON item whose words
    // contain no brace. Without braces it returns null, and the caller's checks fail.
    auto start = out.find('{');
    auto end = out.rfind('}');
    if (start == std::string::npos || end == std::string::npos) return json::Value();
    return json::Value::parse(out.substr(start, end - start + 1));
  }
};

TEST_F(ReplayRun, JsonReportCarriesTheEvaluationInItsOrder) {
  answer(kBuyMilk);
  // Here "--json" is both the words of --text and the switch: the said line shows it, and the
  // report still comes out as JSON.
  ToolRun r = replay({"--text", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("model: test/model   projects: 2   tasks: 3\n\n")) << r.err;
  ASSERT_TRUE(r.out.starts_with("=== (--text) ===\n  said: --json\n{\n  \"actions\"")) << r.out;
  EXPECT_TRUE(r.out.ends_with("}\n\n"));

  json::Value report = report_of(r.out);
  // back() is the last key's value, so this also checks that the evaluation closes the report.
  ASSERT_EQ(report.back().size(), 35u);
  const json::Value& e = report["evaluation"];
  std::vector<std::string> keys;
  for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "raw_response", "today", "model", "agent_slots", "agent_questions", "first_turn", "answers",
                      "answers_carried", "booking_row_missing", "unseen_round_two_left", "honest_round_two_rewrote",
                      "unresolved_place", "model_responses", "finish_reasons", "retried", "served_by",
                      "inference_options", "spend_mode", "rule_owner", "known_rule_ids", "effective_rule_ids",
                      "proposal_validation", "ms", "guard_mode", "guards", "estimate_corrected",
                      "reminder_time_completed", "reminder_recovered", "reminder_readiness",
                      "reminder_subject_guard_fired", "weekday_date_corrected", "clarification_round_held_open",
                      "actions_held_back", "proposals_held_back", "reminder_offset_corrected"}));
  // Without --guards these fields must be null, not false or 0.
  for (const char* key : {"agent_slots", "agent_questions", "booking_row_missing", "unseen_round_two_left",
                          "unresolved_place", "estimate_corrected", "reminder_readiness",
                          "clarification_round_held_open", "reminder_offset_corrected"}) {
    EXPECT_TRUE(e[key].is_null()) << key;
  }
  EXPECT_EQ(e["guards"], json::Value::array());
  EXPECT_EQ(e["guard_mode"], "none");
  EXPECT_EQ(e["actions_held_back"], 0);
  EXPECT_EQ(e["proposals_held_back"], 0);
  EXPECT_EQ(e["spend_mode"], "own_key");
  EXPECT_TRUE(e["retried"].is_null());
  // The reply is kept as the string received, not as parsed JSON.
  EXPECT_EQ(e["model_responses"], json::Value::array({std::string(kBuyMilk)}));
  EXPECT_EQ(e["today"], "2026-09-08 (Tuesday) 10:00");
  EXPECT_EQ(e["proposal_validation"], json::Value::parse(R"({"pending":[],"existing":[],"mutation_count":0})"));
  EXPECT_EQ(report["actions"][0]["title"], "Buy milk");

  ASSERT_EQ(gateway.request_count(), 1u);
  // Shows that the model from the environment reached the request, not only the heading.
  EXPECT_EQ(json::Value::parse(gateway.requests()[0].body)["model"], "test/model");
}

TEST_F(ReplayRun, TextReportLinesAndRecentTasks) {
  // Two replies for three captures, so c1 and c2 succeed and c3 fails.
  answer(kBuyMilk);
  answer(kNothing);
  ToolRun r = replay({"--at", "2026-09-08T09:", "--recent"});
  ASSERT_EQ(r.code, 1) << r.err;  // the third item meets the gateway's default failure
  // Exactly 70 characters of t3's title, counting the space after "single"; the rest of the title
  // must not appear.
  std::string title70 = "Sort the receipts from the whole summer holiday and file every single ";
  EXPECT_TRUE(r.out.starts_with("=== c1 ===\n  recent[ 0] Home · " + title70 + "\n")) << r.out;
  EXPECT_NE(r.out.find("  said: buy milk\n  create_task              project=\"Home\" title=\"Buy milk\"\n"
                       "  says: Added Buy milk.\n\n=== c2 ==="),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  said: hmm\n  (no actions)\n\n=== c3 ==="), std::string::npos) << r.out;
}

TEST_F(ReplayRun, AFailedCallReportsTheOthersAndEndsWithExitOne) {
  answer(kBuyMilk);
  gateway.script({.status = 503, .body = R"({"error":"Gateway busy"})"});
  answer(kNothing);
  ToolRun r = replay({"--at", "2026-09-08T09:"});
  EXPECT_EQ(r.code, 1);
  // Three requests for three items: the 503 was not sent again, and c3 was still tried after it.
  EXPECT_EQ(gateway.request_count(), 3u);
  EXPECT_NE(r.out.find("=== c1 ===\n  said: buy milk\n  create_task"), std::string::npos) << r.out;
  // The failed item keeps its heading and said line on standard output, then only the empty line;
  // its error goes to the other stream.
  EXPECT_NE(r.out.find("=== c2 ===\n  said: hmm\n\n=== c3 ===\n  said: buy milk\n  (no actions)\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("\n  ERROR: "), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nOne or more model calls or proposal previews failed.\n")) << r.err;
}

TEST_F(ReplayRun, GuardsQuestionTheAnswerAndHoldBackItsWork) {
  struct Case {
    std::string words;
    std::string content;
    std::string fired;
    std::string question_id;
  };
  // In the first case the words name Garden but the task is filed under Home, so a guard asks a
  // question of its own. In the second the model asks while also sending two actions and a
  // research request, so its question stays and the work is held back.
  const std::vector<Case> cases = {
      {"add buy nails to the project called Garden",
       R"({"actions":[{"type":"create_task","project":"Home","title":"Buy nails"}]})",
       "guard-fired: misfiled-project 1\n", "misfiled-project"},
      {"plan the trip",
       R"({"actions":[{"type":"create_task","project":"Home","title":"Trip"},)"
       R"({"type":"create_task","project":"Home","title":"Pack"}],)"
       R"("clarifications":[{"id":"q","question":"Which trip?","options":[]}],)"
       R"("research":{"question":"Flights to Rome","needs":[]}})",
       "guard-fired: ask-first actions=2 rule_proposals=0 research=true\n", "q"},
  };
  for (const Case& c : cases) {
    answer(c.content);
    ToolRun r = replay({"--text", c.words, "--guards", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(c.fired), std::string::npos) << r.err;
    // The search starts one character past the match so that it does not find the same line again;
    // a further guard message after it fails the test.
    EXPECT_EQ(r.err.find("guard-fired: ", r.err.find(c.fired) + 1), std::string::npos) << r.err;
    json::Value report = report_of(r.out);
    ASSERT_EQ(report["clarifications"].size(), 1u) << r.out;
    EXPECT_EQ(report["clarifications"][0]["id"], c.question_id);
    EXPECT_EQ(report["actions"], json::Value::array());
    EXPECT_TRUE(report["research"].is_null());
    // With a question open, the preview is marked as skipped instead of being planned.
    EXPECT_EQ(report["evaluation"]["proposal_validation"],
              json::Value::parse(
                  R"({"pending":[],"existing":[],"mutation_count":0,"skipped":"clarification_required"})"));
    EXPECT_EQ(report["evaluation"]["guards"].size(), 11u);
  }
}

TEST_F(ReplayRun, AnAnswerCarriesTheQuestionsIntoRoundTwo) {
  answer(R"({"actions":[],"clarifications":[{"id":"a","question":"A?","options":[]},)"
         R"({"id":"b","question":"B?","options":[]},{"id":"c","question":"C?","options":[]}]})");
  answer(kBuyMilk);
  // Guards are off: --answer alone is enough to bring a second round.
  ToolRun r = replay({"--text", "buy milk", "--answer", "yes", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(gateway.request_count(), 2u);
  // The three questions, joined by spaces, may appear only in the second request, after the first
  // reply has asked them.
  EXPECT_EQ(gateway.requests()[0].body.find("A? B? C?"), std::string::npos);
  EXPECT_NE(gateway.requests()[1].body.find("A? B? C?"), std::string::npos);
  json::Value e = report_of(r.out)["evaluation"];
  EXPECT_EQ(e["answers"], json::Value::parse(R"([["A? B? C?","yes"]])"));
  EXPECT_EQ(e["first_turn"]["clarifications"].size(), 3u);
  EXPECT_EQ(e["first_turn"]["clarifications"][2]["question"], "C?");
  // The raw response comes from the final round; the first round's answer is found under
  // first_turn.
  EXPECT_EQ(e["raw_response"]["actions"][0]["title"], "Buy milk");
}

TEST_F(ReplayRun, ARefusedRulePreviewIsPrintedAndFailsTheRun) {
  // The fixture stores no rule "r-gone", so an update of it cannot be planned and the preview is
  // refused.
  answer(R"({"actions":[],"rule_proposals":[{"instruction":"Be brief","match_rule_id":"r-gone","intent":"update"}]})");
  ToolRun r = replay({"--text", "be brief from now on"});
  EXPECT_EQ(r.code, 1);
  // The error is dumped as a JSON string, hence the quote right after the colon.
  EXPECT_NE(r.err.find("\n  RULE PREVIEW ERROR: \""), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nOne or more model calls or proposal previews failed.\n")) << r.err;
  // The refused proposal is still listed, so the reader can see what the error was about.
  EXPECT_NE(r.out.find("  (no actions)\n  RULE PROPOSAL (approval required): Be brief\n"), std::string::npos) << r.out;
}

}  // namespace run_test
}  // namespace vantu::replay
