// Reading another program's file whole, as the installer does before it
// decides anything.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vantu::mcp_install {

// The file's bytes, or the system's error text.
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// The file's bytes when they are UTF-8 text; else the system's error text,
// or "the file is not valid UTF-8 text".
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

}  // namespace vantu::mcp_install
