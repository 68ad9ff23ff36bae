/*
 * Turns rows of quarantined_ops back into operations, sends them through apply_op, and deletes a
 * row in the same transaction or savepoint as its effects. A single retry opens its own
 * transaction and raises sync_flags.applying, while the variant for use inside another apply
 * relies on its caller for both. The round pass walks one project's rows in log order on top of
 * the single retry, remembering which entities are blocked. Failure texts double as signals
 * between these functions, so their wording matters. Stale task changes are moved to kept_arrivals
 * rather than retried.
 */
#include "core/sync/set_aside.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <unordered_set>

#include "core/sync/apply.h"
#include "shared/sync_types.h"

namespace vantu::store {

namespace {

using detail::entity_key;

// Filled by position from the SELECT in stored_op, so the two must change together. client_ts and
// author_id may be NULL in the table and become empty strings in the operation.
struct StoredRow {
  std::string project_id;
  std::int64_t seq = 0;
  std::string entity;
  std::string entity_id;
  bool deleted = false;
  std::string fields;
  std::optional<std::string> client_ts;
  std::optional<std::string> author_id;
};

// The stored row as the operation it was.
std::expected<sync_types::Op, std::string> stored_op(Store& store, std::string_view op_id) {
  auto row = query_row(
      store,
      "SELECT project_id, seq, entity, entity_id, deleted, fields, client_ts, author_id FROM quarantined_ops WHERE "
      "op_id = ?1",
      [](const Row& r) {
        return StoredRow{r.text(0),  r.int64(1),      r.text(2),      r.text(3),
                         r.flag(4), r.text(5), r.opt_text(6), r.opt_text(7)};
      },
      op_id);
  // The round pass compares a failure with exactly this text and then moves on without blocking
  // the entity.
  if (!row) return std::unexpected(std::string(kNoLongerSetAside));

  // The name has to match exactly: 'Task' is refused where 'task' is accepted.
  auto entity = sync_types::Entity::from_name(row->entity);
  if (!entity) return std::unexpected("unknown entity " + row->entity);
  auto fields = json::parse(row->fields);
  // retry_set_aside_ops_in_round searches for the first part of this message, so a new wording has
  // to be made there as well.
  if (!fields) return std::unexpected("the set-aside change is unreadable: " + fields.error().text(row->fields));

  sync_types::Op op;
  op.op_id = std::string(op_id);
  op.project_id = row->project_id;
  op.entity = *entity;
  op.entity_id = row->entity_id;
  op.deleted = row->deleted;
  op.fields = std::move(*fields);
  op.client_ts = row->client_ts.value_or("");
  op.seq = static_cast<std::uint64_t>(row->seq);
  op.author_id = row->author_id.value_or("");
  return op;
}

// The replay itself; the failure text is what the row records as its reason.
std::expected<void, std::string> replay(Store& store, std::string_view op_id) {
  // Read before the transaction starts, so a row that cannot be turned into an operation fails
  // without taking the write lock.
  auto op = stored_op(store, op_id);
  if (!op) return std::unexpected(op.error());

  // Takes the write lock at once instead of at the first write. The returns before commit() leave
  // tx to roll back as it goes out of scope, which undoes the raised flag and partial writes
  // together.
  auto tx = begin_immediate(store);
  if (!tx) return std::unexpected(store::sqlite_error_message(tx.error()));
  // While the flag is 1 the outbox triggers stay silent. Without it the replayed change would be
  // queued as if it had been made locally.
  if (auto r = execute(store, "UPDATE sync_flags SET applying = 1 WHERE id = 1"); !r) {
    return std::unexpected(store::sqlite_error_message(r.error()));
  }
  ApplyReport thrown_away;
  if (auto applied = apply_op(store, op->project_id, *op, thrown_away); !applied) return applied;
  // Has to happen before the commit: a flag committed as 1 would keep later local changes out of
  // the outbox.
  if (auto r = execute(store, "UPDATE sync_flags SET applying = 0 WHERE id = 1"); !r) {
    return std::unexpected(store::sqlite_error_message(r.error()));
  }
  // In the same transaction as the change itself, so a crash cannot leave the change applied and
  // still waiting, or removed without having been applied.
  if (auto r = execute(store, "DELETE FROM quarantined_ops WHERE op_id = ?1", op_id); !r) {
    return std::unexpected(store::sqlite_error_message(r.error()));
  }
  if (auto r = tx->commit(); !r) return std::unexpected(store::sqlite_error_message(r.error()));
  return {};
}

}  // namespace

// Keys come out in the order assigned here, and a test compares the dumped text. fields stays a
// string, as in "fields":"{}", so a row whose text is not valid JSON can still be listed.
json::Value to_json(const UnappliedChange& c) {
  json::Value j = json::Value::object();
  j["op_id"] = c.op_id;
  j["project_id"] = c.project_id;
  j["seq"] = c.seq;
  j["entity"] = c.entity;
  j["entity_id"] = c.entity_id;
  j["deleted"] = c.deleted;
  j["fields"] = c.fields;
  j["reason"] = c.reason;
  j["first_seen"] = c.first_seen;
  j["attempts"] = c.attempts;
  return j;
}

std::expected<std::vector<UnappliedChange>, std::string> list_set_aside_ops(Store& store) {
  auto rows = query_rows(store,
                         "SELECT op_id, project_id, seq, entity, entity_id, deleted, fields, reason, first_seen, "
                         "attempts FROM quarantined_ops ORDER BY first_seen DESC, seq DESC",
                         [](const Row& r) {
                           // The numbers are positions in the SELECT list above, so a column
                           // inserted in the middle shifts those after it.
                           return UnappliedChange{r.text(0), r.text(1), r.int64(2), r.text(3), r.text(4),
                                                  r.flag(5), r.text(6), r.text(7), r.text(8), r.int64(9)};
                         });
  if (!rows) return std::unexpected(store::sqlite_error_message(rows.error()));
  return std::move(*rows);
}

std::expected<std::int64_t, std::string> count_set_aside_ops(Store& store, std::string_view project_id) {
  // COUNT(*) yields a row even when nothing matches, so a project without set-aside changes gives
  // 0, not an error.
  auto n = query_row(store, "SELECT COUNT(*) FROM quarantined_ops WHERE project_id = ?1", read_int64, project_id);
  if (!n) return std::unexpected(store::sqlite_error_message(n.error()));
  return *n;
}

std::expected<std::vector<std::string>, std::string> projects_with_set_aside_ops(Store& store) {
  // A project with three waiting rows appears once, and an empty table gives an empty list.
  auto ids = query_rows(store, "SELECT DISTINCT project_id FROM quarantined_ops ORDER BY project_id", read_text);
  if (!ids) return std::unexpected(store::sqlite_error_message(ids.error()));
  return std::move(*ids);
}

std::expected<void, std::string> discard_set_aside_op(Store& store, std::string_view op_id) {
  // An own change discarded never comes back as its echo either.
  auto forgotten = execute(store, "DELETE FROM pushed_task_ops WHERE op_id = ?1", op_id);
  if (!forgotten) return std::unexpected(store::sqlite_error_message(forgotten.error()));
  auto deleted = execute(store, "DELETE FROM quarantined_ops WHERE op_id = ?1", op_id);
  if (!deleted) return std::unexpected(store::sqlite_error_message(deleted.error()));
  // execute returns the number of rows deleted. Zero is a failure here, but it is fine for
  // pushed_task_ops above, where a change that did not originate here need not have a row.
  if (*deleted == 0) return std::unexpected(std::string(kNoLongerSetAside));
  return {};
}

std::expected<void, std::string> retry_set_aside_op(Store& store, std::string_view op_id) {
  // By the time this returns, replay's transaction has ended, so the update below stands on its
  // own and survives the rollback. A row at one attempt goes to two and takes the new failure as
  // its reason; if the row is gone, the update matches nothing.
  auto replayed = replay(store, op_id);
  if (replayed) return {};
  // After the rollback, on its own: a failure here must not hide the retry's.
  (void)execute(store, "UPDATE quarantined_ops SET attempts = attempts + 1, reason = ?2 WHERE op_id = ?1", op_id,
                replayed.error());
  return replayed;
}

std::expected<bool, std::string> replay_set_aside_op_within(Store& store, std::string_view op_id) {
  auto op = stored_op(store, op_id);
  // A missing or unreadable row answers false, like a change that does not apply. Errors are kept
  // for the savepoint and the row's removal, which concern the caller's transaction.
  if (!op) return false;
  // SQLite does not allow a BEGIN inside an open transaction, so a savepoint marks the point to
  // return to without touching what the caller has already written.
  auto savepoint = begin_savepoint(store, "set_aside_replay");
  if (!savepoint) return std::unexpected(store::sqlite_error_message(savepoint.error()));
  ApplyReport thrown_away;
  if (!apply_op(store, op->project_id, *op, thrown_away)) return false;  // rolled back with the savepoint
  if (auto r = execute(store, "DELETE FROM quarantined_ops WHERE op_id = ?1", op_id); !r) {
    return std::unexpected(store::sqlite_error_message(r.error()));
  }
  // Releasing merges the replay into the caller's transaction. It becomes permanent when that
  // commits and is undone if that rolls back.
  if (auto r = savepoint->release(); !r) return std::unexpected(store::sqlite_error_message(r.error()));
  return true;
}

std::uint64_t retry_set_aside_ops_in_round(Store& store, std::string_view project_id) {
  // whole means a task change that is no delete and has a non-blank created_at: {"title":"x"} is
  // an edit, while the same object with a creation time can rebuild the row. seq lets the loop ask
  // about changes older than this one.
  struct Waiting {
    std::string op_id, entity, entity_id;
    bool deleted = false;
    bool parked = false;  // its task left this log, and is not filed under it here
    bool whole = false;   // a task's whole row
    std::int64_t seq = 0;
  };
  // json_extract raises an error on malformed text, which would fail the whole listing. The
  // json_valid guards turn that into NULL, so such a row is neither parked nor whole and is simply
  // tried. The reason is bound last, as ?2, although it occurs first in the SQL.
  auto rows = query_rows(
      store,
      "SELECT q.op_id, q.entity, q.entity_id, q.deleted, q.reason = ?2 AND EXISTS(SELECT 1 FROM task_departures d "
      "WHERE d.project_id = q.project_id AND d.task_id = CASE WHEN json_valid(q.fields) THEN "
      "json_extract(q.fields, '$.task_id') END AND NOT EXISTS(SELECT 1 FROM tasks t WHERE t.id = d.task_id AND "
      "t.project_id = d.project_id)), q.entity = 'task' AND q.deleted = 0 AND "
      "COALESCE(trim(CASE WHEN json_valid(q.fields) THEN json_extract(q.fields, '$.created_at') END), '') <> '', "
      "q.seq FROM quarantined_ops q WHERE q.project_id = ?1 ORDER BY q.seq",
      [](const Row& r) {
        return Waiting{r.text(0), r.text(1), r.text(2), r.flag(3), r.flag(4), r.flag(5), r.int64(6)};
      },
      project_id,
      kTaskLeftLogReason);
  // A failed listing costs this pass its retries but not the round: the caller sees 0, the same as
  // when nothing went through.
  if (!rows) {
    fmt::print(stderr, "could not list set-aside changes for {}; none will be retried\n", project_id);
    return 0;
  }

  // Keys of entities with a failed change in this pass. If seq 3 of a task fails, its edit at seq
  // 4 is skipped, but a comment at seq 5 has another key and is still tried. The set starts empty
  // on each call, so a new round tries the first change again.
  std::unordered_set<std::string> blocked;
  std::uint64_t applied = 0;
  for (const auto& row : *rows) {
    const bool task_delete = row.deleted && row.entity == "task";
    std::string key = entity_key(row.entity, row.entity_id);
    // A task's whole row goes through behind the earlier ones when it can,
    // and supersedes them.
    if (!task_delete && blocked.contains(key)) {
      if (!row.whole) continue;
      auto stuck = detail::older_task_changes_stuck(store, project_id, row.entity_id, row.seq);
      // A failed check counts as stuck, so the row waits when it is not known whether it may pass
      // the older ones.
      if (!stuck || *stuck) continue;
    }
    // Retrying would only fail again: it waits, listed, for the user,
    // holding up no later change of its row, which could write nothing
    // into this project either.
    if (row.parked) continue;
    auto retried = retry_set_aside_op(store, row.op_id);
    if (retried) {
      ++applied;
      // Later changes of the task may now be tried in this same pass. A plain edit needs no erase,
      // because it could not have come this far with its key blocked.
      if (task_delete || row.whole) blocked.erase(key);
      continue;
    }
    const std::string& failure = retried.error();
    // The list was read before the loop, and a delete or whole row that went through may have
    // removed later entries from the table. Such an entry is no failure and blocks nothing.
    if (failure == kNoLongerSetAside) continue;
    blocked.insert(std::move(key));
    // These texts mark a stored row that cannot be rebuilt into an operation, so it is also
    // reported on stderr. Other failures are found in the row's reason alone.
    if (failure.find("unknown entity") != std::string::npos ||
        failure.find("the set-aside change is unreadable") != std::string::npos ||
        failure.find(kNoLongerSetAside) != std::string::npos) {
      fmt::print(stderr, "set-aside change {} cannot be retried: {}\n", row.op_id, failure);
    }
  }
  return applied;
}

std::expected<std::uint64_t, std::string> drop_stale_set_aside_task_ops(
    Store& store, std::string_view project_id, const std::function<bool(std::string_view)>& quiet) {
  // Asked before any query: if this project received something in the round, nothing is dropped
  // and the tables are not read.
  if (!quiet(project_id)) return 0;
  // Reason and attempts pick the tasks, not the rows. Once one change qualifies, the statements
  // below take the task's other waiting changes too, even those with fewer attempts or another
  // reason.
  auto task_ids = query_rows(store,
                             "SELECT DISTINCT entity_id FROM quarantined_ops WHERE project_id = ?1 AND entity = "
                             "'task' AND reason = ?2 AND attempts >= ?3",
                             read_text, project_id, kStillFiledElsewhereReason, kStaleAttempts);
  if (!task_ids) return std::unexpected(store::sqlite_error_message(task_ids.error()));

  std::uint64_t dropped = 0;
  for (const auto& task_id : *task_ids) {
    auto holder = query_optional(store, "SELECT project_id FROM tasks WHERE id = ?1", read_text, task_id);
    if (!holder) return std::unexpected(store::sqlite_error_message(holder.error()));
    // The outer result tells a failed query from a good one, the inner optional a missing task
    // from a found one. The changes stay if the task is not here, is already in this project, or
    // is held by a project that received something this round.
    if (!holder->has_value() || **holder == project_id || !quiet(**holder)) continue;
    // Runs before the rows leave quarantined_ops because the subquery takes the operation ids from
    // there. The copy into kept_arrivals needs them as well, so the delete comes last.
    auto forgotten = execute(store,
                             "DELETE FROM pushed_task_ops WHERE op_id IN (SELECT op_id FROM quarantined_ops WHERE "
                             "project_id = ?1 AND entity = 'task' AND entity_id = ?2)",
                             project_id, task_id);
    if (!forgotten) return std::unexpected(store::sqlite_error_message(forgotten.error()));
    // Kept out of view, not lost: the log it waits on may still say the task left.
    auto kept = execute(store,
                        "INSERT OR REPLACE INTO kept_arrivals (op_id, project_id, seq, entity, entity_id, deleted, "
                        "fields, client_ts, author_id, received_by) SELECT op_id, project_id, seq, entity, entity_id, "
                        "deleted, fields, client_ts, author_id, (SELECT owner_id FROM project_access_current_owner) "
                        "FROM quarantined_ops WHERE project_id = ?1 AND entity = 'task' AND entity_id = ?2",
                        project_id, task_id);
    if (!kept) return std::unexpected(store::sqlite_error_message(kept.error()));
    auto deleted = execute(
        store, "DELETE FROM quarantined_ops WHERE project_id = ?1 AND entity = 'task' AND entity_id = ?2", project_id,
        task_id);
    if (!deleted) return std::unexpected(store::sqlite_error_message(deleted.error()));
    if (*deleted > 0) {
      fmt::print(stderr,
                 "kept {} set-aside changes to task {} in project {} out of view: it lives in {} and this log "
                 "never said it left\n",
                 *deleted, task_id, project_id, **holder);
      // Counts changes, not tasks: one task with two waiting changes adds 2.
      dropped += static_cast<std::uint64_t>(*deleted);
    }
  }
  return dropped;
}

}  // namespace vantu::store
