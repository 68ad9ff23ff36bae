/*
 * Passes each plan command to its function in `lib` with the application handle and turns the
 * result into the page's answer. No state is kept here, and the optional arguments go on as they
 * came, so what an absent one means is decided in `lib`.
 */
#include "app/ipc/plan_bodies.h"

#include "app/capture/commands/live_crop.h"
#include "app/ipc/outcome.h"
#include "app/tasks/plan_chat.h"
#include "app/tasks/plan_dictation.h"
#include "app/tasks/plan_send.h"

namespace vantu::ipc {

Outcome plan_messages(const CallContext& ctx) { return to_outcome(lib::plan_messages(*ctx.app)); }

Outcome plan_clear(const CallContext& ctx) { return to_outcome(lib::plan_clear(*ctx.app)); }

Outcome plan_send(const CallContext& ctx, std::string text, std::optional<bool> include_agents) {
  auto reply = lib::plan_send(*ctx.app, text, include_agents);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // The reply record is turned into JSON by its own to_json here instead of through to_outcome.
  return lib::to_json(*reply);
}

Outcome start_plan_dictation(const CallContext& ctx) { return to_outcome(lib::start_plan_dictation(*ctx.app)); }

Outcome finish_plan_dictation(const CallContext& ctx) { return to_outcome(lib::finish_plan_dictation(*ctx.app)); }

Outcome cancel_plan_dictation(const CallContext& ctx) {
  // Nothing is checked after cancelling, so the page cannot tell whether a dictation was running.
  lib::cancel_plan_dictation(*ctx.app);
  return json::Value(nullptr);
}

Outcome apply_crop(const CallContext& ctx, std::string mode, std::optional<double> x, std::optional<double> y,
                   std::optional<double> w, std::optional<double> h) {
  return to_outcome(lib::apply_crop(*ctx.app, mode, x, y, w, h));
}

Outcome replan_with_agents(const CallContext& ctx, std::optional<SpokenReplan> spoken) {
  return to_outcome(lib::replan_with_agents(*ctx.app, spoken));
}

}  // namespace vantu::ipc
