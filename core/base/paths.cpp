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

}  // namespace

std::filesystem::path app_data_dir() {
  // Only an absolute XDG_DATA_HOME counts, as the XDG rules say.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base = (xdg && *xdg == '/') ? std::filesystem::path(xdg) : home_dir() / ".local" / "share";
  return base / kAppIdentifier;
}

std::filesystem::path database_path() { return app_data_dir() / kDatabaseFile; }

}  // namespace vantu::paths
