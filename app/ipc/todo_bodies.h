// The bodies of the to-do list commands: plain named lists of short lines
// that can be ticked, removed or turned into a task. Texts that hold
// nothing are refused before the store is touched.
#pragma once

#include <string>

#include "app/ipc/route.h"

namespace vantu::ipc {

Outcome todo_lists(const CallContext& ctx);
Outcome todo_entries(const CallContext& ctx, std::string list_id);
// The id of a new list, or of the one whose name already matches.
Outcome todo_create_list(const CallContext& ctx, std::string name);
Outcome todo_rename_list(const CallContext& ctx, std::string list_id, std::string name);
Outcome todo_delete_list(const CallContext& ctx, std::string list_id);
// The new line's id; runs of white space become one space.
Outcome todo_add_entry(const CallContext& ctx, std::string list_id, std::string body);
Outcome todo_set_done(const CallContext& ctx, std::string entry_id, bool done);
Outcome todo_remove_entry(const CallContext& ctx, std::string entry_id);
// Turns the line into a task of the named project, typed in the app, in one
// transaction with the line ticked and linked to it.
Outcome todo_promote_entry(const CallContext& ctx, std::string entry_id, std::string project);

}  // namespace vantu::ipc
