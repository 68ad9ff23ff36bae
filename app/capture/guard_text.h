// The common ground of the organizer's answer guards: the task summaries
// they compare against, the two name comparisons, the task an action acts
// on, the record a guard leaves when it changed the answer, and the note
// that names the tasks a guard left alone.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/records.h"
#include "core/actions/actions.h"
#include "core/language/guard_phrases.h"

namespace vantu::pipeline {

// One task of the whole prompt task list (not only the window), as the
// guards compare it: an action's task id is looked up here.
struct TaskSummary {
  std::string id;
  std::string title;
  std::string project;  // the project's name
  bool operator==(const TaskSummary&) const = default;
};

// A question a guard words, before the organizer gives it its id.
struct GuardQuestion {
  std::string question;
  std::vector<std::string> options;
  bool operator==(const GuardQuestion&) const = default;
};

// Whether two titles are the same task name: trimmed of white space and
// lower-cased (Unicode) before comparing, so "Call mum " and "call Mum" meet.
bool titles_equal(std::string_view a, std::string_view b);

// Whether `words` (heard text, or a name the user said) names the project
// `name`: equal comparison keys, a whole word of the name with the words'
// key, or, both keys of at least 3 bytes, one key inside the other. An empty
// key on either side never matches.
bool name_matches(std::string_view words, std::string_view name);

// The record of a guard that changed the answer; the texts are copied whole.
Guard new_guard(std::string_view name, std::optional<std::string> before, std::optional<std::string> after);

// The id of the task an action changes, for the task guards: every
// delete_task and complete_task (an empty id too), a set_reminder with an id
// only while the words name no time of day, an update_task with an id. None
// for every other action.
std::optional<std::string_view> guarded_task_id(const store::Action& action, bool time_of_day_named);

// The first summary whose id is `id` exactly, or nullptr.
const TaskSummary* find_summary(std::span<const TaskSummary> tasks, std::string_view id);

// The note naming the titles a guard left alone ("Left 'A' and 'B' alone."):
// `key`'s phrase, or its "_many" form for two or more titles when the table
// has one, with the titles between apostrophes joined as a list.
std::string word_names_note(guard_phrases::Language language, std::string_view key,
                            std::span<const std::string> titles);

// The titles joined by line feeds, as a guard record's after text.
std::string join_lines(std::span<const std::string> titles);

}  // namespace vantu::pipeline
