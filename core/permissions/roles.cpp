/*
 * Moves queued operations of projects that may not be changed out of `outbox`, and keeps the roles
 * that help decide which projects those are. block_unsent_changes is the centre: it can write the
 * role first, then asks can_edit_project, then hands the rows found by outbox_rows_to_set_aside to
 * set_aside_outbox_rows, and last holds the uploads. The role has to be written before the
 * question, because the `project_access` view answers from the stored role. The functions share
 * state through the database alone, so a later step sees what an earlier one wrote on the same
 * connection. Errors travel up as values; undoing half-done work is left to the transaction around
 * the calls.
 */
#include "core/permissions/roles.h"

#include <sqlite3.h>

#include <cmath>
#include <map>

#include "core/permissions/permissions.h"
#include "shared/base/json.h"

namespace vantu::permissions {

// The operation and the snapshot go in as strings holding JSON text, not as nested objects, so a
// reader has to parse them a second time.
json::Value to_json(const BlockedProjectChange& c) {
  json::Value out = json::Value::object();
  out["op_id"] = c.op_id;
  out["project_id"] = c.project_id;
  out["project_name"] = c.project_name;
  out["entity"] = c.entity;
  out["entity_id"] = c.entity_id;
  out["operation_json"] = c.operation_json;
  out["snapshot_json"] = c.snapshot_json ? json::Value(*c.snapshot_json) : json::Value(nullptr);
  out["reason"] = c.reason;
  out["created_at"] = c.created_at;
  out["recovered_at"] = c.recovered_at ? json::Value(*c.recovered_at) : json::Value(nullptr);
  return out;
}

namespace {

using store::DbResult;

// A scalar subquery without a match is NULL, which COALESCE turns into 0. The statement therefore
// yields one row even for an unknown project id, and that project counts as not editable.
constexpr std::string_view kCanEdit = "SELECT COALESCE((SELECT can_edit FROM project_access WHERE project_id=?1),0)";

// The table whose row is an entity's snapshot; empty for kinds without one.
std::string_view snapshot_table(std::string_view entity) {
  // The result is pasted into SQL by entity_snapshot, so it must stay a fixed literal from this
  // list and never be the entity text itself.
  if (entity == "task") return "tasks";
  if (entity == "project") return "projects";
  if (entity == "comment") return "comments";
  if (entity == "attachment") return "attachments";
  return {};
}

// One column of the current row as a JSON value; file bytes are replaced by
// their length so that they never leave the device inside a snapshot.
json::Value column_value(sqlite3_stmt* stmt, int col) {
  // The switch goes by the storage class of the value at hand, not by the declared column type, so
  // one column can give different JSON kinds in different rows.
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: return json::Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt, col)));
    case SQLITE_FLOAT: {
      double v = sqlite3_column_double(stmt, col);
      // JSON has no form for infinity or NaN; a stored 9e999, which is infinity, comes out as
      // null.
      return std::isfinite(v) ? json::Value(v) : json::Value(nullptr);
    }
    case SQLITE_TEXT: {
      // The length is taken from sqlite3_column_bytes, so text with a zero byte inside is copied
      // whole. It is asked after sqlite3_column_text, so that it counts the UTF-8 form just
      // fetched.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      // The writer replaces bytes that are not UTF-8 with U+FFFD.
      return json::Value(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))));
    }
    case SQLITE_BLOB: {
      // A blob of 1234 bytes becomes {"bytes_preserved_on_device":1234} and an empty one gives 0,
      // while SQL NULL takes the default branch and becomes plain null.
      json::Value preserved = json::Value::object();
      preserved["bytes_preserved_on_device"] = static_cast<std::int64_t>(sqlite3_column_bytes(stmt, col));
      return preserved;
    }
    default: return json::Value(nullptr);
  }
}

// The queued operation as kept beside its snapshot; "fields" stays the
// queued text so that nothing of it is lost or reformatted.
std::string operation_json(std::string_view project_id, const OutboxRow& row) {
  // Members are written in the order they are set here. A queued text {"title":"x"} is escaped as
  // a string, giving "fields":"{\"title\":\"x\"}", and `deleted` stays a number.
  json::Value op = json::Value::object();
  op["op_id"] = row.op_id;
  op["project_id"] = project_id;
  op["entity"] = row.entity;
  op["entity_id"] = row.entity_id;
  op["fields"] = row.fields;
  op["deleted"] = row.deleted;
  op["client_ts"] = row.client_ts;
  return json::dump(op);
}

}  // namespace

