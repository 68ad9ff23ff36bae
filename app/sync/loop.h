// The sync loop: one background loop for the life of the program that keeps
// the signed-in account in step with the sync service.
//
// Every 2 seconds it looks at pending local work and the user's last touch
// and decides, by `decide` alone, whether a pass is due. A pass starts the
// rules, transcript-history and spelling syncs, binds the store's
// permissions to the account, mirrors the project memberships, runs the
// settings round and one operations round, and ends with at most one
// message, which the loop logs only when it differs from the last one. No
// lock is held across a request; every account change between the pass's
// steps ends it with "sync: the sign-in changed".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/accounts/coordinator.h"
#include "core/permissions/membership.h"
#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
class Clock;
}  // namespace vantu::lib
namespace vantu::sync {
struct SyncReport;
}

namespace vantu::sync_loop {

struct ServiceClient;

inline constexpr std::chrono::seconds kSyncWakeInterval{2};
inline constexpr std::int64_t kSyncPassSpacingMs = 30'000;
inline constexpr std::int64_t kSyncTouchWindowMs = 60'000;
inline constexpr std::int64_t kSlowPassMs = 2'000;

inline constexpr std::string_view kNobodySignedIn =
    "sync: a service is configured but nobody is signed in - not syncing";
inline constexpr std::string_view kSignInChanged = "sync: the sign-in changed";

// How the loop gets the signed-in account's id token (none: signed out).
using IdTokenSource = std::function<std::optional<std::string>(const lib::AppHandle&)>;

// What the loop remembers between wakes; lost when the program ends.
struct LoopState {
  bool ran_once = false;
  std::int64_t last_pass_ms = 0;  // wall clock when the previous pass was decided
  std::optional<std::string> last_logged;
};

// Whether a pass is due now. The first pass needs pending work or a touch
// within the window; later ones also need more than 29,999 ms since the
// previous pass began. `touched_ms` 0 means never touched.
bool decide(std::int64_t now_ms, std::int64_t touched_ms, bool pending, const LoopState& state);

// Whether any local work waits to be sent: outbox rows, the signed-in
// owner's unfailed rule changes, its dirty unfailed history rows. Three
// queries under one hold of the store lock; a failing query counts as none.
bool pending_work(const lib::AppHandle& app);

// The loop's body: sleeps, decides and runs passes on the calling thread
// until `stop`; each new message is logged once under "vantu_lib::sync_loop".
void run_loop(const lib::AppHandle& app, const IdTokenSource& id_token, std::stop_token stop, lib::Clock& clock);

// Starts run_loop as one of the program's background loops, with a copy of
// `app`; it ends when the event loop ends.
void spawn_sync_loop(const lib::AppHandle& app, IdTokenSource id_token);

// One pass on the calling thread; its message, or none when there is no
// service to talk to or nothing worth saying. The round is timed on
// `monotonic`.
std::optional<std::string> run_sync_pass(const lib::AppHandle& app, const IdTokenSource& id_token,
                                         const MonotonicClock& monotonic = std::chrono::steady_clock::now);

// The account's projects from GET /projects, or the request's error, or
// "the project list came back unreadable: <reason>".
std::expected<std::vector<sync::Membership>, std::string> fetch_memberships(const ServiceClient& client);

// Reads the body of GET /projects: an object whose `projects` member (absent:
// none) lists the memberships; other members are ignored.
std::expected<std::vector<sync::Membership>, std::string> read_memberships(std::string_view text);

// The report line of a round, or none when it pushed, pulled, claimed and
// skipped nothing, had nothing set aside or in files and no failures.
std::optional<std::string> log_round_report(const sync::SyncReport& report);

// Whether the round changed the local store (what "store-changed" follows).
bool report_changed_store(const sync::SyncReport& report);

}  // namespace vantu::sync_loop
