#include "core/base/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace vantu::paths {

namespace {

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

// Only an absolute XDG folder counts, as the XDG rules say.
std::filesystem::path xdg_base(const char* variable, const char* fallback) {
  const char* xdg = std::getenv(variable);
  return (xdg && *xdg == '/') ? std::filesystem::path(xdg) : home_dir() / ".local" / fallback;
}

}  // namespace

std::filesystem::path app_data_dir() { return xdg_base("XDG_DATA_HOME", "share") / kAppIdentifier; }

std::filesystem::path log_dir() { return xdg_base("XDG_STATE_HOME", "state") / kAppIdentifier / "logs"; }

std::filesystem::path database_path() { return app_data_dir() / kDatabaseFile; }

}  // namespace vantu::paths
