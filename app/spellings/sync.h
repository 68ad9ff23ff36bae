// The signed-in account's learned spellings kept in step with the sync
// service: one pass pulls the service's pages after the stored cursor, then
// posts the queued changes one at a time, stores the outcome as the account's
// sync error and tells the pages. At most one pass runs in the process; the
// store lock is held around each store call only, never during a request.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/accounts/coordinator.h"
#include "app/accounts/service_client.h"
#include "shared/spelling_answers.h"
#include "shared/spelling_records.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::spellings {

inline constexpr std::string_view kSignInToSync = "Sign in to sync learned spellings.";
inline constexpr std::string_view kAccountChangedDuringSync = "The signed-in account changed.";
inline constexpr std::string_view kForeignRefusal = "The spelling response belongs to another account.";
inline constexpr std::string_view kMorePagesWaiting = "More learned spellings are waiting to sync.";
inline constexpr std::string_view kAccountDeletedCode = "account_deleted";

// The compact body of one POST: "op_id", "id", "body" (the hint or null).
std::string operation_json(const SpellingOperation& operation);

// GET <base>/spellings?after=<cursor>: a checked page, the service's refusal,
// or the sentence the pass ends with.
Answer<PullResult> pull_page(const sync_loop::ServiceClient& client, std::uint64_t cursor);
// POST <base>/spellings with one queued change: a checked acknowledgment, a
// refusal, or the sentence. An invalid change is never sent.
Answer<PushResult> push_operation(const sync_loop::ServiceClient& client, const SpellingOperation& operation);

// What ends the pass when an answer is not a page or an acknowledgment: the
// error text unchanged, or the refusal's sentence. A refusal saying the
// service deleted this account's spellings blocks the account here for good.
using Refusal = std::variant<std::string, Failure>;
std::string check_response_account(const lib::AppHandle& app, const AccountStamp& stamp, const Refusal& answer);

// "learned-spellings-changed" {"owner": uid or null}, then "store-changed"
// null, to every window; a failed emit is ignored.
void emit_changed(const lib::AppHandle& app, const std::optional<std::string>& owner);

// One pass for the stamp's account; the error text it stored, if any. An
// account that changed during the pass gets nothing stored and no event.
// `clock` measures the pass's 15-second budget.
std::expected<void, std::string> sync_spellings(const lib::AppHandle& app, const AccountStamp& stamp,
                                                const MonotonicClock& clock = &std::chrono::steady_clock::now);

// Starts a background pass for the signed-in account unless one is already
// running; signed out, nothing.
void spawn_sync(const lib::AppHandle& app);

// True while a pass started by spawn_sync has not returned.
bool background_sync_running();

}  // namespace vantu::spellings
