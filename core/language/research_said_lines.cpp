#include "core/language/research_said_lines.h"

#include "shared/base/unicode.h"

namespace vantu::research {

std::vector<std::string_view> drop_said_lines(std::string_view details) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // A final line feed ends the last line; it does not start an empty one.
  while (start < details.size()) {
    std::size_t end = details.find('\n', start);
    std::string_view line = details.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!unicode::trim_start(line).starts_with("- You said: ")) kept.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return kept;
}

}  // namespace vantu::research
