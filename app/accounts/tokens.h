// Pure helpers of the sign-in: what an id token says about its account, how
// long a token lives, and whether a session's token may still be handed out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/accounts/coordinator.h"

namespace vantu::firebase_auth {

// The token's "email" claim, trimmed: the second "."-separated piece read as
// unpadded base64url, then as a JSON object. None when any step fails (a
// padded piece included), the claim is not text, or it is blank. The
// signature is not checked: the value is only shown to the user.
std::optional<std::string> email_from_id_token(std::string_view id_token);

// Seconds from the service's lifetime text: optional "+" then decimal
// digits, else 3600 (also past the 64-bit range); held to 60..86400.
std::uint64_t token_lifetime(std::string_view expires_in);

}  // namespace vantu::firebase_auth

namespace vantu::auth_coordinator {

// Reuse margin: a token is handed out only while it has more than this left.
inline constexpr std::chrono::seconds kReuseMargin{60};

// True while now + 60 s is strictly earlier than the session's expiry.
bool session_is_fresh(const AuthSession& session, std::chrono::steady_clock::time_point now);

}  // namespace vantu::auth_coordinator
