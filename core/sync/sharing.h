// Sharing in the store: marking projects and folders shared (which enrols
// them in sync and queues what they already hold) and the local record of the
// invitations sent for a shared project.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store/store.h"

namespace vantu::store {

// One invitation as the sync service created it; the field order is also the
// JSON key order.
struct SentInvite {
  std::string id;
  std::string project_id;
  std::string email;
  std::string role;
  std::string token;
  std::string created_at;
  std::string expires_at;
  std::optional<std::string> code;

  bool operator==(const SentInvite&) const = default;
};

void to_json(nlohmann::ordered_json& j, const SentInvite& i);

// Reads `id, project_id, email, role, token, created_at, expires_at, code`
// by position.
SentInvite read_sent_invite_row(const Row& r);

// Marks the project shared and, in the same transaction, queues an outbox
// operation for each task it already holds and an upload for each stored
// attachment of those tasks (the triggers only see later changes). Returns
// the task operations queued; 0 when it was shared already.
std::expected<int, std::string> share_project(Store& store, std::string_view project_id);
// Shares every project not shared yet, each in its own transaction, except
// those another account made here (`made_by_another_account`); one that fails
// is reported on standard error and skipped. Returns how many were shared.
std::expected<int, std::string> share_all_unshared_projects(Store& store);

// SQL true for the project that `project_id_sql` names when an account other
// than the signed-in one made it here and no pass has claimed it yet: only
// that account's passes enrol, claim and push it. The maker is the first
// account a 'local' role row names (the one signed in at its making, or the
// first whose pass enrolled it); a project made while nobody was signed in
// has none until then, and goes with the next account's pass. `account_sql`
// names the account, the store's bound one unless given.
std::string made_by_another_account(
    std::string_view project_id_sql,
    std::string_view account_sql = "(SELECT owner_id FROM project_access_current_owner)");
// Shares the folder's unshared projects, then marks the folder shared. Stops
// at the first failure, leaving the folder unmarked; a repeat completes it.
std::expected<int, std::string> share_folder(Store& store, std::string_view folder_id);

// False for an unknown folder.
DbResult<bool> is_folder_shared(Store& store, std::string_view folder_id);
// Names of the shared folders, ordered without regard to ASCII case.
DbResult<std::vector<std::string>> list_shared_folder_names(Store& store);
// Marks each named folder shared (ASCII case ignored) that is not yet;
// returns how many changed.
std::expected<int, std::string> mark_folder_shared_by_name(Store& store, const std::vector<std::string>& names);

// Records an invitation the service created, expiring `expires_in_secs` from
// now, and returns it as stored.
std::expected<SentInvite, std::string> record_sent_invite(Store& store, std::string_view project_id,
                                                          std::string_view email, std::string_view role,
                                                          std::string_view token, std::int64_t expires_in_secs,
                                                          const std::optional<std::string>& code);
std::expected<std::optional<SentInvite>, std::string> get_sent_invite(Store& store, std::string_view id);
// The project's invitations, newest first (last recorded first within a second).
std::expected<std::vector<SentInvite>, std::string> list_sent_invites(Store& store, std::string_view project_id);
std::expected<void, std::string> delete_sent_invite(Store& store, std::string_view id);

}  // namespace vantu::store
