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

// A too-large task row's keys with the task's current values: what the row
// would carry if it were queued now. None when the task is gone.
std::expected<std::optional<json::Value>, std::string> current_task_fields(Store& store, std::string_view task_id,
                                                                          const std::string& fields_text) {
  static const std::string kCurrent =
      fmt::format("SELECT {} FROM tasks t WHERE t.id = ?1", json_object_of_columns(kTaskFields, "t"));
  auto current = query_optional(store, kCurrent, read_text, task_id);
  if (!current) return std::unexpected(store::sqlite_error_message(current.error()));
  if (!*current) return std::optional<json::Value>();
  auto now = json::parse(**current);
  auto fields = json::parse(fields_text);
  if (!now || !fields || !fields->is_object()) return std::optional<json::Value>(json::Value(nullptr));
  for (auto& [key, value] : fields->items()) {
    if (now->contains(key)) value = (*now)[key];
  }
  return std::optional<json::Value>(std::move(*fields));
}

// The row refreshed with its task's current values, when they fit the wire
// limits now; none when they still do not.
std::optional<StoredOp> refreshed_if_fits(const QueuedRow& row, json::Value fields) {
  if (!fields.is_object()) return std::nullopt;
  StoredOp refreshed{row.op_id, row.project_id, sync_types::Entity::Task, row.entity_id, std::move(fields),
                     row.deleted != 0, row.client_ts};
  if (!sync_types::check_wire_limits(refreshed)) return std::nullopt;
  return refreshed;
}

// A task row that is too large no longer matters once the task is gone or
// holds, under the row's keys, values that fit: the user has shortened it,
// and the next push sends the row with those values.
std::expected<bool, std::string> task_row_outgrown(Store& store, const QueuedRow& row) {
  auto current = current_task_fields(store, row.entity_id, row.fields);
  if (!current) return std::unexpected(current.error());
  if (!*current) return true;
  return refreshed_if_fits(row, std::move(**current)).has_value();
}

}  // namespace

std::expected<std::vector<StoredOp>, std::string> read_outbox_for_push(Store& store, std::string_view project_id,
                                                                       std::size_t limit) {
  if (auto dropped = drop_queued_placeholders(store, project_id); !dropped) return std::unexpected(dropped.error());
  std::vector<StoredOp> batch;
  // No LIMIT in the statement: unsendable rows do not count, so the read
  // steps on until it has `limit` sendable ones. The index on
  // (project_id, created_at) yields rows in queue order without a sort.
  std::vector<std::pair<std::string, std::string>> rewritten;  // op id, refreshed fields
  std::vector<std::string> gone;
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
      // A task row that was only too large goes once its task fits: with the
      // task's current values under the row's keys, so that the other fields
      // of that change are not lost with the size that held them back.
      if (op.error().too_large && row.entity == "task") {
        auto current = current_task_fields(store, row.entity_id, row.fields);
        if (!current) return std::unexpected(current.error());
        if (!*current) {
          gone.push_back(row.op_id);
          continue;
        }
        if (auto refreshed = refreshed_if_fits(row, std::move(**current))) {
          rewritten.emplace_back(refreshed->op_id, json::dump(refreshed->fields));
          batch.push_back(std::move(*refreshed));
          continue;
        }
      }
      print_line(std::move(op.error().line));
    }
  }
  // Written once the read is done. The refreshed fields are kept, so that a
  // push repeated after a lost answer sends the same operation.
  for (const auto& [op_id, fields] : rewritten) {
    auto updated = execute(store, "UPDATE outbox SET fields = ?2 WHERE op_id = ?1", op_id, fields);
    if (!updated) return std::unexpected(store::sqlite_error_message(updated.error()));
  }
  // Its task is gone here, so no value of it is left to send; the task's
  // delete, when it was deleted here, is queued on its own.
  for (const auto& op_id : gone) {
    auto dropped = execute(store, "DELETE FROM outbox WHERE op_id = ?1", op_id);
    if (!dropped) return std::unexpected(store::sqlite_error_message(dropped.error()));
    print_line(fmt::format("sync: dropped queued change {} of {}: too large to send, and its task is gone", op_id,
                           project_id));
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
      auto outgrown = task_row_outgrown(store, row);
      if (!outgrown) return std::unexpected(outgrown.error());
      if (*outgrown) continue;
    }
    out.push_back(std::move(unsendable));
  }
  return out;
}

}  // namespace vantu::store
