// The capture transaction helper: one caller-supplied store change made
// all-or-nothing inside the savepoint "vantu_captures", with the account
// proved unchanged after the change and before the release. Almost every
// write to the capture tables outside the commit goes through it, normally
// behind `auth_coordinator::with_account_lock`, which checks the account once
// more before the savepoint opens.
//
// The change may open savepoints of its own, the core's nested
// "vantu_captures" among them; SQLite's inner RELEASE and ROLLBACK TO address
// the innermost savepoint of that name, so the outer one still makes the
// whole change atomic. Side effects outside the store are not undone.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/accounts/coordinator.h"
#include "core/store/store.h"

namespace vantu::lib {
struct AppState;
}

namespace vantu::capture_history {

inline constexpr std::string_view kCaptureCancelled = "Capture cancelled.";

// The open savepoint while the helper runs. Dropped unreleased (a failure
// text, a failed account check or release, an exception unwinding), it
// rolls the savepoint back.
class CapturesSavepointGuard {
 public:
  CapturesSavepointGuard(CapturesSavepointGuard&& other) noexcept
      : store_(std::exchange(other.store_, nullptr)), began_transaction_(other.began_transaction_) {}
  CapturesSavepointGuard& operator=(CapturesSavepointGuard&&) = delete;
  CapturesSavepointGuard(const CapturesSavepointGuard&) = delete;
  ~CapturesSavepointGuard();

  // "RELEASE vantu_captures"; the guard is disarmed only when it succeeds.
  std::expected<void, std::string> release();
  // Whether opening the savepoint started the connection's transaction.
  bool began_transaction() const { return began_transaction_; }

 private:
  friend std::expected<CapturesSavepointGuard, std::string> open_captures_savepoint(store::Store& store);
  friend void rollback_captures_savepoint(CapturesSavepointGuard& guard);
  CapturesSavepointGuard(store::Store& store, bool began_transaction)
      : store_(&store), began_transaction_(began_transaction) {}
  store::Store* store_;  // null once released or rolled back
  bool began_transaction_;
};

// "SAVEPOINT vantu_captures", noting first whether a transaction was open;
// the store's message when it cannot be opened (nothing to roll back then).
std::expected<CapturesSavepointGuard, std::string> open_captures_savepoint(store::Store& store);

// The guard's end action: "ROLLBACK TO vantu_captures; RELEASE
// vantu_captures". When that fails and the savepoint had started the
// transaction, the whole transaction is rolled back, so no later write of the
// program lands in a transaction nobody will commit; the failure is logged
// once. The caller's own error stays the answer either way.
void rollback_captures_savepoint(CapturesSavepointGuard& guard);

// Runs `change(store)` (returning std::expected<T, std::string>) inside the
// savepoint, then with a stamp checks the account again, then releases.
// Answers the change's value, or exactly the first failure: the savepoint's,
// the change's own text, the account text, or the release's; after any
// failure nothing the change wrote remains. An exception thrown by the
// change rolls back and propagates.
template <class Change>
auto with_captures_savepoint(AuthCoordinator& auth, store::Store& store, const std::optional<AccountStamp>& stamp,
                             Change&& change) -> std::invoke_result_t<Change&, store::Store&> {
  auto guard = open_captures_savepoint(store);
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto result = change(store);
  if (!result) return result;
  if (stamp) {
    if (auto same = auth_coordinator::check_same_account(auth, *stamp); !same) {
      return std::unexpected(std::move(same.error()));
    }
  }
  if (auto released = guard->release(); !released) return std::unexpected(std::move(released.error()));
  return result;
}

// The generation check of a capture write: "Capture cancelled." once the
// application's capture generation (read once) differs from `gen`.
std::expected<void, std::string> check_capture_generation(lib::AppState& state, std::uint64_t gen);

// What the after-recording step keeps when the transcript came back empty.
struct UnheardCapture {
  std::uint64_t generation = 0;  // the capture generation when the recording ended
  std::string capture_id;
  std::span<const std::uint8_t> wav;
  std::optional<std::string> owner;  // the uid of the capture's account
};

// The unheard-capture change: refuses with "Capture cancelled." unless the
// capture is still current, then writes a `captures` row with an empty
// transcript and the recording, and its local meta (this platform, input
// kind "voice"). Answers the capture id. Run it inside the helper.
std::expected<std::string, std::string> save_unheard_capture(lib::AppState& state, store::Store& store,
                                                             const UnheardCapture& capture);

}  // namespace vantu::capture_history

namespace vantu::pipeline {

// Whether a capture that began at `generation` may still write or show
// anything: the generation has not moved and AI consent is still given
// (read under the settings lock, taken for a moment).
bool is_capture_current(lib::AppState& state, std::uint64_t generation);

// Stores the processing flag (AppState::capture_busy) by atomic exchange.
void set_processing(lib::AppState& state, bool busy);

}  // namespace vantu::pipeline
