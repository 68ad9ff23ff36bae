// Where the programs keep their data. Everything asks this one function, so
// tests point it at a temporary folder through XDG_DATA_HOME.
#pragma once

#include <filesystem>

namespace vantu::paths {

inline constexpr const char* kAppIdentifier = "com.pelorinworks.vantu";
inline constexpr const char* kDatabaseFile = "vantu.db";

// $XDG_DATA_HOME/com.pelorinworks.vantu, else ~/.local/share/com.pelorinworks.vantu.
std::filesystem::path app_data_dir();
std::filesystem::path database_path();
// $XDG_STATE_HOME/com.pelorinworks.vantu/logs, else ~/.local/state/...: the
// desktop program's log files (per-user local state, not data).
std::filesystem::path log_dir();

}  // namespace vantu::paths
