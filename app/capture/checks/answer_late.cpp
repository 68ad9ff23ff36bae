// Rows 22, 23, 26, 28 and 29: the booking and estimate notes, unreadable
// repeat rules, "done" taken for a completion, and the deletions' card.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/capture/checks/answer.h"
#include "app/capture/checks/notes.h"
#include "app/capture/checks/repeat_question.h"
#include "app/capture/records/log_target.h"
#include "app/capture/run/task_order.h"
#include "app/base/logging.h"
#include "core/language/estimate_correction.h"
#include "core/prompt/phrasing.h"

namespace vantu::pipeline {

// The same text goes into the guard record and the summary, so the two agree.
inline constexpr std::string_view kBookingNote =
    "No booking task was made for this - say \"add a booking task\" if you want one.";

// Relies on the flag that carry_answers_step set earlier in the chain; actions changed since then
// do not affect the note.
StepResult booking_note_step(OrganizerRun& run) {
  if (!run.booking_note_due) return StepEnd::Next;
  logging::logger(kPipelineTarget)->info("booking: a dated reservation came back with one row - telling them");
  run.payload.guards.push_back(Guard{"booking_task", std::nullopt, std::string(kBookingNote)});
  std::array<std::optional<std::string>, 2> parts{run.answer.summary, std::string(kBookingNote)};
  run.answer.summary = prompt::join_words(parts);
  return StepEnd::Next;
}

StepResult estimate_step(OrganizerRun& run) {
  // The test for earlier answers comes first on purpose: correct_estimate edits the answer, and
  // the short circuit keeps it from running in a later round.
  if (run.payload.answers.empty() &&
      estimate_correction::correct_estimate(run.payload.transcript, run.answer, run.views.titled_for_estimates)) {
    run.payload.guards.push_back(Guard{"estimate_correction", std::nullopt, std::nullopt});
  }
  return StepEnd::Next;
}

StepResult repeat_step(OrganizerRun& run) {
  std::optional<std::string_view> language;
  if (run.reply_language) language = *run.reply_language;
  // An update the model named by id alone may be about any task the prompt
  // read, not only the rows it was shown.
  std::vector<repeat_question::ShownTask> listed;
  listed.reserve(run.shown.listed.size());
  for (const TaskSummary& task : run.shown.listed) listed.push_back({task.id, task.title});
  auto asked = repeat_question::ask_how_often(run.answer.actions, run.payload.answers, language, listed);
  // Declined rules are recorded before the early return, so a round that only drops rules still
  // shows in the guards.
  if (!asked.declined.empty()) {
    run.payload.guards.push_back(
        Guard{"repeat_declined", std::nullopt, fmt::format("{}", fmt::join(asked.declined, "\n"))});
  }
  // When the answer already asks something, the how-often questions are left out of this round.
  if (asked.questions.empty() || !run.answer.clarifications.empty()) return StepEnd::Next;
  logging::logger(kPipelineTarget)
      ->info("repeat: {} rule(s) nobody can read - asking how often", asked.questions.size());
  std::vector<std::string> texts;
  for (auto& question : asked.questions) {
    // The text is copied here because the next statement moves it into the clarification.
    texts.push_back(question.question);
    // The list was empty on entry, so its growing size numbers the questions from how-often-0
    // upward.
    run.answer.clarifications.push_back(prompt::Clarification{
        fmt::format("how-often-{}", run.answer.clarifications.size()), std::move(question.question),
        std::move(question.options)});
  }
  // The guard keeps the summary as it stood next to the questions asked. The run is not stopped
  // here; the questions travel on inside run.answer.
  run.payload.guards.push_back(Guard{"how_often", run.answer.summary, fmt::format("{}", fmt::join(texts, "\n"))});
  return StepEnd::Next;
}

// word_marked_done_note turns the matching deletions into completions in run.answer and returns
// their titles. It has to come before confirm_deletions_step, or the user would be asked to
// confirm a deletion that is about to become a completion.
StepResult done_not_deleted_step(OrganizerRun& run) {
  auto heard = join_transcript_and_answers(run.payload.transcript, run.payload.answers);
  auto titles = word_marked_done_note(heard, run.answer);
  if (titles.empty()) return StepEnd::Next;
  logging::logger(kPipelineTarget)
      ->info("task: completing {} instead of deleting - the sentence said done, not delete", titles.size());
  run.payload.guards.push_back(Guard{"done_not_deleted", std::nullopt, fmt::format("{}", fmt::join(titles, "\n"))});
  return StepEnd::Next;
}

// Other kinds of action add no entry, so an empty array means there is nothing to confirm; the
// step below relies on that.
json::Value deletion_items(const prompt::LlmResponse& answer) {
  json::Value items = json::Value::array();
  auto item = [&](std::string_view kind, const std::string& title) {
    json::Value entry = json::Value::object();
    entry["kind"] = std::string(kind);
    entry["title"] = title;
    items.push_back(std::move(entry));
  };
  for (const auto& action : answer.actions) {
    if (const auto* task = action.get_if<store::Action::DeleteTask>()) {
      item("task", task->title);
    } else if (const auto* folder = action.get_if<store::Action::DeleteFolder>()) {
      item("folder", folder->name);
    } else if (const auto* list = action.get_if<store::Action::TodoDeleteList>()) {
      item("list", list->list);
    }
  }
  return items;
}

// payload.confirmed marks that the user has agreed. Without that test, the run that carries out
// the deletions would stop at the same card again.
StepResult confirm_deletions_step(OrganizerRun& run) {
  if (run.payload.confirmed || deletion_items(run.answer).empty()) return StepEnd::Next;
  return stop_confirm(run);
}

}  // namespace vantu::pipeline
