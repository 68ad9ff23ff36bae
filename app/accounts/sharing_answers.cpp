/*
 * Reads the service's JSON answers into plain structs and writes those structs back out as JSON.
 * Each record type has a table binding a key to a struct member, a value reader and a presence
 * rule, and a shape holding the texts that name the record. The public readers hand a table and
 * its shape to the record reader, and the members answer nests two further tables for its list
 * elements. The tables are built once, on first use, and are constant afterwards, so calls may
 * come in any order and share no changing state.
 */
#include "app/accounts/sharing_answers.h"

namespace vantu::sharing {

namespace {

using json::Presence;

// Presence and reader are separate rules: the presence says whether the key may be missing, the
// reader which values it takes. `code` may be missing or null, while `emailed` may be missing,
// which leaves the struct's false, but must be a boolean when it is there.
const std::vector<json::Field<InviteAnswer>>& invite_fields() {
  using A = InviteAnswer;
  static const std::vector<json::Field<A>> fields = {
      json::field("token", &A::token, json::read_string),
      json::field("email", &A::email, json::read_string),
      json::field("role", &A::role, json::read_string),
      json::field("expires_in_secs", &A::expires_in_secs, json::read_i64),
      json::field("emailed", &A::emailed, json::read_bool, Presence::Optional),
      json::field("code", &A::code, json::read_opt_string, Presence::Optional),
  };
  return fields;
}

const std::vector<json::Field<RoleAnswer>>& role_fields() {
  static const std::vector<json::Field<RoleAnswer>> fields = {
      json::field("role", &RoleAnswer::role, json::read_string)};
  return fields;
}

// A missing `email` and a null one both end as an empty optional, so to_json writes null for
// either.
const std::vector<json::Field<Member>>& member_fields() {
  static const std::vector<json::Field<Member>> fields = {
      json::field("user_id", &Member::user_id, json::read_string),
      json::field("role", &Member::role, json::read_string),
      json::field("email", &Member::email, json::read_opt_string, Presence::Optional),
  };
  return fields;
}

// When `created_at` is missing, the member keeps the 0 that Pending initialises it with.
const std::vector<json::Field<Pending>>& pending_fields() {
  static const std::vector<json::Field<Pending>> fields = {
      json::field("email", &Pending::email, json::read_string),
      json::field("role", &Pending::role, json::read_string),
      json::field("created_at", &Pending::created_at, json::read_i64, Presence::Optional),
  };
  return fields;
}

// The count in each second text equals the number of entries in that record's table, for instance
// 6 for the invite answer. Adding or dropping a field means changing both, or the text no longer
// matches the table.
constexpr json::RecordShape kInviteShape{"struct InviteAnswer", "struct InviteAnswer with 6 elements"};
constexpr json::RecordShape kRoleShape{"struct RoleAnswer", "struct RoleAnswer with 1 element"};
constexpr json::RecordShape kMemberShape{"struct Member", "struct Member with 3 elements"};
constexpr json::RecordShape kPendingShape{"struct Pending", "struct Pending with 3 elements"};
constexpr json::RecordShape kMembersShape{"struct MembersAnswer", "struct MembersAnswer with 2 elements"};
constexpr json::RecordShape kRemovedShape{"struct Removed", "struct Removed with 3 elements"};

// `members` is required and `invites` is not: {"members":[]} reads as two empty lists, while
// {"invites":[]} alone is an error. Each list element is read with its own table and shape.
const std::vector<json::Field<MembersAnswer>>& members_fields() {
  static const std::vector<json::Field<MembersAnswer>> fields = {
      json::list_field<MembersAnswer, Member>("members", &MembersAnswer::members,
                                              [](const json::Node& node) {
                                                return json::read_record<Member>(node, member_fields(), kMemberShape);
                                              }),
      json::list_field<MembersAnswer, Pending>(
          "invites", &MembersAnswer::invites,
          [](const json::Node& node) { return json::read_record<Pending>(node, pending_fields(), kPendingShape); },
          Presence::Optional),
  };
  return fields;
}

// `invites_revoked` is required although the struct gives it a default, so an answer without it
// fails instead of passing for false.
const std::vector<json::Field<Removed>>& removed_fields() {
  static const std::vector<json::Field<Removed>> fields = {
      json::field("removed", &Removed::removed, json::read_string),
      json::field("email", &Removed::email, json::read_opt_string, Presence::Optional),
      json::field("invites_revoked", &Removed::invites_revoked, json::read_bool),
  };
  return fields;
}

// Keeps the key in the output when there is no text: an empty optional becomes null, while an
// empty string stays a string.
json::Value opt_text(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(nullptr); }

}  // namespace

// This reader and the three below fit the `read` parameter of send_service_request, which puts
// kUnreadablePrefix before their error; the error returned here is therefore the bare reader's
// text.
std::expected<InviteAnswer, std::string> read_invite_answer(std::string_view text) {
  return json::read_record_text<InviteAnswer>(text, invite_fields(), kInviteShape);
}

std::expected<RoleAnswer, std::string> read_role_answer(std::string_view text) {
  return json::read_record_text<RoleAnswer>(text, role_fields(), kRoleShape);
}

std::expected<MembersAnswer, std::string> read_members_answer(std::string_view text) {
  return json::read_record_text<MembersAnswer>(text, members_fields(), kMembersShape);
}

std::expected<Removed, std::string> read_removed(std::string_view text) {
  return json::read_record_text<Removed>(text, removed_fields(), kRemovedShape);
}

json::Value to_json(const InviteAnswer& answer) {
  json::Value out = json::Value::object();
  out["token"] = answer.token;
  out["email"] = answer.email;
  out["role"] = answer.role;
  out["expires_in_secs"] = answer.expires_in_secs;
  out["emailed"] = answer.emailed;
  out["code"] = opt_text(answer.code);
  return out;
}

json::Value to_json(const Member& member) {
  json::Value out = json::Value::object();
  out["user_id"] = member.user_id;
  out["role"] = member.role;
  out["email"] = opt_text(member.email);
  return out;
}

json::Value to_json(const Pending& pending) {
  json::Value out = json::Value::object();
  out["email"] = pending.email;
  out["role"] = pending.role;
  out["created_at"] = pending.created_at;
  return out;
}

// An empty list is written as [] and not as null, because both arrays are created before any
// element is added.
json::Value to_json(const MembersAnswer& answer) {
  json::Value members = json::Value::array();
  for (const auto& member : answer.members) members.push_back(to_json(member));
  json::Value invites = json::Value::array();
  for (const auto& pending : answer.invites) invites.push_back(to_json(pending));
  json::Value out = json::Value::object();
  out["members"] = std::move(members);
  out["invites"] = std::move(invites);
  return out;
}

json::Value to_json(const Removed& removed) {
  json::Value out = json::Value::object();
  out["removed"] = removed.removed;
  out["email"] = opt_text(removed.email);
  out["invites_revoked"] = removed.invites_revoked;
  return out;
}

}  // namespace vantu::sharing
