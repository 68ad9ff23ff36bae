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

// A repeating task is due on its next slot, or on the one after today's when
// today's is ticked; anything unreadable falls back to the stored date.
std::optional<std::string> effective_due_date(const Candidate& c, std::optional<occurrences::DayNumber> today) {
  if (!c.repeat || !today) return c.due_date;
  auto rule = occurrences::parse_repeat_rule(*c.repeat);
  if (!rule) return c.due_date;
  bool ticked_today = false;
  if (c.last_ticked_slot) {
    auto slot = occurrences::parse_slot(*c.last_ticked_slot);
    ticked_today = slot && slot->day == *today;
  }
  auto next = occurrences::next_occurrence(rule, as_view(c.due_time), *today, ticked_today);
  if (!next) return c.due_date;
  auto slot = occurrences::parse_slot(*next);
  if (!slot) return c.due_date;
  return occurrences::format_date(slot->day);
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
    std::optional<std::string> due_date = effective_due_date(c, today);
    struct Moment {
      std::string at;
      bool at_due;
    };
    std::vector<Moment> moments;
    if (auto at = reminders::resolve_reminder_time(as_view(due_date), as_view(c.due_time), "at")) {
      moments.push_back({std::move(*at), true});
    }
    if (c.remind_offset) {
      auto at = reminders::resolve_reminder_time(as_view(due_date), as_view(c.due_time), *c.remind_offset);
      if (at && std::none_of(moments.begin(), moments.end(), [&](const Moment& m) { return m.at == *at; })) {
        moments.push_back({std::move(*at), false});
      }
    }
    for (Moment& m : moments) {
      if (m.at > now) continue;
      if (window_start && m.at < *window_start) continue;
      auto announced = query_row(store, "SELECT COUNT(*) FROM reminders_announced WHERE task_id = ?1 AND fire_at = ?2",
                                 read_int64, c.id, m.at);
      if (!announced) return std::unexpected(announced.error());
      if (*announced > 0) continue;
      due.push_back(DueReminder{c.id, c.title, std::move(m.at), due_date, c.due_time, m.at_due});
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
