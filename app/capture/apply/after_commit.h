// The work a capture does after its commit: the calendar events, the
// reminders on them, the Slack posts and the research, each a step of its
// own file. This header holds what they share (the test before each item)
// and the organizer's rows that run them. None of them undoes the commit:
// every problem becomes a note or a log line.
#pragma once

#include <cstdint>
#include <optional>

#include "app/accounts/coordinator.h"
#include "app/capture/run/run_state.h"

namespace vantu::lib {
struct AppState;
}

namespace vantu::pipeline {

// What a follow-up asks before each item: the capture's account must still
// be signed in and, for a live capture, its generation current. A re-run of
// a stored capture has no generation and is tested by its account alone.
struct FollowUpCheck {
  AccountStamp account{};
  std::optional<std::uint64_t> generation{};
};

// True while the follow-ups may go on writing for the capture.
bool follow_up_current(lib::AppState& state, const FollowUpCheck& check);

// The organizer's rows after the commit: the calendar events with the
// reminders on them, the Slack posts, then the research asked for and the
// redo of research the commit made stale. Each ends the run quietly when the
// capture was superseded before it; none fails it.
StepResult calendar_follow_up_row(OrganizerRun& run);
StepResult slack_follow_up_row(OrganizerRun& run);
StepResult research_follow_up_row(OrganizerRun& run);

}  // namespace vantu::pipeline
