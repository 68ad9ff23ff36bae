/*
 * Walks the declined answer's actions, collects the names of what they would have deleted into a
 * quoted list, and returns an answer that carries only the sentence built from it.
 */
#include "app/capture/commands/nothing_changed.h"

#include <string>
#include <variant>

namespace vantu::plan {

prompt::LlmResponse nothing_changed_answer(const prompt::LlmResponse& answer) {
  std::string kept;
  auto keep = [&](const std::string& name) {
    // The separator comes with the opening quote, so nothing trails the last name.
    kept += kept.empty() ? "'" : ", '";
    kept += name;
    kept += '\'';
  };
  for (const auto& action : answer.actions) {
    if (const auto* task = std::get_if<store::Action::DeleteTask>(&action.value)) {
      keep(task->title);
    } else if (const auto* folder = std::get_if<store::Action::DeleteFolder>(&action.value)) {
      keep(folder->name);
    } else if (const auto* list = std::get_if<store::Action::TodoDeleteList>(&action.value)) {
      keep(list->list);
    }
  }
  prompt::LlmResponse out;
  out.summary = kept.empty() ? std::string("Nothing changed.") : "Nothing changed. Kept " + kept + ".";
  return out;
}

}  // namespace vantu::plan
