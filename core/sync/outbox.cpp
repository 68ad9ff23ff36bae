#include "core/sync/outbox.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/sync/schema.h"
#include "core/sync/sharing.h"
#include "shared/base/json.h"

namespace vantu::store {

namespace {

using sync_types::StoredOp;

// One diagnostic line, written in one call so lines of threads do not mix.
void print_line(std::string line) {
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

// A placeholder stands in for a task not yet known here; its queued
// operations were never meant to leave. Deleted operations and rows whose
// fields are not JSON stay.
std::expected<void, std::string> drop_queued_placeholders(Store& store, std::string_view project_id) {
  auto dropped = execute(store,
                         "DELETE FROM outbox WHERE project_id = ?1 AND entity = 'task' AND deleted = 0 AND "
                         "CASE WHEN json_valid(fields) THEN json_extract(fields, '$.title') = entity_id ELSE 0 END",
                         project_id);
  if (!dropped) return std::unexpected(store::sqlite_error_message(dropped.error()));
  if (*dropped > 0) print_line(fmt::format("sync: dropped {} queued placeholders for {}", *dropped, project_id));
  return {};
}

// One queued row, read strictly, with its place in the queue's order.
struct QueuedRow {
  std::string op_id, project_id, entity, entity_id, fields;
  std::int64_t deleted = 0;
  std::string client_ts;
  std::string created_at;
  std::int64_t rowid = 0;
};

constexpr std::string_view kQueuedColumns =
    "SELECT op_id, project_id, entity, entity_id, fields, deleted, client_ts, created_at, rowid FROM outbox ";

QueuedRow read_queued_row(const Row& r) {
  return QueuedRow{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.int64(5), r.text(6), r.text(7), r.int64(8)};
}

// Where a row stood in the queue's order.
struct QueuePlace {
  std::string queued_at;
  std::int64_t rowid = 0;
};

// Why a queued row cannot be sent as it stands: the line for standard error
// and the words for the user.
struct Refusal {
  std::string line;
  std::string reason;
  bool too_large = false;
  std::optional<json::Value> fields;  // too large: the fields, when they were read
  bool snapshot = false;              // too large: the whole row of a task
};

// A creation or a move's arrival: the task's whole row, as the triggers
// write it with its `created_at`.
bool is_snapshot(const QueuedRow& row, const json::Value& fields) {
  return row.entity == "task" && row.deleted == 0 && fields.contains("created_at");
}

// Whether a task row still says anything: `created_at` alone changes nothing.
bool carries_task_value(const json::Value& fields) {
  for (auto key : kTaskFields) {
    if (fields.contains(std::string(key))) return true;
  }
  return false;
}

// The fewest bytes the compact JSON of the object can take: each key and
// text once with its quotes, any other value at least one byte; escapes only
// add to that.
std::size_t least_compact_size(const json::Value& object) {
  std::size_t size = 2 + (object.empty() ? 0 : object.size() - 1);  // braces, commas
  for (const auto& [key, value] : object.items()) {
    size += key.size() + 3 + (value.is_string() ? value.get_ref<const std::string&>().size() + 2 : 1);
  }
  return size;
}

// The queued rows found too large, by op id, entity and delete mark with the
// length and digest of their fields, and whether each is a task's whole row
// with a value in it. A held row is met at every read of its project, and
// reading its large fields in full each time would cost more than all else
// the read does; what they say follows from the row alone, so the next read
// of the same row need not read them again. Bounded: it starts afresh when
// full.
class TooLargeRows {
 public:
  std::optional<bool> snapshot(const QueuedRow& row) {
    std::lock_guard lock(mutex_);
    auto found = rows_.find(name_of(row));
    if (found == rows_.end() || found->second.first != digest_of(row)) return std::nullopt;
    return found->second.second;
  }

  void keep(const QueuedRow& row, bool snapshot) {
    std::lock_guard lock(mutex_);
    if (rows_.size() >= kMostRows) rows_.clear();
    rows_[name_of(row)] = {digest_of(row), snapshot};
  }

 private:
  static constexpr std::size_t kMostRows = 4096;
  using Digest = std::pair<std::size_t, std::size_t>;  // length, hash

  static std::string name_of(const QueuedRow& row) {
    return fmt::format("{}\x1f{}\x1f{}", row.op_id, row.entity, row.deleted);
  }
  static Digest digest_of(const QueuedRow& row) {
    return {row.fields.size(), std::hash<std::string_view>{}(row.fields)};
  }

  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<Digest, bool>> rows_;
};

TooLargeRows& too_large_rows() {
  static TooLargeRows rows;
  return rows;
}

// The row as a push would send it, or why it cannot be.
std::expected<StoredOp, Refusal> checked_op(const QueuedRow& row) {
  const auto too_large = [&](std::size_t length, std::optional<json::Value> fields, bool snapshot) {
    sync_types::OpLimitError error;
    error.kind = sync_types::OpLimitError::Kind::FieldsTooLarge;
    error.length = length;
    auto text = sync_types::describe_op_error(error);
    return std::unexpected(Refusal{fmt::format("outbox: op {} is unsendable ({}), skipping", row.op_id, text), text,
                                   true, std::move(fields), snapshot});
  };
  // The identifiers are checked as always; only the size of the fields is
  // known without writing their JSON out (or, met before, reading it).
  const auto identifiers_fit = [&](sync_types::Entity entity) {
    return entity != sync_types::Entity::Occurrence &&
           sync_types::check_wire_limits(StoredOp{row.op_id, row.project_id, entity, row.entity_id,
                                                  json::Value::object(), row.deleted != 0, row.client_ts})
               .has_value();
  };
  auto entity = sync_types::Entity::from_name(row.entity);
  // Only a long text can have been found too large; the rest need no look.
  if (row.fields.size() > sync_types::kFieldsLimit / 2 && entity && identifiers_fit(*entity)) {
    if (auto snapshot = too_large_rows().snapshot(row)) return too_large(row.fields.size(), {}, *snapshot);
  }

  auto fields = json::parse(row.fields);
  if (!fields) {
    auto text = fields.error().text(row.fields);
    return std::unexpected(Refusal{fmt::format("outbox: op {} has unreadable fields, skipping: {}", row.op_id, text),
                                   fmt::format("its fields cannot be read: {}", text), false, {}, false});
  }
  if (!entity) {
    return std::unexpected(Refusal{fmt::format("outbox: op {} has unknown entity {}, skipping", row.op_id, row.entity),
                                   fmt::format("it changes an unknown kind of row ({})", row.entity), false, {},
                                   false});
  }
  StoredOp op{row.op_id, row.project_id, *entity, row.entity_id, std::move(*fields), row.deleted != 0, row.client_ts};
  if (op.fields.is_object() && least_compact_size(op.fields) > sync_types::kFieldsLimit && identifiers_fit(op.entity)) {
    const bool snapshot = is_snapshot(row, op.fields);
    if (op.entity != sync_types::Entity::Task || carries_task_value(op.fields)) {
      too_large_rows().keep(row, snapshot);
    }
    return too_large(row.fields.size(), std::move(op.fields), snapshot);
  }
  if (auto checked = sync_types::check_wire_limits(op); !checked) {
    auto text = sync_types::describe_op_error(checked.error());
    const bool large = checked.error().kind == sync_types::OpLimitError::Kind::FieldsTooLarge;
    const bool snapshot = large && op.fields.is_object() && is_snapshot(row, op.fields);
    return std::unexpected(Refusal{fmt::format("outbox: op {} is unsendable ({}), skipping", op.op_id, text), text,
                                   large, large ? std::optional(std::move(op.fields)) : std::nullopt, snapshot});
  }
  return op;
}


// What this device queued for the same entity after `held`, in the same
// log: each of those keys is a later change, so `held` no longer carries it.
// A later delete there (the entity left that log) takes every key.
struct LaterChanges {
  std::set<std::string> keys;
  bool all = false;
};

std::expected<LaterChanges, std::string> later_changes(Store& store, const QueuedRow& held) {
  auto rows = query_rows(store, std::string(kQueuedColumns) + std::string(detail::kLaterChangesWhere), read_queued_row,
                         held.entity_id, held.project_id, held.entity, held.created_at, held.rowid);
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  LaterChanges later;
  for (const QueuedRow& row : *rows) {
    if (row.deleted != 0) {
      later.all = true;
      break;
    }
    auto fields = json::parse(row.fields);
    if (!fields || !fields->is_object()) continue;
    for (const auto& [key, value] : fields->items()) later.keys.insert(key);
  }
  return later;
}

// What becomes of a row held back as too large, judged anew at each read by
// what happened since it was queued, never by comparing values: the keys a
// later change took (queued here after it, or applied from elsewhere, which
// trims the row as it applies) are no longer this device's change; the row
// goes only to the log of the project its entity is in now, and only while
// the entity exists here.
struct HeldRow {
  enum class Kind { Hold, Send, Drop } kind = Kind::Hold;
  std::optional<StoredOp> op;           // Send: the row as it goes
  std::optional<std::string> trimmed;   // the fields to keep queued, when they changed
  std::string why;                      // Drop: why nothing of it is left to send
  bool snapshot = false;                // a whole task row the others may not have yet
};

// The task's synced values as they stand here, or none when it is gone.
std::expected<std::optional<json::Value>, std::string> current_task_values(Store& store, std::string_view task_id) {
  static const std::string sql =
      "SELECT " + json_object_of_columns(kTaskFields, "t") + " FROM tasks t WHERE t.id = ?1";
  auto text = query_optional(store, sql, read_text, task_id);
  if (!text) return std::unexpected(store::sqlite_error_message(text.error()));
  if (!*text) return std::nullopt;
  auto parsed = json::parse(**text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// The project of the entity's task here, or nothing when the entity is gone.
std::expected<std::optional<std::string>, std::string> project_of_entity(Store& store, const QueuedRow& row) {
  std::string_view sql;
  if (row.entity == "task") {
    sql = "SELECT project_id FROM tasks WHERE id = ?1";
  } else if (row.entity == "comment") {
    sql = "SELECT COALESCE(t.project_id, '') FROM comments c LEFT JOIN tasks t ON t.id = c.task_id WHERE c.id = ?1";
  } else {
    sql = "SELECT COALESCE(t.project_id, '') FROM occurrences o LEFT JOIN tasks t ON t.id = o.task_id "
          "WHERE o.id = ?1";
  }
  auto project = query_optional(store, sql, read_text, row.entity_id);
  if (!project) return std::unexpected(store::sqlite_error_message(project.error()));
  return std::move(*project);
}

// `refused` says why the row was held: too large.
std::expected<HeldRow, std::string> settle_held_row(Store& store, const QueuedRow& row, Refusal& refused) {
  if (row.deleted != 0 || (row.entity != "task" && row.entity != "comment" && row.entity != "occurrence")) {
    return HeldRow{};
  }
  const bool snapshot = refused.snapshot;
  auto project = project_of_entity(store, row);
  if (!project) return std::unexpected(project.error());
  if (!*project) return HeldRow{HeldRow::Kind::Drop, {}, {}, fmt::format("its {} is gone", row.entity), snapshot};
  // Its values travel with the arrival in the task's new project.
  if (**project != row.project_id) {
    return HeldRow{HeldRow::Kind::Drop, {}, {}, "its task has moved to another project", snapshot};
  }
  if (row.entity != "task") return HeldRow{};

  auto later_rows = later_changes(store, row);
  if (!later_rows) return std::unexpected(later_rows.error());
  const LaterChanges& later = *later_rows;
  // Nothing changed since: it is as large as it was (and a row kept as too
  // large carries a task value).
  if (!later.all && later.keys.empty() && (!refused.fields || carries_task_value(*refused.fields))) {
    return HeldRow{HeldRow::Kind::Hold, {}, {}, {}, snapshot};
  }
  if (!refused.fields) {
    auto read = json::parse(row.fields);
    if (!read) return HeldRow{};
    refused.fields = std::move(*read);
  }
  const json::Value& fields = *refused.fields;
  if (!fields.is_object()) return HeldRow{};
  json::Value standing = json::Value::object();
  for (const auto& [key, value] : fields.items()) {
    if (key == "created_at" || (!later.all && !later.keys.contains(key))) standing[key] = value;
  }
  // A task the others may not know yet cannot be made there without its
  // title; the title it holds now is the latest change of it.
  if (snapshot && fields.contains("title") && !standing.contains("title")) {
    auto title = query_optional(store, "SELECT title FROM tasks WHERE id = ?1", read_text, row.entity_id);
    if (!title) return std::unexpected(store::sqlite_error_message(title.error()));
    if (*title) standing["title"] = **title;
  }
  if (!carries_task_value(standing)) {
    return HeldRow{HeldRow::Kind::Drop, {}, {}, "every value of it has changed since", false};
  }
  HeldRow held;
  held.snapshot = snapshot;
  if (standing != fields) held.trimmed = json::dump(standing);
  StoredOp op{row.op_id, row.project_id, sync_types::Entity::Task, row.entity_id, std::move(standing),
              row.deleted != 0, row.client_ts};
  if (sync_types::check_wire_limits(op)) {
    held.kind = HeldRow::Kind::Send;
    held.op = std::move(op);
  }
  return held;
}

// The task a comment's, occurrence's or file's queued row names, by op id. A
// row waiting behind a held task is met at every read of its project, and
// what it names never changes while it is queued, so its fields are read
// once. Bounded: it starts afresh when full.
class NamedTasks {
 public:
  std::optional<std::string> task_of(const QueuedRow& row) {
    {
      std::lock_guard lock(mutex_);
      if (auto known = tasks_.find(row.op_id); known != tasks_.end()) return known->second;
    }
    std::optional<std::string> task;
    if (auto fields = json::parse(row.fields); fields && fields->is_object()) {
      auto named = fields->find("task_id");
      if (named != fields->end() && named->is_string()) task = named->get<std::string>();
    }
    // An occurrence's id is its task's, then '@' and the slot.
    if (!task && row.entity == "occurrence") {
      if (auto at = row.entity_id.find('@'); at != std::string::npos) task = row.entity_id.substr(0, at);
    }
    std::lock_guard lock(mutex_);
    if (tasks_.size() >= kMostRows) tasks_.clear();
    tasks_.emplace(row.op_id, task);
    return task;
  }

 private:
  static constexpr std::size_t kMostRows = 4096;
  std::mutex mutex_;
  std::unordered_map<std::string, std::optional<std::string>> tasks_;
};

NamedTasks& named_tasks() {
  static NamedTasks tasks;
  return tasks;
}

// The rows of one read that wait behind a whole task row (a creation, a
// move's arrival): one held, since devices without the task would set aside
// what came first, or one dropped in this read, which takes them with it.
// Every later row of the task and of its comments, occurrences and files
// waits, in the log's order and deletes included; a comment's delete does not
// name its task, so a row that waited once keeps waiting.
class WaitingRows {
 public:
  void hold(const std::string& task) { held_.insert(task); }
  void drop(const std::string& task) { dropped_.insert(task); }
  bool any_dropped() const { return !dropped_.empty(); }
  bool dropped(const std::string& task) const { return dropped_.contains(task); }

  // The task whose whole row this row waits behind, if any.
  std::optional<std::string> task_of(const QueuedRow& row) {
    if (held_.empty() && dropped_.empty()) return std::nullopt;
    if (row.entity == "task") return waits_for(row.entity_id) ? std::optional(row.entity_id) : std::nullopt;
    if (row.entity != "comment" && row.entity != "occurrence" && row.entity != "attachment") return std::nullopt;
    std::pair<std::string, std::string> key{row.entity, row.entity_id};
    if (auto known = children_.find(key); known != children_.end()) return known->second;
    std::optional<std::string> task = named_tasks().task_of(row);
    if (!task || !waits_for(*task)) return std::nullopt;
    children_.emplace(std::move(key), *task);
    return task;
  }

 private:
  bool waits_for(const std::string& task) const { return held_.contains(task) || dropped_.contains(task); }

  std::set<std::string> held_, dropped_;
  std::map<std::pair<std::string, std::string>, std::string> children_;  // (entity, id): its task
};

// A file's row that waited in this log behind its task's whole row, which is
// dropped since the task moved: the file is queued to be sent again to the
// task's project now, its bytes uploaded there first so that the others can
// fetch it where their row names it, under an op id of its own. None for a
// task gone here, in a private project, or a file without its bytes here.
std::expected<void, std::string> send_file_where_its_task_is(Store& store, std::string_view op_id,
                                                             std::string_view project_id) {
  auto queued = execute(store,
                        "INSERT OR IGNORE INTO attachment_uploads (attachment_id, project_id, task_id, op_id, filename, "
                        "mime, size, owner_id) SELECT a.id, t.project_id, t.id, lower(hex(randomblob(16))), a.filename, "
                        "a.mime, length(a.bytes), o.owner_id FROM "
                        "outbox o JOIN attachments a ON a.id = o.entity_id JOIN tasks t ON t.id = a.task_id JOIN "
                        "projects p ON p.id = t.project_id WHERE o.op_id = ?1 AND t.project_id <> ?2 AND p.shared = 1 "
                        "AND a.bytes IS NOT NULL",
                        op_id, project_id);
  if (!queued) return std::unexpected(store::sqlite_error_message(queued.error()));
  if (*queued > 0) print_line(fmt::format("sync: queued the file of {} again for its task's project", op_id));
  return {};
}

// This device's own change of the task came back and wrote these keys: what
// it queued for them since is later, so the task holds that again. Only rows
// queued after the one that went (`after`, its place in the queue) are
// later; one queued before it and still waiting is another account's, which
// goes after it and no longer carries its keys (`clear_older_task_rows`). A
// row queued since may have taken the gone row's rowid again, so that one
// counts as later. With no place (pushed by an older program) every queued
// row of the task counts, as it did then.
std::expected<void, std::string> restore_queued_task_values(Store& store, std::string_view task_id,
                                                            std::span<const std::string> keys,
                                                            const std::optional<QueuePlace>& after) {
  std::optional<std::string_view> queued_at;
  std::int64_t rowid = 0;
  if (after) {
    queued_at = after->queued_at;
    rowid = after->rowid;
  }
  auto rows = query_rows(store,
                         std::string(kQueuedColumns) +
                             "WHERE entity_id = ?1 AND entity = 'task' AND deleted = 0 AND "
                             "project_id = (SELECT project_id FROM tasks WHERE id = ?1) AND "
                             "(?2 IS NULL OR created_at > ?2 OR (created_at = ?2 AND rowid >= ?3)) "
                             "ORDER BY created_at, rowid",
                         read_queued_row, task_id, queued_at, rowid);
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  std::map<std::string_view, std::string> latest;  // column, the fields of its latest queued row
  for (const QueuedRow& row : *rows) {
    auto fields = json::parse(row.fields);
    if (!fields || !fields->is_object()) continue;
    for (const auto& key : keys) {
      auto column = std::ranges::find(kTaskFields, key);
      if (column != kTaskFields.end() && fields->contains(key)) latest[*column] = row.fields;
    }
  }
  for (const auto& [column, fields] : latest) {
    auto restored = execute(store, fmt::format("UPDATE tasks SET {0} = json_extract(?2, '$.{0}') WHERE id = ?1", column),
                            task_id, fields);
    if (!restored) return std::unexpected(store::sqlite_error_message(restored.error()));
  }
  return {};
}

// The task operation `sent` just went, ahead of older rows of the same task
// still queued here (another account's, which only its own pass sends): each
// key it sent is a later change than theirs, so those rows no longer carry
// it. A whole row (a creation, an arrival) keeps the key with the value the
// task holds now, so that a device making the task from it makes it whole;
// a row left with no value goes. Runs before `sent` leaves the queue, whose
// place it reads; rows `going` with it are left as they are.
std::expected<void, std::string> clear_older_task_rows(Store& store, const StoredOp& sent,
                                                       const std::set<std::string_view>& going) {
  if (!sent.fields.is_object()) return {};
  auto rows = query_rows(store,
                         std::string(kQueuedColumns) +
                             "WHERE entity_id = ?1 AND +project_id = ?2 AND entity = 'task' AND deleted = 0 AND "
                             "op_id <> ?3 AND EXISTS(SELECT 1 FROM outbox s WHERE s.op_id = ?3 AND "
                             "(outbox.created_at < s.created_at OR (outbox.created_at = s.created_at AND "
                             "outbox.rowid < s.rowid)))",
                         read_queued_row, sent.entity_id, sent.project_id, sent.op_id);
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  if (rows->empty()) return {};
  auto current_read = current_task_values(store, sent.entity_id);
  if (!current_read) return std::unexpected(current_read.error());
  std::optional<json::Value> current = std::move(*current_read);
  for (const QueuedRow& row : *rows) {
    if (going.contains(row.op_id)) continue;
    auto fields = json::parse(row.fields);
    if (!fields || !fields->is_object()) continue;
    const bool whole = is_snapshot(row, *fields);
    bool changed = false;
    for (const auto& [key, value] : sent.fields.items()) {
      if (key == "created_at" || !fields->contains(key)) continue;
      if (whole && current && current->contains(key)) {
        if ((*fields)[key] != (*current)[key]) {
          (*fields)[key] = (*current)[key];
          changed = true;
        }
      } else {
        fields->erase(key);
        changed = true;
      }
    }
    if (!changed) continue;
    auto written = carries_task_value(*fields)
                       ? execute(store, "UPDATE outbox SET fields = ?2 WHERE op_id = ?1", row.op_id, json::dump(*fields))
                       : execute(store, "DELETE FROM outbox WHERE op_id = ?1", row.op_id);
    if (!written) return std::unexpected(store::sqlite_error_message(written.error()));
  }
  return {};
}

// The tasks that acknowledged operations of the batch changed and that
// another account still has rows of in this log, in one look however long
// the batch: only those need `clear_older_task_rows`.
std::expected<std::set<std::string>, std::string> tasks_queued_by_others(Store& store, std::string_view project_id,
                                                                        std::span<const StoredOp> pushed,
                                                                        const std::set<std::string_view>& acknowledged) {
  json::Value tasks = json::Value::array();
  for (const auto& op : pushed) {
    if (op.entity == sync_types::Entity::Task && !op.deleted && acknowledged.contains(op.op_id)) {
      tasks.push_back(op.entity_id);
    }
  }
  if (tasks.empty()) return std::set<std::string>{};
  auto rows = query_rows(store,
                         "SELECT DISTINCT entity_id FROM outbox WHERE entity_id IN (SELECT value FROM json_each(?1)) "
                         "AND +project_id = ?2 AND entity = 'task' AND deleted = 0 AND owner_id IS NOT NULL AND "
                         "owner_id <> (SELECT owner_id FROM project_access_current_owner)",
                         read_text, json::dump(tasks), project_id);
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  return std::set<std::string>(rows->begin(), rows->end());
}

}  // namespace

std::expected<std::vector<StoredOp>, std::string> read_outbox_for_push(Store& store, std::string_view project_id,
                                                                       std::size_t limit,
                                                                       std::optional<std::string_view> account) {
  if (auto dropped = drop_queued_placeholders(store, project_id); !dropped) return std::unexpected(dropped.error());
  std::vector<StoredOp> batch;
  std::vector<std::pair<std::string, std::string>> rewritten;  // op id, the fields it keeps
  std::vector<std::pair<std::string, std::string>> gone;       // op id, why nothing of it is left
  // A dropped whole row of a task: its op id, why, and the rows that waited
  // for it, with whether each is a file's.
  struct Taken {
    std::string op_id, why;
    std::vector<std::pair<std::string, bool>> followers;
  };
  std::map<std::string, Taken> taken;  // by task
  WaitingRows waiting;
  // No LIMIT in the statement: unsendable rows do not count, so the read
  // steps on until it has `limit` sendable ones. The index on
  // (project_id, created_at) yields rows in queue order without a sort.
  auto stmt = store.prepare(std::string(kQueuedColumns) +
                            "WHERE project_id = ?1 AND (?2 IS NULL OR owner_id IS NULL OR owner_id = ?2) "
                            "ORDER BY created_at, rowid");
  if (!stmt) return std::unexpected(store::sqlite_error_message(stmt.error()));
  if (auto b = stmt->bind_all(project_id, account); !b) return std::unexpected(store::sqlite_error_message(b.error()));
  const auto next_row = [&]() -> std::expected<std::optional<QueuedRow>, std::string> {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(store::sqlite_error_message(has_row.error()));
    if (!*has_row) return std::nullopt;
    try {
      return read_queued_row(stmt->row());
    } catch (...) {
      return std::unexpected(store::sqlite_error_message(detail::column_error_from_current_exception()));
    }
  };
  // A statement stepped again after its last row starts over, which would
  // take the rows already in the batch for ones that waited.
  bool read_all = false;
  while (batch.size() < limit) {
    auto next = next_row();
    if (!next) return std::unexpected(next.error());
    if (!*next) {
      read_all = true;
      break;
    }
    QueuedRow& row = **next;
    if (auto task = waiting.task_of(row)) {
      if (waiting.dropped(*task)) taken[*task].followers.emplace_back(row.op_id, row.entity == "attachment");
      continue;
    }
    auto op = checked_op(row);
    if (op) {
      batch.push_back(std::move(*op));
      continue;
    }
    if (op.error().too_large) {
      auto held = settle_held_row(store, row, op.error());
      if (!held) return std::unexpected(held.error());
      if (held->kind == HeldRow::Kind::Drop) {
        if (held->snapshot) {
          waiting.drop(row.entity_id);
          taken[row.entity_id] = Taken{row.op_id, held->why, {}};
        }
        gone.emplace_back(row.op_id, std::move(held->why));
        continue;
      }
      // Written even while it stays held: the later rows that trimmed it
      // may be sent and gone before it is.
      if (held->trimmed) rewritten.emplace_back(row.op_id, std::move(*held->trimmed));
      if (held->kind == HeldRow::Kind::Send) {
        batch.push_back(std::move(*held->op));
        continue;
      }
      if (held->snapshot) waiting.hold(row.entity_id);
    }
    print_line(std::move(op.error().line));
  }
  // What waited for a dropped whole row goes with it, also where the batch
  // did not reach: once that row is gone nothing would hold those back.
  while (!read_all && waiting.any_dropped()) {
    auto next = next_row();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    if (auto task = waiting.task_of(**next); task && waiting.dropped(*task)) {
      taken[*task].followers.emplace_back((*next)->op_id, (*next)->entity == "attachment");
    }
  }
  // Written once the read is done. The fields sent are kept, so that a push
  // repeated after a lost answer sends the same operation.
  for (const auto& [op_id, fields] : rewritten) {
    auto updated = execute(store, "UPDATE outbox SET fields = ?2 WHERE op_id = ?1", op_id, fields);
    if (!updated) return std::unexpected(store::sqlite_error_message(updated.error()));
  }
  // The rows that waited go before the row they waited for, so that a read
  // cut short finds that row again and takes the rest.
  for (const auto& [task, what] : taken) {
    for (const auto& [op_id, file] : what.followers) {
      if (file) {
        auto again = send_file_where_its_task_is(store, op_id, project_id);
        if (!again) return std::unexpected(again.error());
      }
      auto dropped = execute(store, "DELETE FROM outbox WHERE op_id = ?1", op_id);
      if (!dropped) return std::unexpected(store::sqlite_error_message(dropped.error()));
    }
    if (!what.followers.empty()) {
      print_line(fmt::format("sync: dropped {} queued changes of {} that waited behind {}, the whole row of task {}: {}",
                             what.followers.size(), project_id, what.op_id, task, what.why));
    }
  }
  // A delete made here is queued on its own (unless it waited behind a whole
  // row dropped, above); a value changed since went, or goes, with the
  // change that made it.
  for (const auto& [op_id, why] : gone) {
    auto dropped = execute(store, "DELETE FROM outbox WHERE op_id = ?1", op_id);
    if (!dropped) return std::unexpected(store::sqlite_error_message(dropped.error()));
    print_line(fmt::format("sync: dropped queued change {} of {}: too large to send, and {}", op_id, project_id, why));
  }
  return batch;
}

std::expected<void, std::string> supersede_held_task_keys(Store& store, std::string_view op_id,
                                                          std::string_view task_id,
                                                          std::span<const std::string> keys) {
  auto pushed = query_optional(
      store, "SELECT queued_at, queued_rowid FROM pushed_task_ops WHERE op_id = ?1",
      [](const Row& r) {
        return r.is_null(0) ? std::optional<QueuePlace>() : std::optional(QueuePlace{r.text(0), r.int64(1)});
      },
      op_id);
  if (!pushed) return std::unexpected(store::sqlite_error_message(pushed.error()));
  if (*pushed) {
    auto own = execute(store, "DELETE FROM pushed_task_ops WHERE op_id = ?1", op_id);
    if (!own) return std::unexpected(store::sqlite_error_message(own.error()));
  }
  if (keys.empty()) return {};
  if (*pushed) return restore_queued_task_values(store, task_id, keys, **pushed);
  auto rows = query_rows(store, std::string(kQueuedColumns) + "WHERE entity_id = ?1 AND entity = 'task' AND deleted = 0",
                         read_queued_row, task_id);
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  for (const auto& row : *rows) {
    // A row that fits may have been sent already, and stays as it went.
    auto op = checked_op(row);
    if (op || !op.error().too_large) continue;
    auto fields = json::parse(row.fields);
    if (!fields || !fields->is_object()) continue;
    // A whole row keeps the key with the value just written, so that a
    // device making the task from it makes it whole.
    std::optional<json::Value> current;
    if (is_snapshot(row, *fields)) {
      auto read = current_task_values(store, task_id);
      if (!read) return std::unexpected(read.error());
      current = std::move(*read);
    }
    bool changed = false;
    for (const auto& key : keys) {
      if (!fields->contains(key)) continue;
      if (current && current->contains(key)) {
        (*fields)[key] = (*current)[key];
      } else {
        fields->erase(key);
      }
      changed = true;
    }
    if (!changed) continue;
    auto updated = execute(store, "UPDATE outbox SET fields = ?2 WHERE op_id = ?1", row.op_id, json::dump(*fields));
    if (!updated) return std::unexpected(store::sqlite_error_message(updated.error()));
  }
  return {};
}

std::expected<std::int64_t, std::string> delete_acknowledged_ops(Store& store, std::string_view project_id,
                                                                 std::span<const StoredOp> pushed,
                                                                 std::span<const std::string> acknowledged) {
  std::set<std::string_view> in_batch;
  for (const auto& op : pushed) in_batch.insert(op.op_id);
  std::set<std::string_view> to_delete;
  for (const auto& id : acknowledged) {
    if (in_batch.contains(id)) to_delete.insert(id);
  }
  if (to_delete.empty()) return 0;
  auto tx = begin_immediate(store);
  if (!tx) return std::unexpected(store::sqlite_error_message(tx.error()));
  auto overtaken = tasks_queued_by_others(store, project_id, pushed, to_delete);
  if (!overtaken) return std::unexpected(overtaken.error());
  // Pulled back later, a task operation of this device's own is no change
  // made after what it queued since; its place in the queue says which rows
  // are (with its row gone already, none is known: every row is).
  for (const auto& op : pushed) {
    if (op.entity != sync_types::Entity::Task || op.deleted || !to_delete.contains(op.op_id)) continue;
    auto noted = execute(store,
                         "INSERT OR IGNORE INTO pushed_task_ops (op_id, queued_at, queued_rowid) SELECT ?1, "
                         "o.created_at, o.rowid FROM (SELECT 1) LEFT JOIN outbox o ON o.op_id = ?1 AND "
                         "o.project_id = ?2",
                         op.op_id, project_id);
    if (!noted) return std::unexpected(store::sqlite_error_message(noted.error()));
    if (!overtaken->contains(op.entity_id)) continue;
    if (auto cleared = clear_older_task_rows(store, op, to_delete); !cleared) return std::unexpected(cleared.error());
  }
  for (const auto& op : pushed) {
    if (op.entity != sync_types::Entity::Task || !op.deleted || !to_delete.contains(op.op_id)) continue;
    auto sent = execute(store, "UPDATE own_leavings SET sent = 1 WHERE op_id = ?1", op.op_id);
    if (!sent) return std::unexpected(store::sqlite_error_message(sent.error()));
  }
  std::int64_t deleted = 0;
  // A comment's or tick's echo is known as this device's own, whoever is signed in then.
  for (const auto& op : pushed) {
    const bool row = op.entity == sync_types::Entity::Comment || op.entity == sync_types::Entity::Occurrence;
    if (!row || !to_delete.contains(op.op_id)) continue;
    auto own = execute(store,
                       op.deleted ? "UPDATE own_row_deletes SET pushed = 1, owner_id = (SELECT owner_id FROM outbox "
                                    "WHERE op_id = ?1 AND project_id = ?2) WHERE op_id = ?1"
                                  : "INSERT OR IGNORE INTO pushed_row_ops (op_id, entity, entity_id, owner_id) SELECT "
                                    "op_id, entity, entity_id, owner_id FROM outbox WHERE op_id = ?1 AND project_id "
                                    "= ?2",
                       op.op_id, project_id);
    if (!own) return std::unexpected(store::sqlite_error_message(own.error()));
  }
  for (auto id : to_delete) {
    auto n = execute(store, "DELETE FROM outbox WHERE op_id = ?1 AND project_id = ?2", id, project_id);
    if (!n) return std::unexpected(store::sqlite_error_message(n.error()));
    deleted += *n;
  }
  if (auto c = tx->commit(); !c) return std::unexpected(store::sqlite_error_message(c.error()));
  return deleted;
}

std::expected<bool, std::string> outbox_has_ops(Store& store, std::optional<std::string_view> account) {
  static const std::string sql =
      "SELECT EXISTS(SELECT 1 FROM outbox WHERE ?1 IS NULL OR ((owner_id IS NULL OR owner_id = ?1) AND NOT " +
      made_by_another_account("project_id", "?1") + "))";
  auto any = query_row(store, sql, read_int64, account);
  if (!any) return std::unexpected(store::sqlite_error_message(any.error()));
  return *any != 0;
}

std::expected<std::vector<UnsendableOp>, std::string> list_unsendable_ops(Store& store,
                                                                         std::optional<std::string_view> account) {
  auto rows = query_rows(store,
                         std::string(kQueuedColumns) +
                             "WHERE ?1 IS NULL OR owner_id IS NULL OR owner_id = ?1 ORDER BY created_at, rowid",
                         read_queued_row, account);
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  std::vector<UnsendableOp> out;
  for (const QueuedRow& row : *rows) {
    auto op = checked_op(row);
    if (op) continue;
    if (op.error().too_large) {
      auto held = settle_held_row(store, row, op.error());
      if (!held) return std::unexpected(held.error());
      if (held->kind != HeldRow::Kind::Hold) continue;
    }
    out.push_back(UnsendableOp{row.op_id, row.project_id, row.entity, row.entity_id, std::move(op.error().reason),
                               op.error().too_large});
  }
  return out;
}

}  // namespace vantu::store
