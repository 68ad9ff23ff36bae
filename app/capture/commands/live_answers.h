// Answers reaching a capture that waits on its questions: parking a capture
// for the user, pairing the widget's answers with the open questions, and
// the clarification round that saves the answers and asks the organizer
// again. The answers travel inside the payload; their number is what bounds
// the rounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/records/pending.h"
#include "core/compose/capture_commit.h"

namespace vantu::lib {

class AppHandle;
struct AppState;

// A round runs while the payload holds at most this many answer pairs.
inline constexpr std::size_t kMaxClarificationAnswers = 20;

inline constexpr std::string_view kNoAnswers = "No answers to submit";
inline constexpr std::string_view kNoPendingCapture = "No pending capture to answer";
inline constexpr std::string_view kEarlierRequest = "Those answers were for an earlier request - ask me again";
inline constexpr std::string_view kTooManyRounds =
    "Too many clarification rounds - I stopped rather than loop. Try again, or say it with more detail.";

// After a failed run of the capture that began at `run_generation`: nothing
// happens when the capture was cancelled or superseded; else the busy mark
// clears and, when `keep` (the account still matches) and a payload is
// given, it replaces whatever waited. The parked capture's id, or none.
std::optional<std::string> park_waiting_capture(AppState& state, std::uint64_t current_generation,
                                                std::uint64_t run_generation, bool keep,
                                                std::optional<capture_recovery::Pending> payload);

// After a failed organizer run of `copy` (the payload as it was before the
// run): parks it again while the capture is current and its account signed
// in, and shows "error" {message, recovery_id, can_retry: true}. Whether it
// was still current (nothing is shown for a cancelled capture).
bool park_after_failed_run(const AppHandle& app, capture_recovery::Pending copy, const std::string& error);

// The answers matched to the open questions by exact id, in the order
// given (a question may be answered twice): the (question, answer) pairs,
// and the ids that matched no question.
struct PairedAnswers {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> unknown_ids;
};
PairedAnswers pair_answers(const std::vector<prompt::Clarification>& clarifications,
                           const std::vector<store::AnswerPair>& answers);

// Saves the payload with its answers, then, while the capture is current
// and its account signed in, runs the organizer on it; more than 20 pairs
// stop the capture instead. A failed run parks the pre-run copy again for a
// retry. Success also when the capture was cancelled meanwhile.
std::expected<void, std::string> clarification_round(const AppHandle& app, capture_recovery::Pending payload);

// The widget's answers for the waiting capture: taken out of its slot under
// the store lock, paired, marked in flight and carried through a round.
// Answers that all belong to another capture leave it waiting unchanged.
std::expected<void, std::string> answer_clarifications(const AppHandle& app,
                                                       const std::vector<store::AnswerPair>& answers);

}  // namespace vantu::lib
