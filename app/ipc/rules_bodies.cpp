/*
 * Carries the settings page's rule commands to the rules module. Each body packs the app handle
 * and its arguments into a job for the blocking pool and returns the job's outcome. The two
 * commands that write share one path, which checks the owner, writes under the store lock and only
 * then announces and syncs; reading and syncing go straight to the rules module.
 */
#include "app/ipc/rules_bodies.h"

#include "app/rules/owner.h"
#include "app/rules/snapshot.h"
#include "app/rules/sync.h"
#include "app/base/handle.h"
#include "core/rules/snapshot_json.h"
#include "core/rules/sync.h"

namespace vantu::ipc {

namespace {

// The jobs passed here own copies of the app handle and their arguments, so they do not refer back
// to the command's parameters.
template <class F>
Outcome blocking_outcome(const CallContext& ctx, F body) {
  return ctx.app->runtime().blocking.run(std::move(body));
}

// A user's write for `owner` under the store lock, then the announcement and
// a background sync once the lock is released.
template <class Write>
Outcome owner_write(const lib::AppHandle& app, const std::string& owner, Write write) {
  // Refuses a stale owner early, before waiting for the lock.
  if (auto same = rules::ensure_current_owner(owner); !same) return std::unexpected(std::move(same.error()));
  // The lambda's scope is what holds the lock: `store` is destroyed on return, before the
  // announcement and the sync below.
  auto written = [&] {
    auto store = app.state().store.lock();
    using Result = decltype(write(*store));
    // Checked again because the account can change while this thread waits for the lock; without
    // it, the write could land under the previous owner.
    if (auto same = rules::ensure_current_owner(owner); !same) return Result(std::unexpected(std::move(same.error())));
    return write(*store);
  }();
  // A failed write leaves here, so nothing is announced and no sync starts.
  if (!written) return std::unexpected(std::move(written.error()));
  rules::emit_rules_changed(app, owner);
  rules::spawn_sync(app, owner);
  // A write that yields no value answers null; one that yields rules answers an array of them,
  // empty if none changed.
  if constexpr (std::is_void_v<typename decltype(written)::value_type>) {
    return json::Value(nullptr);
  } else {
    json::Value changed = json::Value::array();
    for (const rules::Rule& rule : *written) changed.push_back(rules::rule_to_value(rule));
    return changed;
  }
}

}  // namespace

Outcome rules_snapshot(const CallContext& ctx) {
  return blocking_outcome(ctx, [app = *ctx.app]() -> Outcome {
    auto owner = rules::owner_for_reading();
    if (!owner) return std::unexpected(std::move(owner.error()));
    auto taken = rules::snapshot(app, *owner);
    if (!taken) return std::unexpected(std::move(taken.error()));
    return rules::serialize_rule_snapshot(*taken);
  });
}

Outcome rules_mutate(const CallContext& ctx, std::string owner, rules::RuleMutation mutation) {
  return blocking_outcome(ctx, [app = *ctx.app, owner = std::move(owner), mutation = std::move(mutation)] {
    return owner_write(app, owner, [&](store::Store& s) { return rules::write_mutation(s, owner, mutation); });
  });
}

Outcome rules_discard_conflict(const CallContext& ctx, std::string owner, std::string op_id) {
  return blocking_outcome(ctx, [app = *ctx.app, owner = std::move(owner), op_id = std::move(op_id)] {
    return owner_write(app, owner, [&](store::Store& s) {
      return rules::with_account_write(s, owner, [&] { return rules::discard_conflict(s, owner, op_id); });
    });
  });
}

// Bypasses `owner_write`: nothing is written under a lock here, and the owner is handed to
// `sync_rules` as given.
Outcome rules_sync(const CallContext& ctx, std::string owner) {
  return blocking_outcome(ctx, [app = *ctx.app, owner = std::move(owner)]() -> Outcome {
    if (auto synced = rules::sync_rules(app, owner); !synced) return std::unexpected(std::move(synced.error()));
    return json::Value(nullptr);
  });
}

}  // namespace vantu::ipc
