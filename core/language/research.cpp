/*
 * Builds the request and query text for a web search about a task, turns the findings into a
 * marked block for the task's details, and later finds, removes or carries over such blocks line
 * by line. research_line_mask decides which lines belong to a block; strip_research and
 * keep_research_block read its flags by index next to split_lines, so the two must go on splitting
 * alike. Queries are built from stripped details, which keeps earlier findings out of a new
 * search. The remaining functions word the notes and map needs to labels. No state changes between
 * calls.
 */
#include "core/language/research.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "core/language/research_said_lines.h"
#include "core/language/unresolved_place.h"
#include "shared/base/regex.h"
#include "shared/base/unicode.h"

namespace vantu::research {

// Part of this wording is relied on below: is_findings_line knows findings in unclosed blocks by
// their leading dash or by "Could not confirm". The 900 characters asked for stay under
// FINDINGS_LIMIT, so an answer that keeps to them is not cut.
const std::string_view RESEARCH_SYSTEM_PROMPT =
    R"PROMPT(You are researching one item for somebody's to-do list. They asked their assistant to look this up for them, and what you write is appended to that task so they can act on it later.

Be concrete, current and brief. Answer in markdown, and nothing else - no preamble, no closing remarks, no offer to help further.

- At most five options or findings, each a single dash bullet.
- Put the useful specifics IN the bullet: the name, the area, the price, the number, the date, a phone number or booking link where you can find one.
- Never write a paragraph longer than two lines. The answer is read on a phone.
- Keep the whole thing under 900 characters.
- End with one line beginning "Could not confirm:" naming anything you could not verify, or omit that line entirely if everything checked out.
- If the question cannot be answered by searching - it is about the person's own life, their files, or something private - say so in one line and stop. Do not guess.

Today's date is your own: prefer sources from the last few months, and say when something looked out of date.)PROMPT";

namespace {

// Added after the cut, so a shortened text ends up somewhat longer than FINDINGS_LIMIT.
// is_findings_line looks for its opening "_The rest"; change the two together.
constexpr std::string_view kTooLongNote = "\n\n_The rest was too long to keep._";
constexpr std::string_view kQueryDetailsLead = "\n\nWhat the task already says:\n";

struct NeedLabel {
  std::string_view label;
  std::array<std::string_view, 8> words;  // unused slots are empty
};
// The order of the rows does not affect the order of the result. The Location row fills all eight
// slots, so another word there needs a larger array.
constexpr std::array<NeedLabel, 4> kNeedLabels = {{
    {"Location", {"location", "area", "where", "near", "neighbourhood", "neighborhood", "city", "town"}},
    {"Cuisine", {"cuisine", "meal", "food"}},
    {"Guests", {"guests", "party", "people", "covers"}},
    {"Date", {"date", "due date", "event", "when", "occasion", "day"}},
}};

// Lines end at "\n" (a "\r" before it goes with it); a final line feed starts no line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the text, which must outlive them.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only a "\r" in front of a line feed is removed; one at the very end of the text stays part
    // of its line.
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Steps over the line feed. For "a\n\nb\n" this gives "a", an empty line and "b"; the last
    // step lands on the end of the text and the loop stops without a fourth line.
    start = end + 1;
  }
  return lines;
}

template <class Lines>
std::string join_lines(const Lines& lines, std::string_view separator = "\n") {
  std::string out;
  bool first = true;
  for (const auto& line : lines) {
    if (!first) out += separator;
    out += line;
    first = false;
  }
  return out;
}

// Makes the labels fit the middle of a sentence: Location and Date become "location and date".
std::string joined_lower(std::span<const std::string> changed) {
  return unicode::to_lower(join_lines(changed, " and "));
}

// Lines that carry on an old block without a closing marker.
bool is_findings_line(std::string_view trimmed) {
  // Tests plain prefixes, so the caller has to trim the line first.
  return trimmed.starts_with("-") || trimmed.starts_with("_The rest") || trimmed.starts_with("_Research redone") ||
         trimmed.starts_with("Could not confirm");
}

// The label of a slot line ("- Location: Soho" gives "Location"), or none.
std::optional<std::string_view> slot_label(std::string_view line) {
  std::string_view rest = unicode::trim_start(line);
  if (!rest.starts_with("- ") && !rest.starts_with("* ")) return std::nullopt;
  rest.remove_prefix(2);
  std::size_t colon = rest.find(':');
  // The first colon must be followed by a space, which keeps "- 19:30 table" from being read as a
  // slot. The length test comes first so that the index stays in range.
  if (colon == std::string_view::npos || colon + 1 >= rest.size() || rest[colon + 1] != ' ') return std::nullopt;
  std::string_view label = unicode::trim(rest.substr(0, colon));
  // The limit counts bytes, so a label in a non-Latin script reaches it with fewer characters.
  if (label.empty() || label.size() > 40) return std::nullopt;
  for (std::size_t pos = 0; pos < label.size();) {
    // Moves pos forward itself, which is why the loop has no step of its own. Punctuation in the
    // label, as in "- Mom's: yes", rules the line out.
    char32_t c = unicode::next_code_point(label, pos);
    if (c != U' ' && !unicode::is_alphanumeric(c)) return std::nullopt;
  }
  return label;
}

