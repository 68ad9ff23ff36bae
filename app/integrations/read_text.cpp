#include "app/integrations/read_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "shared/base/unicode.h"

namespace vantu::mcp_install {

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  auto fail = [] { return std::unexpected(std::error_code(errno, std::system_category()).message()); };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail();
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto error = fail();
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (bytes && !unicode::is_valid_utf8(*bytes)) return std::unexpected(std::string("the file is not valid UTF-8 text"));
  return bytes;
}

}  // namespace vantu::mcp_install
