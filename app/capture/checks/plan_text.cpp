/*
 * Reads titles, quotes and history bodies out of plan text, finds the task a text names, and
 * writes the plan's messages. Both task_for_title overloads run the same template, so stored tasks
 * and prompt summaries match by one set of rules. capture_exchange goes from a JSON body through
 * its plan lines to assistant_text, which lays out the reply. The functions share no changing
 * state; their patterns are built on first use.
 */
#include "app/capture/checks/plan_text.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "app/capture/records/history_display.h"
#include "shared/base/regex.h"
#include "shared/base/unicode.h"
#include "shared/capture_words.h"

namespace vantu::plan {
namespace {

// Counts the bytes that do not continue a UTF-8 character, so "café" is 4 although it takes 5
// bytes.
std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A missing member and one that is not a string both read as empty, so callers need only one test.
std::string text_member(const json::Value& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

std::optional<std::string> schedule_line_title(std::string_view line) {
  static const regex::Regex re(R"(^\s*(?:[-*]\s+)?\d{1,2}:\d{2}\s*[-\x{2013}]\s*\d{1,2}:\d{2}\s*\x{00b7}\s*(.+?)\s*$)");
  auto found = re.captures(line);
  if (!found || !found->matched(1)) return std::nullopt;
  return std::string(found->str(1));
}

std::optional<std::string> quoted_text(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kMarks{"'", "\"", "\u2018", "\u2019", "\u201C", "\u201D"};
  std::optional<std::size_t> first_end;
  std::optional<std::size_t> last_start;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t width = 0;
    for (auto mark : kMarks) {
      if (text.substr(i).starts_with(mark)) width = mark.size();
    }
    if (width == 0) {
      ++i;
      continue;
    }
    if (!first_end) {
      first_end = i + width;
    } else {
      // Overwritten at each later mark, so marks in between stay in the result: 'It's late' in
      // single quotes gives It's late.
      last_start = i;
    }
    i += width;
  }
  if (!first_end || !last_start) return std::nullopt;
  return std::string(text.substr(*first_end, *last_start - *first_end));
}

namespace {

// Returns a pointer into the caller's tasks, valid only as long as they are. An exact match ends
// the search even after a prefix candidate was found; the candidate is used only when the loop
// runs out.
template <class Tasks>
auto first_task_for_title(std::string_view text, const Tasks& tasks) -> decltype(&*tasks.begin()) {
  static const regex::Regex note(R"(\s*\([^()]*\)\s*$)");
  const std::string key = capture_words::fold_key(text);
  if (key.empty()) return nullptr;
  const std::string short_key = capture_words::fold_key(note.replace_first(text, ""));
  decltype(&*tasks.begin()) best = nullptr;
  std::size_t best_length = 0;
  for (const auto& task : tasks) {
    const std::string folded = capture_words::fold_key(task.title);
    // Without this skip an empty title would equal an empty short_key, as when the text is nothing
    // but a bracketed note.
    if (folded.empty()) continue;
    if (folded == key || folded == short_key) return &task;
    const std::size_t length = code_points(folded);
    // The strict comparison of lengths keeps the earlier of two equally long titles.
    if (length > 7 && key.starts_with(folded) && length > best_length) {
      best = &task;
      best_length = length;
    }
  }
  return best;
}

}  // namespace

const store::Task* task_for_title(std::string_view text, std::span<const store::Task> tasks) {
  return first_task_for_title(text, tasks);
}

const pipeline::TaskSummary* task_for_title(std::string_view text, const pipeline::TaskList& tasks) {
  return first_task_for_title(text, tasks);
}

std::string adjust_plan_summary(std::string_view summary, std::uint64_t withheld) {
  static const regex::Regex re(R"(^Planned (\d+) tasks?\b)");
  if (auto found = re.captures(summary)) {
    auto digits = found->str(1);
    std::uint64_t n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc{}) n = 0;
    // The numbers are unsigned, so subtracting more than n would wrap to a huge count; the test
    // stops at 0 instead.
    const std::uint64_t left = n > withheld ? n - withheld : 0;
    // Only the matched head is rewritten: "Planned 5 tasks for today" with 2 withheld becomes
    // "Planned 3 tasks" followed by the untouched " for today".
    return fmt::format("Planned {} task{}{}", left, left == 1 ? "" : "s", summary.substr(found->whole().end));
  }
  return fmt::format("{} ({} agent task{} left out)", summary, withheld, withheld == 1 ? "" : "s");
}

std::string assistant_text(std::string_view reply, std::span<const std::string> lines) {
  std::vector<std::string_view> kept;
  for (const auto& line : lines) {
    auto trimmed = unicode::trim(line);
    if (!trimmed.empty()) kept.push_back(trimmed);
  }
  // With no line to add, the reply goes back exactly as given, trailing spaces included; it is
  // trimmed only when a list follows.
  if (kept.empty()) return std::string(reply);
  std::string out(unicode::trim_end(reply));
  if (!out.empty()) out += "\n\n";
  for (auto line : kept) {
    out += "- ";
    out += line;
    out += '\n';
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> capture_exchange(const json::Value& body) {
  if (!body.is_object()) return std::nullopt;
  const std::string transcript = text_member(body, "transcript");
  const bool scheduled = transcript == kScheduledPlanPrompt;
  const std::string kind = text_member(body, "input_kind");
  if ((kind == "mcp" || kind == "plan") && !scheduled) return std::nullopt;
  if (unicode::trim(transcript).empty()) return std::nullopt;
  const std::vector<std::string> lines = capture_history::read_plan_lines(body);
  std::string reply(unicode::trim(text_member(body, "summary")));
  // A failed capture may have no summary, so its error message stands in as the reply.
  if (reply.empty()) reply = std::string(unicode::trim(text_member(body, "error_message")));
  if (reply.empty() && lines.empty()) return std::nullopt;
  return std::pair{scheduled ? std::string(kScheduledPlanUserText) : transcript, assistant_text(reply, lines)};
}

}  // namespace vantu::plan
