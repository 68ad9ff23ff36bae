// Who was signed in when an operation began. The sign-in state (accounts/)
// hands these out and checks them; work queued in the ground, such as the
// ordered pushes, carries one without reaching up to the sign-in state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantu {

// Who was signed in when an operation began: a plain value.
struct AccountStamp {
  std::optional<std::string> owner_uid;
  std::uint64_t generation = 0;
  bool operator==(const AccountStamp&) const = default;
};

// Whether work stamped `made` belongs to the account `now` describes: the
// same stamp, or `made` was taken with no session yet and `now` is the
// stored sign-in of that same generation, restored since. A generation
// moves on every sign-in and sign-out, so within one a uid only appears
// when the stored account's session is restored; another account never
// matches.
inline bool same_or_restored(const AccountStamp& made, const AccountStamp& now) {
  return made.generation == now.generation && (!made.owner_uid || made.owner_uid == now.owner_uid);
}

}  // namespace vantu
