/*
 * Reads a file whole and turns the reader's error codes into text; the text variant adds a UTF-8
 * check.
 */
#include "app/integrations/read_text.h"

#include <fmt/format.h>

#include "core/base/paths.h"
#include "shared/base/unicode.h"

namespace vantu::mcp_install {

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
  auto bytes = paths::read_file(path, max_bytes, paths::kNotOurFile);
  if (bytes) return std::move(*bytes);
  if (bytes.error() == paths::too_large()) return std::unexpected(fmt::format("larger than {} bytes", max_bytes));
  return std::unexpected(bytes.error().message());
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  // A failed read skips the check and falls through, so its own error text is returned unchanged.
  if (bytes && !unicode::is_valid_utf8(*bytes)) return std::unexpected(std::string("the file is not valid UTF-8 text"));
  return bytes;
}

}  // namespace vantu::mcp_install
