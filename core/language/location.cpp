#include "core/language/location.h"

#include <vector>

#include "core/language/research.h"
#include "core/language/unresolved_place.h"
#include "shared/base/unicode.h"

namespace vantu::text {

namespace {

// Lines split at "\n"; a "\r" before the "\n" goes with it.
std::vector<std::string_view> split_lines(std::string_view text, bool final_line_feed_starts_line) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  if (start < text.size() || final_line_feed_starts_line || lines.empty()) lines.push_back(text.substr(start));
  return lines;
}

// A value that is nothing but a vague place phrase ("my sister's") names no
// place; one that only holds such a phrase ("Lisbon, near my office") does.
bool is_vague_place(std::string_view value) {
  auto phrase = unresolved_place::place_phrase(value);
  return phrase && unicode::ascii_iequals(*phrase, value);
}

// Leading "*", "-" and U+2022 bullets, up to the first other character.
std::string_view strip_bullets(std::string_view line) {
  while (!line.empty()) {
    if (line.front() == '*' || line.front() == '-') {
      line.remove_prefix(1);
    } else if (line.starts_with("\u2022")) {
      line.remove_prefix(std::string_view("\u2022").size());
    } else {
      break;
    }
  }
  return line;
}

}  // namespace

std::optional<std::string> location_from_details(std::optional<std::string_view> details) {
  if (!details) return std::nullopt;
  std::vector<bool> research = research::research_line_mask(*details);
  auto lines = split_lines(*details, true);
  std::optional<std::string> answer;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < research.size() && research[i]) continue;
    std::string_view line = unicode::trim(strip_bullets(unicode::trim(lines[i])));
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!unicode::ascii_iequals(unicode::trim(line.substr(0, colon)), "location")) continue;
    std::string_view value = unicode::trim(line.substr(colon + 1));
    while (!value.empty() && (value.back() == '.' || value.back() == ',')) value.remove_suffix(1);
    value = unicode::trim(value);
    if (value.empty() || is_vague_place(value)) continue;
    answer = std::string(value);
  }
  return answer;
}

}  // namespace vantu::text
