#include "app/integrations/read_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "shared/base/unicode.h"

namespace vantu::mcp_install {

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
  auto fail = [] { return std::unexpected(std::error_code(errno, std::system_category()).message()); };
  auto too_large = [max_bytes] { return std::unexpected(fmt::format("larger than {} bytes", max_bytes)); };
  // Non-blocking, so that a FIFO is refused below instead of waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail();
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail();
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::error_code(EISDIR, std::system_category()).message());
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return too_large();
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail();
    if (n == 0) break;
    // A file that grew while it was read is held to the bound all the same.
    if (static_cast<std::size_t>(n) > max_bytes - bytes.size()) return too_large();
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (bytes && !unicode::is_valid_utf8(*bytes)) return std::unexpected(std::string("the file is not valid UTF-8 text"));
  return bytes;
}

}  // namespace vantu::mcp_install
