#include "app/capture/run/capture_checks.h"

#include <utility>

#include "app/accounts/captures_savepoint.h"
#include "app/capture/records/pending.h"
#include "app/capture/run/retry_check.h"
#include "app/rules/snapshot_check.h"
#include "app/spellings/capture_spellings.h"

namespace vantu::pipeline {

std::expected<void, std::string> run_organizer_check(lib::AppState& state, AuthCoordinator& auth,
                                                     const capture_recovery::Pending& pending,
                                                     std::span<const prompt_text::PromptSpelling> starting) {
  if (!is_capture_current(state, pending.gen)) {
    return std::unexpected(std::string(capture_history::kCaptureCancelled));
  }
  if (auto same = auth_coordinator::check_same_account(auth, pending.account); !same) return same;
  if (pending.input_kind == "voice") {
    if (auto spelled = spellings::ensure_unchanged(state, auth, pending.account, starting); !spelled) return spelled;
  }
  if (auto allowed = lib::check_retry_allowed(state, pending); !allowed) return allowed;
  return rules::ensure_snapshot_unchanged(state, pending.rules_snapshot);
}

llm::CaptureCheck check_organizer_capture(lib::AppState& state, AuthCoordinator& auth,
                                          const capture_recovery::Pending& pending,
                                          std::vector<prompt_text::PromptSpelling> starting) {
  return [&state, &auth, &pending, starting = std::move(starting)] {
    return run_organizer_check(state, auth, pending, starting);
  };
}

std::expected<void, std::string> run_rerun_check(lib::AppState& state, AuthCoordinator& auth,
                                                 const AccountStamp& stamp, bool voice,
                                                 std::span<const prompt_text::PromptSpelling> starting) {
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return same;
  if (!voice) return {};
  return spellings::ensure_unchanged(state, auth, stamp, starting);
}

llm::CaptureCheck check_rerun_capture(lib::AppState& state, AuthCoordinator& auth, AccountStamp stamp, bool voice,
                                      std::vector<prompt_text::PromptSpelling> starting) {
  return [&state, &auth, stamp = std::move(stamp), voice, starting = std::move(starting)] {
    return run_rerun_check(state, auth, stamp, voice, starting);
  };
}

}  // namespace vantu::pipeline
