/*
 * Forwards the sharing panel's commands to the sharing module and turns its typed results into
 * JSON answers. Nearly every body builds a fresh context from the app handle and the process-wide
 * sign-in state, makes one call and passes the result through `to_outcome`, which keeps error
 * texts as they are. Input checks and refusals therefore come from the sharing module, not from
 * here.
 */
#include "app/ipc/sharing_bodies.h"

#include "app/integrations/account_export.h"
#include "app/accounts/coordinator.h"
#include "app/accounts/sharing_commands.h"
#include "app/ipc/outcome.h"

namespace vantu::ipc {

namespace {

// Built anew for each call, but each one refers to the same process-wide sign-in state, so
// commands agree on who is signed in.
sharing::SharingContext sharing_context(const CallContext& ctx) { return sharing::SharingContext{*ctx.app, process_auth()}; }

}  // namespace

Outcome invite_to_project(const CallContext& ctx, std::string project_id, std::string project_name, std::string email,
                          std::string role) {
  return to_outcome(sharing::invite_to_project(sharing_context(ctx), project_id, project_name, email, role));
}

Outcome invite_delivery(const CallContext& ctx, std::string project_id, std::string token) {
  return to_outcome(sharing::invite_delivery(sharing_context(ctx), project_id, token));
}

Outcome revoke_invite(const CallContext& ctx, std::string project_id, std::string email) {
  return to_outcome(sharing::revoke_invite(sharing_context(ctx), project_id, email));
}

// Text that is not an invitation is refused by the sharing module with a message meant for the
// user.
Outcome accept_invite(const CallContext& ctx, std::string link) {
  return to_outcome(sharing::accept_invite(sharing_context(ctx), link));
}

Outcome invite_link(const CallContext& ctx, std::string invite_id) {
  return to_outcome(sharing::invite_link(sharing_context(ctx), invite_id));
}

Outcome open_invite_email(const CallContext& ctx, std::string invite_id) {
  return to_outcome(sharing::open_invite_email(sharing_context(ctx), invite_id));
}

// An id that is not saved is an error, "No such invite", not a silent success.
Outcome forget_invite(const CallContext& ctx, std::string invite_id) {
  return to_outcome(sharing::forget_invite(sharing_context(ctx), invite_id));
}

// The answer is a count: a project outside any sharing gives 0, which is still a success.
Outcome share_project(const CallContext& ctx, std::string project_id) {
  return to_outcome(sharing::share_project(sharing_context(ctx), project_id));
}

Outcome share_folder(const CallContext& ctx, std::string folder_id) {
  return to_outcome(sharing::share_folder(sharing_context(ctx), folder_id));
}

// The one sharing call here that gives a plain bool, so it is wrapped directly and has no error to
// pass on; an unknown folder simply answers false.
Outcome folder_shares_on_drop(const CallContext& ctx, std::string folder_id, std::string project_id) {
  return json::Value(sharing::folder_shares_on_drop(sharing_context(ctx), folder_id, project_id));
}

Outcome list_members(const CallContext& ctx, std::string project_id) {
  return to_outcome(sharing::list_members(sharing_context(ctx), project_id));
}

// A user id of only spaces is refused before the service is needed.
Outcome remove_member(const CallContext& ctx, std::string project_id, std::string user_id) {
  return to_outcome(sharing::remove_member(sharing_context(ctx), project_id, user_id));
}

Outcome share_status(const CallContext& ctx, std::string project_id) {
  return to_outcome(sharing::share_status(sharing_context(ctx), project_id));
}

// Takes its parts separately instead of a sharing context because it also needs the calling
// window. The path alone is not enough: one that did not come from the save dialog is refused.
Outcome export_account_to(const CallContext& ctx, std::string path) {
  return to_outcome(sharing::export_account_to(*ctx.app, process_auth(), ctx.window, path));
}

Outcome open_account_page(const CallContext& ctx) {
  return to_outcome(sharing::open_account_page(sharing_context(ctx)));
}

}  // namespace vantu::ipc
