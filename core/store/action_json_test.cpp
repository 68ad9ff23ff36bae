/*
 * Pins down the exact text of written actions and checks that reading gives the same action back.
 * Small hand-written cases cover the null and omit rules and the escapes; a fixture with one line
 * for each kind covers the rest. The fixture tests go by line number, so its lines must stay in
 * the variant order of the kinds.
 */
#include "core/store/action_json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vantu::store {
namespace {

std::string to_json(const Action& action) {
  std::string out;
  action_to_json(action, out);
  return out;
}

std::string list_json(const std::vector<Action>& actions) {
  std::string out;
  write_actions_json(out, actions);
  return out;
}

// The folder is found from this source file's path as the compiler was given it, so it must still
// be reachable when the test runs. A file that cannot be opened gives no lines, which the callers'
// size check catches.
std::vector<std::string> fixture_lines() {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "testdata" / "actions_all_kinds.jsonl";
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The tag stands last in the input and first in the output. The absent task_id is written as empty
// text, not null, and "after" is left out altogether.
TEST(ActionWriter, RequestOnlyUpdateTaskWritesEveryNullFieldInOrder) {
  auto action = action_from_json(R"({"title":"x","type":"update_task"})");
  ASSERT_TRUE(action) << action.error();
  EXPECT_EQ(to_json(*action),
            R"({"type":"update_task","task_id":"","task_title":null,"title":"x","project":null,"details":null,)"
            R"("previous":null,"append_details":null,"priority":null,"status":null,"due_date":null,"due_time":null})");
}

TEST(ActionWriter, NullAndOmitRulesPerField) {
  struct Case {
    Action action;
    const char* json;
  };
  // The rule belongs to the field of one kind, not to its name. An empty "created_id" is null in
  // create_project but missing from create_task, and an empty "previous" is null in update_task
  // but missing from delete_task. A record that is present is written with all its defaults, as
  // DeletedWith shows with its zeros and false.
  const std::vector<Case> cases = {
      {Action::CreateTask{.project = "P", .title = "T"},
       R"({"type":"create_task","project":"P","title":"T","details":null,"priority":null,"due_date":null,)"
       R"("due_time":null,"estimate_minutes":null})"},
      {Action::CreateProject{.name = "Home"}, R"({"type":"create_project","name":"Home","created_id":null})"},
      {Action::CreateFolder{.name = ""}, R"({"type":"create_folder","name":"","created_id":null})"},
      {Action::DeleteTask{.task_id = "t", .title = "x"},
       R"({"type":"delete_task","task_id":"t","title":"x","project":null})"},
      {Action::DeleteTask{.task_id = "t", .title = "x", .lost = DeletedWith{}},
       R"({"type":"delete_task","task_id":"t","title":"x","project":null,)"
       R"("lost":{"attachments":0,"links":0,"calendar_event":false}})"},
      {Action::UpdateTask{.task_id = "t", .previous = PrevTask{.title = "Old"}},
       R"({"type":"update_task","task_id":"t","task_title":null,"title":null,"project":null,"details":null,)"
       R"("previous":{"title":"Old","details":null,"priority":null,"due_date":null,"due_time":null,)"
       R"("project_id":null,"status":null,"repeat":null},"append_details":null,"priority":null,"status":null,)"
       R"("due_date":null,"due_time":null})"},
      {Action::AddDictionary{.heard = "a"}, R"({"type":"add_dictionary","heard":"a","written":null,"previous":null})"},
      {Action::AddDictionary{.heard = "a", .created_id = "D1"},
       R"({"type":"add_dictionary","heard":"a","written":null,"previous":null,"created_id":"D1"})"},
      {Action::TodoAdd{.list = "l", .body = "b"}, R"({"type":"todo_add","list":"l","body":"b","created_id":null})"},
      {Action::TodoCheck{.list = "l", .entry = "e"},
       R"({"type":"todo_check","list":"l","entry":"e","entry_id":null,"done":null})"},
      {Action::SetReminder{.offset = "at"}, R"({"type":"set_reminder","task_id":"","task_title":null,"offset":"at"})"},
      {Action::PostToSlack{.channel = "c", .text = "t"}, R"({"type":"post_to_slack","channel":"c","text":"t"})"},
      {Action::ProposePlan{}, R"({"type":"propose_plan","lines":[]})"},
      {Action::TickOccurrence{.task_id = "t", .ticked = Ticked{.occurrence_id = "t@2026-01-01", .slot = "2026-01-01"}},
       R"({"type":"tick_occurrence","task_id":"t","ticked":{"occurrence_id":"t@2026-01-01","slot":"2026-01-01",)"
       R"("previous_done_at":null,"previous_due_date":null}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json(c.action), c.json);
    // The value tree must dump to the same text, so callers may use either form.
    EXPECT_EQ(json::dump(action_to_value(c.action)), c.json);
  }
}

TEST(ActionWriter, EscapesTextsAndAppendsToTheBuffer) {
  std::string out = "x";
  action_to_json(Action::DeleteFolder{.name = "a\"b\\c\nd\x01"}, out);
  EXPECT_EQ(out, R"(x{"type":"delete_folder","name":"a\"b\\c\nd\u0001"})");
}

TEST(ActionList, EmptyAndSeveral) {
  EXPECT_EQ(list_json({}), "[]");
  EXPECT_EQ(list_json({Action::DeleteFolder{.name = "A"}, Action::ArchiveFolder{.name = "B"}}),
            R"([{"type":"delete_folder","name":"A"},{"type":"archive_folder","name":"B"}])");
  std::string appended = "prefix";
  // The empty list still writes both brackets after what the buffer already holds.
  write_actions_json(appended, {});
  EXPECT_EQ(appended, "prefix[]");
}

// One action of each kind, with every record field filled, in variant order.
TEST(ActionFixture, EveryKindRoundTripsThroughTextAndValue) {
  const auto lines = fixture_lines();
  // A kind added without a fixture line stops here, before the loop casts line numbers to kinds.
  ASSERT_EQ(lines.size(), kActionKindCount);

  std::string list = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    auto action = action_from_json(lines[i]);
    ASSERT_TRUE(action) << action.error();
    // Line i must hold the kind numbered i, so a new line belongs at its kind's place and not
    // simply at the end.
    EXPECT_EQ(action->kind(), static_cast<ActionKind>(i));
    // Compared as text, so a fixture line has to be in the writer's own form: tag first, no
    // spaces, fields in declared order.
    EXPECT_EQ(to_json(*action), lines[i]);

    auto from_value = action_from_value(action_to_value(*action));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, *action);

    // Reads the line through a plain value as well, a path that does not depend on the writer.
    auto parsed = action_from_value(json::Value::parse(lines[i]));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, *action);

