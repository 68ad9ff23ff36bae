/*
 * Copies an applied-changes record into one JSON object. The two lists of nested records are
 * rebuilt first as arrays of small objects and then moved into the result; the other members are
 * assigned as they are. The order of the assignments matters, because the test compares the keys
 * in sequence.
 */
#include "app/capture/records/outcome_json.h"

namespace vantu::pipeline {

json::Value to_json(const store::Applied& a) {
  json::Value where = json::Value::array();
  for (const auto& landed : a.tasks_created_where) {
    json::Value v = json::Value::object();
    v["title"] = landed.title;
    v["project"] = landed.project;
    // A landed task without a due date keeps the key with null, so the record has the same three
    // keys either way.
    v["due_date"] = landed.due_date ? json::Value(*landed.due_date) : json::Value(nullptr);
    where.push_back(std::move(v));
  }
  json::Value stale = json::Value::array();
  for (const auto& research : a.research_stale) {
    json::Value v = json::Value::object();
    v["task_id"] = research.task_id;
    v["changed"] = research.changed;
    stale.push_back(std::move(v));
  }
  json::Value v = json::Value::object();
  v["projects_created"] = a.projects_created;
  v["tasks_created"] = a.tasks_created;
  // The array is moved from here, so `where` must not be used after this line.
  v["tasks_created_where"] = std::move(where);
  v["tasks_deleted"] = a.tasks_deleted;
  v["tasks_completed"] = a.tasks_completed;
  v["tasks_updated"] = a.tasks_updated;
  v["folders_created"] = a.folders_created;
  v["sidebar_updates"] = a.sidebar_updates;
  v["calendar_notes"] = a.calendar_notes;
  v["slack_notes"] = a.slack_notes;
  v["pipeline_notes"] = a.pipeline_notes;
  v["research_stale"] = std::move(stale);
  v["archived"] = a.archived;
  v["unarchived"] = a.unarchived;
  v["links_created"] = a.links_created;
  v["links_removed"] = a.links_removed;
  v["estimates_set"] = a.estimates_set;
  v["reminders_set"] = a.reminders_set;
  v["plan_lines"] = a.plan_lines;
  v["todo_notes"] = a.todo_notes;
  v["todo_problems"] = a.todo_problems;
  return v;
}

}  // namespace vantu::pipeline
