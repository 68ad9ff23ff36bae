/*
 * Applies the agent-task edits to the run's answer and records each change as a guard on the
 * payload, with the text before and after where there is one. A step with nothing to do returns
 * Next and leaves the run alone. The steps share state through the run: agent_questions_step sets
 * agent_reask_due and agent_reask_step acts on it, so the questions must be handled first.
 */
#include "app/capture/checks/agent_tasks_steps.h"

#include <utility>

#include "app/capture/checks/agent_tasks.h"
#include "app/capture/records/log_target.h"
#include "app/capture/run/guard_text.h"
#include "app/base/logging.h"

namespace vantu::pipeline {
namespace {

// Both agent checks act only on the user's own captures with the setting on.
bool agents_kept_out(const OrganizerRun& run) {
  return run.plan_excludes_agents && run.payload.input_kind != "plan" && !run.payload.include_agents;
}

std::string question_texts(const std::vector<prompt::Clarification>& questions) {
  std::vector<std::string> texts;
  texts.reserve(questions.size());
  for (const auto& q : questions) texts.push_back(q.question);
  return join_lines(texts);
}

}  // namespace

StepResult plan_only_step(OrganizerRun& run) {
  if (!run.payload.plan_only) return StepEnd::Next;
  // Copied first, because plan_only_outcome may overwrite the summary that the guard has to show
  // as the earlier text.
  auto before = run.answer.summary;
  auto removed = plan_only_outcome(run.answer);
  if (removed > 0) {
    run.payload.guards.push_back(new_guard("plan_only", std::move(before), run.answer.summary));
    logging::logger(kPipelineTarget)
        ->info("plan: the chip's re-run kept only its plan ({} other action(s) left out)", removed);
  }
  return StepEnd::Next;
}

StepResult agent_questions_step(OrganizerRun& run) {
  if (!agents_kept_out(run)) return StepEnd::Next;
  // The questions are erased in place by the next call, so their texts are joined beforehand.
  auto before = question_texts(run.answer.clarifications);
  auto dropped = drop_agent_task_questions(run.answer.actions, run.answer.clarifications, run.shown.listed);
  if (!dropped) return StepEnd::Next;
  logging::logger(kPipelineTarget)->info("plan: {} question(s) about agent tasks left out", dropped->dropped);
  run.payload.guards.push_back(new_guard("agent_questions", std::move(before), question_texts(run.answer.clarifications)));
  // A run that is itself a second round never sets this, which stops one re-ask from leading to
  // another.
  run.agent_reask_due = dropped->nothing_left && !run.reask;
  return StepEnd::Next;
}

StepResult agent_reask_step(OrganizerRun& run) {
  if (!run.agent_reask_due) return StepEnd::Next;
  run.payload.guards.push_back(new_guard("agent_questions_reask", std::nullopt, std::nullopt));
  logging::logger(kPipelineTarget)->info("plan: every question was about an agent task - asking again without them");
  // Checked before the call, so a run without this callback ends in an error result.
  if (!run.run_again) return std::unexpected(std::string("The capture could not be asked again."));
  auto second = run.run_again(payload_for_reask_without_agents(run.payload), run.app);
  // A failed second round fails this step with the same error; a successful one ends the run here.
  if (!second) return std::unexpected(std::move(second.error()));
  return StepEnd::Ended;
}

StepResult withhold_agent_slots_step(OrganizerRun& run) {
  if (!agents_kept_out(run)) return StepEnd::Next;
  auto before = run.answer.summary;
  auto held = withhold_agent_plan_lines(run.answer.actions, run.answer.summary, run.shown.listed);
  if (!held) return StepEnd::Next;
  run.payload.guards.push_back(new_guard("withhold_agent_slots", std::move(before), run.answer.summary));
  // Set only when lines were held back, so the count and the record belong together.
  run.withheld_plan_lines = held->first;
  run.withheld = std::move(held->second);
  return StepEnd::Next;
}

}  // namespace vantu::pipeline
