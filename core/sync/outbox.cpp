#include "core/sync/outbox.h"

#include <cstdio>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/sync/schema.h"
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

// Why a queued row cannot be sent as it stands: the line for standard error
// and the words for the user.
struct Refusal {
  std::string line;
  std::string reason;
  bool too_large = false;
};

// The row as a push would send it, or why it cannot be.
std::expected<StoredOp, Refusal> checked_op(const QueuedRow& row) {
  auto fields = json::parse(row.fields);
  if (!fields) {
    auto text = fields.error().text(row.fields);
    return std::unexpected(Refusal{fmt::format("outbox: op {} has unreadable fields, skipping: {}", row.op_id, text),
                                   fmt::format("its fields cannot be read: {}", text)});
  }
  auto entity = sync_types::Entity::from_name(row.entity);
  if (!entity) {
    return std::unexpected(Refusal{fmt::format("outbox: op {} has unknown entity {}, skipping", row.op_id, row.entity),
                                   fmt::format("it changes an unknown kind of row ({})", row.entity)});
  }
  StoredOp op{row.op_id, row.project_id, *entity, row.entity_id, std::move(*fields), row.deleted != 0, row.client_ts};
  if (auto checked = sync_types::check_wire_limits(op); !checked) {
    auto text = sync_types::describe_op_error(checked.error());
    return std::unexpected(Refusal{fmt::format("outbox: op {} is unsendable ({}), skipping", op.op_id, text), text,
                                   checked.error().kind == sync_types::OpLimitError::Kind::FieldsTooLarge});
  }
  return op;
}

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

// What this device queued for the same entity after `held`, in the same
// log: each of those keys is a later change, so `held` no longer carries it.
// A later delete there (the entity left that log) takes every key.
struct LaterChanges {
  std::set<std::string> keys;
  bool all = false;
};

std::expected<LaterChanges, std::string> later_changes(Store& store, const QueuedRow& held) {
  // The entity index finds the few rows of one entity in however long a queue.
  auto rows = query_rows(store,
                         std::string(kQueuedColumns) +
                             "WHERE entity_id = ?1 AND project_id = ?2 AND entity = ?3 AND "
                             "(created_at > ?4 OR (created_at = ?4 AND rowid > ?5))",
                         read_queued_row, held.entity_id, held.project_id, held.entity, held.created_at, held.rowid);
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
  bool snapshot = false;                // Hold: a whole task row the others may not have yet
};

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

std::expected<HeldRow, std::string> settle_held_row(Store& store, const QueuedRow& row) {
  if (row.deleted != 0 || (row.entity != "task" && row.entity != "comment" && row.entity != "occurrence")) {
    return HeldRow{};
  }
  auto project = project_of_entity(store, row);
  if (!project) return std::unexpected(project.error());
  if (!*project) return HeldRow{HeldRow::Kind::Drop, {}, {}, fmt::format("its {} is gone", row.entity), false};
  // Its values travel with the arrival in the task's new project.
  if (**project != row.project_id) {
    return HeldRow{HeldRow::Kind::Drop, {}, {}, "its task has moved to another project", false};
  }
  if (row.entity != "task") return HeldRow{};

  auto fields = json::parse(row.fields);
  if (!fields || !fields->is_object()) return HeldRow{};
  const bool snapshot = is_snapshot(row, *fields);
  auto later_rows = later_changes(store, row);
  if (!later_rows) return std::unexpected(later_rows.error());
  const LaterChanges& later = *later_rows;
  json::Value standing = json::Value::object();
  for (const auto& [key, value] : fields->items()) {
    if (key == "created_at" || (!later.all && !later.keys.contains(key))) standing[key] = value;
  }
  // A task the others may not know yet cannot be made there without its
  // title; the title it holds now is the latest change of it.
  if (snapshot && fields->contains("title") && !standing.contains("title")) {
    auto title = query_optional(store, "SELECT title FROM tasks WHERE id = ?1", read_text, row.entity_id);
    if (!title) return std::unexpected(store::sqlite_error_message(title.error()));
    if (*title) standing["title"] = **title;
  }
  if (!carries_task_value(standing)) {
    return HeldRow{HeldRow::Kind::Drop, {}, {}, "every value of it has changed since", false};
  }
  HeldRow held;
  held.snapshot = snapshot;
  if (standing != *fields) held.trimmed = json::dump(standing);
  StoredOp op{row.op_id, row.project_id, sync_types::Entity::Task, row.entity_id, std::move(standing),
              row.deleted != 0, row.client_ts};
  if (sync_types::check_wire_limits(op)) {
    held.kind = HeldRow::Kind::Send;
    held.op = std::move(op);
  }
  return held;
}

// Rows that change a task whose whole row is still held: sent before it, they
// would reach devices that do not have the task and be set aside there.
bool waits_behind(const QueuedRow& row, const std::set<std::string>& held_snapshots) {
  if (held_snapshots.empty()) return false;
  if (row.entity == "task") return held_snapshots.contains(row.entity_id);
  if (row.entity != "comment" && row.entity != "occurrence") return false;
  auto fields = json::parse(row.fields);
  if (!fields || !fields->is_object()) return false;
  auto task = fields->find("task_id");
  return task != fields->end() && task->is_string() && held_snapshots.contains(task->get<std::string>());
}


}  // namespace

