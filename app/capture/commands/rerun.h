// Running a stored capture through the organizer again and applying the new
// answer in place of the old one, under the same capture id. Independent of
// the live capture: no widget, no generation, no recovery payload, no
// previous turn, no timings line and no research. It shares only the store
// lock and the commit lock, and tests the account against a stamp of its own.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantu::lib {
class AppHandle;
}

namespace vantu::pipeline {

inline constexpr std::string_view kRerunPassiveHistory =
    "This transcript contains passive history only; it cannot execute actions here.";
inline constexpr std::string_view kRerunNotFound = "Capture not found";
inline constexpr std::string_view kRerunBlank = "Transcribe this recording before running the organizer.";
inline constexpr std::string_view kRerunStillApplied =
    "This capture's actions are still applied - Undo them first, otherwise re-running would apply them twice";
inline constexpr std::string_view kRerunProposesRule =
    "This transcript proposes a rule. Capture it again to review and confirm the rule.";
inline constexpr std::string_view kRerunNeedsClarification = "The AI needs clarification first: ";
inline constexpr std::string_view kRerunChanged =
    "The capture changed while the AI was thinking - nothing applied; try again";
inline constexpr std::string_view kRerunDefaultSummary = "Re-ran the AI";
inline constexpr std::string_view kRerunOutcomeFailed =
    " (sent, but the outcome record failed to write - Transcripts may not show what the calendar and Slack actions "
    "did, and undo may be incomplete for this one)";

// Asks the model about the stored capture's transcript again and commits the
// answer in its place, only while the row still holds what was read (its
// transcript, undo stamp and action list), then runs the calendar and Slack
// follow-ups. The summary text on success ("store-changed" emitted once at
// the end), otherwise the one sentence saying why nothing (or, after an
// account change past the commit, not everything) was done. Blocks on the
// network: run it as an asynchronous task, holding no lock.
std::expected<std::string, std::string> rerun_capture(const lib::AppHandle& app, std::string_view capture_id);

}  // namespace vantu::pipeline
