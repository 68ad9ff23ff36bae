// Rows 1, 2, 4 and 5: the first checks on the answer, before the re-check.
#include <algorithm>
#include <utility>
#include <vector>

#include "app/capture/checks/answer.h"
#include "app/capture/records/log_target.h"
#include "app/base/logging.h"
#include "core/store/action_json.h"
#include "core/language/capture_dates.h"
#include "core/language/dictionary_intent_guard.h"
#include "core/language/guard_phrases.h"

namespace vantu::pipeline {

// The guard is recorded only when a date really changed. run.now gives the day to count from: on
// Monday 2026-12-14, "on Friday" becomes 2026-12-18.
StepResult correct_dates_step(OrganizerRun& run) {
  if (!run.fresh_answer || !run.payload.answers.empty()) return StepEnd::Next;
  if (capture_dates::correct_capture_dates(run.payload.transcript, run.answer, run.now)) {
    run.payload.guards.push_back(Guard{"capture_dates", std::nullopt, std::nullopt});
  }
  return StepEnd::Next;
}

StepResult reply_language_step(OrganizerRun& run) {
  std::optional<std::string_view> fallback;
  // The fallback is a view into the payload's own string, so it has to be used before the
  // payload's language is overwritten below.
  if (run.payload.language) fallback = *run.payload.language;
  run.answer.language = guard_phrases::reply_language(std::move(run.answer.language), fallback);
  run.payload.language = run.answer.language;
  run.reply_language = run.answer.language;
  return StepEnd::Next;
}

// The answers are read as part of the words, so an addition the user approved in a reply is not
// refused. Refused changes leave run.answer inside the skip call; the other actions stay.
StepResult dictionary_step(OrganizerRun& run) {
  std::vector<store::AnswerPair> answers;
  for (const auto& [question, reply] : run.payload.answers) answers.push_back({question, reply});
  auto words = dictionary_intent::transcript_with_answers(run.payload.transcript, answers);
  auto refused = dictionary_intent::skip_unrequested_dictionary_changes(words, run.answer);
  if (refused.empty()) return StepEnd::Next;

  std::string before;
  store::write_actions_json(before, refused);
  // Recorded ahead of the exits below, so a refusal leaves its trace even when nothing is asked.
  run.payload.guards.push_back(Guard{"dictionary_intent", std::move(before), std::nullopt});

  bool answered_before = std::any_of(run.payload.answers.begin(), run.payload.answers.end(), [](const auto& pair) {
    return dictionary_intent::is_dictionary_question(pair.first);
  });
  // A question already in the answer goes on alone, and a dictionary question that was answered
  // before is not put again; otherwise the same refusal would ask in each round.
  if (!run.answer.clarifications.empty() || answered_before) return StepEnd::Next;
  std::optional<std::string_view> language;
  if (run.reply_language) language = *run.reply_language;
  auto question = dictionary_intent::dictionary_question(words, refused, language);
  if (!question) return StepEnd::Next;
  logging::logger(kPipelineTarget)->info("dictionary: refused {} change(s) - asking", refused.size());
  return stop_clarify(run, {std::move(*question)});
}

StepResult plan_mode_step(OrganizerRun& run) {
  // Without a proposal the actions stay untouched. With one, a plan, an estimate and a new task
  // become the plan and the estimate.
  auto& actions = run.answer.actions;
  bool proposes = std::any_of(actions.begin(), actions.end(),
                              [](const store::Action& a) { return a.is<store::Action::ProposePlan>(); });
  if (!proposes) return StepEnd::Next;
  auto dropped = std::erase_if(actions, [](const store::Action& a) {
    return !a.is<store::Action::ProposePlan>() && !a.is<store::Action::SetEstimate>();
  });
  if (dropped > 0) {
    logging::logger(kPipelineTarget)
        ->info("plan mode: dropped {} non-plan action(s) the model attached to a proposal", dropped);
  }
  return StepEnd::Next;
}

}  // namespace vantu::pipeline
