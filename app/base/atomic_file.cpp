#include "app/base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "app/base/logging.h"
#include "core/base/paths.h"

namespace vantu::mcp_install {
namespace {

std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

// The file is whole at its place either way, so the write still succeeds;
// the rename may yet be lost to a power cut, which only the log can tell.
void sync_folder(const std::filesystem::path& folder, const std::filesystem::path& target) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int error = fd < 0 ? errno : paths::sync_to_disk(fd);
  if (fd >= 0) ::close(fd);
  if (error == 0) return;
  logging::logger(logging::kLibTarget)
      ->warn("{} was saved, but its folder could not be flushed to the disk ({}): a power cut may still undo the save",
             target.string(), errno_text(error));
}

// The permission bits a replacement takes: the target's, else owner-only.
mode_t replacement_mode(const std::filesystem::path& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) return info.st_mode & 07777;
  return 0600;
}

}  // namespace

std::expected<FileFingerprint, std::string> file_fingerprint(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(errno_text(errno));
  return FileFingerprint{static_cast<std::uint64_t>(info.st_size),
                         static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                       const std::optional<FileFingerprint>& expected) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(path, ec);
  if (ec) target = path;
  std::filesystem::path temporary = temporary_path_for(target);

  const mode_t mode = replacement_mode(target);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int error = fd < 0 ? errno : paths::write_all(fd, bytes);
  // Set after the open, which the umask would have narrowed or widened.
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (fd >= 0) {
    // A write's error may show only at the flush (a network home, a full quota).
    if (error == 0) error = paths::sync_to_disk(fd);
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(fmt::format("could not write {}: {}", temporary.string(), errno_text(error)));
  }
  if (expected) {
    auto now = file_fingerprint(target);
    if (!now) {
      ::unlink(temporary.c_str());
      return std::unexpected(fmt::format("{} became unreadable mid-write: {}", target.string(), now.error()));
    }
    if (*now != *expected) {
      ::unlink(temporary.c_str());
      return std::unexpected(fmt::format(
          "{} changed while it was being written - most likely the harness itself saving. Nothing was replaced; try again.",
          target.string()));
    }
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(fmt::format("could not replace {}: {}", target.string(), errno_text(error)));
  }
  sync_folder(target.parent_path(), target);
  return {};
}

}  // namespace vantu::mcp_install