    if (i > 0) list += ',';
    // Joined from the raw lines with bare commas, so the written list can be compared with it
    // character for character.
    list += lines[i];
  }
  list += ']';

  auto actions = actions_from_json(list);
  ASSERT_TRUE(actions) << actions.error();
  EXPECT_EQ(list_json(*actions), list);

  auto from_value = actions_from_value(json::Value::parse(list));
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(*from_value, *actions);
}

// The fixture's record fields must all be filled, so a field the writer drops
// or reorders cannot hide behind a default.
TEST(ActionFixture, RecordFieldsAreFilled) {
  const auto lines = fixture_lines();
  ASSERT_EQ(lines.size(), kActionKindCount);
  auto actions = actions_from_json("[" + lines[2] + "," + lines[30] + "]");
  ASSERT_TRUE(actions) << actions.error();
  const auto* deleted = (*actions)[0].get_if<Action::DeleteTask>();
  ASSERT_NE(deleted, nullptr);
  ASSERT_TRUE(deleted->previous && deleted->lost);
  EXPECT_EQ(deleted->lost->attachments, 2);
  EXPECT_FALSE(deleted->lost->calendar_event);
  EXPECT_FALSE(deleted->previous->details.has_value());
  const auto* updated = (*actions)[1].get_if<Action::UpdateTask>();
  ASSERT_NE(updated, nullptr);
  ASSERT_TRUE(updated->previous);
  // Empty text stays distinct from none: here the old details are "", while those of the deleted
  // task above are none.
  EXPECT_EQ(updated->previous->details, "");
  // The escapes in the fixture come back as the real newline, tab and control character.
  EXPECT_EQ(updated->details, "line one\nline two\t\x01");
  ASSERT_TRUE(updated->after);
  EXPECT_EQ(updated->after->project_id, "P2");
  EXPECT_FALSE(updated->after->repeat.has_value());
}

}  // namespace
}  // namespace vantu::store
