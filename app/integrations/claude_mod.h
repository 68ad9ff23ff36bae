// The Claude Code plugin that ships beside the program: a marketplace
// "vantu" holding the plugin "vantu-tasks" (id "vantu-tasks@vantu"). Its
// status, install, update and removal all go through Claude Code's own
// command line (claude_cli.h); every outcome, failures included, is a
// message for the user, never an error. Nothing is kept between calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/integrations/program_folder.h"
#include "shared/base/json.h"

namespace vantu::mcp_install {

inline constexpr std::string_view kPluginId = "vantu-tasks@vantu";

// The plugin as Claude Code and this build see it.
struct ClaudeModStatus {
  enum class State { NotInBuild, NoClaude, TooOld, NotInstalled, Outdated, Current };
  State state = State::NotInBuild;
  std::string why;        // NoClaude
  std::string have;       // TooOld
  std::string need;       // TooOld
  std::string installed;  // Outdated
  std::string bundled;    // NotInstalled, Outdated
  std::string version;    // Current
};

// {"state": "not_in_build" | "no_claude" | ..., then that state's members}.
json::Value to_json(const ClaudeModStatus& status);

// The marketplace folder beside the executable ("../Resources/claude-plugins",
// then "claude-plugins"): the first holding ".claude-plugin/marketplace.json".
std::optional<std::filesystem::path> plugin_folder(const ProgramFolder& program = running_program_folder);

// The string "version" of "vantu-tasks/.claude-plugin/plugin.json" in `folder`.
std::optional<std::string> plugin_folder_version(const std::filesystem::path& folder);

// The version `claude plugin list --json` gives the plugin: the string
// "version" of the first element whose "id" is kPluginId.
std::optional<std::string> installed_mod_version(std::string_view list_output);

// The two steps that bring the installed plugin to this build's folder.
const std::vector<std::vector<std::string>>& claude_mod_update_steps();

ClaudeModStatus mod_status(const ProgramFolder& program = running_program_folder);
std::string install_claude_mod(const ProgramFolder& program = running_program_folder);
std::string update_claude_mod();
// Empty when there was nothing to remove or no usable `claude`, so the
// installer shows only its own message.
std::string remove_claude_mod();
// Updates an installed plugin whose version differs from this build's;
// never installs it. None when nothing was done.
std::optional<std::string> check_claude_mod_at_start(const ProgramFolder& program = running_program_folder);

}  // namespace vantu::mcp_install
