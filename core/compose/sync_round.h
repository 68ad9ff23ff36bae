// One sync round: every shared project's operations exchanged with the sync
// service. It publishes changed folder placements and AI exclusions, then
// project by project claims, uploads queued files, pushes the outbox, recovers
// set-aside changes, re-pulls occurrences once and pulls the service's log;
// then it retries and counts the set-aside remote operations, and last ends a
// round for the comments and ticks kept aside from departed tasks.
//
// The round never holds the store's mutex across a service call: each store
// step takes it for one short section. The account is asked again after
// every call, and pulled operations are applied only while the permission
// owner is still the one read when the project's turn began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/store.h"
#include "core/sync/apply.h"
#include "core/sync/transport.h"
#include "shared/sync_types.h"

namespace vantu::sync {

inline constexpr std::string_view kRoundAccountChanged = "The account changed. Sync again from the current account.";
inline constexpr std::string_view kAccountChangedDuringSync = "The account changed during sync.";
inline constexpr std::string_view kUploadWriteAccessChanged =
    "Write access changed. The original file is kept on this device.";

inline constexpr std::size_t kPushBatchLimit = 500;
inline constexpr int kPullPageLimit = 50;
inline constexpr std::size_t kApplyBatchLimit = 100;

// What a round did. `pushed` counts the outbox rows that left because the
// service holds them, whether stored now or named as duplicates of an
// earlier push; `duplicates` counts the ids the service named as such.
struct SyncReport {
  std::vector<std::pair<std::string, std::string>> failures;  // (project id, error text), in order
  std::vector<std::string> more_waiting;  // pulled the page limit with more still waiting
  std::vector<std::string> claimed;
  std::uint64_t pushed = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t pulled = 0;  // the one-off occurrence re-pull not included
  std::uint64_t task_changes = 0;
  std::uint64_t project_changes = 0;
  std::uint64_t uploads_failed = 0;
  std::uint64_t unknown_fields = 0;
  std::uint64_t already_applied = 0;
  std::uint64_t files_orphaned = 0;
  std::uint64_t files_pending_download = 0;
  std::uint64_t files_removed = 0;
  std::uint64_t comment_changes = 0;
  std::uint64_t occurrence_changes = 0;
  std::uint64_t set_aside = 0;  // remaining at the end of the round
  std::uint64_t set_aside_applied = 0;
  std::uint64_t set_aside_dropped = 0;

  bool operator==(const SyncReport&) const = default;
};

// Runs one round for the account `transport` was made for. An error ends the
// round early and is one sentence; a failure of one project is listed in the
// report and the round goes on with the next. `store_mutex` guards `store`.
std::expected<SyncReport, std::string> run_round(std::mutex& store_mutex, store::Store& store,
                                                 SyncTransport& transport);

// Applies pulled operations of the project in position order, at most
// kApplyBatchLimit to a store transaction, each batch only while the account
// and the permission owner are unchanged. `repull` leaves the cursor where it
// is and applies operations at or below it too. The first failure ends the
// call; batches already applied stay.
std::expected<store::ApplyReport, std::string> apply_pulled_ops(std::mutex& store_mutex, store::Store& store,
                                                                std::string_view project_id,
                                                                std::span<const sync_types::Op> ops,
                                                                SyncTransport& transport,
                                                                std::string_view expected_owner, bool repull);

// Fetches a project's occurrence operations once for good: logs pulled before
// occurrences travelled have their cursor past them. A project without a
// cursor yet only records that it is done. Answers the occurrence changes.
std::expected<std::uint64_t, std::string> repull_occurrences_once(std::mutex& store_mutex, store::Store& store,
                                                                  std::string_view project_id, bool has_cursor,
                                                                  SyncTransport& transport,
                                                                  std::string_view expected_owner);

// The project's pull position; 0 before its first applied page.
std::expected<std::int64_t, std::string> read_cursor(store::Store& store, std::string_view project_id);
// Marks the project enrolled with position 0, or refreshes the mark's time.
std::expected<void, std::string> ensure_cursor(store::Store& store, std::string_view project_id);

// The store's mutex, held. A C++ mutex cannot be left unusable by a holder
// that failed, so this always succeeds.
std::unique_lock<std::mutex> lock_store(std::mutex& store_mutex);

}  // namespace vantu::sync
