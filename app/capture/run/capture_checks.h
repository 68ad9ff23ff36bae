// The two capture checks a capture hands its JSON-mode model call, so that a
// model call working for a capture that may no longer go on stops at its
// next check point: nothing more is sent and the answer in hand is dropped
// unparsed. Each check only reads, takes and releases its own locks step by
// step, and reads the current state afresh at every call; what it compares
// against was fixed when the capture or the re-run began.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "app/accounts/coordinator.h"
#include "app/model/chat_json.h"
#include "shared/prompt_text_context.h"

namespace vantu::lib {
struct AppState;
}
namespace vantu::capture_recovery {
struct Pending;
}

namespace vantu::pipeline {

// One pass of the organiser's check, the first failure winning: "Capture
// cancelled." once the capture generation moved or AI consent was withdrawn;
// the account check's sentence; for a "voice" capture only, a change of the
// learned spellings against `starting`; the consent and context-source gate;
// a change of the rules against the payload's snapshot.
std::expected<void, std::string> run_organizer_check(lib::AppState& state, AuthCoordinator& auth,
                                                     const capture_recovery::Pending& pending,
                                                     std::span<const prompt_text::PromptSpelling> starting);

// The organiser's check over its capture's payload (borrowed: it must
// outlive the model call) and the spellings it started with (empty unless
// the capture is spoken).
llm::CaptureCheck check_organizer_capture(lib::AppState& state, AuthCoordinator& auth,
                                          const capture_recovery::Pending& pending,
                                          std::vector<prompt_text::PromptSpelling> starting);

// One pass of the re-run's check: the account check, then, for a voice
// capture, the learned spellings against `starting`. The generation, the
// consent, the context sources and the rules are not the re-run's concern.
std::expected<void, std::string> run_rerun_check(lib::AppState& state, AuthCoordinator& auth,
                                                 const AccountStamp& stamp, bool voice,
                                                 std::span<const prompt_text::PromptSpelling> starting);

// The re-run's check over the stamp taken when it began.
llm::CaptureCheck check_rerun_capture(lib::AppState& state, AuthCoordinator& auth, AccountStamp stamp, bool voice,
                                      std::vector<prompt_text::PromptSpelling> starting);

}  // namespace vantu::pipeline
