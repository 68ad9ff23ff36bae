// Chain row 17 of the organizer run: the unnamed-task guard with the
// referent service. In the round after its question it drops what the user
// did not confirm; otherwise it asks about the flagged actions, first
// letting the service vouch for a single one within the time allowed.
#pragma once

#include <chrono>

#include "app/capture/run/run_state.h"

namespace vantu::pipeline {

// The row with the time the service may take (the organizer's 1.5 s);
// runs only while the answer asks nothing of its own.
StepResult unnamed_tasks_step(OrganizerRun& run, std::chrono::milliseconds allowed);

// The row as the run's table calls it.
StepResult unnamed_tasks_row(OrganizerRun& run);

}  // namespace vantu::pipeline
