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

}  // namespace vantu::paths
