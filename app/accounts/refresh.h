// The one source of id tokens: the session's token while it has more than
// 60 s left, else a refresh at the identity service's secure-token endpoint
// with the stored refresh token, at most one at a time in the process, its
// result committed only when the account did not change meanwhile. The same
// call restores a saved sign-in after a start. An answer that says the
// refresh token is dead ends the session.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/accounts/coordinator.h"
#include "app/net/http_client.h"

namespace vantu::auth_coordinator {

inline constexpr std::chrono::seconds kRefreshTimeout{20};
inline constexpr std::string_view kSecureTokenDefault = "https://securetoken.googleapis.com/v1";
inline constexpr std::string_view kSessionExpired = "Your sign-in has expired. Sign in again.";

// The secure-token service's answer to a refresh.
struct RefreshAnswer {
  std::string id_token;
  std::string refresh_token;
  std::string expires_in;
  std::string user_id;
  bool operator==(const RefreshAnswer&) const = default;
};

// A successful refresh answer read: a JSON object with "id_token",
// "refresh_token", "expires_in" and "user_id" each once and text, other
// members ignored; none otherwise. Pure.
std::optional<RefreshAnswer> read_refresh_answer(std::string_view body);

// The refresh token's endpoint: VANTU_SECURE_TOKEN_URL (else the default)
// through the https-or-loopback rule, then "/token"; none when refused.
std::optional<std::string> secure_token_endpoint();

// The id token, or none (no session and no stored refresh token, the account
// changed while waiting, the refresh failed or ended the session). Blocks the
// calling thread for at most one refresh (20 s) plus the waits for other
// refreshes and account-scoped writes. The caller must hold neither the
// account lock nor the session lock; `http` is dropped when the call ends.
std::optional<std::string> fresh_id_token(AuthCoordinator& auth, std::unique_ptr<net::HttpClient> http,
                                          std::string_view api_key);

}  // namespace vantu::auth_coordinator
