/*
 * Checks argument reading at two levels: whole calls by command name, with the answer text
 * compared word for word, then the value readers on nodes parsed in place. The rows of the first
 * test share one app and run in the order listed. Where a row's arguments are good it expects what
 * the body says, a value or the body's own refusal, so "Project not found" there means that
 * reading succeeded. The direct tests see a reader's bare reason, without the "invalid args" frame
 * that read_arg puts around it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ipc/arguments.h"
#include "app/ipc/argument_records.h"
#include "app/ipc/test_support.h"
#include "app/shell/test_app.h"

namespace vantu::ipc {
namespace {

using testing::call_text;

// One call and the exact text it must produce: "ok: " and the value as JSON for a success, the
// bare error for a failure.
struct ArgCase {
  std::string command;
  // Raw payload text that need not be an object or even JSON; rows also pass "{", "[]" and "null".
  std::string arguments;
  std::string answer;
};

// What the program's routes answer for arguments good and bad.
TEST(ArgumentReading, AnswersTheFirstBadArgument) {
  // The body's refusal is a JSON object here, not a sentence, and carries no "ok: " because it is
  // still a failure. The two rows expecting it show that a present null counts as a value for this
  // argument: lookup returns a node, not nullptr, and read_any takes any node.
  const std::string kNobodySignedIn =
      R"({"message":"The signed-in account changed. Open Feedback again.","status":null,"definitelyRejected":false})";
  // Number rows sit on both sides of a limit. For `max`, 4294967295 is the largest u32, so it is
  // read and the body answers "Query returned no rows"; 4294967296 is one too many and fails as
  // "invalid value", while 64.5 is no integer and fails as "invalid type". In the last
  // `rules_mutate` row the empty mutation would fail too, but `owner` is read first and its
  // absence is the whole answer.
  const std::vector<ArgCase> cases = {
      {"set_folder_collapsed", R"({"folderId":"f"})",
       "invalid args `collapsed` for command `set_folder_collapsed`: command set_folder_collapsed missing required "
       "key collapsed"},
      {"set_project_folder", R"({"projectId":5})",
       "invalid args `projectId` for command `set_project_folder`: invalid type: integer `5`, expected a string"},
      {"set_project_folder", R"({"projectId":"p","folderId":null})", "Project not found"},
      {"set_project_folder", R"({"projectId":"p"})", "Project not found"},
      // Two bad keys: only the first in reading order, whatever the object's order.
      {"set_task_due", R"({"dueDate":7,"taskId":true})",
       "invalid args `taskId` for command `set_task_due`: invalid type: boolean `true`, expected a string"},
      {"set_task_due", R"({"taskId":"t","dueTime":"09:00","extra":{"x":[1]}})", "Task not found"},
      // Arguments that are no object read as an object without keys.
      {"add_comment", "[]",
       "invalid args `taskId` for command `add_comment`: command add_comment missing required key taskId"},
      {"add_comment", "null",
       "invalid args `taskId` for command `add_comment`: command add_comment missing required key taskId"},
      {"add_comment", R"("taskId")",
       "invalid args `taskId` for command `add_comment`: command add_comment missing required key taskId"},
      {"list_tasks", "[]", "ok: []"},
      {"add_comment", R"({"taskId":null,"body":"b"})",
       "invalid args `taskId` for command `add_comment`: invalid type: null, expected a string"},
      // Text that is not JSON fails the first argument; a route without arguments never parses it.
      {"add_comment", "{", "invalid args `taskId` for command `add_comment`: EOF while parsing an object at line 1 column 1"},
      {"audio_retention_stats", "{", R"(ok: {"bytes":0,"captures":0})"},
      // integers
      {"list_captures", R"({"limit":2.5})",
       "invalid args `limit` for command `list_captures`: invalid type: floating point `2.5`, expected i64"},
      {"list_captures", R"({"limit":null})", "ok: []"},
      {"list_captures", R"({"limit":-3})", "ok: []"},
      {"move_folder", R"({"folderId":"f","direction":"up"})",
       "invalid args `direction` for command `move_folder`: invalid type: string \"up\", expected i64"},
      {"move_folder", R"({"folderId":"f","direction":18446744073709551615})",
       "invalid args `direction` for command `move_folder`: invalid value: integer `18446744073709551615`, expected i64"},
      {"get_task_image", R"({"id":"a","max":4294967296})",
       "invalid args `max` for command `get_task_image`: invalid value: integer `4294967296`, expected u32"},
      {"get_task_image", R"({"id":"a","max":-1})",
       "invalid args `max` for command `get_task_image`: invalid value: integer `-1`, expected u32"},
      {"get_task_image", R"({"id":"a","max":64.5})",
       "invalid args `max` for command `get_task_image`: invalid type: floating point `64.5`, expected u32"},
      {"get_task_image", R"({"id":"a","max":4294967295})", "Query returned no rows"},
      // numbers and booleans
      {"resize_widget_fit", R"({"height":"50","wide":true})",
       "invalid args `height` for command `resize_widget_fit`: invalid type: string \"50\", expected f64"},
      {"resize_widget_fit", R"({"height":50.5,"wide":1})",
       "invalid args `wide` for command `resize_widget_fit`: invalid type: integer `1`, expected a boolean"},
      {"resize_widget_fit", R"({"height":-40,"wide":false})", "ok: null"},
      {"apply_crop", R"({"mode":"selection","x":1,"y":2.5,"w":null})", "No pending capture"},
      {"apply_crop", R"({"mode":"selection","x":"1"})",
       "invalid args `x` for command `apply_crop`: invalid type: string \"1\", expected f64"},
      {"plan_send", R"({"text":"t","includeAgents":"yes"})",
       "invalid args `includeAgents` for command `plan_send`: invalid type: string \"yes\", expected a boolean"},
      // lists of text
      {"import_local_captures", R"({"captureIds":["a",1]})",
       "invalid args `captureIds` for command `import_local_captures`: invalid type: integer `1`, expected a string"},
      {"import_local_captures", R"({"captureIds":null})", "Sign in before importing transcript history."},
      {"add_task_images", R"({"taskId":"t","paths":"/a.png"})",
       "invalid args `paths` for command `add_task_images`: invalid type: string \"/a.png\", expected a sequence"},
      // records
      {"answer_clarifications", R"({"answers":[{"id":"q1","answer":"yes"},{"id":"q2"}]})",
       "invalid args `answers` for command `answer_clarifications`: missing field `answer`"},
      {"answer_clarifications", R"({"answers":{"id":"q1","answer":"yes"}})",
       "invalid args `answers` for command `answer_clarifications`: invalid type: map, expected a sequence"},
      {"answer_clarifications", R"({"answers":[]})", "No answers to submit"},
      {"replan_with_agents", R"({"spoken":null})", "AI_CONSENT_NEEDED"},
      {"replan_with_agents", R"({"spoken":{"transcript":"t","answers":[["q","a"]],"input_kind":"voice"}})",
       "AI_CONSENT_NEEDED"},
      {"replan_with_agents",
       R"({"spoken":{"transcript":"t","answers":[{"id":"q","answer":"a","shown":1}],"input_kind":"voice"}})",
       "AI_CONSENT_NEEDED"},
      {"replan_with_agents", R"({"spoken":{"transcript":"t","answers":[["q"]],"input_kind":"voice"}})",
       "invalid args `spoken` for command `replan_with_agents`: invalid length 1, expected struct AnswerPair with 2 "
       "elements"},
      {"replan_with_agents", R"({"spoken":{"transcript":"t","answers":[{"id":"q"}],"input_kind":"voice"}})",
       "invalid args `spoken` for command `replan_with_agents`: missing field `answer`"},
      {"replan_with_agents", R"({"spoken":"plan again"})",
       "invalid args `spoken` for command `replan_with_agents`: invalid type: string \"plan again\", expected struct "
       "SpokenReplan"},
      {"rules_mutate", R"({"owner":"user:gone","mutation":{"op_id":"o","rule_id":"r","expected_revision":0,"kind":"delete"}})",
       "The account changed. Please try again."},
      {"rules_mutate", R"({"owner":"local","mutation":{"op_id":"o","opId":"o","rule_id":"r","expected_revision":0,"kind":"delete"}})",
       "invalid args `mutation` for command `rules_mutate`: unknown field `opId`, expected one of `op_id`, `rule_id`, "
       "`expected_revision`, `kind`, `instruction`, `active`, `proposal_kind`, `target_rule_id`, `target_revision`"},
      {"rules_mutate", R"({"owner":"local","mutation":{"op_id":"o","rule_id":"r","kind":"delete"}})",
       "invalid args `mutation` for command `rules_mutate`: missing field `expected_revision`"},
      {"rules_mutate", R"({"mutation":{}})",
       "invalid args `owner` for command `rules_mutate`: command rules_mutate missing required key owner"},
      // the settings record, read by the settings module
      {"update_settings", R"({"settings":{}})", "ok: null"},
      {"update_settings", R"({"settings":{"hotkey":5}})",
       "invalid args `settings` for command `update_settings`: invalid type: integer `5`, expected a string"},
      {"update_settings", R"({"settings":"dark"})",
       "invalid args `settings` for command `update_settings`: invalid type: string \"dark\", expected struct "
       "Settings"},
      // any JSON value: present, null included
      {"feedback_submit", R"({"ownerUid":"u"})",
       "invalid args `payload` for command `feedback_submit`: command feedback_submit missing required key payload"},
      // Any JSON payload reaches the body, which finds nobody signed in.
      {"feedback_submit", R"({"ownerUid":"u","payload":null})", kNobodySignedIn},
      {"feedback_submit", R"({"ownerUid":"u","payload":[1,"two",{"three":3}]})", kNobodySignedIn},
  };
  // One app serves the whole table, so whatever a row changes is there for the rows after it. The
  // rows expecting "ok: []" or zero captures depend on no earlier row having added any.
  lib::test_support::TestApp app;
  for (const ArgCase& c : cases) {
    // A mismatch does not stop the loop, so one run reports all failing rows; the arguments are
    // printed because many rows share a command.
    EXPECT_EQ(call_text(c.command, c.arguments, &app.app), c.answer) << c.command << " " << c.arguments;
  }
}

// Lookup refuses a byte payload before it looks for a key, so the reason must be the bytes one,
// neither a parser error nor a missing key. The first argument read, taskId, is the one named.
TEST(ArgumentReading, BytesPayloadFailsTheFirstArgument) {
  lib::test_support::TestApp app;
  EXPECT_EQ(testing::outcome_text(
                testing::call(program_routes(), "add_comment", std::vector<std::uint8_t>{0x7b}, &app.app)),
            "invalid args `taskId` for command `add_comment`: command add_comment expected a value for key taskId but "
            "the IPC call used a bytes payload");
}

TEST(ArgumentReading, RecordsReadIntoTheirFields) {
  // The unknown key `extra` is skipped, and the second object lists `answer` before `id` yet must
  // still give {"q2", "no"}: fields are matched by key, not by position.
  auto pairs = json::parse_node(R"([{"id":"q1","answer":"yes","extra":1},{"answer":"no","id":"q2"}])");
  // Must stop the test on failure, since the parsed node is dereferenced next.
  ASSERT_TRUE(pairs);
  auto answers = read_answer_pairs(*pairs);
  ASSERT_TRUE(answers) << answers.error().message;
  EXPECT_EQ(*answers, (std::vector<store::AnswerPair>{{"q1", "yes"}, {"q2", "no"}}));

  // The answers as {"id", "answer"} objects, and as the pairs the done card writes.
  auto spoken = json::parse_node(
      R"({"transcript":"plan my day","answers":[{"id":"Which?","answer":"Both"},["When?","Now"]],"input_kind":"voice"})");
  ASSERT_TRUE(spoken);
  auto replan = read_opt_spoken_replan(*spoken);
  ASSERT_TRUE(replan) << replan.error().message;
  // The reader yields an optional, and an empty one never equals a record, so this also proves
  // that a value was present. The pair ["When?","Now"] fills id and answer by position.
  EXPECT_EQ(*replan, (SpokenReplan{"plan my day", {{"Which?", "Both"}, {"When?", "Now"}}, "voice"}));

  // A pair that is too long gets a different message from one that is too short: ["q"] in the
  // table above answers "expected struct AnswerPair with 2 elements", three items answer "expected
  // 2 elements in sequence".
  auto three = json::parse_node(R"({"transcript":"t","answers":[["a","b","c"]],"input_kind":"voice"})");
  ASSERT_TRUE(three);
  EXPECT_EQ(read_spoken_replan(*three).error().message, "invalid length 3, expected 2 elements in sequence");
}

TEST(ArgumentReading, NumbersReadAsTheirTypes) {
  // The parse result is dereferenced unchecked, so pass only valid JSON. The temporary node lives
  // until the full expression ends, which covers the read.
  auto read = [](std::string_view text) { return read_f64(*json::parse_node(text)); };
  EXPECT_EQ(*read("3"), 3.0);
  EXPECT_EQ(*read("-2.5"), -2.5);
  // A double cannot hold 2^64 - 1; it rounds to 2^64, and the literal on the right rounds the same
  // way, so the two compare equal. The same number is refused for an i64 argument in the table.
  EXPECT_EQ(*read("18446744073709551615"), 18446744073709551615.0);
  // Null is a mismatch for the plain reader; only the optional one reads it as none.
  EXPECT_EQ(read("null").error().message, "invalid type: null, expected f64");
  EXPECT_EQ(*read_u32(*json::parse_node("0")), 0u);
  // Both ends of the u32 range are inclusive.
  EXPECT_EQ(*read_u32(*json::parse_node("4294967295")), 4294967295u);
}

}  // namespace
}  // namespace vantu::ipc