// Both views point into the second text of keep_research_block, with the label lying inside the
// line.
struct Slot {
  std::string_view label;
  std::string_view line;
};

}  // namespace

nlohmann::ordered_json research_request(std::string_view query) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["model"] = RESEARCH_MODEL;
  body["metadata"] = {{"vantu_purpose", "research"}};
  nlohmann::ordered_json messages = nlohmann::ordered_json::array();
  messages.push_back({{"role", "system"}, {"content", RESEARCH_SYSTEM_PROMPT}});
  messages.push_back({{"role", "user"}, {"content", query}});
  body["messages"] = std::move(messages);
  body["temperature"] = 0.2;
  return body;
}

std::string research_query_text(std::string_view title, std::optional<std::string_view> details) {
  // Missing details are treated like empty ones, and then the query is the title alone.
  std::string stripped = strip_research(details.value_or(""));
  std::string query(unicode::trim(title));
  if (!stripped.empty()) {
    query += kQueryDetailsLead;
    query += stripped;
  }
  return query;
}

std::optional<std::string> clean_findings(std::string_view findings) {
  // Takes the blanks before a marker with it, so "Cafe [3]." becomes "Cafe." with no gap. Four
  // digits, as in "[2024]", are left in place.
  static const regex::Regex citation(R"([ \t]*\[\d{1,3}\])");
  std::string without = citation.replace_all(findings, "");
  std::string text(unicode::trim(without));
  if (text.empty()) return std::nullopt;
  if (unicode::char_count(text) > FINDINGS_LIMIT) {
    std::string_view head = unicode::truncate_chars(text, FINDINGS_LIMIT);
    std::size_t last_break = head.rfind('\n');
    // A late line break avoids ending in the middle of a bullet. With the last break after 1100
    // characters the cut moves back to it; with the last break after 500, too much would be lost
    // and the cut stays at the limit.
    if (last_break != std::string_view::npos && unicode::char_count(head.substr(0, last_break)) > 600) {
      head = head.substr(0, last_break);
    }
    // head points into text, so the new string is built in full before it replaces the old one.
    text = std::string(head) + std::string(kTooLongNote);
  }
  return std::string(BLOCK_HEADER) + "\n" + text + "\n" + std::string(BLOCK_END);
}

std::vector<bool> research_line_mask(std::string_view details) {
  std::vector<std::string_view> trimmed;
  for (auto line : split_lines(details)) trimmed.push_back(unicode::trim(line));
  const std::size_t n = trimmed.size();
  std::vector<bool> mask(n, false);
  std::size_t i = 0;
  while (i < n) {
    if (trimmed[i] != BLOCK_HEADER) {
      ++i;
      continue;
    }
    std::size_t marker = i + 1;
    while (marker < n && trimmed[marker] != BLOCK_END) ++marker;
    if (marker < n) {
      // Takes one blank line above the header along, so removing the block leaves no gap. For
      // "Call", blank, header, "- a", end marker, "Bring cash", the flags are 0, 1, 1, 1, 1, 0.
      std::size_t start = i > 0 && trimmed[i - 1].empty() ? i - 1 : i;
      for (std::size_t k = start; k <= marker; ++k) mask[k] = true;
      i = marker + 1;
      continue;
    }
    // An older block: findings lines, and blank lines that lead to more of them.
    mask[i] = true;
    std::size_t j = i + 1;
    while (j < n) {
      if (is_findings_line(trimmed[j])) {
        mask[j++] = true;
      } else if (trimmed[j].empty()) {
        // The blank line is flagged before looking further, so the first one after the findings
        // goes with the block even when ordinary text follows. For header, "- a", blank, "- b",
        // blank, "Bring cash", all but the last line are flagged.
        mask[j++] = true;
        std::size_t next = j;
        while (next < n && trimmed[next].empty()) ++next;
        if (next == n || !is_findings_line(trimmed[next])) break;
      } else {
        break;
      }
    }
    // j is at least i + 1, so the outer loop moves on even when nothing follows the header.
    i = j;
  }
  return mask;
}

std::string strip_research(std::string_view details) {
  auto lines = split_lines(details);
  auto mask = research_line_mask(details);
  std::vector<std::string_view> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!mask[i]) kept.push_back(lines[i]);
  }
  // Lines are joined with a plain line feed, so "\r\n" endings do not survive, even in details
  // without a block.
  return std::string(unicode::trim(join_lines(kept)));
}

