// The learned spellings a capture hands to the organiser, read for the
// capture's own account, and the check that they have not changed while the
// capture waited for the model. Both only read, and both prove the account
// before the read and again while the store lock is still held, so a list
// read under one account never serves a capture of another.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/accounts/coordinator.h"
#include "shared/prompt_text_context.h"

namespace vantu::lib {
struct AppState;
}

namespace vantu::spellings {

inline constexpr std::string_view kSpellingsChanged =
    "Your learned spellings changed during this capture. Your words remain saved; retry to use the current "
    "spellings.";

// The account's spellings for the prompt (the signed-out owner's when the
// stamp has no uid), or the first failure's sentence unchanged: the account
// check before the read, the read, the account check under the store lock.
std::expected<std::vector<prompt_text::PromptSpelling>, std::string> load_for_capture(lib::AppState& state,
                                                                                     AuthCoordinator& auth,
                                                                                     const AccountStamp& stamp);

// Reloads the spellings with the stamp (its failure returned unchanged);
// success only when the list equals `started` position by position in the
// heard, written and context texts, else kSpellingsChanged.
std::expected<void, std::string> ensure_unchanged(lib::AppState& state, AuthCoordinator& auth,
                                                  const AccountStamp& stamp,
                                                  std::span<const prompt_text::PromptSpelling> started);

}  // namespace vantu::spellings
