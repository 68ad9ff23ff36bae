/*
 * Lets an action on a task the user did not name pass, asks about it, or removes it. The step
 * builds one UnnamedInputs from the run and gives it either to the finder or, when an earlier
 * answer belongs to this guard's question, to the round that drops instead of asking. A single
 * flagged task is first put to the referent service, whose confident agreement lets the action
 * through unchanged. Otherwise the flagged actions end the run with one clarification.
 */
#include "app/capture/checks/unnamed_step.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/capture/checks/referent.h"
#include "app/capture/checks/referent_outcomes.h"
#include "app/capture/checks/unnamed.h"
#include "app/capture/run/guard_text.h"
#include "app/capture/run/task_order.h"
#include "app/capture/run/word_tests.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/base/runtime.h"
#include "app/base/state.h"
#include "core/language/guard_phrases.h"
#include "core/prompt/phrasing.h"

namespace vantu::pipeline {
namespace {

auto log() { return logging::logger("vantu_lib::pipeline"); }

// Where the flagged titles came from when the user spoke of pasted content.
std::optional<std::string_view> pasted_source(const capture_recovery::Pending& p) {
  if (!refers_to_pasted_content(p.transcript)) return std::nullopt;
  // A string that is present but empty counts as absent, so it cannot make the question cite a
  // source.
  auto has = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  // The clipboard wins when both a clip and a screenshot are there.
  if (has(p.clip_text) || has(p.clip_image_png_b64)) return "clipboard";
  if (has(p.screenshot_jpeg_b64)) return "screen";
  return std::nullopt;
}

StepResult answer_round(OrganizerRun& run, const UnnamedInputs& in, std::optional<std::string_view> language) {
  // Filters the run's own action list in place, so later steps see what is left of it.
  auto titles = drop_unnamed_task_actions(in, run.answer.actions);
  if (titles.empty()) return StepEnd::Next;
  log()->info("task: leaving {} task(s) alone - the user did not confirm", titles.size());
  run.payload.guards.push_back(Guard{"drop_unnamed", std::nullopt, join_lines(titles)});
  // The note goes in front of the model's summary, as in "Left 'Water the ferns' alone. Done."
  const std::array<std::optional<std::string>, 2> parts{word_names_note(language, "note_left_alone", titles),
                                                        run.answer.summary};
  run.answer.summary = prompt::join_words(parts);
  return StepEnd::Next;
}

}  // namespace

StepResult unnamed_tasks_step(OrganizerRun& run, std::chrono::milliseconds allowed) {
  if (!run.answer.clarifications.empty()) return StepEnd::Next;
  const auto& p = run.payload;
  const std::string text = join_transcript_and_answers(p.transcript, p.answers);
  std::vector<std::string> previous_ids;
  if (run.previous) {
    for (const auto& [id, title] : run.previous->named_tasks) previous_ids.push_back(id);
  }
  // These are views: `text` and `previous_ids` must stay alive and unchanged while `in` is used.
  const UnnamedInputs in{text, run.shown.listed, run.shown.window, previous_ids};
  const std::optional<std::string_view> language =
      p.language ? std::optional<std::string_view>(*p.language) : std::nullopt;

  // Checked before any search for flagged actions, so a skipped task is dropped and not asked
  // about again.
  if (std::ranges::any_of(p.answers, [](const auto& pair) { return is_unnamed_prefix_reply(pair.first); })) {
    return answer_round(run, in, language);
  }
  auto found = find_unnamed_task_actions(in, run.answer.actions);
  if (found.empty()) return StepEnd::Next;
  const auto source = pasted_source(p);
  const UnnamedTaskAction& flagged = found.front();

  auto& state = run.app.state();
  std::optional<referent::ReferentChoice> choice;
  // The service picks one id, which could not settle several flagged tasks, so those go straight
  // to the question.
  if (found.size() == 1 && !run.shown.window.empty()) {
    std::vector<referent::ReferentCandidate> candidates;
    for (const auto& task : run.shown.window) {
      // Window order decides who is cut, and a flagged task outside the window is not offered at
      // all.
      if (candidates.size() == referent::kMaxCandidates) break;
      candidates.push_back({task.id, task.title, task.status});
    }
    choice = referent::resolve(run.app.runtime().blocking, state.http, text, run.previous, std::move(candidates),
                               allowed);
  }
  // Started whatever the exchange gave; the hourly limit keeps it cheap.
  run.app.runtime().blocking.post([http = state.http] { referent_outcomes::send_report(http); });

  std::vector<std::string> titles;
  for (const auto& f : found) titles.push_back(f.title);
  // Worded before the choice is weighed, because the branch that does not ask records the question
  // too.
  auto [question, options] = word_unnamed_task_reply(titles, flagged.kind, source, language);

  // Another id is declined whatever its confidence: t2 at 0.99 for a flagged t1 still asks.
  if (choice && choice->id != flagged.task_id) {
    referent::note_declined("it named another task", choice->confidence);
    // The floor itself passes; a choice without a confidence falls to the next branch.
    log()->info("task: the service says {} rather than {} - asking", choice->id, flagged.task_id);
  } else if (choice && choice->confidence && *choice->confidence >= referent::kActFloor) {
    referent::note_acted(choice->confidence);
    log()->info("task: the service says they meant {} - not asking", flagged.task_id);
    run.payload.guards.push_back(Guard{"unnamed_task", run.answer.summary, question});
    run.payload.guards.push_back(Guard{"referent", question, flagged.title});
    return StepEnd::Next;
  } else if (choice) {
    referent::note_declined("below the floor", choice->confidence);
    log()->info("task: the service names {} below the floor - asking", flagged.task_id);
  }
  log()->info("task: nothing the user said names {} - asking", flagged.task_id);
  std::vector<prompt::Clarification> asked{prompt::Clarification{"unnamed-task", question, std::move(options)}};
  // `options` was moved out above, but `question` was copied because the guard record needs it
  // here as well.
  return stop_clarify(run, std::move(asked), Guard{"unnamed_task", run.answer.summary, question});
}

StepResult unnamed_tasks_row(OrganizerRun& run) { return unnamed_tasks_step(run, referent::kDeadline); }

}  // namespace vantu::pipeline
