#include "core/text.h"

#include <array>
#include <vector>

#include "shared/prompt_text.h"
#include "shared/regex.h"
#include "shared/unicode.h"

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

// ---------------------------------------------------------------------------
// Stand-ins for two neighbours that arrive with later modules:
// research::research_line_mask and unresolved_place::place_phrase. Replace
// them with calls to those modules once they exist.

bool is_research_result_line(std::string_view trimmed) {
  return trimmed.starts_with("-") || trimmed.starts_with("_The rest") || trimmed.starts_with("_Research redone") ||
         trimmed.starts_with("Could not confirm");
}

// One flag per line, set for the lines of research blocks: a "**Research**"
// header up to its "<!-- /research -->" marker (with one blank line before the
// header), or, for an older block without a marker, the header and the result
// lines and blank lines that follow it.
std::vector<bool> research_line_mask(std::string_view details) {
  auto lines = split_lines(details, false);
  std::vector<std::string_view> trimmed;
  for (auto line : lines) trimmed.push_back(unicode::trim(line));
  const std::size_t n = lines.size();
  std::vector<bool> mask(n, false);
  std::size_t i = 0;
  while (i < n) {
    if (trimmed[i] != "**Research**") {
      ++i;
      continue;
    }
    std::size_t marker = i + 1;
    while (marker < n && trimmed[marker] != "<!-- /research -->") ++marker;
    if (marker < n) {
      std::size_t start = i > 0 && trimmed[i - 1].empty() ? i - 1 : i;
      for (std::size_t k = start; k <= marker; ++k) mask[k] = true;
      i = marker + 1;
      continue;
    }
    mask[i] = true;
    std::size_t j = i + 1;
    while (j < n) {
      if (is_research_result_line(trimmed[j])) {
        mask[j++] = true;
      } else if (trimmed[j].empty()) {
        mask[j++] = true;
        std::size_t next = j;
        while (next < n && trimmed[next].empty()) ++next;
        if (next == n || !is_research_result_line(trimmed[next])) break;
      } else {
        break;
      }
    }
    i = j;
  }
  return mask;
}

constexpr std::array<std::string_view, 5> kDeterminers = {"my ", "our ", "the ", "your ", "their "};
constexpr std::array<std::string_view, 15> kPlaceNouns = {
    "home",  "flat",   "work",     "room",     "gaff",      "area",         "house",        "place",
    "hotel", "office", "location", "vicinity", "apartment", "neighborhood", "neighbourhood"};

bool is_place_noun(std::string_view word) {
  for (auto noun : kPlaceNouns) {
    if (word == noun) return true;
  }
  return false;
}

// Whether the whole value is a vague place phrase led by a possessive
// determiner: "the office", "my sister's", "our neighbour's flat". Compared
// without ASCII case.
bool is_vague_place(std::string_view value) {
  std::string lower = unicode::ascii_lower(value);
  std::string_view rest;
  for (auto det : kDeterminers) {
    if (std::string_view(lower).starts_with(det)) rest = std::string_view(lower).substr(det.size());
  }
  if (rest.empty()) return false;
  if (is_place_noun(rest)) return true;
  std::size_t space = rest.find(' ');
  std::string_view owner = rest.substr(0, space);
  bool possessive = owner.size() > 1 && (owner.ends_with("'s") || owner.ends_with("'"));
  for (char c : owner) {
    bool word_char = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '\'';
    if (!word_char) possessive = false;
  }
  if (!possessive) return false;
  return space == std::string_view::npos || is_place_noun(rest.substr(space + 1));
}

// ---------------------------------------------------------------------------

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

std::string clean_name(std::string_view text) {
  return std::string(unicode::trim(prompt_text::replace_invisible(text)));
}

LimitedTitle limit_title(std::string_view title) {
  std::string cleaned = prompt_text::replace_invisible(title);
  if (unicode::char_count(cleaned) <= TITLE_LIMIT) return LimitedTitle{std::move(cleaned), std::nullopt};
  std::string cut(unicode::truncate_chars(cleaned, TITLE_LIMIT));
  return LimitedTitle{std::move(cut), std::move(cleaned)};
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::string cleaned = prompt_text::replace_invisible(text);
  std::string_view trimmed = unicode::trim(cleaned);
  if (unicode::char_count(trimmed) <= n) return std::string(trimmed);
  return std::string(unicode::truncate_chars(trimmed, n)) + "...";
}

std::string normalize_spoken_times(std::string_view text) {
  static const regex::Regex re(SPOKEN_TIME_PATTERN);
  return re.replace_all(text, "$1:$2 $3");
}

std::optional<std::string> location_from_details(std::optional<std::string_view> details) {
  if (!details) return std::nullopt;
  std::vector<bool> research = research_line_mask(*details);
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
