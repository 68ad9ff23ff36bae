// Reporting to the sync service which guards changed an applied capture's
// answer: fire and forget, one background task a capture, a few retries,
// nothing shown to the user and only two kinds of log line.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/capture/records/records.h"
#include "app/capture/run/diagnostics.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::capture_support {

inline constexpr std::string_view kSupportTarget = "vantu_lib::capture_support";
inline constexpr std::size_t kMaxReportedGuards = 16;
inline constexpr int kMaxAttempts = 4;

// A copy with its texts clipped, or none when the name is not 1 to 64 of
// a-z, 0-9 and "_".
std::optional<pipeline::Guard> report_guard(const pipeline::Guard& guard);
// The first 16 reportable guards; none for an invalid capture id.
std::optional<capture_recovery::GuardReportBody> build_guard_report(const std::string& capture_id,
                                                                    const std::vector<pipeline::Guard>& guards);

// How the task waits between attempts; tests pass one that does not sleep.
using Sleeper = std::function<void(std::chrono::seconds)>;

// The task's body: POST <sync service>/captures/guards with the signed-in
// account's id token, up to four attempts (waits 1, 2, 4 s) while there is
// no answer or a 5xx. Signed out, no service or an invalid id: nothing.
void send_guard_report(const lib::AppHandle& app, const std::string& capture_id,
                       const std::vector<pipeline::Guard>& guards, const Sleeper& sleep);

// Starts send_guard_report in the background with real waits.
void spawn_guard_report(const lib::AppHandle& app, std::string capture_id, std::vector<pipeline::Guard> guards);

}  // namespace vantu::capture_support
