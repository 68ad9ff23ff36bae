// The crash reporter as the rest of the program sees it: a few process-wide
// settings made once at start-up, the question whether the user allows
// reports at all, and the calls that send a problem or flush the queue.
// While no client runs, reports and flushes do nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/diagnostics/crash_state.h"

namespace vantu::monitoring {

// Records the path of vantu.db, whose words the report scrubber blanks.
// Once per process: a second call changes nothing.
void set_store_path(const std::filesystem::path& path);
// The recorded path; none before set_store_path.
std::optional<std::filesystem::path> store_path();

// Records the crash-report address (none: reports stay off). Once per
// process, like the store path, so a later change of the environment is
// never seen. The address is never logged.
void set_report_address(std::optional<std::string> address);
std::optional<std::string> report_address();

// Whether crash reporting may start: false only when `settings_json` can be
// read, parses as JSON and holds `crash_reports` with the boolean false; a
// missing or unreadable file, bad JSON, no key or any other value gives true.
bool crash_reports_allowed(const std::filesystem::path& settings_json);


// Sends "{context}: {error}" as a message at error level; nothing when no
// client runs.
void report_problem(std::string_view context, std::string_view error);

// Waits at most `timeout` for queued reports to be sent; at once when no
// client runs. Called as the event loop ends.
void flush_reports(std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace vantu::monitoring
