// The end of a committed capture: its outcome record, its timings line, the
// notes it gathered, "store-changed", and, while it is still current, the
// final card, the previous turn and the guard report. The card's payload is
// built here (done_card_payload in organizer_run.h).
#pragma once

#include <string_view>

namespace vantu::pipeline {

// The note a capture carries when its action list could not be written back.
inline constexpr std::string_view kOutcomeRecordFailed =
    "Saved, but the outcome record failed to write - Transcripts may not show what the calendar and Slack actions "
    "did, and undo may be incomplete for this one.";

}  // namespace vantu::pipeline
