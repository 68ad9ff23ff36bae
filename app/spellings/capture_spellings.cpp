/*
 * Reads one account's spellings for a capture, and later reads them again to see whether they
 * still match. Both functions share load_for_capture, so the second read passes the same two
 * account checks as the first. The caller keeps the stamp and the first list between the calls.
 */
#include "app/spellings/capture_spellings.h"

#include <algorithm>
#include <optional>

#include "app/base/state.h"
#include "core/spellings/spellings.h"

namespace vantu::spellings {

std::expected<std::vector<prompt_text::PromptSpelling>, std::string> load_for_capture(lib::AppState& state,
                                                                                     AuthCoordinator& auth,
                                                                                     const AccountStamp& stamp) {
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  auto store = state.store.lock();
  std::optional<std::string_view> uid;
  // A view into the stamp's own string, valid because the stamp outlives this call; it stays empty
  // for the signed-out owner.
  if (stamp.owner_uid) uid = *stamp.owner_uid;
  auto listed = list_for_prompt(*store, uid);
  if (!listed) return std::unexpected(std::move(listed.error()));
  // A sign-in or sign-out may have landed during the read: that list is not
  // this account's to give.
  if (auto same = auth_coordinator::check_same_account(auth, stamp); !same) return std::unexpected(same.error());
  return std::move(*listed);
}

std::expected<void, std::string> ensure_unchanged(lib::AppState& state, AuthCoordinator& auth,
                                                  const AccountStamp& stamp,
                                                  std::span<const prompt_text::PromptSpelling> started) {
  auto current = load_for_capture(state, auth, stamp);
  if (!current) return std::unexpected(std::move(current.error()));
  // Length and order count too: a list of A, B no longer equals B, A, nor A alone.
  if (!std::ranges::equal(*current, started)) return std::unexpected(std::string(kSpellingsChanged));
  return {};
}

}  // namespace vantu::spellings
