// Reading another program's file whole, as the installer does before it
// decides anything.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>

namespace vantu::mcp_install {

// The file's bytes through the one reader (paths::read_file), or the error
// text. Links are followed and any owner's file is read (such files are
// often linked dotfiles), but only a regular file is read: a FIFO
// ("not a regular file") is never waited on, nor a device read without end;
// a folder is the system's EISDIR.
// Past `max_bytes` the answer is "larger than <max_bytes> bytes".
std::expected<std::string, std::string> read_file_bytes(
    const std::filesystem::path& path, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// The file's bytes when they are UTF-8 text; else read_file_bytes's error,
// or "the file is not valid UTF-8 text".
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

}  // namespace vantu::mcp_install
