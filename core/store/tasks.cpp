#include "core/store/tasks.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/store/json_text.h"
#include "core/store/list_order.h"
#include "core/store/task_list_sql.h"
#include "core/store/time.h"
#include "shared/base/unicode.h"

namespace vantu::store {
namespace {

// A task is blocked while an unfinished task blocks it.
constexpr std::string_view kBlocked =
    "EXISTS(SELECT 1 FROM task_links l JOIN tasks b ON b.id = l.from_task "
    "WHERE l.to_task = t.id AND l.kind = 'blocks' AND b.status <> 'done')";

// The order of every task list; the row id keeps tasks created in the same
// second in the order they were stored.
constexpr std::string_view kTaskOrder = " ORDER BY t.status <> 'done' DESC, t.created_at DESC, t.rowid";

// The columns of a `Task`, as read_task reads them. The blocked flag and
// the last-done columns are computed here, so no query runs per task; `a` is
// the project's access row.
std::string task_columns() {
  return fmt::format(
      "SELECT t.id, t.project_id, p.name, t.title, t.details, t.priority, t.status, t.created_at, t.due_date, {}, "
      "t.estimate_minutes, t.due_time, t.origin, t.remind_offset, a.can_edit, a.read_only_reason, "
      "a.membership_role, t.repeat, "
      "(SELECT o.slot FROM occurrences o WHERE o.task_id = t.id AND o.done_at IS NOT NULL "
      "ORDER BY o.slot DESC LIMIT 1), "
      "(SELECT o.done_at FROM occurrences o WHERE o.task_id = t.id AND o.done_at IS NOT NULL "
      "ORDER BY o.slot DESC LIMIT 1) ",
      kBlocked);
}

// Built once, so each statement keeps one text and stays in the cache.
const std::string& get_task_sql() {
  static const std::string sql =
      task_columns() +
      "FROM tasks t JOIN projects p ON p.id = t.project_id JOIN project_access a ON a.project_id = p.id "
      "WHERE t.id = ?1";
  return sql;
}

// Lists compute each project's access once, not once a task. One project's
// tasks come through the project index and SQLite sorts them. Every
// project's come in table order (a scan beats the index when nearly every
// row is read, and it is the order ties keep) and list_in_order sorts them:
// sorting a whole store in SQLite spills to disk.
std::string list_sql(bool one_project, std::string_view where) {
  return fmt::format(
      "WITH access AS MATERIALIZED "
      "(SELECT project_id, can_edit, read_only_reason, membership_role FROM project_access) "
      "{}FROM tasks t{} CROSS JOIN projects p ON p.id = t.project_id CROSS JOIN access a ON a.project_id = p.id {}{}",
      task_columns(), one_project ? "" : " NOT INDEXED", where, one_project ? kTaskOrder : "");
}

// The MCP list's row, with the details column or NULL in its place.
std::string line_sql(bool with_status, bool with_details) {
  return fmt::format(
      "SELECT t.id, t.title, t.priority, t.due_date, t.due_time, t.estimate_minutes, {}, {} FROM tasks t "
      "WHERE t.project_id = ?1{}{}",
      kBlocked, with_details ? "t.details" : "NULL", with_status ? " AND t.status = ?2" : "", kTaskOrder);
}

// Any value that is not an integer reads as no estimate: the column has no
// type check, and an odd value must not hide the task.
std::optional<std::int64_t> lenient_estimate(const Row& r, int col) {
  try {
    return r.opt_int64(col);
  } catch (...) {
    return std::nullopt;
  }
}

Task read_task(const Row& r) {
  Task t;
  t.id = r.text(0);
  t.project_id = r.text(1);
  t.project_name = r.text(2);
  t.title = r.text(3);
  t.details = r.opt_text(4);
  t.priority = r.text(5);
  t.status = r.text(6);
  t.created_at = r.text(7);
  t.due_date = r.opt_text(8);
  t.blocked = r.flag(9);
  t.estimate_minutes = lenient_estimate(r, 10);
  t.due_time = r.opt_text(11);
  t.origin = r.opt_text(12);
  t.remind_offset = r.opt_text(13);
  t.can_edit = r.flag(14);
  t.read_only_reason = r.opt_text(15);
  t.membership_role = r.opt_text(16);
  t.repeat = r.opt_text(17);
  t.last_done_slot = r.opt_text(18);
  t.last_done_at = r.opt_text(19);
  return t;
}

}  // namespace

json::Value to_json(const Task& t) {
  json::Value v = json::Value::object();
  v["can_edit"] = t.can_edit;
  v["read_only_reason"] = opt_json(t.read_only_reason);
  v["membership_role"] = opt_json(t.membership_role);
  v["id"] = t.id;
  v["project_id"] = t.project_id;
  v["project_name"] = t.project_name;
  v["title"] = t.title;
  v["details"] = opt_json(t.details);
  v["priority"] = t.priority;
  v["status"] = t.status;
  v["created_at"] = t.created_at;
  v["due_date"] = opt_json(t.due_date);
  v["due_time"] = opt_json(t.due_time);
  v["blocked"] = t.blocked;
  v["estimate_minutes"] = t.estimate_minutes ? json::Value(*t.estimate_minutes) : json::Value(nullptr);
  v["remind_offset"] = opt_json(t.remind_offset);
  v["origin"] = opt_json(t.origin);
  v["repeat"] = opt_json(t.repeat);
  v["last_done_slot"] = opt_json(t.last_done_slot);
  v["last_done_at"] = opt_json(t.last_done_at);
  return v;
}

std::string_view task_origin_word(TaskOrigin origin) {
  switch (origin) {
    case TaskOrigin::Mcp:
      return "mcp";
    case TaskOrigin::Voice:
      return "voice";
    case TaskOrigin::Manual:
      return "manual";
  }
  return "manual";
}

DbResult<std::optional<Task>> get_task(Store& store, std::string_view task_id) {
  return query_optional(store, get_task_sql(), read_task, task_id);
}

DbResult<std::optional<PlacedTask>> get_placed_task(Store& store, std::string_view task_id) {
  static const std::string sql =
      task_columns() +
      ", t.rowid, p.archived_at IS NOT NULL "
      "FROM tasks t JOIN projects p ON p.id = t.project_id JOIN project_access a ON a.project_id = p.id "
      "WHERE t.id = ?1";
  return query_optional(
      store, sql, [](const Row& r) { return PlacedTask{read_task(r), r.int64(20), r.flag(21)}; }, task_id);
}

namespace {

// A task list's statement and the count that sizes its vector: a `Task` is
// large, and a vector that grows moves every task it holds into new memory
// again, which costs more than reading them.
struct ListQuery {
  std::string rows;
  std::string count;
  bool sorted_by_sql;
};

ListQuery list_query(bool one_project, std::string_view where) {
  return {list_sql(one_project, where),
          fmt::format("SELECT COUNT(*) FROM tasks t JOIN projects p ON p.id = t.project_id {}", where), one_project};
}

const ListQuery& one_project_query() {
  static const ListQuery query = list_query(true, "WHERE t.project_id = ?1");
  return query;
}

const ListQuery& every_project_query() {
  static const ListQuery query = list_query(false, "WHERE p.archived_at IS NULL");
  return query;
}

template <class... Args>
DbResult<std::vector<Task>> read_task_list(Store& store, const ListQuery& query, const Args&... args) {
  // Only a size hint: a write between the two statements changes nothing.
  auto count = query_row(store, query.count, read_int64, args...);
  if (!count) return std::unexpected(count.error());
  auto stmt = store.prepare_cached(query.rows);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_all(args...); !b) return std::unexpected(b.error());
  std::vector<Task> out;
  out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(*count, 0)));
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) break;
    try {
      out.push_back(read_task(stmt->row()));
    } catch (...) {
      return std::unexpected(detail::column_error_from_current_exception());
    }
  }
  if (!query.sorted_by_sql) detail::list_in_order(out);
  return out;
}

