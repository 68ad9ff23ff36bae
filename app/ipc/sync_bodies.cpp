/*
 * Turns a statistics read into an answer: a failure into its message, an empty success into null,
 * statistics into JSON.
 */
#include "app/ipc/sync_bodies.h"

#include "app/accounts/coordinator.h"
#include "app/sync/stats.h"

namespace vantu::ipc {

Outcome sync_log_stats(const CallContext& ctx, std::string project_id) {
  auto stats = sync_loop::sync_log_stats(*ctx.app, process_auth(), project_id);
  if (!stats) return std::unexpected(std::move(stats.error()));
  if (!*stats) return json::Value(nullptr);
  return sync_loop::to_json(**stats);
}

}  // namespace vantu::ipc
