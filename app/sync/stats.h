// The sync service's log statistics of one shared project, shown to the
// user as the service reports them; the program neither stores nor
// interprets them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/accounts/coordinator.h"
#include "app/net/http_client.h"
#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::sync_loop {

inline constexpr std::chrono::seconds kStatsTimeout{10};
inline constexpr std::chrono::seconds kStatsTokenWait{10};
// The answer is six numbers and two names; anything far larger is not one.
inline constexpr std::size_t kMaxStatsBytes = 64 * 1024;

struct LogStats {
  std::string project_id;
  std::string project_name;
  std::uint64_t entries_last_hour = 0;
  std::uint64_t total_entries = 0;
  std::uint64_t live_tasks = 0;
  std::int64_t observed_since_ms = 0;
  bool operator==(const LogStats&) const = default;
};

// The six members, in this order.
json::Value to_json(const LogStats& stats);
// One LogStats filling the whole text: all six members required, unknown
// ones skipped, none twice. The error names the fault and its position.
std::expected<LogStats, std::string> read_log_stats(std::string_view text);

// GET <base>/stats?project_id=<id> with exactly the bearer token and the
// protocol version of its own, 10 s at most, the answer read up to
// kMaxStatsBytes. None for a 403 or 404 answer; "could not read log
// statistics (<status>)" for another status outside 2xx.
std::expected<std::optional<LogStats>, std::string> fetch_log_stats(const net::HttpClient& http, std::string_view base,
                                                                    std::string_view id_token,
                                                                    std::string_view project_id);

// The command's work: none when there is no service address (logged), nobody
// is signed in, or no token came within `token_wait`; otherwise
// fetch_log_stats with the program's HTTP client.
std::expected<std::optional<LogStats>, std::string> sync_log_stats(
    const lib::AppHandle& app, AuthCoordinator& auth, std::string_view project_id,
    std::chrono::milliseconds token_wait = kStatsTokenWait);

}  // namespace vantu::sync_loop