// ---- Every project's tasks, side by side ----------------------------------------
//
// The one statement above asks SQLite for three index lookups a task (the
// blocked flag and the two last-done columns) and one more for its project:
// on a whole store that is most of the read. Here the links, the ticked
// occurrences and the projects are each read once into maps, and the tasks
// in one table scan, all inside one read snapshot. Any value the strict row
// read would refuse, or a shape these maps cannot mirror exactly, gives no
// list, and the caller runs the one statement, whose result (or error) is
// the reference.

constexpr std::string_view kListedProjects =
    "SELECT p.id, p.name, a.can_edit, a.read_only_reason, a.membership_role "
    "FROM projects p JOIN project_access a ON a.project_id = p.id WHERE p.archived_at IS NULL";
constexpr std::string_view kBlockedSql =
    "SELECT l.to_task FROM task_links l JOIN tasks b ON b.id = l.from_task "
    "WHERE l.kind = 'blocks' AND b.status <> 'done'";
// The same subqueries as the one statement, so ties among slots fall alike.
constexpr std::string_view kLastDoneSql =
    "SELECT d.task_id, "
    "(SELECT o.slot FROM occurrences o WHERE o.task_id = d.task_id AND o.done_at IS NOT NULL "
    "ORDER BY o.slot DESC LIMIT 1), "
    "(SELECT o.done_at FROM occurrences o WHERE o.task_id = d.task_id AND o.done_at IS NOT NULL "
    "ORDER BY o.slot DESC LIMIT 1) "
    "FROM (SELECT DISTINCT task_id FROM occurrences WHERE done_at IS NOT NULL) d";
