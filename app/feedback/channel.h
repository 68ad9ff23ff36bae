// The feedback channel: one HTTPS exchange with the sync service's
// /feedback resource on behalf of the signed-in account. The exchange checks
// that the account the page expects is still the signed-in one before it
// sends and after the answer has been read, bounds the whole exchange (token
// step included) to 15 seconds and both directions to 65,536 bytes, never
// follows a redirect, never retries and logs nothing. Every outcome is the
// service's JSON answer or a `Failure` whose sentence the page shows.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/accounts/coordinator.h"
#include "app/feedback/failure.h"
#include "shared/base/json.h"

namespace vantu::feedback {

inline constexpr std::size_t kMaxBytes = 65'536;
inline constexpr std::chrono::seconds kDeadline{15};

enum class Method { Get, Post };

// What one exchange sends, owned by it for its whole run.
struct Exchange {
  std::string base_url;                   // the sync service as the caller resolved it; may be empty
  std::optional<std::string> request_id;  // a lookup of one submission
  std::optional<json::Value> body;        // sent as compact JSON
  Method method = Method::Get;
  std::string owner_uid;  // whom the page believes to be signed in
};

// The signed-in account's stamp, taken under the account lock and then the
// session lock; none when nobody is signed in or the session is unusable.
std::optional<AccountStamp> stamp_account(AuthCoordinator& auth);
// Whether `stamp` still names the signed-in account (same generation, same
// uid), under the same two locks in the same order.
bool check_account(AuthCoordinator& auth, const AccountStamp& stamp);

// A request id the service could hold: 32 characters of 0-9 and a-f.
bool valid_request_id(std::string_view id);

// The service's answer turned into the outcome: a lookup answered 404 is
// JSON null; a success without a JSON value is the unreadable failure; any
// other status is the service's refusal.
std::expected<json::Value, Failure> read_answer(long status, bool lookup, std::string_view body);

// The exchange. `auth` must outlive it, also past `deadline` (the process's
// coordinator does); an exchange abandoned at the deadline runs on until its
// own time-out and its result is dropped.
std::expected<json::Value, Failure> request(AuthCoordinator& auth, Exchange exchange,
                                            std::chrono::milliseconds deadline = kDeadline);

inline constexpr std::chrono::seconds kRestoreDeadline{10};

// Before the sign-in status is read: when no session is active but a
// refresh token is stored and the identity key is configured, refreshes the
// stored sign-in, waiting at most `deadline`; every outcome is ignored.
void restore_session(AuthCoordinator& auth, std::chrono::milliseconds deadline = kRestoreDeadline);

}  // namespace vantu::feedback