// ---- Row readers ------------------------------------------------------------

RolePair read_role_pair(const store::Row& row) { return RolePair{row.text(0), row.text(1)}; }

// The positions must match the SELECT in outbox_rows_to_set_aside; the fifth column is the one
// integer among texts, and a text stored there fails the read.
OutboxRow read_outbox_row(const store::Row& row) {
  return OutboxRow{row.text(0), row.text(1), row.text(2), row.text(3), row.int64(4), row.text(5)};
}

EntityKey read_entity_key(const store::Row& row) { return EntityKey{row.text(0), row.text(1)}; }

// Columns 6 and 9, the snapshot and the recovery time, may be NULL. The other eight must hold
// text, which is why the listing query fills in a missing project name itself.
BlockedProjectChange read_blocked_change(const store::Row& row) {
  return BlockedProjectChange{row.text(0), row.text(1), row.text(2),     row.text(3), row.text(4),
                              row.text(5), row.opt_text(6), row.text(7), row.text(8), row.opt_text(9)};
}

// ---- Roles and editability --------------------------------------------------

DbResult<std::size_t> store_roles(store::Store& store, std::span<const sync::Membership> memberships) {
  // Merges the list over the stored roles in memory, then upserts the differences. With c=viewer
  // stored and the list a=viewer, b=Editor, c=viewer, a=editor, the merge ends at a=editor,
  // b=unknown, c=viewer, and two rows are written. An error midway leaves the earlier upserts in
  // place unless the caller holds a transaction.
  auto owner = current_owner_id(store);
  if (!owner) return std::unexpected(owner.error());
  auto stored_rows = store::query_rows(store, "SELECT project_id,role FROM project_permissions WHERE owner_id=?1",
                                       read_role_pair, *owner);
  if (!stored_rows) return std::unexpected(stored_rows.error());

  std::map<std::string, std::string> stored;
  for (auto& r : *stored_rows) stored[std::move(r.project_id)] = std::move(r.role);
  // Starting from a copy of the stored roles makes projects absent from the list compare equal
  // below, so they are skipped.
  auto wanted = stored;
  for (const auto& m : memberships) {
    // The comparison is by exact bytes, so "Editor" with a capital is stored as 'unknown'.
    bool known = m.role == "owner" || m.role == "editor" || m.role == "viewer";
    wanted[m.project_id] = known ? m.role : "unknown";
  }

  std::size_t written = 0;
  for (const auto& [project_id, role] : wanted) {
    auto it = stored.find(project_id);
    if (it != stored.end() && it->second == role) continue;
    auto n = store::execute(store,
                            "INSERT INTO project_permissions(owner_id,project_id,role) VALUES(?1,?2,?3) "
                            "ON CONFLICT(owner_id,project_id) DO UPDATE SET role=excluded.role",
                            *owner, project_id, role);
    if (!n) return std::unexpected(n.error());
    written += static_cast<std::size_t>(*n);
  }
  return written;
}

DbResult<bool> can_edit_project(store::Store& store, std::string_view project_id) {
  auto can = store::query_row(store, kCanEdit, store::read_int64, project_id);
  if (!can) return std::unexpected(can.error());
  return *can == 1;
}

DbResult<bool> can_push_ops(store::Store& store, std::string_view project_id,
                            std::span<const sync_types::StoredOp> ops) {
  auto editable = can_edit_project(store, project_id);
  // Both an error and a plain "no" are returned as they are, so the outbox is not queried for a
  // closed project.
  if (!editable || !*editable) return editable;
  return ops_still_queued(store, project_id, ops);
}

