// The consent and context-source gate that every model request of a capture
// passes: a capture carries context taken under the settings of its start,
// and a source switched off since then must not travel after all.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantu::lib {
struct AppState;
}
namespace vantu::capture_recovery {
struct Pending;
}

namespace vantu::lib {

inline constexpr std::string_view kAiConsentNeeded = "AI_CONSENT_NEEDED";
inline constexpr std::string_view kContextSourceDisabled =
    "A saved context source is disabled in Settings. Copy your words or re-enable that source before retrying.";

// Under the settings lock, taken for the check alone: kAiConsentNeeded while
// AI consent is not given; kContextSourceDisabled when the payload carries
// clipboard text or image, a screenshot, code context or GitHub history that
// the triage settings (`enabled` and that source's switch) no longer allow.
// A payload without context passes whatever the settings say. Reads only.
std::expected<void, std::string> check_retry_allowed(AppState& state, const capture_recovery::Pending& pending);

}  // namespace vantu::lib
