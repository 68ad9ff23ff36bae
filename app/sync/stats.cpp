/*
 * Asks the sync service for one project's log statistics and turns the answer into a LogStats.
 * sync_log_stats finds the service address and a token, then hands both to fetch_log_stats, which
 * sends the request, sorts the answer by status and body faults, and parses it with
 * read_log_stats. An empty optional means there is nothing to show, while an error string
 * describes a failure.
 */
#include "app/sync/stats.h"

#include <vector>

#include <fmt/format.h>

#include "app/accounts/entry.h"
#include "app/accounts/sharing.h"
#include "app/settings/keychain.h"
#include "app/base/config.h"
#include "app/base/handle.h"
#include "app/accounts/service_client.h"

namespace vantu::sync_loop {

namespace {

// Built once on first use and then shared. The names are the JSON keys and must match those in
// to_json, or a written record could not be read back.
const std::vector<json::Field<LogStats>>& stats_fields() {
  static const std::vector<json::Field<LogStats>> fields = {
      json::field("project_id", &LogStats::project_id, json::read_string),
      json::field("project_name", &LogStats::project_name, json::read_string),
      json::field("entries_last_hour", &LogStats::entries_last_hour, json::read_u64),
      json::field("total_entries", &LogStats::total_entries, json::read_u64),
      json::field("live_tasks", &LogStats::live_tasks, json::read_u64),
      json::field("observed_since_ms", &LogStats::observed_since_ms, json::read_i64),
  };
  return fields;
}

// The count in the second text has to follow the number of entries in stats_fields.
constexpr json::RecordShape kStatsShape{"struct LogStats", "struct LogStats with 6 elements"};

}  // namespace

json::Value to_json(const LogStats& stats) {
  json::Value out = json::Value::object();
  out["project_id"] = stats.project_id;
  out["project_name"] = stats.project_name;
  out["entries_last_hour"] = stats.entries_last_hour;
  out["total_entries"] = stats.total_entries;
  out["live_tasks"] = stats.live_tasks;
  out["observed_since_ms"] = stats.observed_since_ms;
  return out;
}

std::expected<LogStats, std::string> read_log_stats(std::string_view text) {
  return json::read_record_text<LogStats>(text, stats_fields(), kStatsShape);
}

std::expected<std::optional<LogStats>, std::string> fetch_log_stats(const net::HttpClient& http, std::string_view base,
                                                                    std::string_view id_token,
                                                                    std::string_view project_id) {
  net::HttpRequest request;
  request.url = fmt::format("{}/stats?project_id={}", trim_base(base), net::url_encode(project_id));
  request.headers = {{"Authorization", fmt::format("Bearer {}", id_token)},
                     {std::string(kSyncVersionHeader), std::string(kSyncVersion)}};
  request.timeout = kStatsTimeout;
  request.max_body_bytes = kMaxStatsBytes;
  // A damaged body still arrives as an answer with body_fault set, so the status can decide first:
  // a 404 with a cut-off body gives none, not an error.
  request.answer_broken_bodies = true;
  auto answer = http.send(request);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Has to come before the 2xx check, which would turn both statuses into errors.
  if (answer->status == 403 || answer->status == 404) return std::nullopt;
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(fmt::format("could not read log statistics ({})", status_text(answer->status)));
  }
  if (answer->body_too_large) return std::unexpected(std::string(kTooMuchData));
  if (answer->body_fault) return std::unexpected(fmt::format("the log statistics could not be read: {}", *answer->body_fault));
  auto stats = read_log_stats(answer->body);
  if (!stats) return std::unexpected(fmt::format("the log statistics could not be read: {}", stats.error()));
  return std::move(*stats);
}

std::expected<std::optional<LogStats>, std::string> sync_log_stats(const lib::AppHandle& app, AuthCoordinator& auth,
                                                                   std::string_view project_id,
                                                                   std::chrono::milliseconds token_wait) {
  auto endpoint = sharing::service_endpoint(app, auth, sharing::sync_url_setting(app), token_wait);
  if (!endpoint) return std::nullopt;
  // Holding a shared pointer keeps the client alive until the request ends, even if the state's
  // own pointer is replaced meanwhile.
  std::shared_ptr<net::HttpClient> http = app.state().http;
  if (!http) http = std::make_shared<net::HttpClient>();
  return fetch_log_stats(*http, endpoint->base, endpoint->id_token, project_id);
}

}  // namespace vantu::sync_loop
