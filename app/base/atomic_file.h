// Replacing a file so that readers only ever see the old or the new whole
// content: the bytes go to a temporary file beside the target, are flushed,
// and take the target's place by one rename. A caller that read the target
// earlier can ask for the rename to be refused when the file moved since.
// This is for another program's file, written where its links lead; a file
// of our own goes through paths::write_own_file, at its path alone.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/paths.h"

namespace vantu::mcp_install {

// What tells a file's versions apart cheaply: its size and its last-write
// time to the nanosecond, both from its metadata with links followed.
struct FileFingerprint {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileFingerprint&) const = default;
};

// The fingerprint of the file at `path`, or the system's error text.
std::expected<FileFingerprint, std::string> file_fingerprint(const std::filesystem::path& path);

// The temporary names are the ones our own files take.
using paths::temporary_path_for;

// Writes `bytes` over `path` (through a link, over the file it names). With
// `expected`, the target's fingerprint is taken again just before the rename
// and a difference refuses the write ("<target> changed while it was being
// written - ..."). The new file keeps the target's permission bits (0600
// when there is no target yet), so a private file never becomes readable to
// others. Other failure texts: "could not write <temporary>: <error>",
// "<target> became unreadable mid-write: <error>", "could not replace
// <target>: <error>"; on any failure the target is untouched and the
// temporary file is gone. A folder that cannot be flushed once the file
// took its place fails nothing: it is logged with the file it concerns.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                       const std::optional<FileFingerprint>& expected = std::nullopt);

}  // namespace vantu::mcp_install
