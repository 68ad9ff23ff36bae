// The sync service's answers to the sharing requests, read by the strict
// record rules (unknown keys skipped, a key twice or a required one missing
// is an error, nulls only where a field allows them), and the JSON forms the
// web interface receives: exactly the listed keys, in this order, whatever
// else the service sent.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/json.h"

namespace vantu::sharing {

// The answer to POST /invite.
struct InviteAnswer {
  std::string token;
  std::string email;  // as the service recorded it
  std::string role;
  std::int64_t expires_in_secs = 0;
  bool emailed = false;  // absent: the service sent no e-mail itself
  std::optional<std::string> code;
  bool operator==(const InviteAnswer&) const = default;
};

// The answer to POST /accept: the role the account now holds.
struct RoleAnswer {
  std::string role;
  bool operator==(const RoleAnswer&) const = default;
};

// One member of a project as the service lists it.
struct Member {
  std::string user_id;
  std::string role;
  std::optional<std::string> email;
  bool operator==(const Member&) const = default;
};

// An invitation the service still holds open (not the capture payload).
struct Pending {
  std::string email;
  std::string role;
  std::int64_t created_at = 0;  // absent: 0
  bool operator==(const Pending&) const = default;
};

// The answer to POST /members; `invites` absent reads as none.
struct MembersAnswer {
  std::vector<Member> members;
  std::vector<Pending> invites;
  bool operator==(const MembersAnswer&) const = default;
};

// The answer to POST /remove.
struct Removed {
  std::string removed;
  std::optional<std::string> email;
  bool invites_revoked = false;
  bool operator==(const Removed&) const = default;
};

// Each reads one record filling the whole text (white space around it
// allowed); the error names the fault and where it stands.
std::expected<InviteAnswer, std::string> read_invite_answer(std::string_view text);
std::expected<RoleAnswer, std::string> read_role_answer(std::string_view text);
std::expected<MembersAnswer, std::string> read_members_answer(std::string_view text);
std::expected<Removed, std::string> read_removed(std::string_view text);

// The forms for the page: optional texts as null, `created_at` a number.
json::Value to_json(const InviteAnswer& answer);
json::Value to_json(const Member& member);
json::Value to_json(const Pending& pending);
json::Value to_json(const MembersAnswer& answer);
json::Value to_json(const Removed& removed);

}  // namespace vantu::sharing
