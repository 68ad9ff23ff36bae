// The bodies of the feedback and update commands. The three feedback
// commands fail with the channel's Failure record (an object), not a bare
// sentence, so the page can tell a certain refusal from an unknown outcome.
#pragma once

#include <string>

#include "app/ipc/route.h"
#include "shared/base/json.h"

namespace vantu::ipc {

ValueOutcome feedback_list(const CallContext& ctx, std::string owner_uid);
ValueOutcome feedback_get(const CallContext& ctx, std::string owner_uid, std::string request_id);
ValueOutcome feedback_submit(const CallContext& ctx, std::string owner_uid, json::Value payload);

// The sign-in state for the feedback form, after giving a stored sign-in
// up to ten seconds to come back; never fails.
Outcome feedback_identity(const CallContext& ctx);

// The UpdateStatus record of this build's updater, or the check's sentence.
Outcome update_status(const CallContext& ctx);
// Null once the install step succeeded and the restart was asked for.
Outcome install_update(const CallContext& ctx);

}  // namespace vantu::ipc
