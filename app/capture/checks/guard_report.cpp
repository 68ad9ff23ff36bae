/*
 * Turns a capture's guards into a bounded JSON report and posts it to the sync service, handing no
 * result back to the caller. spawn_guard_report moves what the job needs into a background task,
 * which calls send_guard_report; that builds the body through build_guard_report and report_guard
 * before it looks up an address, a token and an HTTP client. Any of these steps can end the job
 * silently, while a refused or undelivered report leaves one warning.
 */
#include "app/capture/checks/guard_report.h"

#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/accounts/entry.h"
#include "app/net/client.h"
#include "app/net/http_client.h"
#include "app/base/config.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/base/state.h"
#include "app/accounts/service_client.h"
#include "shared/capture_checks.h"
#include "shared/capture_support.h"
#include "shared/platform_name.h"

namespace vantu::capture_support {

namespace {

constexpr std::chrono::seconds kRequestTimeout{15};
constexpr std::size_t kMaxGuardName = 64;

auto log() { return logging::logger(kSupportTarget); }

bool reportable_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxGuardName) return false;
  return std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// An absent text stays absent instead of becoming an empty string.
std::optional<std::string> clipped(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return clip_report_text(*text);
}

}  // namespace

std::optional<pipeline::Guard> report_guard(const pipeline::Guard& guard) {
  if (!reportable_name(guard.guard)) return std::nullopt;
  return pipeline::Guard{guard.guard, clipped(guard.before), clipped(guard.after)};
}

std::optional<capture_recovery::GuardReportBody> build_guard_report(const std::string& capture_id,
                                                                    const std::vector<pipeline::Guard>& guards) {
  if (!captures::is_valid_record_id(capture_id)) return std::nullopt;
  capture_recovery::GuardReportBody body{capture_id, {}};
  for (const pipeline::Guard& guard : guards) {
    // Tested before the push and against the guards kept so far, so a guard dropped for its name
    // uses up none of the 16 places.
    if (body.guards.size() == kMaxReportedGuards) break;
    if (auto reported = report_guard(guard)) body.guards.push_back(std::move(*reported));
  }
  return body;
}

void send_guard_report(const lib::AppHandle& app, const std::string& capture_id,
                       const std::vector<pipeline::Guard>& guards, const Sleeper& sleep) {
  auto body = build_guard_report(capture_id, guards);
  if (!body) return;
  // The same checked address as every other sync request: never a service
  // the user did not choose.
  auto setting = app.state().settings.with([](const settings::Settings& s) { return s.sync_url; });
  auto base = lib::sync_service_url(setting);
  if (!base) return;
  auto token = firebase_auth::id_token_blocking(process_auth());
  if (!token) return;

  net::HttpRequest request;
  request.method = "POST";
  request.url = fmt::format("{}/captures/guards", sync_loop::trim_base(*base));
  request.headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
  // Without a client version the request still goes out, just without this header.
  if (auto version = net::client_version()) {
    request.headers.emplace_back("x-vantu-client", fmt::format("{}/{}", kPlatformName, *version));
  }
  request.body = json::dump(to_json(*body));
  request.timeout = kRequestTimeout;
  std::shared_ptr<net::HttpClient> http = app.state().http;
  if (!http) return;

  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    // The first attempt does not wait; attempts 2, 3 and 4 shift 1 left by 0, 1 and 2, which gives
    // 1, 2 and 4 seconds.
    if (attempt > 1) sleep(std::chrono::seconds(1 << (attempt - 2)));
    auto answer = http->send(request);
    // No answer and a 5xx are treated alike. On attempt 4 this continue ends the loop and leads to
    // the final warning.
    if (!answer || answer->status >= 500) continue;
    if (answer->status >= 200 && answer->status <= 299) return;
    // Any other status, such as 404, ends the job at once, since a retry would send the identical
    // request.
    log()->warn("capture support: the guard report was refused (Some({})) - dropped", answer->status);
    return;
  }
  log()->warn("capture support: the guard report could not be delivered - dropped");
}

void spawn_guard_report(const lib::AppHandle& app, std::string capture_id, std::vector<pipeline::Guard> guards) {
  // Posted to the blocking runtime because the job sleeps between attempts and waits for a token.
  // The lambda owns the id and the guards, so it does not depend on the caller's variables when it
  // runs.
  app.runtime().blocking.post([app, capture_id = std::move(capture_id), guards = std::move(guards)] {
    send_guard_report(app, capture_id, guards, [](std::chrono::seconds wait) { std::this_thread::sleep_for(wait); });
  });
}

}  // namespace vantu::capture_support
