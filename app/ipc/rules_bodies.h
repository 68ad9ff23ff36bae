// The bodies of the settings page's rule commands. Each runs on the blocking
// pool while the command waits, since every one may wait for the store lock
// or the network; events and background syncs start after the store lock is
// released.
#pragma once

#include <string>

#include "app/ipc/route.h"
#include "shared/rule_records.h"

namespace vantu::ipc {

// The snapshot of the owner to show; never syncs.
Outcome rules_snapshot(const CallContext& ctx);
// Applies the user's change for `owner` (refused when the account moved);
// announces it and starts a background sync. Answers the rules it wrote.
Outcome rules_mutate(const CallContext& ctx, std::string owner, rules::RuleMutation mutation);
// Drops a change the service refused; announced and synced as a change.
Outcome rules_discard_conflict(const CallContext& ctx, std::string owner, std::string op_id);
// One rules sync run for `owner`, waited for; null at once for "local".
Outcome rules_sync(const CallContext& ctx, std::string owner);

}  // namespace vantu::ipc
