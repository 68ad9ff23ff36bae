/*
 * Turns the sign-in session behind process_auth() into the owner key that rules work is checked
 * against, and stamps a user's change before it is stored. current_owner() asks the session afresh
 * on each call, so two calls can give different keys.
 */
#include "app/rules/owner.h"

#include "app/accounts/coordinator.h"
#include "app/accounts/entry.h"
#include "app/settings/keychain.h"
#include "app/base/clock.h"

namespace vantu::rules {

namespace {
constexpr std::string_view kUserPrefix = "user:";
}

std::string current_owner() { return owner_key(firebase_auth::session_uid(process_auth())); }

std::expected<void, std::string> ensure_current_owner(std::string_view owner) {
  if (current_owner() != owner) return std::unexpected(std::string(kAccountChanged));
  return {};
}

std::expected<std::string, std::string> owner_for_reading() {
  if (firebase_auth::session_uid(process_auth())) return current_owner();
  if (!net::keychain_get(net::firebase_refresh_entry())) return current_owner();
  // A saved sign-in whose session this run has not restored yet.
  if (!firebase_auth::id_token_blocking(process_auth())) return std::unexpected(std::string(kSignInAgainForRules));
  // Asked again after the restore, because the uid is known only once there is a session: "local"
  // before can be "user:u9" now.
  return current_owner();
}

std::optional<std::string_view> owner_user_id(std::string_view owner) {
  if (!owner.starts_with(kUserPrefix)) return std::nullopt;
  // "user:u1" gives "u1", and a bare "user:" gives an empty id, not nullopt. The view points into
  // the caller's text.
  return owner.substr(kUserPrefix.size());
}

std::expected<std::vector<Rule>, std::string> write_mutation(store::Store& store, std::string_view owner,
                                                             const RuleMutation& mutation, const WallClock& clock) {
  return with_account_write(store, owner, [&] {
    std::string now = lib::consent_time_text(clock());
    return mutate(store, owner, mutation, now);
  });
}

}  // namespace vantu::rules
