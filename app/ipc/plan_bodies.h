// The bodies of the day's plan commands: the plan chat's turns and its
// listing, dictating a message, and the widget's crop step and re-plan.
#pragma once

#include <optional>
#include <string>

#include "app/ipc/argument_records.h"
#include "app/ipc/route.h"

namespace vantu::ipc {

// Today's conversation as [{role, body, created_at}].
Outcome plan_messages(const CallContext& ctx);
// The number of today's messages deleted.
Outcome plan_clear(const CallContext& ctx);
// One turn: {reply, summary, applied, ms, agents_left_out}.
Outcome plan_send(const CallContext& ctx, std::string text, std::optional<bool> include_agents);
// null.
Outcome start_plan_dictation(const CallContext& ctx);
// The transcript.
Outcome finish_plan_dictation(const CallContext& ctx);
// null, always.
Outcome cancel_plan_dictation(const CallContext& ctx);
// null once the organizer has finished with the capture.
Outcome apply_crop(const CallContext& ctx, std::string mode, std::optional<double> x, std::optional<double> y,
                   std::optional<double> w, std::optional<double> h);
// null once the capture has finished.
Outcome replan_with_agents(const CallContext& ctx, std::optional<SpokenReplan> spoken);

}  // namespace vantu::ipc
