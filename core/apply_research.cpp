// Research blocks in task details, as far as an update of the details needs
// them: which lines are findings, the details without them, and carrying
// restated slot lines ("- Location: Soho") into the details in place.
#include <algorithm>
#include <array>

#include "core/apply_internal.h"
#include "shared/unicode.h"

namespace vantu::store::apply_detail {
namespace {

constexpr std::string_view kHeader = "**Research**";
constexpr std::string_view kEndMarker = "<!-- /research -->";

// Lines split at line feeds; a carriage return before the line feed goes with
// it, and a final line feed starts no further line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text, so that text must outlive the result. Empty text gives
  // no lines, while "a\n\nb" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // After the last line this lands one past the text's size, which ends the loop.
    start = end + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// A line that belongs to an older block without its end marker.
bool is_findings_line(std::string_view trimmed) {
  return trimmed.starts_with('-') || trimmed.starts_with("_The rest") || trimmed.starts_with("_Research redone") ||
         trimmed.starts_with("Could not confirm");
}

// Returns one flag per line, at the same index as the line, so callers can walk both together. A
// block with an end marker is masked whole, whatever it holds; without one, only lines that look
// like findings, and blanks beside them, are taken.
std::vector<bool> mask_lines(const std::vector<std::string_view>& lines) {
  const std::size_t n = lines.size();
  std::vector<bool> mask(n, false);
  std::size_t i = 0;
  while (i < n) {
    if (unicode::trim(lines[i]) != kHeader) {
      ++i;
      continue;
    }
    // While end stays at n, no end marker has been found.
    std::size_t end = n;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (unicode::trim(lines[j]) == kEndMarker) {
        end = j;
        break;
      }
    }
    if (end < n) {
      for (std::size_t j = i; j <= end; ++j) mask[j] = true;
      // The blank line before the block goes with it, so that removing the block does not leave
      // two blank lines in a row.
      if (i > 0 && unicode::trim(lines[i - 1]).empty()) mask[i - 1] = true;
      i = end + 1;
      continue;
    }
    mask[i] = true;
    std::size_t k = i + 1;
    while (k < n) {
      std::string_view t = unicode::trim(lines[k]);
      if (is_findings_line(t)) {
        mask[k++] = true;
        continue;
      }
      // Ordinary text ends the block. k stays on that line, so the outer loop looks at it again
      // and can find another header there.
      if (!t.empty()) break;
      // A blank line belongs to the block; the block goes on past it only
      // when findings follow.
      mask[k] = true;
      // Looks past the whole run of blanks. For header, "- a", "", "", "Call Bob" only the first
      // blank is masked; were the last line "- b", both blanks and "- b" would be.
      std::size_t m = k + 1;
      while (m < n && unicode::trim(lines[m]).empty()) ++m;
      ++k;
      if (m == n || !is_findings_line(unicode::trim(lines[m]))) break;
    }
    i = k;
  }
  return mask;
}

// The label of a slot line: a "- " or "* " bullet, a label of 1 to 40 bytes
// of spaces and letters or digits, ":" and a space.
std::optional<std::string_view> slot_label(std::string_view line) {
  std::string_view s = unicode::trim_start(line);
  if (!s.starts_with("- ") && !s.starts_with("* ")) return std::nullopt;
  s.remove_prefix(2);
  std::size_t colon = s.find(':');
  // Only the first colon counts, and a space must follow it: "- 12:30 table" has no label, "-
  // Location: Soho" has "Location".
  if (colon == std::string_view::npos || !s.substr(colon + 1).starts_with(' ')) return std::nullopt;
  std::string_view label = unicode::trim(s.substr(0, colon));
  if (label.empty() || label.size() > 40) return std::nullopt;
  for (std::size_t pos = 0; pos < label.size();) {
    // next_code_point moves pos forward, which is why the loop header has no step.
    char32_t c = unicode::next_code_point(label, pos);
    if (c != U' ' && !unicode::is_alphanumeric(c)) return std::nullopt;
  }
  return label;
}

struct SlotLine {
  std::string_view label;
  std::string_view line;
};

}  // namespace

std::vector<bool> research_line_mask(std::string_view details) { return mask_lines(split_lines(details)); }

