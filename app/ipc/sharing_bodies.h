// The bodies of the sharing panel's commands and of the account export, on
// the process-wide sign-in state and the configured web site.
#pragma once

#include <string>

#include "app/ipc/route.h"

namespace vantu::ipc {

// The saved invitation and whether the service mailed it.
Outcome invite_to_project(const CallContext& ctx, std::string project_id, std::string project_name, std::string email,
                          std::string role);
// The service's delivery answer as it came, or null.
Outcome invite_delivery(const CallContext& ctx, std::string project_id, std::string token);
// Null once the service withdrew the pending invitation.
Outcome revoke_invite(const CallContext& ctx, std::string project_id, std::string email);
// The role the pasted link or code now grants the signed-in account.
Outcome accept_invite(const CallContext& ctx, std::string link);
// A saved invitation's link.
Outcome invite_link(const CallContext& ctx, std::string invite_id);
// Null once the mail program was handed the invitation.
Outcome open_invite_email(const CallContext& ctx, std::string invite_id);
// Null once the saved invitation is gone.
Outcome forget_invite(const CallContext& ctx, std::string invite_id);
// The task operations queued; "store-changed" follows.
Outcome share_project(const CallContext& ctx, std::string project_id);
// The projects that became shared; "store-changed" follows.
Outcome share_folder(const CallContext& ctx, std::string folder_id);
// Whether dropping the project into the folder would share it.
Outcome folder_shares_on_drop(const CallContext& ctx, std::string folder_id, std::string project_id);
// The project's members and pending invitations.
Outcome list_members(const CallContext& ctx, std::string project_id);
// What the service removed.
Outcome remove_member(const CallContext& ctx, std::string project_id, std::string user_id);
// The project's sharing state and why sharing cannot work now.
Outcome share_status(const CallContext& ctx, std::string project_id);
// The bytes of the account export written at the path our save dialog gave.
Outcome export_account_to(const CallContext& ctx, std::string path);
// Null once the browser was handed the account page.
Outcome open_account_page(const CallContext& ctx);

}  // namespace vantu::ipc
