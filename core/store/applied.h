// What applying one list of actions did: the lists and counters the capture
// summary, the history and the change count are built from. Every field starts
// empty or zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantu::store {

// Where a created task landed.
struct Landed {
  std::string title;                    // as the action gave it
  std::string project;                  // the stored project name, else the action's project text
  std::optional<std::string> due_date;  // the action's due date when it has the date shape
  bool operator==(const Landed&) const = default;
};

// A task whose research findings a change made out of date.
struct StaleResearch {
  std::string task_id;
  std::vector<std::string> changed;  // the research slot labels the change touched
  bool operator==(const StaleResearch&) const = default;
};

struct Applied {
  std::vector<std::string> projects_created;
  std::vector<std::string> tasks_created;
  std::vector<Landed> tasks_created_where;
  std::vector<std::string> tasks_deleted;
  std::uint64_t tasks_completed = 0;
  std::uint64_t tasks_updated = 0;
  std::vector<std::string> folders_created;
  std::uint64_t sidebar_updates = 0;
  std::vector<std::string> calendar_notes;
  std::vector<std::string> slack_notes;
  std::vector<std::string> pipeline_notes;
  std::vector<StaleResearch> research_stale;
  std::vector<std::string> archived;
  std::vector<std::string> unarchived;
  std::uint64_t links_created = 0;
  std::uint64_t links_removed = 0;
  std::uint64_t estimates_set = 0;
  std::uint64_t reminders_set = 0;
  std::vector<std::string> plan_lines;
  std::vector<std::string> todo_notes;
  std::vector<std::string> todo_problems;
  bool operator==(const Applied&) const = default;
};

}  // namespace vantu::store
