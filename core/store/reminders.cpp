#include "core/store/reminders.h"

#include <algorithm>
#include <utility>

#include "core/text/reminders.h"
#include "shared/occurrences.h"

namespace vantu::store {
namespace {

struct Candidate {
  std::string id;
  std::string title;
  std::optional<std::string> due_date;
  std::optional<std::string> due_time;
  std::optional<std::string> remind_offset;
  std::optional<std::string> repeat;
  std::optional<std::string> last_ticked_slot;
};

// Open tasks that can have a moment at all: a due date with a time, or an
// absolute reminder moment.
constexpr std::string_view kCandidatesSql =
    "SELECT t.id, t.title, t.due_date, t.due_time, t.remind_offset, t.repeat, "
    "(SELECT o.slot FROM occurrences o WHERE o.task_id = t.id AND o.done_at IS NOT NULL "
    "ORDER BY o.slot DESC LIMIT 1) "
    "FROM tasks t WHERE t.status = 'open' AND ((t.due_date IS NOT NULL AND t.due_time IS NOT NULL) "
    "OR t.remind_offset GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]')";

std::optional<std::string_view> as_view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// The slot dates a task's reminders are looked at on. A repeating task is
// due on its next slot, or on the one after today's when today's is ticked;
// while today's slot is still open, the slot after it is looked at too, so
// that a warning falling before midnight is raised on its evening rather than
// once the date turns. Anything unreadable falls back to the stored date.
std::vector<std::optional<std::string>> reminder_dates(const Candidate& c,
                                                       std::optional<occurrences::DayNumber> today) {
  if (!c.repeat || !today) return {c.due_date};
  auto rule = occurrences::parse_repeat_rule(*c.repeat);
  if (!rule) return {c.due_date};
  std::optional<occurrences::DayNumber> ticked;
  if (c.last_ticked_slot) {
    if (auto slot = occurrences::parse_slot(*c.last_ticked_slot)) ticked = slot->day;
  }
  auto slot_day = [&](occurrences::DayNumber from, bool strictly_after) -> std::optional<occurrences::DayNumber> {
    auto next = occurrences::next_occurrence(rule, as_view(c.due_time), from, strictly_after);
    if (!next) return std::nullopt;
    auto slot = occurrences::parse_slot(*next);
    if (!slot) return std::nullopt;
    return slot->day;
  };
  const bool ticked_today = ticked == today;
  auto first = slot_day(*today, ticked_today);
  if (!first) return {c.due_date};
  std::vector<std::optional<std::string>> dates{occurrences::format_date(*first)};
  if (*first != *today || ticked_today) return dates;
  if (auto next = slot_day(*today, true); next && ticked != next) dates.push_back(occurrences::format_date(*next));
  return dates;
}

}  // namespace

DbResult<std::vector<DueReminder>> due_reminders(Store& store, std::string_view now, std::int64_t lookback_minutes) {
  auto candidates = query_rows(store, kCandidatesSql, [](const Row& r) {
    return Candidate{r.text(0),     r.text(1),     r.opt_text(2), r.opt_text(3),
                     r.opt_text(4), r.opt_text(5), r.opt_text(6)};
  });
  if (!candidates) return std::unexpected(candidates.error());

  std::string_view today_text = now;
  std::string_view clock = "00:00";
  if (std::size_t t = now.find('T'); t != std::string_view::npos) {
    today_text = now.substr(0, t);
    clock = now.substr(t + 1);
    clock = clock.substr(0, clock.find('T'));
  }
  std::optional<std::string> window_start = reminders::reminder_at(today_text, clock, lookback_minutes);
  std::optional<occurrences::DayNumber> today = occurrences::parse_date(today_text);

  std::vector<DueReminder> due;
  for (const Candidate& c : *candidates) {
    // A moment two slots share is the earlier slot's: one reminder per moment.
    struct Moment {
      std::string at;
      bool at_due;
      std::size_t slot;
    };
    const std::vector<std::optional<std::string>> dates = reminder_dates(c, today);
    std::vector<Moment> moments;
    auto add = [&](std::optional<std::string> at, bool at_due, std::size_t slot) {
      if (at && std::none_of(moments.begin(), moments.end(), [&](const Moment& m) { return m.at == *at; })) {
        moments.push_back({std::move(*at), at_due, slot});
      }
    };
    for (std::size_t slot = 0; slot < dates.size(); ++slot) {
      add(reminders::resolve_reminder_time(as_view(dates[slot]), as_view(c.due_time), "at"), true, slot);
      if (c.remind_offset) {
        add(reminders::resolve_reminder_time(as_view(dates[slot]), as_view(c.due_time), *c.remind_offset), false,
            slot);
      }
    }
    for (Moment& m : moments) {
      if (m.at > now) continue;
      if (window_start && m.at < *window_start) continue;
      auto announced = query_row(store, "SELECT COUNT(*) FROM reminders_announced WHERE task_id = ?1 AND fire_at = ?2",
                                 read_int64, c.id, m.at);
      if (!announced) return std::unexpected(announced.error());
      if (*announced > 0) continue;
      due.push_back(DueReminder{c.id, c.title, std::move(m.at), dates[m.slot], c.due_time, m.at_due});
    }
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const DueReminder& a, const DueReminder& b) { return a.fire_at < b.fire_at; });
  return due;
}

DbResult<void> mark_reminder_announced(Store& store, std::string_view task_id, std::string_view fire_at) {
  auto inserted =
      execute(store, "INSERT OR IGNORE INTO reminders_announced (task_id, fire_at) VALUES (?1, ?2)", task_id, fire_at);
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

}  // namespace vantu::store