std::expected<std::vector<StoredOp>, std::string> read_outbox_for_push(Store& store, std::string_view project_id,
                                                                       std::size_t limit) {
  if (auto dropped = drop_queued_placeholders(store, project_id); !dropped) return std::unexpected(dropped.error());
  std::vector<StoredOp> batch;
  std::vector<std::pair<std::string, std::string>> rewritten;  // op id, the fields it keeps
  std::vector<std::pair<std::string, std::string>> gone;       // op id, why nothing of it is left
  std::set<std::string> held_snapshots;
  // No LIMIT in the statement: unsendable rows do not count, so the read
  // steps on until it has `limit` sendable ones. The index on
  // (project_id, created_at) yields rows in queue order without a sort.
  auto stmt = store.prepare(std::string(kQueuedColumns) + "WHERE project_id = ?1 ORDER BY created_at, rowid");
  if (!stmt) return std::unexpected(store::sqlite_error_message(stmt.error()));
  if (auto b = stmt->bind_all(project_id); !b) return std::unexpected(store::sqlite_error_message(b.error()));
  while (batch.size() < limit) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(store::sqlite_error_message(has_row.error()));
    if (!*has_row) break;
    QueuedRow row;
    try {
      row = read_queued_row(stmt->row());
    } catch (...) {
      return std::unexpected(store::sqlite_error_message(detail::column_error_from_current_exception()));
    }
    if (waits_behind(row, held_snapshots)) continue;
    auto op = checked_op(row);
    if (op) {
      batch.push_back(std::move(*op));
      continue;
    }
    if (op.error().too_large) {
      auto held = settle_held_row(store, row);
      if (!held) return std::unexpected(held.error());
      if (held->kind == HeldRow::Kind::Drop) {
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
      if (held->snapshot) held_snapshots.insert(row.entity_id);
    }
    print_line(std::move(op.error().line));
  }
  // Written once the read is done. The fields sent are kept, so that a push
  // repeated after a lost answer sends the same operation.
  for (const auto& [op_id, fields] : rewritten) {
    auto updated = execute(store, "UPDATE outbox SET fields = ?2 WHERE op_id = ?1", op_id, fields);
    if (!updated) return std::unexpected(store::sqlite_error_message(updated.error()));
  }
  // A delete made here is queued on its own; a value changed since went, or
  // goes, with the change that made it.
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
  auto own = execute(store, "DELETE FROM pushed_task_ops WHERE op_id = ?1", op_id);
  if (!own) return std::unexpected(store::sqlite_error_message(own.error()));
  if (*own > 0 || keys.empty()) return {};
  auto rows = query_rows(store, std::string(kQueuedColumns) + "WHERE entity_id = ?1 AND entity = 'task' AND deleted = 0",
                         read_queued_row, task_id);
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  for (const auto& row : *rows) {
    // A row that fits may have been sent already, and stays as it went.
    auto op = checked_op(row);
    if (op || !op.error().too_large) continue;
    auto fields = json::parse(row.fields);
    if (!fields || !fields->is_object()) continue;
    bool changed = false;
    for (const auto& key : keys) changed = fields->erase(key) > 0 || changed;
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
  std::int64_t deleted = 0;
  for (auto id : to_delete) {
    auto n = execute(store, "DELETE FROM outbox WHERE op_id = ?1 AND project_id = ?2", id, project_id);
    if (!n) return std::unexpected(store::sqlite_error_message(n.error()));
    deleted += *n;
  }
  // Pulled back later, a task operation of this device's own is no change
  // made after what it queued since.
  for (const auto& op : pushed) {
    if (op.entity != sync_types::Entity::Task || op.deleted || !to_delete.contains(op.op_id)) continue;
    auto noted = execute(store, "INSERT OR IGNORE INTO pushed_task_ops (op_id) VALUES (?1)", op.op_id);
    if (!noted) return std::unexpected(store::sqlite_error_message(noted.error()));
  }
  if (auto c = tx->commit(); !c) return std::unexpected(store::sqlite_error_message(c.error()));
  return deleted;
}

std::expected<bool, std::string> outbox_has_ops(Store& store) {
  auto any = query_row(store, "SELECT EXISTS(SELECT 1 FROM outbox)", read_int64);
  if (!any) return std::unexpected(store::sqlite_error_message(any.error()));
  return *any != 0;
}

std::expected<std::vector<UnsendableOp>, std::string> list_unsendable_ops(Store& store) {
  auto rows = query_rows(store, std::string(kQueuedColumns) + "ORDER BY created_at, rowid", read_queued_row);
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  std::vector<UnsendableOp> out;
  for (const QueuedRow& row : *rows) {
    auto op = checked_op(row);
    if (op) continue;
    if (op.error().too_large) {
      auto held = settle_held_row(store, row);
      if (!held) return std::unexpected(held.error());
      if (held->kind != HeldRow::Kind::Hold) continue;
    }
    out.push_back(UnsendableOp{row.op_id, row.project_id, row.entity, row.entity_id, std::move(op.error().reason),
                               op.error().too_large});
  }
  return out;
}

}  // namespace vantu::store
