// Where the programs keep their data. Everything asks this one function, so
// tests point it at a temporary folder through XDG_DATA_HOME.
#pragma once

#include <filesystem>
#include <system_error>

namespace vantu::paths {

inline constexpr const char* kAppIdentifier = "com.pelorinworks.vantu";
inline constexpr const char* kDatabaseFile = "vantu.db";

// $XDG_DATA_HOME/com.pelorinworks.vantu, else ~/.local/share/com.pelorinworks.vantu.
std::filesystem::path app_data_dir();
std::filesystem::path database_path();
// $XDG_STATE_HOME/com.pelorinworks.vantu/logs, else ~/.local/state/...: the
// desktop program's log files (per-user local state, not data).
std::filesystem::path log_dir();

// Only the user may read what the programs keep: transcripts, tasks and logs.
// Folders of ours are 0700 and files 0600, whatever the umask; one found
// wider (made by an older version, or copied over) loses its group and other
// bits. Only for our own places, never for a path the user chose.

// Creates `dir` with its parents and leaves it for the user alone.
std::error_code make_private_dir(const std::filesystem::path& dir);
// Creates `file` empty when nothing is there, for the user alone; an
// existing one is only tightened.
std::error_code make_private_file(const std::filesystem::path& file);
// Tightens `path` when it exists; nothing there is no error.
std::error_code tighten(const std::filesystem::path& path);

}  // namespace vantu::paths
