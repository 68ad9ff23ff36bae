// Backups of another program's configuration file, taken before the
// installer rewrites it: a copy beside the file, checked against the file
// before anything else happens, and the older copies pruned to three.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vantu::mcp_install {

// The backup name of `file` at `seconds` since the epoch: its extension
// followed by ".vantu-backup.<seconds>" ("bak" standing in for a missing
// or non-UTF-8 extension), in the file's folder.
std::filesystem::path backup_path_for(const std::filesystem::path& file, std::uint64_t seconds);

// Copies `file` to its backup of this second (replacing one made earlier in
// the same second) with the file's permission bits, then checks the copy's
// size and bytes against the file. A size mismatch leaves the copy and says
// so; a byte mismatch deletes it ("... most likely the original changed
// while it was being copied. Nothing was written."). Answers the backup.
std::expected<std::filesystem::path, std::string> make_verified_backup(const std::filesystem::path& file);

// Deletes all but the three newest backups of `file` (largest number
// first); names whose tail is not a number are never touched. Silent.
void prune_backups(const std::filesystem::path& file);

}  // namespace vantu::mcp_install
