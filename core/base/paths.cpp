#include "core/base/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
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

namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code tighten(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? std::error_code() : last_error();
  if ((info.st_mode & kOthers) == 0) return {};
  if (::chmod(path.c_str(), info.st_mode & 07777 & ~kOthers) != 0) return last_error();
  return {};
}

std::error_code make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return ec;
  return tighten(dir);
}

std::error_code make_private_file(const std::filesystem::path& file) {
  // Non-blocking, so that a FIFO put there cannot hold the caller up.
  int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  ::close(fd);
  return tighten(file);
}

}  // namespace vantu::paths
