// The pieces of the replay's report that the run assembles: an action's text
// line, the JSON object that stands for one organizer answer, the words of a
// reminder-readiness outcome, and the task lines offered to the model.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "core/store/actions.h"
#include "core/language/reminder_readiness.h"
#include "core/language/llm_response.h"
#include "core/store/tasks.h"
#include "shared/base/json.h"

namespace vantu::replay {

// "  {kind:<24} {parts}": the kind, then key=value (compact JSON) for each of
// project, title, task_id, status, folder, name and channel that is present
// and not null, in that order; no line feed.
std::string action_line(const store::Action& action);

// The answer as the report shows it: actions, rule_proposals,
// clarifications, summary, used_rule_ids and research, in that order.
json::Value response_json(const prompt::LlmResponse& answer);

// "ready", "clarify" or "skip" as a JSON string.
json::Value readiness_label(reminder_readiness::ReminderReadiness outcome);

// Prints "  recent[k] project · title" for every window task, k from 0
// right-aligned in two columns, the title cut to its first 70 characters.
void recent_lines(std::FILE* out, std::span<const store::Task> window);

// Pretty JSON with two-space indentation; invalid UTF-8 is replaced.
std::string pretty_json(const json::Value& value);

}  // namespace vantu::replay
