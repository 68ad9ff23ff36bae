/*
 * Reads one owner's rules into a RuleSnapshot and reduces its effective rules to a comparable
 * fingerprint. The app-level calls wrap build_snapshot in the store lock and owner checks, and
 * snapshot_for_capture adds syncing on top. The lock is given up when snapshot() returns, so it is
 * not held across a sync.
 */
#include "app/rules/snapshot.h"

#include <algorithm>

#include "app/rules/owner.h"
#include "app/rules/sync.h"
#include "app/base/handle.h"
#include "core/rules/store.h"
#include "core/rules/sync.h"

namespace vantu::rules {

std::expected<RuleSnapshot, std::string> build_snapshot(store::Store& store, std::string_view owner) {
  RuleSnapshot snapshot;
  snapshot.owner = std::string(owner);
  auto all = list_rules(store, owner);
  if (!all) return std::unexpected(all.error().message());
  snapshot.rules = std::move(*all);
  auto effective = effective_rules(store, owner);
  if (!effective) return std::unexpected(effective.error().message());
  snapshot.effective = std::move(*effective);
  auto operations = pending_operations(store, owner);
  if (!operations) return std::unexpected(operations.error().message());
  snapshot.operations = std::move(*operations);
  auto ready = is_initialized(store, owner);
  if (!ready) return std::unexpected(ready.error().message());
  snapshot.ready = *ready;
  return snapshot;
}

std::expected<RuleSnapshot, std::string> snapshot(const lib::AppHandle& app, std::string_view owner) {
  return snapshot(app.state(), owner);
}

std::expected<RuleSnapshot, std::string> snapshot(lib::AppState& state, std::string_view owner) {
  if (auto same = ensure_current_owner(owner); !same) return std::unexpected(std::move(same.error()));
  auto store = state.store.lock();
  // Waiting for the lock can take a while, and the account may have changed in that time.
  if (auto same = ensure_current_owner(owner); !same) return std::unexpected(std::move(same.error()));
  auto built = build_snapshot(*store, owner);
  // The store lock does not keep the session still, so the account can change during the reads.
  // This test comes before `built` is looked at, so kAccountChanged also wins over a read error.
  if (!ensure_current_owner(owner)) return std::unexpected(std::string(kAccountChanged));
  return built;
}

std::expected<RuleSnapshot, std::string> snapshot_for_capture(const lib::AppHandle& app) {
  auto owner = owner_for_reading();
  if (!owner) return std::unexpected(std::move(owner.error()));
  auto current = snapshot(app, *owner);
  // At most two syncs and three reads. The third snapshot is not tested here but by check_ready
  // below, and a failed read ends the loop through `current`.
  for (int attempt = 0; current && attempt < 2; ++attempt) {
    if (current->ready && std::ranges::none_of(current->operations, waits_for_service)) break;
    // Keeps the owner found at the start, so a change of account in between ends in an error and
    // not in the other account's rules.
    if (auto synced = sync_rules(app, *owner); !synced) return std::unexpected(std::move(synced.error()));
    current = snapshot(app, *owner);
  }
  if (!current) return current;
  if (auto usable = check_ready(*current); !usable) return std::unexpected(std::move(usable.error()));
  return current;
}

std::vector<FingerprintEntry> effective_fingerprint(const RuleSnapshot& snapshot) {
  std::vector<FingerprintEntry> entries;
  entries.reserve(snapshot.effective.size());
  for (const Rule& rule : snapshot.effective) entries.push_back({rule.id, rule.revision, rule.instruction});
  // std::string compares as unsigned bytes through char_traits<char>.
  std::ranges::stable_sort(entries, {}, &FingerprintEntry::id);
  return entries;
}

}  // namespace vantu::rules
