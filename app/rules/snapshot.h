// The rules a page or a capture reads: one owner's snapshot, taken under the
// store lock between owner checks so it never mixes two accounts' rules;
// the snapshot a capture must use, synced first when changes the user made
// still wait for the service; and the fingerprint two snapshots' effective
// rules are compared by.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/snapshot.h"
#include "core/store/store.h"

namespace vantu::lib {
class AppHandle;
struct AppState;
}  // namespace vantu::lib

namespace vantu::rules {

// One effective rule as far as a capture's outcome depends on it.
struct FingerprintEntry {
  std::string id;
  std::uint64_t revision = 0;
  std::string instruction;
  bool operator==(const FingerprintEntry&) const = default;
};

// The owner's snapshot from the caller's locked connection: every rule, the
// effective ones, the queue and whether a complete pull was applied, read in
// that order; the first failing read's sentence ends it.
std::expected<RuleSnapshot, std::string> build_snapshot(store::Store& store, std::string_view owner);

// The owner's snapshot now: checks the owner, locks the store, checks again,
// reads, checks a third time (kAccountChanged when the account moved).
std::expected<RuleSnapshot, std::string> snapshot(const lib::AppHandle& app, std::string_view owner);
std::expected<RuleSnapshot, std::string> snapshot(lib::AppState& state, std::string_view owner);

// The snapshot a capture is organized with. While it is not ready or a
// change waits for the service, syncs and reads again, at most twice; a
// failed sync stops the capture with its text, and what is still unsettled
// after that is refused by check_ready. Blocks: never on the page's thread.
std::expected<RuleSnapshot, std::string> snapshot_for_capture(const lib::AppHandle& app);

// The effective rules' id, revision and instruction, stably sorted by id
// bytes, so the same rules listed in another order compare equal.
std::vector<FingerprintEntry> effective_fingerprint(const RuleSnapshot& snapshot);

}  // namespace vantu::rules
