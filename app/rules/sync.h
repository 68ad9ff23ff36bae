// The rules sync with the sync service: one run pushes the signed-in
// owner's queued rule changes one request at a time, then pulls pages until
// the service says nothing more follows, and tells the pages about it with
// "rules-sync-status" and "rules-changed". The "local" owner never syncs.
//
// Runs never overlap (one process-wide lock), at most one background run is
// started at a time, and only the newest run sends its final status. The
// store lock is held for one store call at a time, never across a request;
// events go out after it is released. Every step that touches the store or
// the service checks first that the owner is still the current one.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vantu::lib {
class AppHandle;
}

namespace vantu::rules {

inline constexpr std::string_view kRulesSyncStatusEvent = "rules-sync-status";
inline constexpr std::string_view kRulesChangedEvent = "rules-changed";
inline constexpr std::string_view kAckMismatch = "The rules acknowledgment did not match this change.";
inline constexpr std::string_view kRefusalForAnotherAccount = "The rule response belongs to another account.";
inline constexpr std::string_view kPageUnverified = "The rules sync page could not be verified.";
inline constexpr std::string_view kMorePagesWaiting = "More rules are waiting to sync. Please try again.";

// The bounds of one run. A long queue drains over several runs, while the
// pull still happens in every run. Tests shrink them and move the clock.
struct SyncLimits {
  std::size_t visits = 100;               // queued changes looked at, skipped ones included
  std::chrono::seconds push_time{15};     // no push starts once this much has passed
  std::size_t pages = 1000;               // pages applied before giving up
  std::function<std::chrono::steady_clock::time_point()> clock = &std::chrono::steady_clock::now;
};

// One run for `owner`, waited for: success, or the run's error text. Blocks
// the calling thread on the network and the store; "local" succeeds at once
// without an event.
std::expected<void, std::string> sync_rules(const lib::AppHandle& app, std::string_view owner,
                                            const SyncLimits& limits = {});

// Starts a background run on the blocking pool for `owner` and never waits.
// Nothing for "local"; dropped (not queued) while an earlier background run
// is still going, since the next pass or change picks the work up.
void spawn_sync(const lib::AppHandle& app, std::string owner);
// The same for the current owner: what the sync loop starts every pass.
void spawn_sync(const lib::AppHandle& app);
// Whether a background run is still going; tests wait on it.
bool background_sync_running();

// Sends "rules-changed" {"owner"} while `owner` is still current, else nothing.
void emit_rules_changed(const lib::AppHandle& app, std::string_view owner);

}  // namespace vantu::rules