std::string strip_research(std::string_view details) {
  auto lines = split_lines(details);
  auto mask = mask_lines(lines);
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!mask[i]) kept.push_back(lines[i]);
  }
  // The trimmed view points into a temporary string, so it is copied within the same statement.
  return std::string(unicode::trim(join_lines(kept)));
}

// A need must equal a listed word as a whole, ignoring ASCII case; others are dropped. Results
// follow the order of the needs without repeats: "area", "Party", "where" give "Location",
// "Guests".
std::vector<std::string> canonical_needs(const std::vector<std::string>& needs) {
  struct Slot {
    std::string_view label;
    std::vector<std::string_view> words;
  };
  static const std::array<Slot, 4> kSlots = {{
      {"Location", {"location", "area", "where", "near", "neighbourhood", "neighborhood", "city", "town"}},
      {"Cuisine", {"cuisine", "meal", "food"}},
      {"Guests", {"guests", "party", "people", "covers"}},
      {"Date", {"date", "due date", "event", "when", "occasion", "day"}},
  }};
  std::vector<std::string> out;
  for (const std::string& need : needs) {
    std::string_view trimmed = unicode::trim(need);
    for (const Slot& slot : kSlots) {
      bool named = false;
      for (std::string_view word : slot.words) named = named || unicode::ascii_iequals(trimmed, word);
      if (named && std::find(out.begin(), out.end(), slot.label) == out.end()) out.emplace_back(slot.label);
    }
  }
  return out;
}

// For previous "- Location: Soho\n- Guests: 4" and appended "- Location: Camden\nBring cake", the
// merged text is "- Location: Camden\n- Guests: 4\n\nBring cake" and the carried labels are
// "Location". Returns nullopt when no appended slot line matches one in previous.
std::optional<KeptResearch> keep_research_block(std::string_view previous, std::string_view appended) {
  auto new_lines = split_lines(appended);
  auto new_mask = mask_lines(new_lines);
  std::vector<SlotLine> restated;
  for (std::size_t i = 0; i < new_lines.size(); ++i) {
    // Findings are bullets too and could pass for slot lines, so masked lines are left out.
    if (new_mask[i]) continue;
    if (auto label = slot_label(new_lines[i])) restated.push_back({*label, new_lines[i]});
  }
  if (restated.empty()) return std::nullopt;

  auto carried_already = [](const std::vector<std::string>& carried, std::string_view label) {
    for (const auto& c : carried) {
      if (unicode::ascii_iequals(c, label)) return true;
    }
    return false;
  };

  auto old_lines = split_lines(previous);
  auto old_mask = mask_lines(old_lines);
  std::vector<std::string_view> out;
  std::vector<std::string> carried;
  for (std::size_t i = 0; i < old_lines.size(); ++i) {
    // Masked old lines get no label and are copied unchanged, which keeps the research block where
    // it stands.
    auto label = old_mask[i] ? std::nullopt : slot_label(old_lines[i]);
    const SlotLine* match = nullptr;
    if (label) {
      for (const SlotLine& s : restated) {
        if (unicode::ascii_iequals(s.label, *label)) {
          match = &s;
          break;
        }
      }
    }
    if (!match) {
      out.push_back(old_lines[i]);
      continue;
    }
    // A further old line with a label already carried is dropped, so the new value stands once.
    if (carried_already(carried, match->label)) continue;
    out.push_back(match->line);
    carried.emplace_back(match->label);
  }
  if (carried.empty()) return std::nullopt;

  std::vector<std::string_view> rest;
  for (std::size_t i = 0; i < new_lines.size(); ++i) {
    auto label = new_mask[i] ? std::nullopt : slot_label(new_lines[i]);
    // Slot lines whose label previous lacks stay in the rest and are appended below.
    if (label && carried_already(carried, *label)) continue;
    rest.push_back(new_lines[i]);
  }
  std::string merged = join_lines(out);
  // Needs a name of its own because rest_text points into it until the append.
  const std::string rest_joined = join_lines(rest);
  std::string_view rest_text = unicode::trim(rest_joined);
  if (!rest_text.empty()) {
    merged += "\n\n";
    merged += rest_text;
  }
  return KeptResearch{std::move(merged), std::move(carried)};
}

}  // namespace vantu::store::apply_detail
