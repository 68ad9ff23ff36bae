// Where the running program is installed: the folder its executable sits
// in, beside which the MCP server and the plugin folder are looked for.
// Callers take it as a function so that tests can point it at a fixture.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace vantu::mcp_install {

using ProgramFolder = std::function<std::expected<std::filesystem::path, std::string>()>;

// The running executable's folder; the system's error text when its path is
// unknown, "cannot locate the running executable" when it has no folder.
std::expected<std::filesystem::path, std::string> running_program_folder();

}  // namespace vantu::mcp_install
