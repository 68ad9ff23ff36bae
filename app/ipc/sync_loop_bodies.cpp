/*
 * Answers the commands over set-aside and unsendable changes by running one store call under the
 * store lock and turning its result into an answer. The capture import and the export are handed
 * the app instead, and no lock is taken here around them. Of these bodies only a successful retry
 * announces a store change itself.
 */
#include "app/ipc/sync_loop_bodies.h"

#include "app/accounts/coordinator.h"
#include "app/integrations/exports.h"
#include "app/ipc/outcome.h"
#include "app/base/handle.h"
#include "app/sync/history_sync.h"
#include "app/sync/set_aside.h"
#include "core/sync/set_aside.h"

namespace vantu::ipc {

Outcome import_local_captures(const CallContext& ctx, std::optional<std::vector<std::string>> capture_ids) {
  return to_outcome(capture_history::import_captures(*ctx.app, std::move(capture_ids)));
}

Outcome list_unapplied_changes(const CallContext& ctx) {
  auto changes = ctx.app->state().store.with([](store::Store& s) { return store::list_set_aside_ops(s); });
  return to_outcome(changes);
}

// Each account sees what its own passes would send; signed out, the rows
// that name nobody.
Outcome list_unsendable_changes(const CallContext& ctx) {
  // Looked up before the store lock is taken, so the session is not asked while others wait for
  // the store.
  const std::string account = firebase_auth::session_account(process_auth());
  return to_outcome(
      ctx.app->state().store.with([&](store::Store& s) { return sync_loop::unsendable_changes(s, account); }));
}

Outcome retry_unapplied_change(const CallContext& ctx, std::string op_id) {
  auto retried = ctx.app->state().store.with([&](store::Store& s) { return store::retry_set_aside_op(s, op_id); });
  // Emitted once with() has returned and the lock is free; a failed emit must not turn a finished
  // retry into an error.
  if (retried) (void)ctx.app->emit("store-changed", json::Value::object());
  return to_outcome(retried);
}

Outcome discard_unapplied_change(const CallContext& ctx, std::string op_id) {
  return to_outcome(
      ctx.app->state().store.with([&](store::Store& s) { return store::discard_set_aside_op(s, op_id); }));
}

Outcome export_blocked_project_changes(const CallContext& ctx) {
  return to_outcome(
      sync_loop::export_blocked_project_changes(*ctx.app, process_auth(), lib::choose_unsent_changes_file));
}

}  // namespace vantu::ipc