DbResult<bool> ops_still_queued(store::Store& store, std::string_view project_id,
                                std::span<const sync_types::StoredOp> ops) {
  // Nothing is missing from an empty batch, so the answer is true without touching the store.
  if (ops.empty()) return true;

  std::string sql = "SELECT count(*) FROM outbox WHERE project_id=? AND op_id IN (";
  // Two operations give "IN (?,?)": parameter 1 is the project and operation i binds at i + 2. The
  // batch size is bounded by SQLite's limit on bound parameters, one of which the project takes.
  for (std::size_t i = 0; i < ops.size(); ++i) sql += i == 0 ? "?" : ",?";
  sql += ")";
  // Prepared afresh: a text per batch size would only churn the statement cache.
  auto stmt = store.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind(1, project_id); !b) return std::unexpected(b.error());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (auto b = stmt->bind(static_cast<int>(i) + 2, ops[i].op_id); !b) return std::unexpected(b.error());
  }
  auto has_row = stmt->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::unexpected(store::no_rows_error());
  // A queued row is counted once however often its id is listed, so the batch must hold distinct
  // ids: with o1 queued once, a batch of o1 and o1 counts 1 against 2 and answers false.
  return stmt->row().int64(0) == static_cast<std::int64_t>(ops.size());
}

// ---- Setting changes aside ----------------------------------------------------

DbResult<std::vector<OutboxRow>> outbox_rows_to_set_aside(store::Store& store, std::string_view project_id) {
  // NULL never equals anything in SQL, so rows without an owner need their own IS NULL branch. The
  // owner is read inside the statement and is thus the one bound at this moment.
  return store::query_rows(store,
                           "SELECT op_id,entity,entity_id,fields,deleted,client_ts FROM outbox WHERE project_id=?1 "
                           "AND (owner_id IS NULL OR owner_id=(SELECT owner_id FROM project_access_current_owner)) "
                           "ORDER BY created_at,op_id",
                           read_outbox_row, project_id);
}

