/*
 * Pins the exact JSON text and key order of capture outcomes. Two tests run `to_json` on an empty
 * and on a partly filled record; the third compares the action, capture and undo writers with
 * literal texts. Since whole strings are compared, a renamed, moved or dropped key fails, and so
 * does a null written where a key was left out.
 */
#include "app/capture/records/outcome_json.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/store/action_json.h"
#include "core/actions/undo.h"
#include "core/store/captures.h"

namespace vantu::pipeline {
namespace {

TEST(AppliedJson, EmptyHasAllKeysInOrder) {
  json::Value v = to_json(store::Applied{});
  const std::vector<std::string> keys = {
      "projects_created", "tasks_created",   "tasks_created_where", "tasks_deleted", "tasks_completed",
      "tasks_updated",    "folders_created", "sidebar_updates",     "calendar_notes", "slack_notes",
      "pipeline_notes",   "research_stale",  "archived",            "unarchived",    "links_created",
      "links_removed",    "estimates_set",   "reminders_set",       "plan_lines",    "todo_notes",
      "todo_problems"};
  // Keys are collected in iteration order, so the comparison below checks their sequence as well
  // as their presence.
  std::vector<std::string> seen;
  int empty_lists = 0;
  int zeros = 0;
  for (const auto& [key, value] : v.items()) {
    seen.push_back(key);
    if (value.is_array() && value.empty()) ++empty_lists;
    if (value.is_number() && value.get<std::int64_t>() == 0) ++zeros;
  }
  EXPECT_EQ(seen, keys);
  // 14 empty lists and 7 zeros add up to the 21 keys, so no value of an empty record is null or of
  // another kind.
  EXPECT_EQ(empty_lists, 14);
  EXPECT_EQ(zeros, 7);
}

TEST(AppliedJson, NestedRecordsKeepTheirKeys) {
  store::Applied a;
  // One task without a due date and one with it cover both branches: the first must give null, the
  // second its text.
  a.tasks_created_where = {{"Buy milk", "Home", std::nullopt}, {"Call", "Work", "2026-03-02"}};
  a.research_stale = {{"t1", {"due date"}}};
  a.tasks_completed = 2;
  json::Value v = to_json(a);
  EXPECT_EQ(json::dump(v["tasks_created_where"]),
            R"([{"title":"Buy milk","project":"Home","due_date":null},)"
            R"({"title":"Call","project":"Work","due_date":"2026-03-02"}])");
  EXPECT_EQ(json::dump(v["research_stale"]), R"([{"task_id":"t1","changed":["due date"]}])");
  EXPECT_EQ(v["tasks_completed"], 2);
}

// The outcome writers of other modules, pinned where their forms break the
// pattern of their neighbours.
TEST(OutcomeJson, WritersKeepTheirExceptions) {
  // Wraps one action in a one-element list, which is why the expected action texts below stand in
  // square brackets.
  auto list = [](store::Action action) {
    std::string out;
    store::write_actions_json(out, std::vector<store::Action>{std::move(action)});
    return out;
  };
  // `entry_id` stays unset and is expected as null, whereas the unset second member of
  // `TickOccurrence` must leave no key at all.
  store::Action::TodoCheck check;
  check.list = "Shop";
  check.entry = "eggs";
  check.done = false;
  store::Action::DeleteTask deleted;
  deleted.task_id = "t1";
  deleted.title = "Old";
  store::Action::SetEstimate estimate;
  estimate.task_id = "t2";
  estimate.minutes = 30;
  // The earlier estimate is expected as an object of its own, {"value":-5}, not as a bare number,
  // and the negative value passes through unchanged.
  estimate.previous = store::PrevEstimate{-5};
  store::Action::UpdateTask update;
  update.task_id = "t3";
  update.details = "more";
  // With a text set, `append_details` is expected between `previous` and `priority`; the
  // create_task text below has no such key.
  update.append_details = "x";
  store::Action::CreateTask task;
  task.project = "Home";
  task.title = "Milk";

  // Both sides are finished strings, so a mismatch prints the two texts in full.
  struct Case {
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {list(store::Action::CreateProject{"Home", std::nullopt}), R"([{"type":"create_project","name":"Home","created_id":null}])"},
      {list(task),
       R"([{"type":"create_task","project":"Home","title":"Milk","details":null,"priority":null,)"
       R"("due_date":null,"due_time":null,"estimate_minutes":null}])"},
      {list(update),
       R"([{"type":"update_task","task_id":"t3","task_title":null,"title":null,"project":null,)"
       R"("details":"more","previous":null,"append_details":"x","priority":null,"status":null,)"
       R"("due_date":null,"due_time":null}])"},
      {list(deleted), R"([{"type":"delete_task","task_id":"t1","title":"Old","project":null}])"},
      {list(store::Action::TickOccurrence{"t4", std::nullopt}), R"([{"type":"tick_occurrence","task_id":"t4"}])"},
      {list(check), R"([{"type":"todo_check","list":"Shop","entry":"eggs","entry_id":null,"done":false}])"},
      {list(estimate),
       R"([{"type":"set_estimate","task_id":"t2","minutes":30,"previous":{"value":-5}}])"},
      {json::dump(store::to_json(store::Capture{"c1", "hi", {}, false, false, {}, {}, {}, {}, {}, {}, {},
                                                "2026-03-01T10:00:00Z", false, 0, {}, {}})),
       R"({"id":"c1","transcript":"hi","clip_text":null,"had_image":false,"had_screenshot":false,)"
       R"("summary":null,"actions_json":null,"answers_json":null,"rule_usage_json":null,"stt_ms":null,)"
       R"("llm_ms":null,"total_ms":null,"created_at":"2026-03-01T10:00:00Z","has_audio":false,)"
       R"("audio_bytes":0,"original_transcript":null,"undone_at":null})"},
      {json::dump(store::to_json(store::UndoCounts{})),
       R"({"tasks_deleted":[],"tasks_reopened":[],"projects_deleted":[],"folders_deleted":[],)"
       R"("details_trimmed":[],"dictionary_removed":[],"archives_reverted":[],"links_removed":0,)"
       R"("estimates_reverted":0,"reminders_reverted":0,"tasks_reverted":[],"todo_reverted":[],"skipped":[]})"},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports each form that differs.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

}  // namespace
}  // namespace vantu::pipeline
