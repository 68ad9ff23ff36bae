#include "core/history/booking.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "shared/base/unicode.h"

namespace vantu::capture_history {
namespace {

constexpr std::array<std::string_view, 6> kBookingVerbs = {"book", "books", "booking", "reserve", "reserving", "rsvp"};
constexpr std::array<std::string_view, 14> kBookingNouns = {
    "room",   "seat",    "seats",  "table",   "hotel",      "court",       "venue",
    "flight", "flights", "ticket", "tickets", "restaurant", "appointment", "reservation"};

// The maximal runs of letters and digits, lower-cased.
std::vector<std::string> booking_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  std::size_t run_start = std::string_view::npos;
  auto close_run = [&](std::size_t end) {
    if (run_start != std::string_view::npos)
      words.push_back(unicode::to_lower(text.substr(run_start, end - run_start)));
    run_start = std::string_view::npos;
  };
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = unicode::next_code_point(text, pos);
    if (unicode::is_alphanumeric(c)) {
      if (run_start == std::string_view::npos) run_start = start;
    } else {
      close_run(start);
    }
  }
  close_run(text.size());
  return words;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

const store::Action::CreateTask* as_create_task(const store::Action& action) {
  return action.get_if<store::Action::CreateTask>();
}

}  // namespace

bool is_booking_text(std::string_view text) {
  bool verb = false;
  bool noun = false;
  for (const auto& word : booking_words(text)) {
    verb = verb || contains(kBookingVerbs, word);
    noun = noun || contains(kBookingNouns, word);
  }
  return verb && noun;
}

bool booking_with_one_task(std::string_view text, std::span<const store::Action> actions) {
  if (!is_booking_text(text)) return false;
  std::size_t tasks = 0;
  bool dated = false;
  for (const auto& action : actions) {
    if (const auto* task = as_create_task(action)) {
      ++tasks;
      dated = dated || task->due_date.has_value();
    }
  }
  return dated && tasks < 2;
}

std::optional<std::string> find_booking_task(std::span<const store::Action> actions) {
  std::vector<const store::Action::CreateTask*> created;
  for (const auto& action : actions) {
    const auto* task = as_create_task(action);
    if (task == nullptr || !task->created_id) continue;
    if (is_booking_text(task->title)) return task->created_id;
    created.push_back(task);
  }
  if (created.empty()) return std::nullopt;
  const store::Action::CreateTask* candidate = nullptr;
  for (const auto* task : created) {
    if (!task->due_date) continue;
    // Byte order; a prefix sorts first; equal dates keep the earlier task.
    if (candidate == nullptr || *task->due_date < *candidate->due_date) candidate = task;
  }
  return (candidate != nullptr ? candidate : created.front())->created_id;
}

std::size_t count_matching_actions(std::span<const store::Action> actions, std::string_view title) {
  return static_cast<std::size_t>(std::count_if(actions.begin(), actions.end(), [&](const store::Action& action) {
    const auto* task = as_create_task(action);
    return task != nullptr && task->title == title;
  }));
}

std::string held_back_note(std::size_t actions, std::size_t rule_proposals, bool research) {
  std::vector<std::string> parts;
  if (actions > 0) parts.push_back(fmt::format("{} action{}", actions, actions == 1 ? "" : "s"));
  if (rule_proposals > 0) {
    parts.push_back(fmt::format("{} rule proposal{}", rule_proposals, rule_proposals == 1 ? "" : "s"));
  }
  if (research) parts.emplace_back("a research request");
  return fmt::format("Held back {} until you answer - a question means nothing has been saved yet.",
                     fmt::join(parts, " and "));
}

}  // namespace vantu::capture_history
