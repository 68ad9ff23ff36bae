// The answers the reminder guards' tests hand them: reminders set on tasks,
// in an answer of those actions alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/language/llm_response.h"

namespace vantu::reminder_test {

inline store::Action reminder_on(std::string id, std::string offset) {
  return store::Action::SetReminder{.task_id = std::move(id), .offset = std::move(offset)};
}

inline prompt::LlmResponse answer_of(std::vector<store::Action> actions) {
  prompt::LlmResponse answer;
  answer.actions = std::move(actions);
  answer.summary = "Reminder set.";
  return answer;
}

}  // namespace vantu::reminder_test
