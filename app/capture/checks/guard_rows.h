// The organizer's chain rows for the guards over the answer's projects and
// task references and the questions a promised search needs. They run only
// while the answer asks nothing of its own, except the unseen-task row in the
// round after its question; each recognises that round by its own question's
// text among the capture's answers.
#pragma once

#include "app/capture/run/run_state.h"

namespace vantu::pipeline {

// Chain row 16: new tasks filed under another project than the one the user
// named ask whether to create it (clarification "unnamed-project").
StepResult misfiled_project_step(OrganizerRun& run);

// Chain row 18: in the round after the ambiguous-task question, actions on
// shared titles still not pinned are left alone with a note; otherwise an
// action on a shared title nothing pins asks which one ("ambiguous-task").
StepResult ambiguous_task_step(OrganizerRun& run);

// Chain row 19: an answer doing nothing about pasted content that names
// stored tasks asks which one ("unseen-task"); in the round after, existing
// tasks are not created again, offers to create one become the stored task
// (also in the model's own questions) and claims that one is missing are
// rewritten.
StepResult unseen_task_step(OrganizerRun& run);

// Chain row 20: a research request with open needs asks for them
// ("promised-search"), unless that question was answered already.
StepResult promised_search_step(OrganizerRun& run);

// Chain row 21: a research request whose only place is a vague phrase asks
// which town or area ("unresolved-place"), unless that was asked already.
StepResult unresolved_place_step(OrganizerRun& run);

}  // namespace vantu::pipeline
