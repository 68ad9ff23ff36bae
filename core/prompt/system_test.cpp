/*
 * Pins the wording and layout of the prompt texts, so that an edit to one piece shows up as a
 * failing test. The schema is checked first by itself, line by line through the action reader, and
 * the two system messages are then cut apart around that same schema text. The cutting works on
 * views into the prompts and copies no prompt text. ASSERT guards the steps whose result later
 * lines index or slice by, while EXPECT lets a test go on and report further mismatches.
 */
#include "core/prompt/system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/action_json.h"

namespace vantu::prompt {
namespace {

// Cuts at every line feed and keeps empty pieces, so "a\nb" gives two lines, "a\n" gives "a" and
// an empty line, and empty text gives one empty line. The line counts below therefore also notice
// a stray final line feed. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

// Ends with the line feed after the opening bracket of "actions", so the schema's first line must
// follow with no byte between.
constexpr std::string_view kIntro =
    "You organize a software engineer's spoken instructions into a task list. You receive a voice TRANSCRIPT, the "
    "existing PROJECTS and RECENT TASKS, and optional CLIPBOARD text and/or a clipboard image. The clipboard is only "
    "ever included when the user's own words pointed at it (\"this link\", \"what I copied\"), so when it is present, "
    "assume they meant it - and when it is absent, do not go looking for context they did not give you. An image can "
    "also be a PHOTO the user took to capture something; see A PHOTO IS A CAPTURE.\n"
    "\n"
    "Reply with ONLY a JSON object, no prose, no code fences:\n"
    "{\n"
    "  \"actions\": [\n";

// Starts with a line feed because the schema has none at its end; without it the closing bracket
// would sit on the last template's line.
constexpr std::string_view kShape =
    "\n  ],\n"
    "  \"rule_proposals\": [ {\"instruction\":\"...\",\"match_rule_id\":null,\"intent\":\"create|reactivate|update\"} "
    "],\n"
    "  \"used_rule_ids\": [\"exact active rule id that influenced this reply\"],\n"
    "  \"clarifications\": [ {\"id\":\"c1\",\"question\":\"...\",\"options\":[\"...\",\"...\"]} ],\n"
    "  \"research\": null,\n"
    "  \"question\": false,\n"
    "  \"language\": \"the two-letter code of the language they spoke\",\n"
    "  \"summary\": \"one short line describing what you did\"\n"
    "}\n"
    "\n"
    "Rules:\n";

TEST(ActionSchema, ThirtyOneLinesThatReadAsTheirKinds) {
  std::string_view schema = action_schema();
  // The size is in bytes, not characters: the middle dot takes two in UTF-8. A deliberate change
  // to a template has to update this number as well.
  EXPECT_EQ(schema.size(), 3575u);
  EXPECT_FALSE(schema.ends_with('\n'));

  // Order matters: entry i is compared with schema line i, so a new or moved template needs the
  // same change here.
  const std::vector<std::string_view> kinds = {
      "create_project",   "create_task",       "complete_task",   "tick_occurrence",      "update_task",
      "move_matching",    "delete_task",       "create_folder",   "move_project_to_folder", "rename_project",
      "rename_folder",    "delete_folder",     "add_dictionary",  "remove_dictionary",    "create_calendar_event",
      "todo_add",         "todo_check",        "todo_remove",     "todo_promote",         "todo_rename_list",
      "todo_delete_list", "post_to_slack",     "link_tasks",      "unlink_tasks",         "set_estimate",
      "set_reminder",     "propose_plan",      "archive_project", "unarchive_project",    "archive_folder",
      "unarchive_folder"};
  std::vector<std::string_view> lines = split_lines(schema);
  // Has to stop the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(lines.size(), kinds.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    ASSERT_TRUE(line.starts_with("    {")) << line;
    line.remove_prefix(4);
    // The last template carries no separator. On the others the two bytes " |" are dropped, which
    // leaves the bare object for the reader.
    if (i + 1 < lines.size()) {
      ASSERT_TRUE(line.ends_with("} |")) << line;
      line.remove_suffix(2);
    }
    auto action = store::action_from_json(line);
    ASSERT_TRUE(action) << line << ": " << action.error();
    EXPECT_EQ(action->type_name(), kinds[i]);
    EXPECT_TRUE(line.starts_with(std::string("{\"type\":\"") + std::string(kinds[i]) + "\"")) << line;
    EXPECT_EQ(json::Value::parse(line).dump(), line);  // compact: no space between tokens
  }
}

// The dot is the two bytes C2 B7, so the loop skips its first position and the next one. A second
// dot, or a curly quote or long dash, would fail with its byte offset.
TEST(ActionSchema, OnlyTheMiddleDotIsNotAscii) {
  std::string_view schema = action_schema();
  std::size_t dot = schema.find("\u00B7");
  ASSERT_NE(dot, std::string_view::npos);
  EXPECT_NE(schema.find("\"09:00-09:45 \u00B7 Fix flaky login test\""), std::string_view::npos);
  for (std::size_t i = 0; i < schema.size(); ++i) {
    if (i == dot || i == dot + 1) continue;
    // Plain char may be signed, in which case a byte such as 0xC2 would be negative and pass the
    // comparison without the cast.
    EXPECT_LT(static_cast<unsigned char>(schema[i]), 0x80) << "at byte " << i;
  }
}

// Peels the prompt from the front: each piece must begin exactly where the one before it ended, so
// nothing can slip in between.
TEST(OrganizerSystemPrompt, PiecesInOrder) {
  std::string_view prompt = organizer_system_prompt();
  ASSERT_TRUE(prompt.starts_with(kIntro));
  std::string_view rest = prompt.substr(kIntro.size());
  ASSERT_TRUE(rest.starts_with(action_schema()));
  rest.remove_prefix(action_schema().size());
  ASSERT_TRUE(rest.starts_with(kShape));
  EXPECT_TRUE(prompt.ends_with(
      "a summary saying \"planned\" without that action does not display or save a plan."));
  // Equal data pointers show that both calls return the same storage, which comparing the text
  // alone would not.
  EXPECT_EQ(prompt.data(), organizer_system_prompt().data());  // built once
}

TEST(OrganizerSystemPrompt, SixtyThreeRulesThenSevenChecks) {
  std::string_view prompt = organizer_system_prompt();
  // The needle is 8 bytes long, one line feed, "Rules:" and another line feed, so adding 8 lands
  // on the first rule.
  std::string_view rules = prompt.substr(prompt.find("\nRules:\n") + 8);
  std::size_t check = rules.find("\n\nFINAL RESPONSE CHECK - perform this before emitting any JSON:\n");
  ASSERT_NE(check, std::string_view::npos);
  std::vector<std::string_view> rule_lines = split_lines(rules.substr(0, check));
  int rule_count = 0;
  for (std::string_view line : rule_lines) {
    if (line.starts_with("- ")) {
      ++rule_count;
    } else {
      // A blank line between rules fails here too, because it starts with neither a dash nor two
      // spaces.
      EXPECT_TRUE(line.starts_with("  ")) << line;  // continuation lines are indented
    }
  }
  EXPECT_EQ(rule_count, 63);
  // Skips the two line feeds before the heading, which makes the heading element 0 and the
  // numbered checks elements 1 to 7, eight in all.
  std::vector<std::string_view> checks = split_lines(rules.substr(check + 2));
  ASSERT_EQ(checks.size(), 8u);
  for (int i = 1; i <= 7; ++i) EXPECT_TRUE(checks[i].starts_with(std::to_string(i) + ". ")) << checks[i];
}

TEST(OrganizerSystemPrompt, CarriesTheTextsTheProgramRecognises) {
  // Sentences and values that the guards and the answer reader depend on.
  std::string_view prompt = organizer_system_prompt();
  for (std::string_view quoted :
       {"\"- Location: Adventist Hospital, Penang\"", "\"Rule awaiting approval.\"", "\"That rule is already active.\"",
        "\"I couldn't find a project called 'Cardstock'.\"", "\"Create project 'Cardstock'\"",
        "\"File under: <closest existing project>\"", "\"I couldn't find a task about <what they said>.\"",
        "\"This device can't make repeating tasks yet. Add it once instead?\"", "\"Add it once\"",
        "\"I can only tick today's <title>. Tick it for today?\"", "\"Tick today\"",
        "\"<title> is already done for today.\"",
        "\"<title> isn't due until <the weekday of its due=>. Nothing to tick today.\"",
        "\"weekly:mon,tue,wed,thu,fri\"", "\"HH:MM-HH:MM \u00B7 <task title>\"",
        "\"HH:MM-HH:MM \u00B7 <event> (calendar)\"", "\"Possible duplicates: <title A> / <title B>\"",
        "\"Assumed: X 5m, Y 15m\"", "\"Didn't fit: X, Y\"", "\"Nothing to clean up\"", "\"- Guests: 6 people\"",
        "\"CAPABILITIES: repeats\"", "\"due_time\": \"09:00\"", "\"offset\": \"at\"", "\"345m\"", "\"22:15\"",
        "\"20:00\"", "\"reply\"", "\"needs\""}) {
    // The needles include their quotation marks, so a phrase that survives in the prompt without
    // its quotes still counts as lost.
    EXPECT_NE(prompt.find(quoted), std::string_view::npos) << quoted;
  }
}

TEST(PlanSystemPrompt, OpeningSchemaClosing) {
  std::string_view prompt = plan_system_prompt();
  ASSERT_TRUE(prompt.starts_with("You are helping a software engineer plan their day, in conversation."));
  // Searches for the whole schema as one string, so the plan prompt must hold it byte for byte;
  // its position then splits the prompt into opening and closing.
  std::size_t schema_at = prompt.find(action_schema());
  ASSERT_NE(schema_at, std::string_view::npos);
  std::string_view opening = prompt.substr(0, schema_at);
  EXPECT_TRUE(opening.ends_with("\n  \"reply\": \"what you are saying to them, in plain prose - this is the message "
                                "they read\",\n  \"actions\": [\n"));
  std::string_view closing = prompt.substr(schema_at + action_schema().size());
  EXPECT_TRUE(closing.starts_with("\n  ],\n  \"summary\": \"one short line describing what you DID, or null if you "
                                  "only talked\"\n}\n\nRules:\n- ASK IN `reply`."));
  EXPECT_NE(closing.find("\"HH:MM-HH:MM \u00B7 <task title>\""), std::string_view::npos);
  EXPECT_TRUE(closing.ends_with("- Keep `reply` short. They are planning, not reading.\n"));
  EXPECT_EQ(prompt.data(), plan_system_prompt().data());
}

}  // namespace
}  // namespace vantu::prompt