constexpr std::string_view kTasksSql =
    "SELECT t.project_id, t.id, t.title, t.details, t.priority, t.status, t.created_at, t.due_date, "
    "t.estimate_minutes, t.due_time, t.origin, t.remind_offset, t.repeat FROM tasks t NOT INDEXED";

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

// A listed project's columns as the statement joins them; `odd` when one of
// them would fail the strict read.
struct ProjectColumns {
  std::string name;
  bool can_edit = true;
  std::optional<std::string> read_only_reason;
  std::optional<std::string> membership_role;
  bool odd = false;
};

struct LastDone {
  std::optional<std::string> slot;
  std::optional<std::string> done_at;
  bool odd = false;
};

// Steps `stmt` to the end, handing each row to `each`; false on any failure.
template <class F>
bool each_row(Statement& stmt, F&& each) {
  for (;;) {
    auto has_row = stmt.step();
    if (!has_row) return false;
    if (!*has_row) return true;
    if (!each(stmt.row())) return false;
  }
}

// `projects_sql` reads the listed projects' id, name and access columns.
std::optional<std::vector<Task>> read_every_task_apart(Store& store, std::string_view projects_sql) {
  ReadSnapshot together(store);
  if (!together.begin()) return std::nullopt;

  TextMap<ProjectColumns> projects;
  {
    auto stmt = store.prepare_cached(projects_sql);
    if (!stmt) return std::nullopt;
    const bool read = each_row(*stmt, [&](const Row& r) {
      if (r.is_null(0)) return true;  // joins no task
      std::string id;
      try {
        id = r.text(0);
      } catch (...) {
        return false;  // an id only the statement's own comparison can place
      }
      ProjectColumns p;
      try {
        p.name = r.text(1);
        p.can_edit = r.flag(2);
        p.read_only_reason = r.opt_text(3);
        p.membership_role = r.opt_text(4);
      } catch (...) {
        p.odd = true;
      }
      return projects.emplace(std::move(id), std::move(p)).second;
    });
    if (!read) return std::nullopt;
  }

  // A value that is not text never equals a task's id, which must be text.
  auto text_or_none = [](const Row& r, int col) -> std::optional<std::string_view> {
    try {
      return r.text_view(col);
    } catch (...) {
      return std::nullopt;
    }
  };
  TextMap<bool> blocked;
  {
    auto stmt = store.prepare_cached(kBlockedSql);
    if (!stmt) return std::nullopt;
    const bool read = each_row(*stmt, [&](const Row& r) {
      if (auto id = text_or_none(r, 0)) blocked.emplace(std::string(*id), true);
      return true;
    });
    if (!read) return std::nullopt;
  }
  TextMap<LastDone> last_done;
  {
    auto stmt = store.prepare_cached(kLastDoneSql);
    if (!stmt) return std::nullopt;
    const bool read = each_row(*stmt, [&](const Row& r) {
      auto id = text_or_none(r, 0);
      if (!id) return true;
      LastDone d;
      try {
        d.slot = r.opt_text(1);
        d.done_at = r.opt_text(2);
      } catch (...) {
        d.odd = true;
      }
      last_done.emplace(std::string(*id), std::move(d));
      return true;
    });
    if (!read) return std::nullopt;
  }

  std::vector<Task> out;
  // Only a size hint, read in the same snapshot.
  auto count = query_row(store, "SELECT COUNT(*) FROM tasks", read_int64);
  if (!count) return std::nullopt;
  out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(*count, 0)));
  auto stmt = store.prepare_cached(kTasksSql);
  if (!stmt) return std::nullopt;
  const bool read = each_row(*stmt, [&](const Row& r) {
    try {
      const std::string_view project_id = r.text_view(0);
      auto project = projects.find(project_id);
      if (project == projects.end()) return true;  // archived, or no such project
      if (project->second.odd) return false;
      Task& t = out.emplace_back();
      t.id = r.text_view(1);
      t.project_id = project_id;
      t.project_name = project->second.name;
      t.title = r.text_view(2);
      t.details = r.opt_text_view(3);
      t.priority = r.text_view(4);
      t.status = r.text_view(5);
      t.created_at = r.text_view(6);
      t.due_date = r.opt_text_view(7);
      t.blocked = blocked.contains(t.id);
      t.estimate_minutes = lenient_estimate(r, 8);
      t.due_time = r.opt_text_view(9);
      t.origin = r.opt_text_view(10);
      t.remind_offset = r.opt_text_view(11);
      t.can_edit = project->second.can_edit;
      t.read_only_reason = project->second.read_only_reason;
      t.membership_role = project->second.membership_role;
      t.repeat = r.opt_text_view(12);
      if (auto done = last_done.find(t.id); done != last_done.end()) {
        if (done->second.odd) return false;
        t.last_done_slot = done->second.slot;
        t.last_done_at = done->second.done_at;
      }
      return true;
    } catch (...) {
      return false;
    }
  });
  if (!read) return std::nullopt;
  detail::list_in_order(out);
  return out;
}

}  // namespace

