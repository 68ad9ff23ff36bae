// The shell's short background job: the coding-assistant plugin check, run
// once per program version at start. It does not report back: what it does
// is seen in a file or the log. The longer-lived work has files of its own
// (store_watcher.h, daily_plan_scheduler.h, migration.h); the stop of a
// recorder nobody listens to any more is voice/recorder.h.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::lib {

class AppHandle;

// Whether the plugin check must run: unless the marker file reads, byte for
// byte, as `version` (a line break after it counts as different). Read as a
// file of ours (paths::read_own_file): a link, a FIFO or another user's
// file there reads as no marker.
bool plugin_check_needed(const std::filesystem::path& marker, std::string_view version);

// The plugin installer's start-up check: a text when it updated the coding
// assistant's plugin or failed to, none when nothing needed doing.
using PluginCheck = std::function<std::optional<std::string>()>;

// The installer's check of the Claude Code plugin beside this program.
std::optional<std::string> check_plugin_at_start();

// Runs `check`, logs its text as "claude plugin: {}" (info, "vantu_lib"),
// then replaces the marker with `version`, no line end, at its path alone
// (never through a link). A failed or refused write is logged (warning,
// "vantu_lib"): the check then runs again at the next start.
void run_plugin_check(const std::filesystem::path& marker, std::string version, const PluginCheck& check);

}  // namespace vantu::lib
