// The shell's own background work that start-up begins: the coding-assistant
// plugin check, the daily-plan scheduler, the external-write watcher, and
// the carry-over from the product's former identity. Their bodies are not
// built yet and do nothing; start-up already calls them in their place.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

namespace vantu::lib {

class AppHandle;
class Clock;

// Whether the plugin check must run: unless the marker file reads, byte for
// byte, as `version` (a line break after it counts as different).
bool plugin_check_needed(const std::filesystem::path& marker, std::string_view version);
// Checks the coding-assistant plugin for `version`, then writes the marker.
// Not built yet: does nothing.
void run_plugin_check(const std::filesystem::path& marker, std::string version);

// The daily-plan scheduler's body: runs until `stop`. Not built yet.
void run_daily_plan_scheduler(const AppHandle& app, std::stop_token stop, Clock& clock);
// The external-write watcher's body: runs until `stop`. Not built yet.
void run_external_write_watcher(const AppHandle& app, std::stop_token stop, Clock& clock);

// Copies the data of the former identifiers into `data_dir` once; its
// outcome never stops start-up. Not built yet: does nothing.
void run_rename_migration(const std::filesystem::path& data_dir);

}  // namespace vantu::lib
