// Transcript-history sync: the signed-in account's history replicated with
// the sync service on a worker of its own. One pass pulls the service's
// pages first (so local rows hold the newest revisions before their changes
// go), then sends the owner's queued mutations one request each.
//
// Passes never overlap (one process-wide lock), a background pass is never
// queued twice, and the account stamp taken when a pass begins is checked
// before and after every request and inside every write: work for an account
// that signed out or switched ends at the next check, writes nothing more and
// records no failure. Nothing is held across a request but the pass lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/accounts/coordinator.h"
#include "shared/capture_records.h"

namespace vantu::lib {
class AppHandle;
}
namespace vantu::sync_loop {
struct ServiceClient;
}

namespace vantu::capture_history {

inline constexpr std::size_t kPullAnswerCap = 524'288;
inline constexpr std::size_t kPushAnswerCap = 1'064'960;
inline constexpr std::size_t kDeleteAnswerCap = 16'384;
inline constexpr std::chrono::seconds kDeleteTimeout{15};
// A pass sends no further mutation once this much time has passed.
inline constexpr std::chrono::seconds kPushBudget{15};
inline constexpr int kMaxPagesPerPass = 1000;
inline constexpr std::uint64_t kMaxPushesPerPass = 100;

inline constexpr std::string_view kRequestAccountChanged = "The signed-in account changed.";
inline constexpr std::string_view kTooMuchData = "The transcript service returned too much data.";
inline constexpr std::string_view kUnreadable = "The transcript response was unreadable.";
inline constexpr std::string_view kFailureOfAnotherAccount = "The transcript failure belongs to another account.";
inline constexpr std::string_view kMoreWaiting = "More transcript history is waiting to sync.";
inline constexpr std::string_view kSignInBeforeImport = "Sign in before importing transcript history.";

// A request that got no usable answer: one sentence for the user.
struct RequestFailed {
  std::string text;
  bool operator==(const RequestFailed&) const = default;
};

// One request's outcome: the service's answer record, a failure sentence,
// or the service's refusal.
template <class T>
using RequestResult = std::variant<T, RequestFailed, captures::Failure>;

// GET /captures?after=<cursor>; the answer read within kPullAnswerCap.
RequestResult<captures::PullResult> pull_page(AuthCoordinator& auth, const sync_loop::ServiceClient& client,
                                              std::uint64_t cursor);
// POST /captures with the mutation, checked before it leaves.
RequestResult<captures::PushResult> push_mutation(AuthCoordinator& auth, const sync_loop::ServiceClient& client,
                                                  const captures::Mutation& mutation);
// POST /captures/delete with the request, checked first; 15 s at most.
RequestResult<captures::DeleteResult> delete_remote_transcript(AuthCoordinator& auth,
                                                               const sync_loop::ServiceClient& client,
                                                               const captures::DeleteRequest& request);

// The failure of the last pass whose account stayed signed in.
struct SyncFailure {
  std::string owner;
  std::string error;
  bool operator==(const SyncFailure&) const = default;
};

std::optional<SyncFailure> last_sync_failure();
// Whether a background pass is queued or running.
bool sync_running();

// Time as the push phase measures its budget.
using PassClock = std::function<std::chrono::steady_clock::time_point()>;

// One pass for the account signed in now, on the calling thread (blocking);
// nothing, or the failure text. Records the failure and emits
// "store-changed" and "capture-history-changed" unless the account changed.
std::expected<void, std::string> sync_history(const lib::AppHandle& app,
                                              const PassClock& clock = std::chrono::steady_clock::now);

// Starts a background pass on the blocking pool unless nobody is signed in
// or one is already queued or running; returns at once.
void spawn_sync(const lib::AppHandle& app);

// Adopts the local captures nobody owns (only `ids`, when given) into the
// signed-in account's history, then emits both events and starts a pass.
// How many were adopted, or "Sign in before importing transcript history.".
std::expected<std::uint64_t, std::string> import_captures(const lib::AppHandle& app,
                                                          std::optional<std::vector<std::string>> ids);

}  // namespace vantu::capture_history
