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

}  // namespace vantu
