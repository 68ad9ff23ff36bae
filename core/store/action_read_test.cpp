/*
 * Checks how JSON becomes Action values, both from text and from an already parsed json::Value,
 * down to the exact error wording and column. Small helpers turn a read into a string or an
 * Action, so a test can compare messages or whole values. Text input gives errors that end in a
 * line and column, while a value tree gives the same wording without one. The checks run from the
 * type tag, through fields in object and array form and the nested undo records, to lists of
 * actions. No test changes shared state, so they can run in any order.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/action_json.h"

namespace vantu::store {
namespace {

// Spliced whole into the expected unknown-variant messages, so the order, backticks and commas
// count as much as the names. A new action kind has to be added here at the same place the reader
// lists it, or every unknown-variant check fails.
constexpr const char* kAllNames =
    "one of `create_project`, `create_task`, `delete_task`, `complete_task`, `tick_occurrence`, `create_folder`, "
    "`move_project_to_folder`, `rename_project`, `rename_folder`, `delete_folder`, `add_dictionary`, "
    "`remove_dictionary`, `archive_project`, `unarchive_project`, `archive_folder`, `unarchive_folder`, "
    "`set_estimate`, `set_reminder`, `propose_plan`, `move_matching`, `link_tasks`, `unlink_tasks`, "
    "`post_to_slack`, `create_calendar_event`, `todo_add`, `todo_check`, `todo_remove`, `todo_promote`, "
    "`todo_rename_list`, `todo_delete_list`, `update_task`";

// The position suffix of an error found just past a one-line action.
std::string at_end(std::string_view text) { return fmt::format(" at line 1 column {}", text.size()); }

// Returns the error text, or "read: " plus the type name when the action reads. A case that should
// fail but reads therefore shows up as a string mismatch that names the kind.
std::string error_of(std::string_view text) {
  auto action = action_from_json(text);
  return action ? "read: " + std::string(action->type_name()) : action.error();
}

// Same outcome strings as error_of, but by way of a json::Value, so the reader sees a tree and no
// source text.
std::string value_error_of(std::string_view text) {
  auto value = json::parse(text);
  // Keeps a syntax error in the test's own literal apart from an error of the action reader, and
  // avoids using a value that is not there.
  if (!value) return "parse failed: " + value.error().message;
  auto action = action_from_value(*value);
  return action ? "read: " + std::string(action->type_name()) : action.error();
}

// Uses EXPECT_TRUE because the ASSERT macros return void and cannot stand in a function that
// returns an Action. After a failure the caller goes on with a default Action, so its later
// comparisons may fail as well.
Action read_ok(std::string_view text) {
  auto action = action_from_json(text);
  // The streamed part is evaluated on failure alone, so error() is not called on a result that
  // holds an action.
  EXPECT_TRUE(action) << text << ": " << action.error();
  return action ? *action : Action();
}

// The tag is tried first, last and in the middle, and the three reads must compare equal.
TEST(ActionTag, TypeMayStandAnywhere) {
  const auto first = read_ok(R"({"type":"create_task","project":"P","title":"T","due_date":"2026-01-02"})");
  // Each field comes before the tag here, so the reader has to hold on to them until it knows
  // which kind they belong to.
  EXPECT_EQ(read_ok(R"({"project":"P","title":"T","due_date":"2026-01-02","type":"create_task"})"), first);
  EXPECT_EQ(read_ok(R"({"project":"P","type":"create_task","title":"T","due_date":"2026-01-02"})"), first);
  const auto* task = first.get_if<Action::CreateTask>();
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->due_date, "2026-01-02");
  // A member missing from the text leaves the optional field with no value.
  EXPECT_FALSE(task->created_id);
}

// A tag error is placed where the tag was read, not at the end of the action. Columns count the
// bytes consumed so far: in {"type":1} the opening brace, key and colon take 8, so the bad value
// ends at column 9 although the text is 10 long.
TEST(ActionTag, ErrorsAndWherePlaced) {
  struct Case {
    const char* text;
    std::string error;
  };
  // Tag keys and variant names are case-sensitive, so "Type" counts as no tag and "Create_task" as
  // an unknown variant. An array carries its tag as the first element, which is why [] lacks
  // `type` just as {} does, and why "Delete_folder" in an array ends at column 16: one bracket
  // plus 15 quoted characters.
  const std::vector<Case> cases = {
      {R"("x")", R"(invalid type: string "x", expected internally tagged enum Action at line 1 column 3)"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Action at line 1 column 1"},
      {"null", "invalid type: null, expected internally tagged enum Action at line 1 column 4"},
      {"{}", "missing field `type` at line 1 column 2"},
      {"[]", "missing field `type` at line 1 column 2"},
      {R"({"name":"A","Type":"delete_folder"})", "missing field `type` at line 1 column 35"},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"type":null,"name":"A"})", "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"({"type":"Create_task"})",
       fmt::format("unknown variant `Create_task`, expected {} at line 1 column 21", kAllNames)},
      {R"({"type":"create task"})",
       fmt::format("unknown variant `create task`, expected {} at line 1 column 21", kAllNames)},
      {R"(["Delete_folder","A"])",
       fmt::format("unknown variant `Delete_folder`, expected {} at line 1 column 16", kAllNames)},
      // The second "type" is refused where its key ends, before its value is looked at.
      {R"({"type":"update_task","type":5})", "duplicate field `type` at line 1 column 28"},
      // A bad first tag is reported before a later duplicate is seen.
      {R"({"type":"nope","type":"update_task"})",
       fmt::format("unknown variant `nope`, expected {} at line 1 column 14", kAllNames)},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// A parsed tree has lost its source positions and repeated keys, so these messages carry no suffix
// and the duplicate errors of the text form cannot arise.
TEST(ActionTag, ValueTreeHasNoPositionAndNoDuplicates) {
  EXPECT_EQ(value_error_of(R"({"type":1})"), "invalid type: integer `1`, expected variant identifier");
  EXPECT_EQ(value_error_of(R"({"type":"Create_task"})"),
            fmt::format("unknown variant `Create_task`, expected {}", kAllNames));
  EXPECT_EQ(value_error_of(R"({"type":"delete_folder"})"), "missing field `name`");
  // The tree still tells 30.0 from 30, so a whole-number field refuses the float here just as it
  // does from text.
  EXPECT_EQ(value_error_of(R"({"type":"set_estimate","task_id":"t","minutes":30.0})"),
            "invalid type: floating point `30.0`, expected i64");
  // A value keeps only the last of repeated keys, so these read.
  EXPECT_EQ(value_error_of(R"({"type":"bogus","type":"delete_folder","name":"A"})"), "read: delete_folder");
  // The same repeated name is a duplicate field error when read from text. Here the parse has
  // already dropped "A", so the action reads with "B".
  auto value = json::parse(R"({"type":"archive_project","name":"A","name":"B"})");
  ASSERT_TRUE(value);
  auto action = action_from_value(*value);
  ASSERT_TRUE(action) << action.error();
  EXPECT_EQ(action->get_if<Action::ArchiveProject>()->name, "B");
}

TEST(ActionTag, VariantFromName) {
  EXPECT_EQ(action_variant_from_name("todo_promote"), ActionKind::TodoPromote);
  EXPECT_EQ(action_variant_from_name("update_task"), ActionKind::UpdateTask);
  EXPECT_EQ(action_variant_from_name("create_project"), ActionKind::CreateProject);
  // An empty name is looked up like any other and is reported between empty backticks.
  EXPECT_EQ(action_variant_from_name("").error(), fmt::format("unknown variant ``, expected {}", kAllNames));
}

// Errors of a kind's fields are placed just past the action's closing brace.
TEST(ActionFields, ObjectFormErrors) {
  // Several rules meet in these rows. A wrong type is reported ahead of a field that is missing
  // further on, as with priority 5 and no title. 3e1 is a float even though it equals 30, and
  // 18446744073709551615 is an integer too large for i64, so it is an invalid value rather than an
  // invalid type. A key given twice is a duplicate even when its first value was null. update_task
  // may leave task_id out but may not set it to null.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"type":"create_task"})", "missing field `project`"},
      {R"({"type":"create_task","project":"P","priority":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"create_task","project":"P","Title":"T"})", "missing field `title`"},
      {R"({"type":"create_task","project":"P","title":null})", "invalid type: null, expected a string"},
      {R"({"type":"create_task","project":"P","title":"T","estimate_minutes":30.0})",
       "invalid type: floating point `30.0`, expected i64"},
      {R"({"type":"create_task","project":"P","title":"T","estimate_minutes":30.5})",
       "invalid type: floating point `30.5`, expected i64"},
      {R"({"type":"create_task","project":"P","title":"T","estimate_minutes":3e1})",
       "invalid type: floating point `30.0`, expected i64"},
      {R"({"type":"create_task","project":"P","title":"T","estimate_minutes":"30"})",
       R"(invalid type: string "30", expected i64)"},
      {R"({"type":"create_task","project":"P","title":"T","estimate_minutes":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"type":"create_task","project":"P","title":"T","title":"U"})", "duplicate field `title`"},
      {R"({"type":"set_estimate","task_id":"t"})", "missing field `minutes`"},
      {R"({"type":"set_estimate","task_id":"t","minutes":null})", "invalid type: null, expected i64"},
      {R"({"type":"set_estimate","task_id":"t","minutes":-0.0})",
       "invalid type: floating point `-0.0`, expected i64"},
      {R"({"type":"set_reminder","task_id":"t"})", "missing field `offset`"},
      {R"({"type":"update_task","task_id":null})", "invalid type: null, expected a string"},
      {R"({"type":"delete_task"})", "missing field `task_id`"},
      {R"({"type":"complete_task","task_id":"t","stopped_repeat":true})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"type":"post_to_slack","channel":"c","text":"t","posted":"yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      {R"({"type":"rename_project"})", "missing field `from`"},
      {R"({"type":"rename_project","from":"A"})", "missing field `to`"},
      {R"({"type":"delete_folder","Name":"X"})", "missing field `name`"},
      {R"({"type":"delete_folder","name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"archive_project","name":"A","name":"B"})", "duplicate field `name`"},
      {R"({"type":"create_folder","name":"W","created_id":null,"created_id":"x"})", "duplicate field `created_id`"},
      {R"({"type":"add_dictionary","written":"b"})", "missing field `heard`"},
      {R"({"type":"add_dictionary","heard":"x","heard":"y"})", "duplicate field `heard`"},
      {R"({"type":"propose_plan"})", "missing field `lines`"},
      {R"({"type":"propose_plan","lines":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"propose_plan","lines":["Fix flaky login test",7]})", "invalid type: integer `7`, expected a string"},
      {R"({"type":"propose_plan","lines":"a"})", R"(invalid type: string "a", expected a sequence)"},
      {R"({"type":"move_matching","project":"garden"})", "missing field `about`"},
      {R"({"type":"move_matching","about":["lunch"]})", "missing field `project`"},
      {R"({"type":"todo_add","list":"l"})", "missing field `body`"},
      {R"({"type":"todo_add","list":"l","body":null})", "invalid type: null, expected a string"},
      {R"({"type":"todo_add","list":5,"body":"b"})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"todo_check"})", "missing field `list`"},
      {R"({"type":"todo_check","list":"l","entry":"e","done":"false"})",
       R"(invalid type: string "false", expected a boolean)"},
      {R"({"type":"todo_promote","list":"l","entry":"e"})", "missing field `project`"},
      {R"({"type":"link_tasks","from_task_id":"a","from_title":"b","to_task_id":"c","to_title":"d"})",
       "missing field `kind`"},
      {R"({"type":"link_tasks","kind":null})", "invalid type: null, expected a string"},
      {R"({"type":"unlink_tasks"})", "missing field `from_task_id`"},
      {R"({"type":"unlink_tasks","from_task_id":"a","to_task_id":null})", "invalid type: null, expected a string"},
      {R"({"type":"create_calendar_event"})", "missing field `title`"},
      {R"({"type":"create_calendar_event","title":"t","date":"d"})", "missing field `start_time`"},
      {R"({"type":"create_calendar_event","title":"t","date":"d","start_time":"s","duration_minutes":"30"})",
       R"(invalid type: string "30", expected i64)"},
      {R"({"type":"create_calendar_event","title":"t","date":"d","start_time":"s","created":"true"})",
       R"(invalid type: string "true", expected a boolean)"},
  };
  // Each text is a single line, so the end of the action is its full length and at_end can work
  // out the column.
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of(text), error + at_end(text)) << text;
}

// -0 is written as an integer, so a whole-number field takes it as 0, from
// text and from a value alike.
TEST(ActionFields, MinusZeroIsAWholeNumber) {
  // -0.0, in contrast, is a float and is refused among the object-form errors.
  const std::string_view text = R"({"type":"set_estimate","task_id":"t","minutes":-0})";
  EXPECT_EQ(read_ok(text), Action(Action::SetEstimate{.task_id = "t", .minutes = 0}));
  EXPECT_EQ(value_error_of(text), "read: set_estimate");
}

// An optional field given as null reads the same as one left out. Comparing whole structs also
// proves that no other field was set by accident.
TEST(ActionFields, DefaultsNullsAndUnknownMembers) {
  auto update = read_ok(R"({"type":"update_task","task_title":"Call mum","due_date":null})");
  const auto* u = update.get_if<Action::UpdateTask>();
  ASSERT_NE(u, nullptr);
  // task_id is absent from the text and comes back as empty text, equal to the default member.
  EXPECT_EQ(*u, (Action::UpdateTask{.task_title = "Call mum"}));

  // The reminder reads without a task_id too; offset is the one field it cannot do without.
  auto reminder = read_ok(R"({"type":"set_reminder","offset":"15m"})");
  EXPECT_EQ(reminder, Action(Action::SetReminder{.offset = "15m"}));

  // Unknown members are skipped whatever they hold, also when repeated.
  EXPECT_EQ(read_ok(R"({"type":"todo_add","list":"l","body":"b","priority":{"x":[1,2]},"priority":null})"),
            Action(Action::TodoAdd{.list = "l", .body = "b"}));
  // `minutes` belongs to set_estimate and not to create_task, so here it is an unknown member and
  // its repeat is no duplicate error.
  EXPECT_EQ(read_ok(R"({"type":"create_task","project":"P","title":"T","minutes":1,"minutes":2})"),
            Action(Action::CreateTask{.project = "P", .title = "T"}));

  // Empty text and none stay apart.
  EXPECT_EQ(read_ok(R"({"type":"move_project_to_folder","project":"P","folder":""})"),
            Action(Action::MoveProjectToFolder{.project = "P", .folder = ""}));
  // With no folder key the field holds none, which must not compare equal to the empty text above.
  EXPECT_EQ(read_ok(R"({"type":"move_project_to_folder","project":"P"})"),
            Action(Action::MoveProjectToFolder{.project = "P"}));

  // The reader checks type and i64 range alone. A negative estimate is passed on, so code that
  // needs a positive number has to check it itself.
  EXPECT_EQ(read_ok(R"({"type":"create_task","project":"P","title":"T","estimate_minutes":-5})"),
            Action(Action::CreateTask{.project = "P", .title = "T", .estimate_minutes = -5}));
  // The lowest i64 must survive. Reading the digits as a positive i64 and negating afterwards
  // would overflow, since 9223372036854775808 is one above the maximum.
  EXPECT_EQ(read_ok(R"({"type":"set_estimate","task_id":"t","minutes":-9223372036854775808})"),
            Action(Action::SetEstimate{.task_id = "t", .minutes = INT64_MIN}));
  // Link kinds are plain text to the reader: any spelling or case is taken as it stands.
  EXPECT_EQ(read_ok(R"({"type":"link_tasks","kind":"Blocks"})"), Action(Action::LinkTasks{.kind = "Blocks"}));
  // A required sequence has to be present but may be empty.
  EXPECT_EQ(read_ok(R"({"type":"move_matching","about":[],"project":"garden"})"),
            Action(Action::MoveMatching{.project = "garden"}));
}

// In array form the tag comes first and the fields follow by position, in table order. Optional
// fields may be cut off at the end, but one in the middle needs a null to keep the later positions
// right.
TEST(ActionFields, ArrayForm) {
  struct Case {
    const char* text;
    std::string result;  // "read" or the error without position
  };
  // The number in a length error depends on the fault. For a short array it is the index of the
  // first required field that is missing, not the count given: ["set_reminder","t"] fills index 0,
  // skips the optional index 1 and stops at 2, the same as ["set_reminder"] alone. For a long
  // array it is the number of fields given without the tag, so 15 values for update_task report 15
  // against 14.
  const std::vector<Case> cases = {
      {R"(["update_task"])", "read"},
      {R"(["update_task","","","","","",null,"","","","","",""])", "read"},
      {R"(["update_task","","","","","",null,"","","","","","",""])", "read"},
      {R"(["update_task","","","","","",null,"","","","","","","",null])", "read"},
      {R"(["update_task","","","","","",null,"","","","","","","",null,""])",
       "invalid length 15, expected 14 elements in sequence"},
      {R"(["set_reminder","t"])", "invalid length 2, expected struct variant Action::SetReminder with 5 elements"},
      {R"(["set_reminder"])", "invalid length 2, expected struct variant Action::SetReminder with 5 elements"},
      {R"(["complete_task"])", "invalid length 0, expected struct variant Action::CompleteTask with 3 elements"},
      {R"(["complete_task","a","b",false])", "read"},
      {R"(["complete_task","a","b","c"])", R"(invalid type: string "c", expected a boolean)"},
      {R"(["complete_task","a","b",true,"d"])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["unlink_tasks","a","b","c"])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["rename_folder","Old"])", "invalid length 1, expected struct variant Action::RenameFolder with 2 elements"},
      {R"(["delete_folder"])", "invalid length 0, expected struct variant Action::DeleteFolder with 1 element"},
      {R"(["delete_folder","A","B"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["create_project","Home"])", "read"},
      {R"(["create_project","Home",null,"x"])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["add_dictionary","a","b",null])", "read"},
      {R"(["add_dictionary","a","b",null,"D1"])", "read"},
      {R"(["add_dictionary","a","b",null,"D1","D2"])", "read"},
      {R"(["add_dictionary","a","b",null,"D1","D2","Vantu"])", "read"},
      {R"(["add_dictionary","a","b",null,"D1","D2","Vantu",1])", "invalid length 7, expected 6 elements in sequence"},
      {R"(["move_matching",["lunch"]])",
       "invalid length 1, expected struct variant Action::MoveMatching with 2 elements"},
      {R"(["propose_plan",["a"],["b"]])", "invalid length 2, expected 1 element in sequence"},
      {R"(["todo_add","l","b","x","y"])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["todo_promote","groceries","milk"])",
       "invalid length 3, expected struct variant Action::TodoPromote with 10 elements"},
      {R"(["todo_delete_list"])", "invalid length 0, expected struct variant Action::TodoDeleteList with 1 element"},
      {R"(["link_tasks",null,null,null,null])",
       "invalid length 4, expected struct variant Action::LinkTasks with 6 elements"},
      {R"(["link_tasks",null,null,null,null,"related"])", "read"},
      {R"(["create_calendar_event"])",
       "invalid length 2, expected struct variant Action::CreateCalendarEvent with 7 elements"},
      {R"(["create_calendar_event",null,null,"t","d"])",
       "invalid length 4, expected struct variant Action::CreateCalendarEvent with 7 elements"},
      {R"(["create_calendar_event",null,null,"t","d","s"])", "read"},
      {R"(["create_task","P","T",null,null,null,null,"30"])", R"(invalid type: string "30", expected i64)"},
  };
  // The marker "read" stands for success; any other result is the error text, to which the
  // position is added here.
  for (const auto& c : cases) {
    auto action = action_from_json(c.text);
    if (c.result == "read") {
      EXPECT_TRUE(action) << c.text << ": " << action.error();
    } else {
      // If the action reads against expectation, the word "read" takes the place of the error, so
      // error() is not called on a success.
      EXPECT_EQ(action ? "read" : action.error(), c.result + at_end(c.text)) << c.text;
    }
  }
  // Position and name must lead to the same fields; swapped entries in the table would show up
  // here.
  EXPECT_EQ(read_ok(R"(["unlink_tasks","a","b"])"),
            read_ok(R"({"type":"unlink_tasks","from_task_id":"a","to_task_id":"b"})"));
  // No field of update_task is required, so the tag alone gives an action with default members.
  EXPECT_EQ(read_ok(R"(["update_task"])"), Action(Action::UpdateTask{}));
}

// Every kind's variant name and field count, as a too-short array names them.
TEST(ActionFields, EveryKindsExpectingText) {
  // The texts pin both the variant name and the number of table entries, so adding or removing a
  // field for a kind means changing its row. One field gives "element", more give "elements".
  const std::vector<std::pair<const char*, const char*>> kinds = {
      {"create_project", "CreateProject with 2 elements"},
      {"create_task", "CreateTask with 9 elements"},
      {"delete_task", "DeleteTask with 5 elements"},
      {"complete_task", "CompleteTask with 3 elements"},
      {"tick_occurrence", "TickOccurrence with 3 elements"},
      {"create_folder", "CreateFolder with 2 elements"},
      {"move_project_to_folder", "MoveProjectToFolder with 2 elements"},
      {"rename_project", "RenameProject with 2 elements"},
      {"rename_folder", "RenameFolder with 2 elements"},
      {"delete_folder", "DeleteFolder with 1 element"},
      {"add_dictionary", "AddDictionary with 6 elements"},
      {"remove_dictionary", "RemoveDictionary with 1 element"},
      {"archive_project", "ArchiveProject with 2 elements"},
      {"unarchive_project", "UnarchiveProject with 2 elements"},
      {"archive_folder", "ArchiveFolder with 3 elements"},
      {"unarchive_folder", "UnarchiveFolder with 2 elements"},
      {"set_estimate", "SetEstimate with 4 elements"},
      {"set_reminder", "SetReminder with 5 elements"},
      {"propose_plan", "ProposePlan with 1 element"},
      {"move_matching", "MoveMatching with 2 elements"},
      {"link_tasks", "LinkTasks with 6 elements"},
      {"unlink_tasks", "UnlinkTasks with 2 elements"},
      {"post_to_slack", "PostToSlack with 3 elements"},
      {"create_calendar_event", "CreateCalendarEvent with 7 elements"},
      {"todo_add", "TodoAdd with 3 elements"},
      {"todo_check", "TodoCheck with 5 elements"},
      {"todo_remove", "TodoRemove with 3 elements"},
      {"todo_promote", "TodoPromote with 10 elements"},
      {"todo_rename_list", "TodoRenameList with 4 elements"},
      {"todo_delete_list", "TodoDeleteList with 1 element"},
  };
  // Fails when a new kind is added without a row here. The 30 rows plus update_task make up the 31
  // kinds.
  ASSERT_EQ(kinds.size() + 1, kActionKindCount);  // update_task is never too short
  for (const auto& [type, expecting] : kinds) {
    // An array with the tag and nothing else, such as ["create_project"], stops at the first
    // required field.
    const std::string text = fmt::format(R"(["{}"])", type);
    const std::string error = error_of(text);
    // The number is left open because it differs by kind: 0 where the first field is required, 2
    // for set_reminder, 4 for link_tasks.
    EXPECT_TRUE(error.starts_with("invalid length ")) << error;
    EXPECT_TRUE(error.ends_with(fmt::format(", expected struct variant Action::{}{}", expecting, at_end(text))))
        << error;
  }
}

// Undo records nest inside an action and have a stricter array form: optional fields of theirs can
// be left out by name but not by position.
TEST(ActionRecords, ReadByTheirOwnRules) {
  // Messages say "struct PrevTask" for a record and "struct variant Action::..." for a kind. For
  // PrevTask six elements are too few and nine too many, as seven are needed and the eighth may be
  // absent. An empty array fails for PrevEstimate, although an empty object reads.
  const std::vector<std::pair<const char*, const char*>> errors = {
      {R"({"type":"delete_task","task_id":"t","title":"x","previous":5})",
       "invalid type: integer `5`, expected struct PrevTask"},
      {R"({"type":"delete_task","task_id":"t","title":"x","previous":["a","b","c","d","e","f"]})",
       "invalid length 6, expected struct PrevTask with 8 elements"},
      {R"({"type":"delete_task","task_id":"t","title":"x","previous":["a","b","c","d","e","f","g","h","i"]})",
       "invalid length 9, expected 8 elements in sequence"},
      {R"({"type":"delete_task","task_id":"t","title":"x","lost":{"attachments":1,"links":0,"calendar_event":null}})",
       "invalid type: null, expected a boolean"},
      {R"({"type":"delete_task","task_id":"t","title":"x","lost":{"attachments":2.0,"links":0,"calendar_event":true}})",
       "invalid type: floating point `2.0`, expected i64"},
      {R"({"type":"delete_task","task_id":"t","title":"x","lost":{"attachments":1,"calendar_event":true}})",
       "missing field `links`"},
      {R"({"type":"delete_task","task_id":"t","title":"x","lost":{}})", "missing field `attachments`"},
      {R"({"type":"set_estimate","task_id":"t","minutes":5,"previous":[]})",
       "invalid length 0, expected struct PrevEstimate with 1 element"},
      {R"({"type":"set_reminder","offset":"at","previous":[]})",
       "invalid length 0, expected struct PrevReminder with 1 element"},
      {R"({"type":"tick_occurrence","task_id":"t","ticked":{"occurrence_id":"o","slot":"s","slot":"s"}})",
       "duplicate field `slot`"},
      {R"({"type":"tick_occurrence","task_id":"t","ticked":{"slot":"s"}})", "missing field `occurrence_id`"},
      {R"({"type":"tick_occurrence","task_id":"t","ticked":["o","s",null]})",
       "invalid length 3, expected struct Ticked with 4 elements"},
      {R"({"type":"todo_rename_list","list":"l","name":"n","previous":"x"})",
       R"(invalid type: string "x", expected struct PrevTodoList)"},
      {R"({"type":"todo_rename_list","list":"l","name":"n","previous":{"id":"i"}})", "missing field `name`"},
      {R"({"type":"update_task","previous":{"title":1}})", "invalid type: integer `1`, expected a string"},
  };
  // An error inside a record is still placed at the end of the whole action, not where the record
  // stands.
  for (const auto& [text, error] : errors) EXPECT_EQ(error_of(text), error + at_end(text)) << text;

  // Seven elements are the shortest array PrevTask takes. The eighth, repeat, stays none, and a
  // null for `lost` gives no record at all.
  auto seven = read_ok(
      R"({"type":"delete_task","task_id":"t","title":"x","previous":["a","b","c","d","e","f","g"],"lost":null})");
  const auto* deleted = seven.get_if<Action::DeleteTask>();
  ASSERT_NE(deleted, nullptr);
  EXPECT_EQ(deleted->previous, (PrevTask{.title = "a",
                                         .details = "b",
                                         .priority = "c",
                                         .due_date = "d",
                                         .due_time = "e",
                                         .project_id = "f",
                                         .status = "g"}));
  EXPECT_FALSE(deleted->lost);

  // Unknown members are skipped inside records as well, and the named fields that are absent
  // become none.
  auto only_title = read_ok(R"({"type":"update_task","task_id":"t","previous":{"title":"Old","extra":[1]}})");
  EXPECT_EQ(only_title.get_if<Action::UpdateTask>()->previous, PrevTask{.title = "Old"});

  // The record is present but holds no value, which differs from having no previous record.
  auto empty_estimate = read_ok(R"({"type":"set_estimate","task_id":"t","minutes":5,"previous":{}})");
  EXPECT_EQ(empty_estimate.get_if<Action::SetEstimate>()->previous, PrevEstimate{});

  // The unknown key stands between known ones to show that skipping it does not disturb the fields
  // after it. previous_done_at is left out by name and reads as none.
  auto ticked = read_ok(
      R"({"type":"tick_occurrence","task_id":"t","ticked":{"occurrence_id":"o","extra":1,"slot":"s","previous_due_date":"d"}})");
  EXPECT_EQ(ticked.get_if<Action::TickOccurrence>()->ticked,
            (Ticked{.occurrence_id = "o", .slot = "s", .previous_due_date = "d"}));
}

// A list gives either its actions or one error; the good actions ahead of a bad one are not handed
// out.
TEST(ActionList, ReadAllOrNothing) {
  // White space, line breaks included, is allowed inside and around the list.
  for (const char* empty : {"[]", "  [ \n\t ]  \n"}) {
    auto list = actions_from_json(empty);
    ASSERT_TRUE(list) << list.error();
    EXPECT_TRUE(list->empty());
  }

  // The column is that of the stray character itself: two brackets, a blank, then x at 4.
  EXPECT_EQ(actions_from_json("[] x").error(), "trailing characters at line 1 column 4");
  // A single action is not taken as a list of one. The error stands at the closing brace, the 35th
  // byte.
  EXPECT_EQ(actions_from_json(R"({"type":"delete_folder","name":"A"})").error(),
            "invalid type: map, expected a sequence at line 1 column 35");

  const std::string good = R"({"type":"todo_add","list":"a","body":"b"})";
  // The third action names no kind: placed just past its "type" value.
  const std::string bad_tag =
      "[\n" + good + ",\n" + good + ",\n{\"list\":\"a\",\"type\":\"Todo_add\",\"body\":\"b\"}\n]";
  EXPECT_EQ(actions_from_json(bad_tag).error(),
            fmt::format("unknown variant `Todo_add`, expected {} at line 4 column 29", kAllNames));
  // The third action lacks a field: placed just past its closing brace.
  const std::string missing = "[\n" + good + ",\n" + good + ",\n{\"type\":\"todo_add\",\"list\":\"a\"}\n]";
  EXPECT_EQ(actions_from_json(missing).error(), "missing field `body` at line 4 column 30");
  // A bad element is reported ahead of stray text behind the list.
  EXPECT_EQ(actions_from_json(R"([{"type":"todo_add"}] x)").error(), "missing field `list` at line 1 column 20");

  // Built from a tree, the list reports the bad element's message without a position, so the text
  // does not say which element it was.
  auto value = json::parse("[" + good + R"(,{"type":"todo_add","list":"a"}])");
  ASSERT_TRUE(value);
  EXPECT_EQ(actions_from_value(*value).error(), "missing field `body`");
  EXPECT_EQ(actions_from_value(json::Value::object()).error(), "invalid type: map, expected a sequence");

  // 128 nested arrays have to end in an error instead of using up the stack. The check covers just
  // the start of the message, leaving its position open.
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(actions_from_json(deep).error().starts_with("recursion limit exceeded"))
      << actions_from_json(deep).error();
}

TEST(ActionList, SyntaxErrorsCarryThePosition) {
  // The action also lacks its body, but the comma is met first and so decides the error.
  auto error = actions_from_json(R"([{"type":"todo_add","list":"a",}])").error();
  EXPECT_TRUE(error.starts_with("trailing comma at line 1 column")) << error;
}

// Elements are read one at a time, so the first unreadable one is reported
// even when the text is broken further on.
TEST(ActionList, FirstUnreadableElementWins) {
  // Column 57 is the end of "made_up": 40 bytes cover the bracket, the first action and its comma,
  // and the tag value ends 17 bytes later. The trailing comma in the third action is not reached.
  EXPECT_EQ(
      actions_from_json(
          R"([{"type":"complete_task","task_id":"a"},{"type":"made_up"},{"type":"complete_task",}])")
          .error(),
      fmt::format("unknown variant `made_up`, expected {} at line 1 column 57", kAllNames));
  // The first action is well-formed JSON but lacks a field, and that is reported ahead of the
  // syntax error on the second line.
  EXPECT_EQ(actions_from_json("[{\"type\":\"todo_add\",\"list\":\"a\"},\n{\"type\":}]").error(),
            "missing field `body` at line 1 column 31");
  // A fault inside an element is that element's, and a list whose only fault
  // is a trailing comma reports it where it stands.
  EXPECT_EQ(actions_from_json(R"([{"type":"complete_task","task_id":"a"},{"type":"todo_add",]}])").error(),
            "key must be a string at line 1 column 60");
  // Both actions read, so the list itself is at fault. Each is 38 bytes long: with the bracket and
  // two commas that makes 79, and the closing bracket after the comma is column 80.
  EXPECT_EQ(
      actions_from_json(R"([{"type":"complete_task","task_id":"a"},{"type":"complete_task","task_id":"b"},])")
          .error(),
      "trailing comma at line 1 column 80");
}

}  // namespace
}  // namespace vantu::store
