// The bodies of the learned-spelling and dictionary commands.
#pragma once

#include <optional>
#include <string>

#include "app/ipc/route.h"

namespace vantu::ipc {

// ctx.app must point at an app for all of these: the bodies dereference it without asking.
Outcome list_learned_spellings(const CallContext& ctx, std::optional<std::string> owner_uid);
Outcome forget_learned_spelling(const CallContext& ctx, std::string id, std::optional<std::string> owner_uid);
// The title as it stood goes before the corrected one; both are plain strings, so a swap would
// still compile.
Outcome record_task_title_correction(const CallContext& ctx, std::string task_id, std::string before_title,
                                     std::string after_title, std::optional<std::string> owner_uid);
Outcome retry_learned_spelling_sync(const CallContext& ctx, std::optional<std::string> owner_uid);
Outcome list_dictionary(const CallContext& ctx);
// An absent `written` is passed on as absent, not as an empty string.
Outcome upsert_dictionary(const CallContext& ctx, std::string heard, std::optional<std::string> written);
Outcome delete_dictionary(const CallContext& ctx, std::string id);

}  // namespace vantu::ipc