std::string_view list_tasks_sql(bool one_project) {
  return one_project ? one_project_query().rows : every_project_query().rows;
}

const std::array<std::string_view, 4>& every_task_list_sql() {
  static constexpr std::array<std::string_view, 4> sql = {kListedProjects, kBlockedSql, kLastDoneSql, kTasksSql};
  return sql;
}

DbResult<std::vector<Task>> list_tasks(Store& store, std::optional<std::string_view> project_id) {
  if (project_id) return read_task_list(store, one_project_query(), *project_id);
  if (auto apart = read_every_task_apart(store, kListedProjects)) return std::move(*apart);
  return read_task_list(store, every_project_query());
}

DbResult<std::vector<Task>> list_tasks_for_ai(Store& store) {
  static const ListQuery query = list_query(false, "WHERE p.archived_at IS NULL AND NOT p.ai_excluded = 1");
  static const std::string projects = std::string(kListedProjects) + " AND NOT p.ai_excluded = 1";
  if (auto apart = read_every_task_apart(store, projects)) return std::move(*apart);
  return read_task_list(store, query);
}

std::string_view task_lines_sql(bool with_status, bool with_details) {
  static const std::string sql[2][2] = {{line_sql(false, false), line_sql(false, true)},
                                        {line_sql(true, false), line_sql(true, true)}};
  return sql[with_status][with_details];
}

DbResult<std::size_t> for_each_task_line(Store& store, std::string_view project_id,
                                         std::optional<std::string_view> status, bool with_details,
                                         const std::function<void(const TaskLine&)>& each) {
  auto stmt = store.prepare_cached(task_lines_sql(status.has_value(), with_details));
  if (!stmt) return std::unexpected(stmt.error());
  auto bound = status ? stmt->bind_all(project_id, *status) : stmt->bind_all(project_id);
  if (!bound) return std::unexpected(bound.error());
  std::size_t count = 0;
  for (;; ++count) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return count;
    try {
      const Row r = stmt->row();
      each(TaskLine{.id = r.text_view(0),
                    .title = r.text_view(1),
                    .priority = r.text_view(2),
                    .due_date = r.opt_text_view(3),
                    .due_time = r.opt_text_view(4),
                    .estimate_minutes = lenient_estimate(r, 5),
                    .blocked = r.flag(6),
                    .details = r.opt_text_view(7)});
    } catch (...) {
      return std::unexpected(detail::column_error_from_current_exception());
    }
  }
}

DbResult<std::optional<std::string>> resolve_task_id(Store& store, std::optional<std::string_view> id,
                                                     std::optional<std::string_view> title,
                                                     const CreatedTitles& created) {
  if (id && !unicode::trim(*id).empty()) {
    // The id is compared as given: a stray blank means the model named no task.
    auto count = query_row(store, "SELECT COUNT(*) FROM tasks WHERE id = ?1", read_int64, *id);
    if (!count) return std::unexpected(count.error());
    if (*count > 0) return std::optional<std::string>(std::string(*id));
    return std::optional<std::string>();
  }
  if (!title) return std::optional<std::string>();
  std::string_view trimmed = unicode::trim(*title);
  if (trimmed.empty()) return std::optional<std::string>();
  if (!created.empty()) {
    if (auto hit = created.find(unicode::to_lower(trimmed)); hit != created.end()) {
      return std::optional<std::string>(hit->second);
    }
  }
  return query_optional(store, "SELECT id FROM tasks WHERE title = ?1 COLLATE NOCASE ORDER BY created_at DESC LIMIT 1",
                        read_text, trimmed);
}

DbResult<bool> task_in_project(Store& store, std::string_view task_id, std::string_view project_id) {
  auto found = query_row(store, "SELECT EXISTS(SELECT 1 FROM tasks WHERE id = ?1 AND project_id = ?2)", read_int64,
                         task_id, project_id);
  if (!found) return std::unexpected(found.error());
  return *found != 0;
}

DbResult<std::string> task_title(Store& store, std::string_view task_id) {
  return query_row(store, "SELECT title FROM tasks WHERE id = ?1", read_text, task_id);
}

DbResult<std::optional<std::string>> task_details(Store& store, std::string_view task_id) {
  return query_row(
      store, "SELECT details FROM tasks WHERE id = ?1", [](const Row& r) { return r.opt_text(0); }, task_id);
}

occurrences::DayNumber today_date(std::optional<std::string_view> zone) {
  return occurrences::parse_date(today_in_zone(zone)).value_or(0);
}

}  // namespace vantu::store
