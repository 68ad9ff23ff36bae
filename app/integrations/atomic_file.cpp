/*
 * Writes the new content to a uniquely named neighbour of the target, flushes it, and renames it
 * into place. One error value is carried through open, write and close, so a failure in any of
 * them removes the temporary file before the target has been touched.
 */
#include "app/integrations/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

namespace vantu::mcp_install {
namespace {

std::atomic<std::uint64_t> g_temporary_counter{0};

std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

// Writes everything or answers the errno of the failure (0 on success).
int write_all(int fd, std::string_view bytes) {
  // A single write may take only part of the bytes, so the view shrinks by what was accepted until
  // it is empty.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal interrupted the call before any byte was written, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// The rename is an entry in the folder, so the folder needs its own flush for it to survive a
// power loss.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  std::uint64_t n = g_temporary_counter.fetch_add(1);
  std::filesystem::path temporary = target;
  temporary.replace_extension(fmt::format("vantu-tmp.{}.{}", ::getpid(), n));
  return temporary;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  // Resolving links first makes the rename replace the real file and keep the link. This fails for
  // a file that does not exist yet, and then the path is used as given.
  std::filesystem::path target = std::filesystem::canonical(path, ec);
  if (ec) target = path;
  std::filesystem::path temporary = temporary_path_for(target);

  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int error = fd < 0 ? errno : write_all(fd, bytes);
  if (fd >= 0) {
    if (error == 0) ::fsync(fd);
    // A close error counts only when nothing failed earlier, so the first cause is the one
    // reported.
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(fmt::format("could not write {}: {}", temporary.string(), errno_text(error)));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(fmt::format("could not replace {}: {}", target.string(), errno_text(error)));
  }
  sync_folder(target.parent_path());
  return {};
}

}  // namespace vantu::mcp_install
