/*
 * Holds a pending capture against the current settings inside one settings access, consent first
 * and then the context it carries.
 */
#include "app/capture/run/retry_check.h"

#include "app/capture/records/pending.h"
#include "app/base/settings_record.h"
#include "app/base/state.h"

namespace vantu::lib {

std::expected<void, std::string> check_retry_allowed(AppState& state, const capture_recovery::Pending& pending) {
  return state.settings.with([&pending](const settings::Settings& s) -> std::expected<void, std::string> {
    // Returns before the payload is looked at, so even one without context is refused here.
    if (!s.ai_consent_at) return std::unexpected(std::string(kAiConsentNeeded));
    const settings::TriageSettings& t = s.triage;
    // Only ever cleared below: one disallowed source refuses the whole payload.
    bool allowed = true;
    if (pending.clip_text || pending.clip_image_png_b64) allowed = allowed && t.enabled && t.clipboard;
    if (pending.screenshot_jpeg_b64) allowed = allowed && t.enabled && t.screenshots;
    if (pending.code_context) allowed = allowed && t.enabled && t.codebase;
    if (pending.github_history) allowed = allowed && t.enabled && t.github;
    if (!allowed) return std::unexpected(std::string(kContextSourceDisabled));
    return {};
  });
}

}  // namespace vantu::lib
