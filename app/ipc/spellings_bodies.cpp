/*
 * Forwards the learned-spelling and dictionary commands to the functions of the same names in
 * `spellings`, handing over the app from the call context and the arguments as they came. Nothing
 * is checked, locked or announced here, and the answer goes back untouched, so a new rule about
 * these commands belongs in the called functions. The strings are owned by the body's parameters,
 * so they live until the call returns.
 */
#include "app/ipc/spellings_bodies.h"

#include "app/spellings/commands.h"
#include "app/spellings/dictionary_commands.h"

namespace vantu::ipc {

Outcome list_learned_spellings(const CallContext& ctx, std::optional<std::string> owner_uid) {
  return spellings::list_learned_spellings(*ctx.app, owner_uid);
}

Outcome forget_learned_spelling(const CallContext& ctx, std::string id, std::optional<std::string> owner_uid) {
  return spellings::forget_learned_spelling(*ctx.app, id, owner_uid);
}

Outcome record_task_title_correction(const CallContext& ctx, std::string task_id, std::string before_title,
                                     std::string after_title, std::optional<std::string> owner_uid) {
  return spellings::record_task_title_correction(*ctx.app, task_id, before_title, after_title, owner_uid);
}

Outcome retry_learned_spelling_sync(const CallContext& ctx, std::optional<std::string> owner_uid) {
  return spellings::retry_learned_spelling_sync(*ctx.app, owner_uid);
}

Outcome list_dictionary(const CallContext& ctx) { return spellings::list_dictionary(*ctx.app); }

Outcome upsert_dictionary(const CallContext& ctx, std::string heard, std::optional<std::string> written) {
  return spellings::upsert_dictionary(*ctx.app, heard, written);
}

Outcome delete_dictionary(const CallContext& ctx, std::string id) {
  return spellings::delete_dictionary(*ctx.app, id);
}

}  // namespace vantu::ipc
