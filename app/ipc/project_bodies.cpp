/*
 * Runs the sidebar commands against the store and turns each result into the JSON answer or the
 * failure sentence. Every under_store call is its own locked section, so steps that must agree
 * with each other share one lambda. Plain reads go through to_outcome, as do edits that are not
 * announced, such as aliases and the collapsed state. Writes handed to answer_write are announced
 * as a store change once they succeed. move_folder and set_project_folder do more after their
 * first store call, so they check the error and announce the change themselves.
 */
#include "app/ipc/project_bodies.h"

#include "app/accounts/coordinator.h"
#include "app/ipc/dispatcher_log.h"
#include "app/ipc/store_call.h"
#include "app/sync/settings_round.h"
#include "core/permissions/permissions.h"
#include "core/permissions/roles.h"
#include "core/store/aliases.h"
#include "core/store/folders.h"
#include "core/store/projects.h"
#include "core/sync/sharing.h"
#include "core/store/tasks.h"

namespace vantu::ipc {

Outcome list_projects(const CallContext& ctx) {
  // The store call here fails with the store's own error type; as_text turns that into the
  // sentence an Outcome carries.
  return to_outcome(store::as_text(under_store(ctx, [](store::Store& s) { return store::list_projects(s); })));
}

Outcome list_folders(const CallContext& ctx) {
  return to_outcome(store::as_text(under_store(ctx, [](store::Store& s) { return store::list_folders(s); })));
}

// The store cleans and compares the name: "  Work stuff " is kept as "Work stuff", and a later
// "work STUFF" is refused as a duplicate.
Outcome create_folder(const CallContext& ctx, std::string name) {
  // The lambda may borrow the parameter by reference because under_store hands back its result, so
  // it has run before the parameter goes away.
  return answer_write(ctx, under_store(ctx, [&](store::Store& s) { return store::create_folder(s, name); }));
}

Outcome rename_folder(const CallContext& ctx, std::string folder_id, std::string name) {
  return answer_write(ctx, under_store(ctx, [&](store::Store& s) { return store::rename_folder(s, folder_id, name); }));
}

Outcome delete_folder(const CallContext& ctx, std::string folder_id) {
  return answer_write(ctx, under_store(ctx, [&](store::Store& s) { return store::delete_folder(s, folder_id); }));
}

Outcome move_folder(const CallContext& ctx, std::string folder_id, std::int64_t direction) {
  // Stays empty when the names could not be read, which later skips the push without failing the
  // command.
  std::optional<std::vector<std::string>> names;
  // The names are read in the same section as the move, so no other command can reorder the
  // folders in between. The return type is spelled out because the lambda returns both the store's
  // result and an empty success.
  auto moved = under_store(ctx, [&](store::Store& s) -> std::expected<void, std::string> {
    auto step = store::move_folder(s, folder_id, direction);
    if (!step) return step;
    // Without the names there is nothing honest to push; the move stands.
    if (auto read = store::list_folder_names(s)) names = std::move(*read);
    return {};
  });
  // A refused move, such as an unknown folder id, ends here: nothing is announced and nothing is
  // pushed.
  if (!moved) return std::unexpected(moved.error());
  announce_store_changed(ctx);
  if (names) {
    // The push carries the whole order, not the step taken. With "First" and "Second", moving
    // "First" up changes nothing and still sends ["First", "Second"].
    json::Value order = json::Value::array();
    for (auto& name : *names) order.push_back(std::move(name));
    sync_loop::push_settings_in_background(*ctx.app, json::Value{{"folder_order", std::move(order)}});
  }
  return json::Value(nullptr);
}

Outcome set_folder_collapsed(const CallContext& ctx, std::string folder_id, bool collapsed) {
  return to_outcome(
      under_store(ctx, [&](store::Store& s) { return store::set_folder_collapsed(s, folder_id, collapsed); }));
}

Outcome set_folder_archived(const CallContext& ctx, std::string folder_id, bool archived) {
  return answer_write(
      ctx, under_store(ctx, [&](store::Store& s) { return store::set_folder_archived(s, folder_id, archived); }));
}

Outcome rename_project(const CallContext& ctx, std::string project_id, std::string name) {
  return answer_write(ctx,
                      under_store(ctx, [&](store::Store& s) { return store::rename_project(s, project_id, name); }));
}

Outcome delete_project(const CallContext& ctx, std::string project_id) {
  // The store answers the project rows it deleted; the page says how many
  // tasks went with it, counted under the same lock.
  auto deleted = under_store(ctx, [&](store::Store& s) -> std::expected<std::int64_t, std::string> {
    // The count has to come before the delete, because afterwards the project's tasks are gone and
    // it would be 0.
    auto tasks = store::as_text(
        store::query_row(s, "SELECT COUNT(*) FROM tasks WHERE project_id = ?1", store::read_int64, project_id));
    if (!tasks) return std::unexpected(tasks.error());
    auto removed = store::delete_project(s, project_id);
    // A refused delete, for instance of a project shared with others, answers its own sentence and
    // the count is dropped.
    if (!removed) return std::unexpected(removed.error());
    return *tasks;
  });
  return answer_write(ctx, deleted);
}

Outcome move_project(const CallContext& ctx, std::string project_id, std::int64_t direction) {
  // The step is taken among the projects of the same folder; projects elsewhere keep their order.
  return answer_write(ctx,
                      under_store(ctx, [&](store::Store& s) { return store::move_project(s, project_id, direction); }));
}

Outcome place_project(const CallContext& ctx, std::string project_id, std::optional<std::string> folder_id,
                      std::optional<std::string> before) {
  // The store refuses a project dropped before itself, and a `before` project that is not in the
  // destination folder.
  return answer_write(
      ctx, under_store(ctx, [&](store::Store& s) { return store::place_project(s, project_id, folder_id, before); }));
}

Outcome set_project_folder(const CallContext& ctx, std::string project_id, std::optional<std::string> folder_id) {
  // Filing comes first and decides the answer: if it fails, sharing is not tried and nothing is
  // announced.
  auto filed =
      under_store(ctx, [&](store::Store& s) { return store::move_project_to_folder(s, project_id, folder_id); });
  if (!filed) return std::unexpected(filed.error());
  // Separate sections: another command may run between filing and sharing.
  bool shared = folder_id && under_store(ctx, [&](store::Store& s) {
                  // A failed read counts as "not shared", so the filing stands and the project is
                  // left as it was. folder_id is tested first, so it is dereferenced only when it
                  // holds a value.
                  return store::is_folder_shared(s, *folder_id).value_or(false);
                });
  if (shared) {
    auto sharing = under_store(ctx, [&](store::Store& s) { return store::share_project(s, project_id); });
    if (!sharing) logger()->error("sharing {} into a shared folder failed: {}", project_id, sharing.error());
  }
  // Announced once, after both sections, so whoever reloads on it also finds the project shared.
  announce_store_changed(ctx);
  return json::Value(nullptr);
}

Outcome set_project_archived(const CallContext& ctx, std::string project_id, bool archived) {
  return answer_write(
      ctx, under_store(ctx, [&](store::Store& s) { return store::set_project_archived(s, project_id, archived); }));
}

Outcome set_project_ai_excluded(const CallContext& ctx, std::string project_id, bool excluded) {
  return answer_write(
      ctx, under_store(ctx, [&](store::Store& s) { return store::set_project_ai_excluded(s, project_id, excluded); }));
}

Outcome set_project_tasks_origin(const CallContext& ctx, std::string project_id, std::string origin) {
  return answer_write(ctx, store::as_text(under_store(ctx, [&](store::Store& s) {
                        // Overwrites origins that are already set, unlike fill_project_origins.
                        // The word goes to the store unchecked here, and the store refuses
                        // "voice".
                        return store::set_project_origins(s, project_id, origin);
                      })));
}

Outcome fill_project_origins(const CallContext& ctx, std::string project_id, std::string origin) {
  std::optional<store::TaskOrigin> chosen;
  // The word must match exactly, so "Voice" finds no candidate. The refusal then comes before the
  // store is locked.
  for (auto candidate : {store::TaskOrigin::Mcp, store::TaskOrigin::Voice, store::TaskOrigin::Manual}) {
    if (origin == store::task_origin_word(candidate)) chosen = candidate;
  }
  if (!chosen) return std::unexpected("unknown origin '" + origin + "'");
  return answer_write(ctx, store::as_text(under_store(ctx, [&](store::Store& s) {
                        return store::fill_task_origins(s, project_id, *chosen);
                      })));
}

Outcome project_aliases(const CallContext& ctx) {
  return to_outcome(under_store(ctx, [](store::Store& s) { return store::list_project_aliases(s); }));
}

Outcome add_project_alias(const CallContext& ctx, std::string label, std::string project_id) {
  return to_outcome(under_store(ctx, [&](store::Store& s) { return store::set_project_alias(s, label, project_id); }));
}

Outcome delete_project_alias(const CallContext& ctx, std::string label) {
  return to_outcome(under_store(ctx, [&](store::Store& s) { return store::delete_project_alias(s, label); }));
}

Outcome list_project_renames(const CallContext& ctx) {
  return to_outcome(under_store(ctx, [](store::Store& s) { return store::list_project_renames(s); }));
}

Outcome dismiss_project_rename(const CallContext& ctx, std::string project_id) {
  return answer_write_null(
      ctx, under_store(ctx, [&](store::Store& s) { return store::dismiss_project_rename(s, project_id); }));
}

// The signed-in account's deletes that stayed on this device.
Outcome list_local_delete_notes(const CallContext& ctx) {
  // Read before the store section begins, so the query uses the account that was signed in at that
  // moment.
  const std::string account = firebase_auth::session_account(process_auth());
  return to_outcome(under_store(ctx, [&](store::Store& s) { return store::list_local_delete_notes(s, account); }));
}

Outcome dismiss_local_delete_note(const CallContext& ctx, std::string project_id) {
  const std::string account = firebase_auth::session_account(process_auth());
  // Account and project id are passed together, so the dismissal is tied to the signed-in
  // account's note.
  return answer_write_null(ctx, under_store(ctx, [&](store::Store& s) {
                             return store::dismiss_local_delete_note(s, account, project_id);
                           }));
}

Outcome list_blocked_project_changes(const CallContext& ctx) {
  return to_outcome(under_store(
      ctx, [](store::Store& s) -> std::expected<std::vector<permissions::BlockedProjectChange>, std::string> {
        // Owner check and list share one section, so the store cannot change owner between them.
        auto owner = store::as_text(permissions::current_owner_id(s));
        if (!owner) return std::unexpected(owner.error());
        // Only a difference is refused: when nobody is signed in and the store has no owner, the
        // two agree and the list is answered.
        if (*owner != firebase_auth::session_account(process_auth())) {
          return std::unexpected(std::string("The account changed. Sync before opening saved changes."));
        }
        return permissions::list_blocked_changes(s);
      }));
}

}  // namespace vantu::ipc
