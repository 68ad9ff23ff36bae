/*
 * Words the texts that accompany a model answer's actions. word_marked_done_note edits the answer
 * in place, the actions first and the summary last, and leaves it untouched when nothing was
 * converted; word_invented_time_questions only reads its actions.
 */
#include "app/capture/checks/notes.h"

#include <fmt/format.h>

#include "core/language/guard_phrases.h"
#include "shared/base/unicode.h"
#include "shared/capture_words.h"

namespace vantu::pipeline {

std::vector<std::string> word_marked_done_note(std::string_view heard, prompt::LlmResponse& answer) {
  if (!capture_words::says_done_not_deleted(heard)) return {};
  std::vector<std::string> titles;
  for (auto& action : answer.actions) {
    const auto* deletion = action.get_if<store::Action::DeleteTask>();
    if (!deletion || unicode::trim(deletion->task_id).empty()) continue;
    titles.push_back(deletion->title);
    // The title has to be copied out before this assignment, which replaces the DeleteTask that
    // deletion points into. task_id is read while the new action is still being built, before that
    // happens.
    action = store::Action::CompleteTask{.task_id = deletion->task_id};
  }
  if (titles.empty()) return titles;
  std::optional<std::string_view> language;
  if (answer.language) language = *answer.language;
  auto note = word_names_note(language, "note_marked_done", titles);
  answer.summary = capture_words::append_unless_deleting(note, answer.summary.value_or(""));
  return titles;
}

std::vector<prompt::Clarification> word_invented_time_questions(std::span<const store::Action> actions,
                                                                std::optional<std::string_view> language) {
  std::vector<prompt::Clarification> questions;
  for (const auto& action : actions) {
    const auto* event = action.get_if<store::Action::CreateCalendarEvent>();
    if (!event) continue;
    questions.push_back(prompt::Clarification{
        .id = fmt::format("{}{}", kInventedTimeIdPrefix, questions.size()),
        .question = guard_phrases::render(language, "time_question", {{"title", event->title}, {"date", event->date}}),
        .options = {"09:00", "12:00", "15:00", "18:00"},
    });
  }
  return questions;
}

}  // namespace vantu::pipeline
