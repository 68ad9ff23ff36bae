/*
 * Sharing a project flips its flag and fills the local outbox and upload queue in one transaction;
 * nothing here talks to the network. The folder and share-everything calls first collect project
 * ids, then run that per-project step for each, so every project commits on its own. The invite
 * functions are separate from this: they read through one column list and one positional row
 * reader, and a newly recorded invite is returned by reading it back.
 */
#include "core/sync/sharing.h"

#include <cstdio>

#include <fmt/format.h>

#include "core/base/ids.h"
#include "core/sync/schema.h"

namespace vantu::store {

namespace {

// Both invite SELECTs splice this list in and read_sent_invite_row takes values by index, so
// reordering it means changing the indexes there too.
constexpr std::string_view kInviteColumns = "id, project_id, email, role, token, created_at, expires_at, code";

// One outbox operation per task already in the project, each a full snapshot
// of the synced fields plus created_at. A task whose title still equals its
// id is a placeholder and is not sent.
const std::string& backfill_tasks_sql() {
  // Built on the first call and reused. randomblob runs once per row, so each operation gets its
  // own 32-digit id, while SQLite holds 'now' fixed during the statement, so the operations of one
  // backfill share a client_ts. json_set appends created_at after the synced fields.
  static const std::string sql =
      "INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts)"
      " SELECT lower(hex(randomblob(16))), t.project_id, 'task', t.id, json_set(" +
      json_object_of_columns(kTaskFields, "t") +
      ", '$.created_at', t.created_at), strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"
      " FROM tasks t WHERE t.project_id = ?1 AND t.title <> t.id";
  return sql;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const SentInvite& i) {
  // A missing code is written as null, not left out, so the object has the same keys for every
  // invite.
  j = nlohmann::ordered_json{
      {"id", i.id},
      {"project_id", i.project_id},
      {"email", i.email},
      {"role", i.role},
      {"token", i.token},
      {"created_at", i.created_at},
      {"expires_at", i.expires_at},
      {"code", i.code ? nlohmann::ordered_json(*i.code) : nullptr},
  };
}

SentInvite read_sent_invite_row(const Row& r) {
  return SentInvite{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(6), r.opt_text(7)};
}

// The queued uploads are not filtered by title, so an attachment of a placeholder task is queued
// even though the task itself is not.
std::expected<int, std::string> share_project(Store& store, std::string_view project_id) {
  // Taking the write lock before the flag is read keeps another connection from sharing the
  // project between the check and the update.
  auto tx = begin_immediate(store);
  if (!tx) return as_failure(tx.error());
  // An early return drops the guard, which rolls back.
  auto shared = query_optional(store, "SELECT shared FROM projects WHERE id = ?1",
                               [](const Row& r) { return r.flag(0); }, project_id);
  // Three layers are unwrapped in turn: a failed query, then no such row, then the flag itself.
  if (!shared) return as_failure(shared.error());
  if (!*shared) return std::unexpected("Project not found");
  if (**shared) return 0;

  // The trigger on `shared` turning on queues the project row itself.
  if (auto r = execute(store, "UPDATE projects SET shared = 1 WHERE id = ?1", project_id); !r) {
    return as_failure(r.error());
  }
  // The row count of this insert is the function's result; the project's own operation and the
  // uploads are not part of it.
  auto tasks = execute(store, backfill_tasks_sql(), project_id);
  if (!tasks) return as_failure(tasks.error());
  // The condition is pasted into each statement, which therefore has to call the tasks table t and
  // leave ?1 for the project id.
  for (const std::string& rows_sql : unsent_rows_sql("t.project_id = ?1")) {
    if (auto r = execute(store, rows_sql, project_id); !r) return as_failure(r.error());
  }
  // Only files whose bytes are on this device can be uploaded; one already
  // queued keeps its queue row.
  if (auto r = execute(store,
                       "INSERT OR IGNORE INTO attachment_uploads"
                       " (attachment_id, project_id, task_id, op_id, filename, mime, size)"
                       " SELECT a.id, t.project_id, t.id, lower(hex(randomblob(16))), a.filename, a.mime,"
                       " length(a.bytes)"
                       " FROM attachments a JOIN tasks t ON t.id = a.task_id"
                       " WHERE t.project_id = ?1 AND a.bytes IS NOT NULL",
                       project_id);
      !r) {
    return as_failure(r.error());
  }
  // Until this succeeds the flag and all queued rows are provisional, so a project is never left
  // marked shared with its backfill missing.
  if (auto c = tx->commit(); !c) return as_failure(c.error());
  return *tasks;
}

// Both arguments are pasted in as SQL expressions, not bound as values. With no sync_state row and
// a first local owner of 'u1', account 'u2' gives true and 'u1' gives false. No such owner, or a
// NULL account, makes the comparison NULL, which COALESCE turns into false.
std::string made_by_another_account(std::string_view project_id_sql, std::string_view account_sql) {
  return fmt::format(
      "(NOT EXISTS(SELECT 1 FROM sync_state s WHERE s.project_id = {0}) AND COALESCE((SELECT m.owner_id FROM "
      "project_permissions m WHERE m.project_id = {0} AND m.role = 'local' AND m.owner_id <> 'local' ORDER BY "
      "m.rowid LIMIT 1) <> {1}, 0))",
      project_id_sql, account_sql);
}

std::expected<int, std::string> share_all_unshared_projects(Store& store) {
  // The condition comes parenthesised and is never NULL, so NOT covers all of it and drops no
  // project by accident.
  static const std::string sql =
      "SELECT id FROM projects WHERE shared = 0 AND NOT " + made_by_another_account("id") + " ORDER BY id";
  auto ids = query_rows(store, sql, read_text);
  if (!ids) return as_failure(ids.error());
  int shared = 0;
  for (const auto& id : *ids) {
    if (auto r = share_project(store, id); r) {
      // Counts projects, not the task operations that share_project returns.
      ++shared;
    } else {
      fmt::print(stderr, "sync enrolment skipped {}: {}\n", id, r.error());
    }
  }
  return shared;
}

std::expected<int, std::string> share_folder(Store& store, std::string_view folder_id) {
  auto ids = query_rows(store, "SELECT id FROM projects WHERE folder_id = ?1 AND shared = 0", read_text, folder_id);
  if (!ids) return as_failure(ids.error());
  int shared = 0;
  for (const auto& id : *ids) {
    // Projects shared before the failure stay committed; a repeat selects only those still at
    // shared = 0, so its count covers just the remainder.
    if (auto r = share_project(store, id); !r) return std::unexpected(r.error());
    ++shared;
  }
  if (auto r = execute(store, "UPDATE folders SET shared = 1 WHERE id = ?1", folder_id); !r) return as_failure(r.error());
  return shared;
}

DbResult<bool> is_folder_shared(Store& store, std::string_view folder_id) {
  auto row = query_optional(store, "SELECT shared FROM folders WHERE id = ?1", [](const Row& r) { return r.flag(0); },
                            folder_id);
  if (!row) return std::unexpected(row.error());
  // The outer layer was checked above, so the default stands in only for a missing row.
  return row->value_or(false);
}

DbResult<std::vector<std::string>> list_shared_folder_names(Store& store) {
  return query_rows(store, "SELECT name FROM folders WHERE shared = 1 ORDER BY name COLLATE NOCASE", read_text);
}

std::expected<int, std::string> mark_folder_shared_by_name(Store& store, const std::vector<std::string>& names) {
  int changed = 0;
  // No transaction is opened here, so unless the caller holds one, names handled before a failure
  // stay marked. A name given twice counts once, because the second update finds shared already
  // set.
  for (const auto& name : names) {
    // The column's NOCASE collation makes the comparison ignore ASCII case.
    auto r = execute(store, "UPDATE folders SET shared = 1 WHERE name = ?1 AND shared = 0", name);
    if (!r) return as_failure(r.error());
    changed += *r;
  }
  return changed;
}

std::expected<SentInvite, std::string> record_sent_invite(Store& store, std::string_view project_id,
                                                          std::string_view email, std::string_view role,
                                                          std::string_view token, std::int64_t expires_in_secs,
                                                          const std::optional<std::string>& code) {
  const std::string id = ids::new_ulid();
  // Becomes a modifier for SQLite's datetime: 86400 gives "86400 seconds", one day after now, and
  // 0 gives now itself.
  const std::string lifetime = fmt::format("{} seconds", expires_in_secs);
  auto r = execute(store,
                   "INSERT INTO sent_invites (id, project_id, email, role, token, expires_at, code)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, datetime('now', ?6), ?7)",
                   id, project_id, email, role, token, lifetime, code);
  if (!r) return as_failure(r.error());
  // The insert does not supply created_at and the database computes expires_at, so the stored row
  // is read back to get both.
  auto invite = get_sent_invite(store, id);
  if (!invite) return std::unexpected(invite.error());
  if (!*invite) return std::unexpected("The invite could not be saved");
  return std::move(**invite);
}

std::expected<std::optional<SentInvite>, std::string> get_sent_invite(Store& store, std::string_view id) {
  static const std::string sql = fmt::format("SELECT {} FROM sent_invites WHERE id = ?1", kInviteColumns);
  auto row = query_optional(store, sql, read_sent_invite_row, id);
  // An unknown id is not an error: the caller gets an empty optional.
  if (!row) return as_failure(row.error());
  return std::move(*row);
}

std::expected<std::vector<SentInvite>, std::string> list_sent_invites(Store& store, std::string_view project_id) {
  static const std::string sql = fmt::format(
      "SELECT {} FROM sent_invites WHERE project_id = ?1 ORDER BY created_at DESC, rowid DESC", kInviteColumns);
  auto rows = query_rows(store, sql, read_sent_invite_row, project_id);
  if (!rows) return as_failure(rows.error());
  return std::move(*rows);
}

std::expected<void, std::string> delete_sent_invite(Store& store, std::string_view id) {
  auto r = execute(store, "DELETE FROM sent_invites WHERE id = ?1", id);
  if (!r) return as_failure(r.error());
  // Deleting is not idempotent for the caller: a second delete of the same id matches no row and
  // fails.
  if (*r == 0) return std::unexpected("No such invite");
  return {};
}

}  // namespace vantu::store
