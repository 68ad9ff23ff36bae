/*
 * Builds the ordered task list a prompt shows, and reads the plain rows and projects a prompt
 * cache keeps. Both list functions first get their tasks in list order; put_first_rows then moves
 * the focus picks and the recently finished tasks to the front, so any sorting has to come before
 * it. Query failures come back as the error of a DbResult, while the source row and project
 * readers can also keep a bad column's error inside the row itself.
 */
#include "core/store/prompt_window.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/store/list_order.h"
#include "shared/base/unicode.h"

namespace vantu::store {
namespace {

// Must not exceed kFocusPicks: pick_focus_tasks subtracts up to this many from it in unsigned
// arithmetic, which would wrap to a huge count.
constexpr std::size_t kOverdueShare = 5;

}  // namespace

namespace detail {
std::string_view date_of_label(std::string_view day) {
  if (day.size() < 10) return day;
  // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut before it would leave half a
  // character.
  if (day.size() > 10 && (static_cast<unsigned char>(day[10]) & 0xC0) == 0x80) return day;
  return day.substr(0, 10);
}
}  // namespace detail

std::vector<std::size_t> pick_focus_tasks(std::span<const DatedEntry> dated, std::string_view day) {
  std::string_view date = detail::date_of_label(day);
  std::vector<DatedEntry> upcoming;
  std::vector<DatedEntry> overdue;
  // Dates compare as text, which follows the calendar only while they are zero-padded
  // year-month-day. A date equal to the day is upcoming.
  for (const DatedEntry& e : dated) (e.due_date >= date ? upcoming : overdue).push_back(e);
  std::stable_sort(upcoming.begin(), upcoming.end(),
                   [](const DatedEntry& a, const DatedEntry& b) { return a.due_date < b.due_date; });
  std::stable_sort(overdue.begin(), overdue.end(),
                   [](const DatedEntry& a, const DatedEntry& b) { return a.due_date > b.due_date; });
  // With 12 upcoming and 2 overdue this gives 10 - 2 = 8, and the next line gives 2. With 3
  // upcoming and 12 overdue it gives 3, which leaves 7 places for overdue ones.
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
  auto recent = recently_done_ids(store);
  if (!recent) return std::unexpected(recent.error());
  put_first_places(candidates, day, *recent, [](const Row& t) {
    // These fields point into the row, so they hold only until put_first_places moves it; both of
    // its lookups end before the first move.
    return FirstPlaceFields{.id = t.id, .status = t.status, .due_date = &t.due_date};
  });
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

PromptSourceRow read_source_row(const Row& r) {
  PromptSourceRow row{.rowid = r.int64(0)};
  // The project id is read first, so a failure in a later column still leaves the row tied to its
  // project.
  try {
    row.project_id = r.text(1);
    row.id = r.text(2);
    row.title = r.text(3);
    row.status = r.text(4);
    row.created_at = r.text(5);
    row.due_date = r.opt_text(6);
    row.origin = r.opt_text(7);
  } catch (...) {
    row.error = detail::column_error_from_current_exception();
    return row;
  }
  // Read apart from the other columns: an unreadable finishing time only sets a flag and the row
  // stays usable.
  try {
    row.completed_at = r.opt_text(8);
  } catch (...) {
    row.odd_completed = true;
  }
  return row;
}

// read_source_row takes these columns by position, 0 to 8, so the two must change together.
constexpr std::string_view kSourceColumns =
    "SELECT t.rowid, t.project_id, t.id, t.title, t.status, t.created_at, t.due_date, t.origin, "
    "t.completed_at FROM tasks t";

}  // namespace

namespace detail {
bool blank(std::string_view text) { return unicode::trim(text).empty(); }
}  // namespace detail

DbResult<std::vector<std::string>> recently_done_ids(Store& store) {
  // Taken before the tasks of hidden projects are left out: a recent task of
  // such a project keeps its place among the five and is then skipped.
  return query_rows(store,
                    "SELECT t.id FROM tasks t JOIN projects p ON p.id = t.project_id "
                    "WHERE p.archived_at IS NULL AND t.status = 'done' AND t.completed_at IS NOT NULL "
                    "AND t.completed_at >= datetime('now', '-1 day') "
                    "ORDER BY t.completed_at DESC LIMIT ?1",
                    read_text, static_cast<std::int64_t>(kRecentlyDoneLimit));
}

// Uses the same time expression as the filter in recently_done_ids; if one changes without the
// other, they disagree on which tasks are recent.
DbResult<std::string> recently_done_cutoff(Store& store) {
  return query_row(store, "SELECT datetime('now', '-1 day')", read_text);
}

DbResult<std::vector<PromptSourceRow>> read_prompt_source_rows(Store& store) {
  // Table order: the order list_tasks_for_ai reads, which ties keep.
  static const std::string sql = std::string(kSourceColumns) + " NOT INDEXED";
  // Sized first: a row is large, and growing the vector moves every row again.
  auto count = query_row(store, "SELECT COUNT(*) FROM tasks", read_int64);
  if (!count) return std::unexpected(count.error());
  auto stmt = store.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<PromptSourceRow> out;
  // The count only sizes the vector, and the loop reads to the end whatever it was. Clamping keeps
  // a negative value from becoming a huge size in the cast.
  out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(*count, 0)));
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return out;
    try {
      out.push_back(read_source_row(stmt->row()));
    } catch (...) {
      // Reached by what read_source_row does not catch itself, such as a failing rowid; this fails
      // the whole read, not just one row.
      return std::unexpected(detail::column_error_from_current_exception());
    }
  }
}

DbResult<std::optional<PromptSourceRow>> read_prompt_source_row(Store& store, std::string_view task_id) {
  static const std::string sql = std::string(kSourceColumns) + " WHERE t.id = ?1";
  return query_optional(store, sql, read_source_row, task_id);
}

// A null ai_excluded makes the condition null, which COALESCE turns into 0, so the project is
// hidden. The WHERE clause in list_prompt_rows drops the same projects, since a null condition
// selects no row.
DbResult<std::vector<PromptProject>> read_prompt_projects(Store& store) {
  return query_rows(store,
                    // A project without an id joins no task.
                    "SELECT id, COALESCE(archived_at IS NULL AND NOT ai_excluded = 1, 0), name, "
                    "archived_at IS NULL FROM projects WHERE id IS NOT NULL",
                    [](const Row& r) {
                      PromptProject p{.id = r.text(0), .shown = r.int64(1) != 0, .live = r.int64(3) != 0};
                      try {
                        // Read last and on its own, so a project with a bad name still reports
                        // whether it is shown and live.
                        p.name = r.text(2);
                      } catch (...) {
                        p.error = detail::column_error_from_current_exception();
                      }
                      return p;
                    });
}

DbResult<std::vector<Task>> list_prompt_tasks(Store& store, std::string_view day) {
  // Task ids are unique, so leaving out the tasks of hidden projects in SQL
  // drops exactly the ids those projects hold.
  auto listed = list_tasks_for_ai(store);
  if (!listed) return std::unexpected(listed.error());
  if (auto placed = put_first_rows(store, day, *listed); !placed) return std::unexpected(placed.error());
  return listed;
}

// SQLite keeps the table order of a CROSS JOIN as written, so tasks is the outer loop and its rows
// arrive in table order.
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
