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

// One queued row, read strictly.
struct QueuedRow {
  std::string op_id, project_id, entity, entity_id, fields;
  std::int64_t deleted = 0;
  std::string client_ts;
};

QueuedRow read_queued_row(const Row& r) {
  return QueuedRow{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.int64(5), r.text(6)};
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

// What becomes of a task row held back as too large, judged anew at each
// read: a key whose value the task still holds is this device's change and
// goes with the row; a key whose value the task no longer holds is stale
// (a later change here queued its own row, or another device's was applied
// over it) and must not go, or it would undo that later change wherever it
// arrives. Keys that are no task value (a snapshot's created_at) stand.
struct HeldTaskRow {
  enum class Kind { Hold, Send, Drop } kind = Kind::Hold;
  std::optional<StoredOp> op;  // Send: the row with its standing keys alone
  std::string why;             // Drop: why nothing of it is left to send
};

std::expected<HeldTaskRow, std::string> settle_held_task_row(Store& store, const QueuedRow& row) {
  static const std::string kCurrent =
      fmt::format("SELECT {} FROM tasks t WHERE t.id = ?1", json_object_of_columns(kTaskFields, "t"));
  auto current = query_optional(store, kCurrent, read_text, row.entity_id);
  if (!current) return std::unexpected(store::sqlite_error_message(current.error()));
  if (!*current) return HeldTaskRow{HeldTaskRow::Kind::Drop, std::nullopt, "its task is gone"};
  auto now = json::parse(**current);
  auto fields = json::parse(row.fields);
  if (!now || !fields || !fields->is_object()) return HeldTaskRow{};
  json::Value standing = json::Value::object();
  bool stale = false, task_value_left = false;
  for (const auto& [key, value] : fields->items()) {
    if (!now->contains(key)) {
      standing[key] = value;
    } else if ((*now)[key] == value) {
      standing[key] = value;
      task_value_left = true;
    } else {
      stale = true;
    }
  }
  if (!task_value_left) {
    return HeldTaskRow{HeldTaskRow::Kind::Drop, std::nullopt, "every value of it has changed since"};
  }
  // Nothing stale: the value too large to send still stands.
  if (!stale) return HeldTaskRow{};
  StoredOp trimmed{row.op_id, row.project_id, sync_types::Entity::Task, row.entity_id, std::move(standing),
                   row.deleted != 0, row.client_ts};
  if (!sync_types::check_wire_limits(trimmed)) return HeldTaskRow{};
  return HeldTaskRow{HeldTaskRow::Kind::Send, std::move(trimmed), {}};
}

}  // namespace

std::expected<std::vector<StoredOp>, std::string> read_outbox_for_push(Store& store, std::string_view project_id,
                                                                       std::size_t limit) {
  if (auto dropped = drop_queued_placeholders(store, project_id); !dropped) return std::unexpected(dropped.error());
  std::vector<StoredOp> batch;
  // No LIMIT in the statement: unsendable rows do not count, so the read
  // steps on until it has `limit` sendable ones. The index on
  // (project_id, created_at) yields rows in queue order without a sort.
  std::vector<std::pair<std::string, std::string>> rewritten;  // op id, the fields it goes with
  std::vector<std::pair<std::string, std::string>> gone;       // op id, why nothing of it is left
  {
    auto stmt = store.prepare_cached(
        "SELECT op_id, project_id, entity, entity_id, fields, deleted, client_ts FROM outbox "
        "WHERE project_id = ?1 ORDER BY created_at, rowid");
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
      auto op = checked_op(row);
      if (op) {
        batch.push_back(std::move(*op));
        continue;
      }
      if (op.error().too_large && row.entity == "task") {
        auto held = settle_held_task_row(store, row);
        if (!held) return std::unexpected(held.error());
        if (held->kind == HeldTaskRow::Kind::Drop) {
          gone.emplace_back(row.op_id, std::move(held->why));
          continue;
        }
        if (held->kind == HeldTaskRow::Kind::Send) {
          rewritten.emplace_back(held->op->op_id, json::dump(held->op->fields));
          batch.push_back(std::move(*held->op));
          continue;
        }
      }
      print_line(std::move(op.error().line));
    }
  }
  // Written once the read is done. The fields sent are kept, so that a push
  // repeated after a lost answer sends the same operation.
  for (const auto& [op_id, fields] : rewritten) {
    auto updated = execute(store, "UPDATE outbox SET fields = ?2 WHERE op_id = ?1", op_id, fields);
    if (!updated) return std::unexpected(store::sqlite_error_message(updated.error()));
  }
  // A task deleted here has its delete queued on its own; a value changed
  // since went, or goes, with the change that made it.
  for (const auto& [op_id, why] : gone) {
    auto dropped = execute(store, "DELETE FROM outbox WHERE op_id = ?1", op_id);
    if (!dropped) return std::unexpected(store::sqlite_error_message(dropped.error()));
    print_line(fmt::format("sync: dropped queued change {} of {}: too large to send, and {}", op_id, project_id, why));
  }
  return batch;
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
  if (auto c = tx->commit(); !c) return std::unexpected(store::sqlite_error_message(c.error()));
  return deleted;
}

std::expected<bool, std::string> outbox_has_ops(Store& store) {
  auto any = query_row(store, "SELECT EXISTS(SELECT 1 FROM outbox)", read_int64);
  if (!any) return std::unexpected(store::sqlite_error_message(any.error()));
  return *any != 0;
}

std::expected<std::vector<UnsendableOp>, std::string> list_unsendable_ops(Store& store) {
  auto rows = query_rows(store,
                         "SELECT op_id, project_id, entity, entity_id, fields, deleted, client_ts FROM outbox "
                         "ORDER BY created_at, rowid",
                         read_queued_row);
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  std::vector<UnsendableOp> out;
  for (auto& row : *rows) {
    UnsendableOp unsendable{row.op_id, row.project_id, row.entity, row.entity_id, {}, false};
    auto op = checked_op(row);
    if (op) continue;
    unsendable.reason = std::move(op.error().reason);
    unsendable.too_large = op.error().too_large;
    if (unsendable.too_large && unsendable.entity == "task") {
      auto held = settle_held_task_row(store, row);
      if (!held) return std::unexpected(held.error());
      if (held->kind != HeldTaskRow::Kind::Hold) continue;
    }
    out.push_back(std::move(unsendable));
  }
  return out;
}

}  // namespace vantu::store
