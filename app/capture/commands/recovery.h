// The recovery commands: failed and unfinished captures offered back to the
// user from two places, the saved rows (durable) and the copies held only in
// this running program (the waiting capture, the memory-only captures);
// leaving out those a run or the user still works on; forgetting one; and
// running one through the organizer again.
//
// Lock order as everywhere in capture recovery: the store, then the account
// lock and `awaiting`, the in-flight slot innermost. A retry takes the busy
// flag and moves the capture generation only by compare-and-swap, so two
// retries, or a retry and a new capture or a cancel, never both proceed.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/accounts/coordinator.h"
#include "app/capture/records/pending.h"
#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
struct AppState;
}  // namespace vantu::lib

namespace vantu::capture_recovery {

inline constexpr std::string_view kUnreadableListed =
    "The saved capture could not be read. Its words are still on this computer.";
inline constexpr std::string_view kListedOfAnotherAccount = "This saved capture belongs to another account.";
inline constexpr std::string_view kSavedOfAnotherAccount = "The saved capture belongs to another account.";
inline constexpr std::string_view kAnotherCaptureBusy = "Another capture is being processed.";
inline constexpr std::string_view kNoLongerPending = "This saved capture is no longer pending.";
inline constexpr std::string_view kIdentityUnverified = "The saved capture identity could not be verified.";
inline constexpr std::string_view kGenerationExhausted = "Capture generation is exhausted.";
inline constexpr std::string_view kDiscardedMeanwhile = "This saved capture was discarded.";

// One offered capture as the page shows it.
struct PendingCaptureRecovery {
  std::string id;
  std::string transcript;                                   // empty when unusable
  std::vector<std::pair<std::string, std::string>> answers;  // empty when unusable
  std::optional<std::string> error;
  bool can_retry = false;
  bool durable = false;
  std::string created_at;  // empty when unusable
  std::string input_kind;  // empty when unusable
  bool operator==(const PendingCaptureRecovery&) const = default;
};

// {"id","transcript","answers":[[q,a]...],"error","can_retry","durable",
// "created_at","input_kind"}.
json::Value to_json(const PendingCaptureRecovery& offered);

// The captures a run or the user still works on: the in-flight capture, and
// while `busy` with nothing in flight, the waiting capture when it still
// waits on a question, a held answer or a held screenshot.
std::vector<std::string> busy_capture_ids(lib::AppState& state, bool busy);

// Makes a saved payload ready to run again: fresh rules, the account still
// the stamp's, and the generation moved from `expected` to `expected` + 1 by
// compare-and-swap ("Capture cancelled." when it already moved).
std::expected<Pending, std::string> prepare_retry(const lib::AppHandle& app, Pending payload, const AccountStamp& stamp,
                                                  std::atomic<std::uint64_t>& counter, std::uint64_t expected);

// The one capture to offer now, or none.
std::expected<std::optional<PendingCaptureRecovery>, std::string> get_pending_capture_recovery(
    const lib::AppHandle& app);

// Every capture to offer: each one held only in memory first (the waiting
// capture, then the others created last first), then the saved rows newest
// first; creation times are compared as times.
std::expected<std::vector<PendingCaptureRecovery>, std::string> list_pending_capture_recoveries(
    const lib::AppHandle& app);

// Forgets the capture: its saved row and memory copy go, and it is cancelled
// when it waits for the user or runs. A capture found nowhere is no failure.
// Emits "store-changed" then "capture-history-changed" on success.
std::expected<void, std::string> discard_pending_capture(const lib::AppHandle& app, std::string_view capture_id);

}  // namespace vantu::capture_recovery

namespace vantu::lib {

// Runs a saved or memory-only capture through the organizer again (a
// clarification round on a prepared copy) and waits for it; blocks, so it
// runs as an asynchronous command.
std::expected<void, std::string> retry_pending_capture(const AppHandle& app, std::string_view capture_id);

}  // namespace vantu::lib