// Works in two passes: collect the slot lines of the second text, then walk the first and swap in
// those with the same label. From "- Location: Soho", "- Guests: 4" and the edit "- location:
// Camden", "- Budget: 50" comes "- location: Camden", "- Guests: 4", a blank line and "- Budget:
// 50", with "location" carried.
std::optional<KeptResearch> keep_research_block(std::string_view first, std::string_view second) {
  auto second_lines = split_lines(second);
  auto second_mask = research_line_mask(second);
  std::vector<Slot> slots;
  std::vector<bool> is_slot(second_lines.size(), false);
  for (std::size_t i = 0; i < second_lines.size(); ++i) {
    // Bullets inside a research block can look like slots, so flagged lines are passed over; the
    // first text gets the same treatment below.
    if (second_mask[i]) continue;
    if (auto label = slot_label(second_lines[i])) {
      slots.push_back(Slot{*label, second_lines[i]});
      is_slot[i] = true;
    }
  }
  if (slots.empty()) return std::nullopt;

  auto carried_already = [](const std::vector<std::string>& carried, std::string_view label) {
    return std::ranges::any_of(carried, [&](const std::string& c) { return unicode::ascii_iequals(c, label); });
  };
  auto first_lines = split_lines(first);
  auto first_mask = research_line_mask(first);
  KeptResearch kept;
  std::vector<std::string_view> output;
  for (std::size_t i = 0; i < first_lines.size(); ++i) {
    std::optional<std::string_view> label = first_mask[i] ? std::nullopt : slot_label(first_lines[i]);
    // Finds the first slot with that label, so if the second text repeats a label its first line
    // is the one used.
    auto slot =
        label ? std::ranges::find_if(slots, [&](const Slot& s) { return unicode::ascii_iequals(s.label, *label); })
              : slots.end();
    if (slot == slots.end()) {
      output.push_back(first_lines[i]);
    } else if (!carried_already(kept.carried, slot->label)) {
      output.push_back(slot->line);
      kept.carried.emplace_back(slot->label);
    }
  }
  if (kept.carried.empty()) return std::nullopt;

  std::vector<std::string_view> rest;
  for (std::size_t i = 0; i < second_lines.size(); ++i) {
    // Drops every slot line whose label was carried, repeats included. Slots with a new label
    // remain and are appended with the other text.
    if (is_slot[i] && carried_already(kept.carried, *slot_label(second_lines[i]))) continue;
    rest.push_back(second_lines[i]);
  }
  std::string rest_text(unicode::trim(join_lines(rest)));
  kept.details = join_lines(output);
  if (!rest_text.empty()) kept.details += "\n\n" + rest_text;
  return kept;
}

std::vector<std::string> answer_terms(std::string_view text) { return unresolved_place::place_words(text); }

std::optional<std::string> unfulfilled_search_note(const prompt::LlmResponse& answer,
                                                   const std::optional<prompt::ResearchRequest>& held,
                                                   bool has_answers) {
  if (!held || !has_answers || !answer.clarifications.empty() || answer.research) return std::nullopt;
  std::string_view question = unicode::trim(held->question);
  if (question.empty()) {
    return std::string("You asked me to look something up and I have not - say \"research it\" and I will.");
  }
  // Only a space follows the question, so it is expected to bring its own closing punctuation.
  return "I did not look this up: " + std::string(question) + " Say \"research it\" and I will.";
}

std::vector<std::string> canonical_needs(std::span<const std::string> needs) {
  std::vector<std::string> labels;
  for (const auto& need : needs) {
    std::string_view trimmed = unicode::trim(need);
    for (const auto& entry : kNeedLabels) {
      // The whole trimmed need must equal a word, so "City" gives Location but "city centre" gives
      // nothing. Empty slots are skipped because a blank need would otherwise match them.
      bool named = std::ranges::any_of(
          entry.words, [&](std::string_view word) { return !word.empty() && unicode::ascii_iequals(trimmed, word); });
      if (named && std::ranges::find(labels, entry.label) == labels.end()) labels.emplace_back(entry.label);
    }
  }
  return labels;
}

std::string redone_note(std::span<const std::string> changed, std::optional<std::string_view> place) {
  // is_findings_line recognises this opening, which keeps the note part of a block that has no
  // closing marker.
  std::string note = "_Research redone";
  if (place) {
    note += " for ";
    note += *place;
  }
  return note + " - the " + joined_lower(changed) + " changed._";
}

std::string redo_failed_note(std::span<const std::string> changed) {
  return "The " + joined_lower(changed) +
         " changed, so the old findings no longer applied and were removed - but the new search did not come back. "
         "Press Research this to try again.";
}

std::string query_from_task(std::string_view title, std::optional<std::string_view> details) {
  if (!details) return research_query_text(title, std::nullopt);
  // The said lines go first and the research blocks after them, inside research_query_text. The
  // joined string is a temporary that lives until that call returns.
  return research_query_text(title, join_lines(drop_said_lines(*details)));
}

}  // namespace vantu::research
