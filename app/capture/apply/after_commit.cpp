/*
 * Runs the calendar, Slack and research work that follows a commit, each row handing the actions
 * and the applied result in `run.committed` to its steps. The commit must therefore be set before
 * a row runs. Each row returns Next whatever its steps did, so trouble in one leaves the later
 * ones to run.
 */
#include "app/capture/apply/after_commit.h"

#include "app/capture/apply/calendar_step.h"
#include "app/capture/apply/research_step.h"
#include "app/capture/apply/slack_step.h"
#include "app/accounts/captures_savepoint.h"
#include "app/capture/run/control.h"
#include "app/base/handle.h"

namespace vantu::pipeline {
namespace {

FollowUpCheck live_check(const OrganizerRun& run) { return {run.payload.account, run.payload.gen}; }

}  // namespace

StepResult calendar_follow_up_row(OrganizerRun& run) {
  auto& committed = *run.committed;
  run.had_calendar_event =
      calendar_step(run.app, committed.actions, committed.applied, live_check(run), std::nullopt);
  // Comes after the booking, so that an event linked a moment ago can take its reminder too.
  calendar_reminder_step(run.app, committed.actions, committed.applied, live_check(run));
  return StepEnd::Next;
}

StepResult slack_follow_up_row(OrganizerRun& run) {
  auto& committed = *run.committed;
  run.had_slack_post = slack_step(run.app, committed.actions, committed.applied, live_check(run));
  return StepEnd::Next;
}

StepResult research_follow_up_row(OrganizerRun& run) {
  auto& committed = *run.committed;
  const CaptureCurrency currency{run.payload.gen, run.payload.account};
  auto show_researching = [&] {
    // A superseded capture must not put its research stage over what a newer one shows.
    if (!is_capture_current(run.app.state(), run.payload.gen)) return;
    emit_widget_state(run.app, "processing", json::Value{{"stage", "researching"}});
  };
  if (run.answer.research) {
    show_researching();
    research_request_step(run.app, run.payload.capture_id, run.answer.research, committed.actions,
                          committed.applied, currency);
  }
  if (!committed.applied.research_stale.empty()) {
    show_researching();
    research_step(run.app, run.payload.capture_id, committed.applied, currency);
  }
  return StepEnd::Next;
}

}  // namespace vantu::pipeline
