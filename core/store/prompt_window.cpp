#include "core/store/prompt_window.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/store/list_order.h"
#include "shared/base/unicode.h"

namespace vantu::store {
namespace {

constexpr std::size_t kFocusPicks = 10;
constexpr std::size_t kOverdueShare = 5;
constexpr std::int64_t kRecentLimit = 5;

// The date of the label: its first ten bytes, unless the label is shorter or
// the cut would split a character.
std::string_view date_of_label(std::string_view day) {
  if (day.size() < 10) return day;
  if (day.size() > 10 && (static_cast<unsigned char>(day[10]) & 0xC0) == 0x80) return day;
  return day.substr(0, 10);
}

}  // namespace

std::vector<std::size_t> pick_focus_tasks(std::span<const DatedEntry> dated, std::string_view day) {
  std::string_view date = date_of_label(day);
  std::vector<DatedEntry> upcoming;
  std::vector<DatedEntry> overdue;
  for (const DatedEntry& e : dated) (e.due_date >= date ? upcoming : overdue).push_back(e);
  std::stable_sort(upcoming.begin(), upcoming.end(),
                   [](const DatedEntry& a, const DatedEntry& b) { return a.due_date < b.due_date; });
  std::stable_sort(overdue.begin(), overdue.end(),
                   [](const DatedEntry& a, const DatedEntry& b) { return a.due_date > b.due_date; });
  std::size_t upcoming_count = std::min(upcoming.size(), kFocusPicks - std::min(overdue.size(), kOverdueShare));
  std::size_t overdue_count = std::min(overdue.size(), kFocusPicks - upcoming_count);
  std::vector<std::size_t> picks;
  picks.reserve(upcoming_count + overdue_count);
  for (std::size_t i = 0; i < upcoming_count; ++i) picks.push_back(upcoming[i].index);
  for (std::size_t i = 0; i < overdue_count; ++i) picks.push_back(overdue[i].index);
  return picks;
}

namespace {

// Puts the focus picks and the recently finished tasks first, the rest
// keeping their order. Rows need an `id`, a `status` and a `due_date`.
template <class Row>
DbResult<void> put_first_rows(Store& store, std::string_view day, std::vector<Row>& candidates) {
  // Taken before the tasks of hidden projects are left out: a recent task of
  // such a project keeps its place among the five and is then skipped.
  auto recent = query_rows(store,
                           "SELECT t.id FROM tasks t JOIN projects p ON p.id = t.project_id "
                           "WHERE p.archived_at IS NULL AND t.status = 'done' AND t.completed_at IS NOT NULL "
                           "AND t.completed_at >= datetime('now', '-1 day') "
                           "ORDER BY t.completed_at DESC LIMIT ?1",
                           read_text, kRecentLimit);
  if (!recent) return std::unexpected(recent.error());

  std::vector<DatedEntry> dated;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Row& t = candidates[i];
    if (t.status != "done" && t.due_date && !unicode::trim(*t.due_date).empty()) dated.push_back({i, *t.due_date});
  }

  // At most fifteen tasks come first; the rest keep the list order.
  std::vector<std::size_t> first;
  auto place = [&](std::size_t i) {
    if (std::find(first.begin(), first.end(), i) == first.end()) first.push_back(i);
  };
  for (std::size_t i : pick_focus_tasks(dated, day)) place(i);
  for (const std::string& id : *recent) {
    auto hit = std::find_if(candidates.begin(), candidates.end(), [&](const Row& t) { return t.id == id; });
    if (hit != candidates.end()) place(static_cast<std::size_t>(hit - candidates.begin()));
  }
  if (first.empty()) return {};

  // In place: a second vector of every task would cost more than the read.
  std::vector<bool> placed(candidates.size(), false);
  std::vector<Row> front;
  front.reserve(first.size());
  for (std::size_t i : first) {
    placed[i] = true;
    front.push_back(std::move(candidates[i]));
  }
  std::size_t to = candidates.size();
  for (std::size_t from = candidates.size(); from-- > 0;) {
    if (placed[from]) continue;
    if (--to != from) candidates[to] = std::move(candidates[from]);
  }
  std::move(front.begin(), front.end(), candidates.begin());
  return {};
}

PromptRow read_prompt_row(const Row& r) {
  return PromptRow{.id = r.text(0),
                   .title = r.text(1),
                   .project_name = r.text(2),
                   .status = r.text(3),
                   .created_at = r.text(4),
                   .due_date = r.opt_text(5),
                   .origin = r.opt_text(6)};
}

}  // namespace

DbResult<std::vector<Task>> list_prompt_tasks(Store& store, std::string_view day) {
  // Task ids are unique, so leaving out the tasks of hidden projects in SQL
  // drops exactly the ids those projects hold.
  auto listed = list_tasks_for_ai(store);
  if (!listed) return std::unexpected(listed.error());
  if (auto placed = put_first_rows(store, day, *listed); !placed) return std::unexpected(placed.error());
  return listed;
}

DbResult<std::vector<PromptRow>> list_prompt_rows(Store& store, std::string_view day) {
  // The table order list_tasks_for_ai reads, which ties keep.
  auto rows = query_rows(store,
                         "SELECT t.id, t.title, p.name, t.status, t.created_at, t.due_date, t.origin "
                         "FROM tasks t NOT INDEXED CROSS JOIN projects p ON p.id = t.project_id "
                         "WHERE p.archived_at IS NULL AND NOT p.ai_excluded = 1",
                         read_prompt_row);
  if (!rows) return std::unexpected(rows.error());
  detail::list_in_order(*rows);
  if (auto placed = put_first_rows(store, day, *rows); !placed) return std::unexpected(placed.error());
  return rows;
}

}  // namespace vantu::store
