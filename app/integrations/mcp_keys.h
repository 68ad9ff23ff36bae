// The sync service's MCP endpoint and its access keys: the address outside
// assistants reach the user's tasks at, and the requests that mint a key for
// the signed-in account or revoke all of them.
//
// A key is handed back to the caller (the page) and nowhere else: nothing
// here stores, logs or puts it into an error text. The settings lock is held
// only to copy `sync_url`; no lock is held while the service is asked.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/accounts/sharing.h"

namespace vantu::lib {
class AppHandle;
}
namespace vantu {
struct AuthCoordinator;
}

namespace vantu::mcp_keys {

inline constexpr std::chrono::seconds kRequestTimeout{10};

// The service's answer to a mint: a string "key"; other members ignored.
struct Answer {
  std::string key;
};

// The mint answer read strictly: only white space may follow the object, and
// "key" is required (the reader's text otherwise).
std::expected<Answer, std::string> read_answer(std::string_view text);

// The service's base address without trailing "/", then "/mcp"; "/mcp" when
// there is no sync service. Never fails.
std::string endpoint_address(const std::optional<std::string>& sync_url);

// Asks the service for a new key of the signed-in account. Fails with the
// sharing sentences (no service, signed out, sign-in too slow), "Could not
// reach the service: ...", "The service refused (S Reason)." or
// "Unreadable answer: ...".
std::expected<std::string, std::string> mint_key(const lib::AppHandle& app, AuthCoordinator& auth,
                                                 std::chrono::milliseconds token_wait = sharing::kTokenWait);

// Asks the service to revoke every key of the signed-in account; the same
// failures as mint_key but the unreadable one (the body is not read).
std::expected<void, std::string> revoke_keys(const lib::AppHandle& app, AuthCoordinator& auth,
                                             std::chrono::milliseconds token_wait = sharing::kTokenWait);

}  // namespace vantu::mcp_keys
