// The organizer's checks on the model's answer that correct it or hold it
// back: dates re-anchored to the capture's day, the reply language,
// dictionary changes nobody asked for, reminders (forgotten, completed,
// ambiguous, not ready), work held back behind a question, calendar times
// nobody said, the booking and estimate notes, unreadable repeat rules,
// "done" taken for a completion, and deletions shown before they happen.
//
// Each step is one row of the run's check chain (organizer.cpp lists them
// in their numbered order); each may change the answer and the payload,
// append the guard records of what it changed, and stop the run with a
// question or the confirm card.
#pragma once

#include "app/capture/run/run_state.h"
#include "shared/base/json.h"

namespace vantu::pipeline {

// Row 1: re-derives a weekday due date from the capture's own day, only for
// an answer the model gave in this run and only in the first round.
StepResult correct_dates_step(OrganizerRun& run);
// Row 2: settles the reply language from the answer's and the payload's and
// writes it back to both.
StepResult reply_language_step(OrganizerRun& run);
// Row 4: takes out dictionary changes the words never asked for and, when it
// may, asks about the first one (the one stop before the re-check).
StepResult dictionary_step(OrganizerRun& run);
// Row 5: an answer proposing a plan keeps only its plan and estimate actions.
StepResult plan_mode_step(OrganizerRun& run);

// Row 7 (first round): the offset of a single reminder follows the words.
StepResult reminder_offset_step(OrganizerRun& run);
// Row 8 (first round): a reminder the words ask for and the answer forgot.
StepResult recover_reminder_step(OrganizerRun& run);
// Row 9: a search held back behind a question that the answer round never
// ran becomes a note.
StepResult unfulfilled_search_step(OrganizerRun& run);
// Row 10: an answer that asks something saves nothing yet; its research
// request waits in the payload.
StepResult held_back_step(OrganizerRun& run);
// Row 11: answers naming a place go back into the answer; settles whether a
// booking note is due.
StepResult carry_answers_step(OrganizerRun& run);
// Row 12 (first round): a clock-time reminder gives its dated task that time.
StepResult reminder_time_step(OrganizerRun& run);
// Row 13: a reminder that could belong to several tasks asks which.
StepResult reminder_subject_step(OrganizerRun& run);
// Row 14: a reminder that cannot be set yet asks for what it misses.
StepResult reminder_readiness_step(OrganizerRun& run);
// Row 15: calendar events whose time the words never name stop for a time.
StepResult invented_time_step(OrganizerRun& run);

// Row 22: a dated booking that came back as one task tells the user how to
// ask for the booking task.
StepResult booking_note_step(OrganizerRun& run);
// Row 23 (first round): a single estimate follows the number said.
StepResult estimate_step(OrganizerRun& run);
// Row 26: unreadable repeat rules become how-often questions; a "Don't
// repeat" answer drops the rule.
StepResult repeat_step(OrganizerRun& run);
// Row 28: "done" with a delete_task and no delete word completes the task.
StepResult done_not_deleted_step(OrganizerRun& run);
// Row 29: deletions wait for the user's confirmation, unless given.
StepResult confirm_deletions_step(OrganizerRun& run);

// The confirm card's items: {"kind", "title"} per delete_task ("task"),
// delete_folder ("folder") and todo_delete_list ("list"), in action order.
json::Value deletion_items(const prompt::LlmResponse& answer);

}  // namespace vantu::pipeline
