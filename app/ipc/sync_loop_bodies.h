// The bodies of the commands that settle what sync could not put in place,
// and of the transcript-history import.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/ipc/route.h"

namespace vantu::ipc {

// How many local captures nobody owned joined the signed-in account's history.
Outcome import_local_captures(const CallContext& ctx, std::optional<std::vector<std::string>> capture_ids);
// Every set-aside remote change, newest first.
Outcome list_unapplied_changes(const CallContext& ctx);
// Every queued change a push skips as it can never be sent, in queue order.
Outcome list_unsendable_changes(const CallContext& ctx);
// Applies the set-aside change again: null, or why it still fails.
Outcome retry_unapplied_change(const CallContext& ctx, std::string op_id);
// Drops the set-aside change unapplied: null, or "that change is no longer set aside".
Outcome discard_unapplied_change(const CallContext& ctx, std::string op_id);
// Saves the unsent changes of lost write access to a file the user picks:
// its path, or null when the dialog was cancelled.
Outcome export_blocked_project_changes(const CallContext& ctx);

}  // namespace vantu::ipc
