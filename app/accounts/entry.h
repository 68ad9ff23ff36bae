// How the rest of the program gets the signed-in account's id token or a
// ready client for the sync service. Nothing else reads the session or
// refreshes a token. Every call makes a new HTTP client for a possible
// refresh and drops it when done; none logs.
//
// The entry points block their thread: call them from a plain thread, a
// blocking-pool job or a synchronous command, never while holding the
// account or session lock.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/accounts/coordinator.h"
#include "app/accounts/service_client.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::firebase_auth {

inline constexpr std::string_view kApiKeyVariable = "VANTU_FIREBASE_API_KEY";
inline constexpr std::string_view kSharingOff = "Sharing is off - there is no sync service to ask";
inline constexpr std::string_view kSignInFirst = "Sign in first";

// The id token for a caller that has the identity API key at hand.
std::optional<std::string> id_token(AuthCoordinator& auth, std::string_view api_key);

// The same, reading the key from configuration; none without a key (the
// session is then not touched).
std::optional<std::string> id_token_blocking(AuthCoordinator& auth);
std::optional<std::string> id_token_blocking();

// A client for the sync service the settings name: kSharingOff when no
// address is accepted (no token is fetched then), kSignInFirst without a key
// or token, else build_sync_client's result.
std::expected<sync_loop::ServiceClient, std::string> service_client_blocking(const lib::AppHandle& app,
                                                                             AuthCoordinator& auth);
std::expected<sync_loop::ServiceClient, std::string> service_client_blocking(const lib::AppHandle& app);

}  // namespace vantu::firebase_auth
