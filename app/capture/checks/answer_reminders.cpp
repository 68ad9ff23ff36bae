// Rows 7 to 15: reminders, held-back work, carried answers and calendar
// times nobody said.
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/capture/checks/answer.h"
#include "app/capture/checks/notes.h"
#include "app/capture/records/log_target.h"
#include "app/capture/run/task_order.h"
#include "app/base/logging.h"
#include "core/history/booking.h"
#include "core/language/reminder_ambiguity.h"
#include "core/language/reminder_readiness.h"
#include "core/language/reminders_correction.h"
#include "core/language/unresolved_place_question.h"
#include "core/prompt/checks.h"
#include "core/language/research.h"
#include "shared/capture_words.h"

namespace vantu::pipeline {
namespace reminder_rows {

// The view points into run.reply_language, so it must not be kept past a change to that field or
// the end of the run.
std::optional<std::string_view> language_of(const OrganizerRun& run) {
  if (!run.reply_language) return std::nullopt;
  return *run.reply_language;
}

// The first round is the one in which no question has been answered yet.
bool first_round(const OrganizerRun& run) { return run.payload.answers.empty(); }

// Replies count as spoken words, so a time given in an answer satisfies the check for a time of
// day just as one in the transcript does.
std::string heard_words(const OrganizerRun& run) {
  return join_transcript_and_answers(run.payload.transcript, run.payload.answers);
}

}  // namespace reminder_rows

// Unlike the other corrections here, this one leaves no guard record.
StepResult reminder_offset_step(OrganizerRun& run) {
  if (reminder_rows::first_round(run)) {
    reminders::correction::correct_reminder_offset(run.payload.transcript, run.answer, run.views.titled);
  }
  return StepEnd::Next;
}

StepResult recover_reminder_step(OrganizerRun& run) {
  if (!reminder_rows::first_round(run)) return StepEnd::Next;
  auto reminder = prompt::recover_reminder_action(run.payload.transcript, run.answer, run.views.ids);
  if (reminder) {
    // Appended at the end, so the positions of the model's own actions do not shift.
    run.answer.actions.push_back(std::move(*reminder));
    run.payload.guards.push_back(Guard{"reminder_recovered", std::nullopt, std::nullopt});
  }
  return StepEnd::Next;
}

// Has to run before held_back_step, which can fill held_research with a request from this very
// answer; the other way round, a search held a moment ago would be reported as one that never ran.
// Clearing the request keeps the note from coming again next round.
StepResult unfulfilled_search_step(OrganizerRun& run) {
  auto note = research::unfulfilled_search_note(run.answer, run.payload.held_research, !reminder_rows::first_round(run));
  if (!note) return StepEnd::Next;
  logging::logger(kPipelineTarget)->info("research-survives: a search was asked for and never ran");
  run.payload.notes.push_back(std::move(*note));
  run.payload.held_research.reset();
  return StepEnd::Next;
}

StepResult held_back_step(OrganizerRun& run) {
  // Copied before take_held_back works on the answer, so the guard keeps the summary as it was
  // before.
  auto snapshot = run.answer.summary;
  auto held = capture_history::take_held_back(run.answer);
  if (!held) {
    // With nothing held back, a request in the answer itself replaces the one still waiting. An
    // answer without a request leaves the waiting one alone, so asking again does not lose the
    // search.
    if (run.answer.research) run.payload.held_research.reset();
    return StepEnd::Next;
  }
  // The note reaches the done card after the summary, on a line of its own.
  auto note = "\n" + capture_history::held_back_note(*held);
  run.payload.guards.push_back(Guard{"ask_first", std::move(snapshot), note});
  logging::logger(kPipelineTarget)
      ->info("ask-first: held back {} action(s), {} rule proposal(s), research {} - a question was outstanding",
             held->actions, held->rule_proposals, held->research.has_value());
  // An earlier request is overwritten only if this answer brought a new one.
  if (held->research) run.payload.held_research = std::move(held->research);
  run.payload.notes.push_back(std::move(note));
  return StepEnd::Next;
}

StepResult carry_answers_step(OrganizerRun& run) {
  auto carried = unresolved_place::carry_place_answers(run.answer, run.payload.answers);
  // Worked out after the place answers are back in the actions and before the early return,
  // because booking_note_step needs the flag even when no answer was carried.
  run.booking_note_due = capture_history::booking_with_one_task(reminder_rows::heard_words(run), run.answer.actions);
  if (carried.empty()) return StepEnd::Next;
  // Details come first, then what went into the question; dropped needs show up only in the log.
  std::vector<std::string> lines = carried.into_details;
  lines.insert(lines.end(), carried.into_question.begin(), carried.into_question.end());
  run.payload.guards.push_back(Guard{"answers_carried", std::nullopt, fmt::format("{}", fmt::join(lines, "\n"))});
  logging::logger(kPipelineTarget)
      ->info("answers-carried: put back {} into details, {} into the question, dropped {} need(s)",
             carried.into_details.size(), carried.into_question.size(), carried.dropped_needs.size());
  return StepEnd::Next;
}

StepResult reminder_time_step(OrganizerRun& run) {
  // The round is tested first, so complete_reminder_time does not touch the answer in a later
  // round.
  if (reminder_rows::first_round(run) &&
      reminders::correction::complete_reminder_time(run.payload.transcript, run.answer, run.views.dated)) {
    run.payload.guards.push_back(Guard{"reminder_time", std::nullopt, std::nullopt});
  }
  return StepEnd::Next;
}

StepResult reminder_subject_step(OrganizerRun& run) {
  if (reminder_ambiguity::reminder_subject_guard(run.payload.transcript, run.answer, run.views.with_project,
                                                 run.payload.answers, reminder_rows::language_of(run))) {
    run.payload.guards.push_back(Guard{"reminder_ambiguity", std::nullopt, std::nullopt});
    // The guard acted but left no question, so the reminder was given up rather than asked about;
    // the flag tells the rest of the run.
    if (run.answer.clarifications.empty()) run.reminder_declined = true;
  }
  return StepEnd::Next;
}

// Ready passes without a trace. The other outcomes are recorded by name, and Skip also marks the
// reminder as declined. The step itself does not stop the run.
StepResult reminder_readiness_step(OrganizerRun& run) {
  using reminder_readiness::ReminderReadiness;
  auto outcome = reminder_readiness::reminder_readiness_guard(run.answer, run.views.dated_for_readiness,
                                                              run.payload.answers);
  if (outcome == ReminderReadiness::Ready) return StepEnd::Next;
  run.payload.guards.push_back(
      Guard{"reminder_readiness", std::nullopt, std::string(reminder_readiness::outcome_name(outcome))});
  if (outcome == ReminderReadiness::Skip) run.reminder_declined = true;
  return StepEnd::Next;
}

StepResult invented_time_step(OrganizerRun& run) {
  if (!run.answer.clarifications.empty()) return StepEnd::Next;
  // One time of day anywhere in the words clears every event: "dentist at 9:30 and gym in the
  // evening" asks nothing.
  if (capture_words::mentions_time_of_day(reminder_rows::heard_words(run))) return StepEnd::Next;
  auto questions = word_invented_time_questions(run.answer.actions, reminder_rows::language_of(run));
  if (questions.empty()) return StepEnd::Next;
  logging::logger(kPipelineTarget)
      ->info("calendar: refusing {} invented time(s) - the user named none", questions.size());
  // Ends the run with the questions at once, where repeat_step only adds its own to the answer and
  // goes on.
  return stop_clarify(run, std::move(questions));
}

}  // namespace vantu::pipeline
