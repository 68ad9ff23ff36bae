// The organizer's rows that keep agents' tasks out of the user's planning:
// the plan-only cut, the questions about agent tasks and the second round
// they can lead to, and the agent slots withheld from a proposed plan.
#pragma once

#include "app/capture/run/run_state.h"

namespace vantu::pipeline {

// Row 3: a plan-only re-run keeps only its plan.
StepResult plan_only_step(OrganizerRun& run);
// Row 24: questions about agent tasks left out of a plan or an estimate ask.
StepResult agent_questions_step(OrganizerRun& run);
// Row 25: when every question went and nothing else is left, the capture
// runs once more without agent tasks or images; its result is this run's.
StepResult agent_reask_step(OrganizerRun& run);
// Row 33: a plan's lines that schedule agent tasks held back, with a record
// for the done card.
StepResult withhold_agent_slots_step(OrganizerRun& run);

}  // namespace vantu::pipeline
