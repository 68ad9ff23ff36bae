// The sharing panel's commands: invitations (send, ask about delivery,
// revoke, accept, copy as a link, mail, forget), the project's members and
// their removal, the share status, and sharing projects and folders locally.
//
// Each answers its value or one sentence for the user. The settings lock is
// held only to copy `sync_url` and the store lock only for one store call;
// neither is held across the token wait or a request. The service commands
// change nothing locally except the saved copy of a sent invitation.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/accounts/sharing.h"
#include "app/accounts/sharing_answers.h"
#include "app/accounts/sharing_links.h"
#include "core/sync/sharing.h"
#include "shared/base/json.h"

namespace vantu::sharing {

// What one command works with: the program, the sign-in state, how long it
// waits for a token, and the web site's addresses.
struct SharingContext {
  const lib::AppHandle& app;
  AuthCoordinator& auth;
  std::chrono::milliseconds token_wait = kTokenWait;
  InviteSite site = invite_site();
};

// The saved invitation (SentInvite's keys, then `emailed`). An address blank
// after trimming is "Enter the email address to invite" and sends nothing.
std::expected<json::Value, std::string> invite_to_project(const SharingContext& ctx, std::string_view project_id,
                                                          std::string_view project_name, std::string_view email,
                                                          std::string_view role);
// The service's delivery answer as it came; null when it knows no such invitation.
std::expected<json::Value, std::string> invite_delivery(const SharingContext& ctx, std::string_view project_id,
                                                        std::string_view token);
// Withdraws the address's pending invitation on the service (the address as given).
std::expected<void, std::string> revoke_invite(const SharingContext& ctx, std::string_view project_id,
                                               std::string_view email);
// The role the signed-in account now holds. A code is looked up before the
// account is asked for; nothing is written locally.
std::expected<std::string, std::string> accept_invite(const SharingContext& ctx, std::string_view link);

// The saved invitation's link to copy.
std::expected<std::string, std::string> invite_link(const SharingContext& ctx, std::string_view invite_id);
// Hands the ready-made mail of a saved invitation to the opener.
std::expected<void, std::string> open_invite_email(const SharingContext& ctx, std::string_view invite_id);
// Deletes the saved invitation; "No such invite" when there is none.
std::expected<void, std::string> forget_invite(const SharingContext& ctx, std::string_view invite_id);

// The task operations queued by sharing the project (0 when it was shared
// already); "store-changed" follows every success.
std::expected<int, std::string> share_project(const SharingContext& ctx, std::string_view project_id);
// How many of the folder's projects became shared; "store-changed" follows.
std::expected<int, std::string> share_folder(const SharingContext& ctx, std::string_view folder_id);
// Whether moving the project into the folder would share it; a flag that
// cannot be read counts as not shared for the folder and unshared for the project.
bool folder_shares_on_drop(const SharingContext& ctx, std::string_view folder_id, std::string_view project_id);

// The project's members and pending invitations as the service lists them.
std::expected<MembersAnswer, std::string> list_members(const SharingContext& ctx, std::string_view project_id);
// Asks the service to remove the member (its id trimmed; blank is "Enter the
// user id to remove", checked before anything else).
std::expected<Removed, std::string> remove_member(const SharingContext& ctx, std::string_view project_id,
                                                  std::string_view user_id);

// What the sharing panel shows for one project.
struct ShareStatus {
  bool shared = false;
  bool shared_with_others = false;
  bool service = false;
  bool signed_in = false;
  std::optional<std::string> blocked;  // why sharing cannot work now
  std::vector<store::SentInvite> invites;  // newest first
  std::optional<std::string> me;
};
json::Value to_json(const ShareStatus& status);

// The local sharing state of the project and whether sharing can work now;
// fails only for a project it cannot find or read. Sends nothing itself.
std::expected<ShareStatus, std::string> share_status(const SharingContext& ctx, std::string_view project_id);

// Opens the web site's account page in the browser.
std::expected<void, std::string> open_account_page(const SharingContext& ctx);

}  // namespace vantu::sharing