DbResult<std::optional<std::string>> entity_snapshot(store::Store& store, std::string_view entity,
                                                     std::string_view entity_id) {
  auto table = snapshot_table(entity);
  // A kind without a table is a success holding no snapshot, not an error, so such operations can
  // still be set aside.
  if (table.empty()) return std::optional<std::string>();
  // A table name cannot be bound as a parameter. The four possible texts suit the statement cache.
  auto stmt = store.prepare_cached(std::string("SELECT * FROM ") + std::string(table) + " WHERE id=?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_all(entity_id); !b) return std::unexpected(b.error());
  auto has_row = stmt->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::optional<std::string>();

  sqlite3_stmt* raw = stmt->raw();
  json::Value row = json::Value::object();
  int columns = sqlite3_column_count(raw);
  // Keys come from the result's own column names, so a column added to the table appears in
  // snapshots without a change here.
  for (int c = 0; c < columns; ++c) row[sqlite3_column_name(raw, c)] = column_value(raw, c);
  return std::optional<std::string>(json::dump(row));
}

DbResult<void> set_aside_outbox_rows(store::Store& store, std::string_view owner_id, std::string_view project_id,
                                     std::span<const OutboxRow> rows, std::string_view reason) {
  for (const auto& row : rows) {
    // The snapshot shows the row as it is now, not as it was when the operation was queued; two
    // operations on one task carry the same picture of it.
    auto snapshot = entity_snapshot(store, row.entity, row.entity_id);
    if (!snapshot) return std::unexpected(snapshot.error());
    auto inserted = store::execute(
        store,
        "INSERT INTO project_blocked_changes(owner_id,op_id,project_id,entity,entity_id,operation_json,snapshot_json,"
        "reason) VALUES(?1,?2,?3,?4,?5,?6,?7,?8) ON CONFLICT(owner_id,op_id) DO NOTHING",
        owner_id, row.op_id, project_id, row.entity, row.entity_id, operation_json(project_id, row), *snapshot, reason);
    if (!inserted) return std::unexpected(inserted.error());
    // Runs even when the insert above met an existing copy and did nothing, otherwise that
    // operation would stay queued and could be sent. The copy is written first, so an operation
    // leaves the queue only after a copy exists.
    auto removed = store::execute(store, "DELETE FROM outbox WHERE op_id=?1 AND project_id=?2", row.op_id, project_id);
    if (!removed) return std::unexpected(removed.error());
  }
  return {};
}

// A project without uploads updates no rows, which is still success. An earlier `last_error` is
// overwritten.
DbResult<void> hold_attachment_uploads(store::Store& store, std::string_view project_id, std::string_view reason) {
  auto r = store::execute(store, "UPDATE attachment_uploads SET held=1,last_error=?1 WHERE project_id=?2", reason,
                          project_id);
  if (!r) return std::unexpected(r.error());
  return {};
}

DbResult<void> block_unsent_changes(store::Store& store, std::string_view project_id, bool mark_unknown) {
  auto owner = current_owner_id(store);
  if (!owner) return std::unexpected(owner.error());
  // The mark stays even if the project proves editable below, as happens for a project that is not
  // shared.
  if (mark_unknown) {
    auto r = store::execute(store,
                            "INSERT INTO project_permissions(owner_id,project_id,role) VALUES(?1,?2,'unknown') "
                            "ON CONFLICT(owner_id,project_id) DO UPDATE SET role='unknown'",
                            *owner, project_id);
    if (!r) return std::unexpected(r.error());
  }
  auto editable = can_edit_project(store, project_id);
  if (!editable) return std::unexpected(editable.error());
  if (*editable) return {};

  auto rows = outbox_rows_to_set_aside(store, project_id);
  if (!rows) return std::unexpected(rows.error());
  // The rows were picked by the bound owner and are filed under the owner read at the top, so the
  // binding must not change in between.
  if (auto r = set_aside_outbox_rows(store, *owner, project_id, *rows, kSetAsideReason); !r) return r;
  return hold_attachment_uploads(store, project_id, kSetAsideReason);
}

DbResult<void> block_read_only_projects(store::Store& store) {
  // The ids are collected in full before the walk, because the moves below change tables that the
  // view itself reads.
  auto projects = store::query_rows(store, "SELECT project_id FROM project_access WHERE can_edit=0", store::read_text);
  if (!projects) return std::unexpected(projects.error());
  for (const auto& project_id : *projects) {
    if (auto r = block_unsent_changes(store, project_id, false); !r) return r;
  }
  return {};
}

// Several pending operations on one task give a single key. Rows set aside by earlier calls are
// included as long as they are not recovered.
DbResult<std::vector<EntityKey>> blocked_entities(store::Store& store, std::string_view project_id) {
  auto owner = current_owner_id(store);
  if (!owner) return std::unexpected(owner.error());
  return store::query_rows(store,
                           "SELECT DISTINCT entity,entity_id FROM project_blocked_changes WHERE owner_id=?1 AND "
                           "project_id=?2 AND recovered_at IS NULL ORDER BY entity,entity_id",
                           read_entity_key, *owner, project_id);
}

// SQLite does not nest BEGIN, so the caller must not have a transaction open. Each early return
// leaves `tx` uncommitted, which rolls back the role mark, the copies and the deletes together.
// The keys are read before the commit, so they match the state that is committed.
std::expected<std::vector<EntityKey>, std::string> block_project_changes(store::Store& store,
                                                                         std::string_view project_id,
                                                                         bool mark_unknown) {
  auto tx = store::begin_immediate(store);
  if (!tx) return std::unexpected(store::sqlite_error_message(tx.error()));
  if (auto r = block_unsent_changes(store, project_id, mark_unknown); !r) {
    return std::unexpected(store::sqlite_error_message(r.error()));
  }
  auto keys = blocked_entities(store, project_id);
  if (!keys) return std::unexpected(store::sqlite_error_message(keys.error()));
  if (auto c = tx->commit(); !c) return std::unexpected(store::sqlite_error_message(c.error()));
  return std::move(*keys);
}

std::expected<std::vector<BlockedProjectChange>, std::string> list_blocked_changes(store::Store& store) {
  auto owner = current_owner_id(store);
  if (!owner) return std::unexpected(store::sqlite_error_message(owner.error()));
  // The LEFT JOIN keeps changes whose project row is gone; there p.name is NULL and COALESCE puts
  // the id in its place. Changes with equal times follow op_id upwards.
  auto rows = store::query_rows(
      store,
      "SELECT b.op_id,b.project_id,COALESCE(p.name,b.project_id),b.entity,b.entity_id,b.operation_json,"
      "b.snapshot_json,b.reason,b.created_at,b.recovered_at FROM project_blocked_changes b LEFT JOIN projects p "
      "ON p.id=b.project_id WHERE b.owner_id=?1 ORDER BY b.created_at DESC,b.op_id",
      read_blocked_change, *owner);
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  return std::move(*rows);
}

}  // namespace vantu::permissions
