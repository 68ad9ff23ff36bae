#include "core/store/tasks.h"

#include <fmt/format.h>

#include <utility>

#include "core/store/time.h"
#include "shared/base/unicode.h"

namespace vantu::store {
namespace {

// The shared SELECT of get_task and list_tasks. The blocked flag and the
// last-done columns are computed here, so no query runs per task.
constexpr std::string_view kTaskSelect =
    "SELECT t.id, t.project_id, p.name, t.title, t.details, t.priority, t.status, t.created_at, t.due_date, "
    "EXISTS(SELECT 1 FROM task_links l JOIN tasks b ON b.id = l.from_task "
    "WHERE l.to_task = t.id AND l.kind = 'blocks' AND b.status <> 'done'), "
    "t.estimate_minutes, t.due_time, t.origin, t.remind_offset, a.can_edit, a.read_only_reason, "
    "a.membership_role, "
    "t.repeat, "
    "(SELECT o.slot FROM occurrences o WHERE o.task_id = t.id AND o.done_at IS NOT NULL "
    "ORDER BY o.slot DESC LIMIT 1), "
    "(SELECT o.done_at FROM occurrences o WHERE o.task_id = t.id AND o.done_at IS NOT NULL "
    "ORDER BY o.slot DESC LIMIT 1) "
    "FROM tasks t JOIN projects p ON p.id = t.project_id JOIN project_access a ON a.project_id=p.id ";

// Built once, so each statement keeps one text and stays in the cache.
const std::string& get_task_sql() {
  static const std::string sql = std::string(kTaskSelect) + "WHERE t.id = ?1";
  return sql;
}

const std::string& list_tasks_sql() {
  static const std::string sql = std::string(kTaskSelect) +
                                 "WHERE (?1 IS NULL AND p.archived_at IS NULL) OR t.project_id = ?1 "
                                 "ORDER BY t.status <> 'done' DESC, t.created_at DESC";
  return sql;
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

json::Value opt_json(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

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

DbResult<std::vector<Task>> list_tasks(Store& store, std::optional<std::string_view> project_id) {
  return query_rows(store, list_tasks_sql(), read_task, project_id);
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
