// Replacing a file so that readers only ever see the old or the new whole
// content: the bytes go to a temporary file beside the target, are flushed,
// and take the target's place by one rename.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantu::mcp_install {

// The temporary file for `target`: its extension replaced by
// "vantu-tmp.<pid>.<n>" (appended when it has none), n from one process-wide
// counter that every call moves on, so concurrent writers never share one.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Writes `bytes` over `path` (through a link, over the file it names). The
// failure texts are "could not write <temporary>: <error>" and "could not
// replace <target>: <error>"; on failure the target is untouched and the
// temporary file is gone. Flush failures are ignored.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vantu::mcp_install
