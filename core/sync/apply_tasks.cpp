// The task arms of apply_op. A moved task reaches us as a delete in the old
// log and a snapshot in the new one, pulled in either order: the delete only
// matches a task filed under its own log's project and the upsert refuses a
// task still filed elsewhere, so the pair ends the same whichever comes first.
// Each delete is noted per log (task_departures) so that the log's later
// changes of the task are dropped rather than make it again.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "core/sync/apply.h"
#include "core/sync/refile.h"
#include "core/sync/schema.h"
#include "core/sync/set_aside.h"
#include "shared/base/unicode.h"

namespace vantu::store::detail {

using sync_types::Op;

namespace {

// Runs built SQL with the leading parameters, then the collected values.
template <class... Lead>
std::expected<void, std::string> run_with_values(Store& store, const std::string& sql,
                                                 const std::vector<SqlValue>& values, const Lead&... lead) {
  auto stmt = store.prepare(sql);
  if (!stmt) return std::unexpected(sqlite_error_message(stmt.error()));
  int index = 0;
  DbResult<void> bound;
  ((bound = bound ? stmt->bind(++index, lead) : bound), ...);
  for (std::size_t i = 0; bound && i < values.size(); ++i) bound = bind_value(*stmt, ++index, values[i]);
  if (!bound) return std::unexpected(sqlite_error_message(bound.error()));
  if (auto ran = stmt->run(); !ran) return std::unexpected(sqlite_error_message(ran.error()));
  return {};
}

// Notes that the log said the task left at `position`, and which account
// said so.
std::expected<void, std::string> note_departure(Store& store, std::string_view project_id, const Op& op,
                                                std::int64_t position, std::optional<std::int64_t> seen) {
  if (!op.author_id.empty()) {
    auto by = execute(store,
                      "INSERT INTO task_departure_authors (project_id, task_id, author_id, seq, client_ts) VALUES (?1, "
                      "?2, ?3, ?4, ?5) ON CONFLICT (project_id, task_id, author_id) DO UPDATE SET seq = MAX(seq, "
                      "excluded.seq), client_ts = CASE WHEN excluded.seq >= seq THEN excluded.client_ts ELSE client_ts "
                      "END",
                      project_id, op.entity_id, op.author_id, position, op.client_ts);
    if (!by) return std::unexpected(sqlite_error_message(by.error()));
  }
  auto noted = execute(store,
                       "INSERT INTO task_departures (project_id, task_id, seq, seen_seq) VALUES (?1, ?2, ?3, ?4) ON "
                       "CONFLICT (project_id, task_id) DO UPDATE SET seq = MAX(seq, excluded.seq), seen_seq = CASE "
                       "WHEN excluded.seen_seq IS NULL THEN seen_seq WHEN seen_seq IS NULL THEN excluded.seen_seq "
                       "ELSE MAX(seen_seq, excluded.seen_seq) END",
                       project_id, op.entity_id, position, seen);
  if (!noted) return std::unexpected(sqlite_error_message(noted.error()));
  return {};
}

// An arrival of a move whose departure its old log holds before this
// device's own departure or delete of the task there (crossed_leavings: the
// two halves of a move share author and stamp) wins over where this
// device's own step filed the task: every device reads that log in one
// order, so the move that left first is the one that stands, and a move
// wins over a delete. The task leaves `here` as a departure of that log
// would take it (its comments and ticks kept aside for the arrival), and
// that log is told it left, by the account whose step lost. Whether it was
// so refiled.
std::expected<bool, std::string> refile_crossed_move(Store& store, const std::string& here,
                                                     std::string_view project_id, const Op& op,
                                                     ApplyReport& report) {
  if (!is_task_snapshot(op) || op.client_ts.empty()) return false;
  // The move that left first may have gone on from its new log before this
  // device filed the task there: the arrival of each move on from a stay
  // it never filed (unseen_stays) wins as that move's own would.
  auto loser = query_optional(store,
                              "WITH RECURSIVE chain(by, at) AS (SELECT ?2, ?3 UNION SELECT s.arrived_by, s.arrived_at "
                              "FROM unseen_stays s JOIN chain ON s.departed_by IS chain.by AND s.departed_at = "
                              "chain.at WHERE s.task_id = ?1 AND s.arrived_at IS NOT NULL) SELECT COALESCE(owner_id, "
                              "''), foreign_step FROM crossed_leavings WHERE task_id = ?1 AND (author_id, client_ts) "
                              "IN (SELECT by, at FROM chain) AND project_id <> ?4 AND (foreign_step = 0 OR project_id "
                              "= ?5) LIMIT 1",
                              [](const Row& r) { return std::pair(r.text(0), r.flag(1)); }, op.entity_id,
                              op.author_id, op.client_ts, project_id, here);
  if (!loser) return std::unexpected(sqlite_error_message(loser.error()));
  if (!*loser) return false;
  // Filed back here by another account's arrival after the move had left:
  // what this log wrote on the task since that arrival came after the move
  // too, and stays this log's (words of this device's own go on through the
  // new log, by their writer's account).
  std::optional<std::int64_t> filed_back;
  if ((*loser)->second) {
    auto at = query_optional(store, "SELECT seq FROM task_arrivals WHERE task_id = ?1 AND project_id = ?2",
                             read_int64, op.entity_id, here);
    if (!at) return std::unexpected(sqlite_error_message(at.error()));
    filed_back = *at;
  }
  // This device's own arrival there, sent or not, no longer stands: the
  // departure below takes the task out of the log as any other would.
  auto undone = execute(store, "DELETE FROM own_arrivals WHERE project_id = ?1 AND task_id = ?2", here, op.entity_id);
  if (!undone) return std::unexpected(sqlite_error_message(undone.error()));
  Op leave;
  leave.entity = sync_types::Entity::Task;
  leave.entity_id = op.entity_id;
  leave.deleted = true;
  leave.author_id = op.author_id;
  leave.client_ts = op.client_ts;
  if (auto left = apply_task_delete(store, here, leave, report); !left) return std::unexpected(left.error());
  if (filed_back) {
    auto stays = execute(store,
                         "DELETE FROM kept_task_rows AS k WHERE k.task_id = ?1 AND k.project_id = ?2 AND k.requeue = "
                         "0 AND EXISTS(SELECT 1 FROM row_logs r WHERE r.entity = k.entity AND r.id = k.id AND "
                         "r.project_id = ?2 AND r.seq > ?3)",
                         op.entity_id, here, *filed_back);
    if (!stays) return std::unexpected(sqlite_error_message(stays.error()));
  }
  auto last = query_row(store, "SELECT COALESCE(MAX(rowid), 0) FROM outbox", read_int64);
  if (!last) return std::unexpected(sqlite_error_message(last.error()));
  if (auto told = queue_task_left(store, here, op.entity_id); !told) return std::unexpected(told.error());
  // Its departure carries the stamp of the arrival it yields to, so that
  // every device gives what it keeps from it back with that arrival.
  auto owned = execute(store,
                       "UPDATE outbox SET owner_id = NULLIF(?2, ''), client_ts = CASE WHEN entity = 'task' AND "
                       "deleted = 1 THEN ?3 ELSE client_ts END WHERE rowid > ?1",
                       *last, (*loser)->first, op.client_ts);
  if (!owned) return std::unexpected(sqlite_error_message(owned.error()));
  auto settled = execute(store, "DELETE FROM crossed_leavings WHERE task_id = ?1", op.entity_id);
  if (!settled) return std::unexpected(sqlite_error_message(settled.error()));
  fmt::print(stderr, "filed task {} under {}: its move there left the old project first; {} is told it left\n",
             op.entity_id, project_id, here);
  return true;
}

}  // namespace

std::int64_t log_position(std::uint64_t seq) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(seq, kMax));
}

void note_dropped_before_delete(std::size_t dropped, std::string_view task_id, std::string_view project_id) {
  if (dropped == 0) return;
  fmt::print(stderr, "dropped {} set-aside changes to task {} in project {}: this log said after them that the task left\n",
             dropped, task_id, project_id);
}

bool is_task_snapshot(const Op& op) {
  if (op.deleted || !op.fields.is_object()) return false;
  auto it = op.fields.find("created_at");
  return it != op.fields.end() && it->is_string() && !unicode::trim(it->get_ref<const std::string&>()).empty();
}

// A departure holds only while the task is not filed under the log's project
// here, however it came back (a program that keeps no departures applies
// arrivals too).
std::expected<bool, std::string> task_left_log_before(Store& store, std::string_view project_id,
                                                      std::string_view task_id, std::int64_t seq) {
  auto left = query_row(store,
                        "SELECT EXISTS(SELECT 1 FROM task_departures WHERE project_id = ?1 AND task_id = ?2 AND "
                        "seq < ?3) AND NOT EXISTS(SELECT 1 FROM tasks WHERE id = ?2 AND project_id = ?1)",
                        read_int64, project_id, task_id, seq);
  if (!left) return std::unexpected(sqlite_error_message(left.error()));
  return *left != 0;
}

std::expected<bool, std::string> task_left_log(Store& store, std::string_view project_id, std::string_view task_id) {
  return task_left_log_before(store, project_id, task_id, std::numeric_limits<std::int64_t>::max());
}

std::expected<void, std::string> give_back_kept_rows(Store& store, std::string_view task_id,
                                                    std::string_view project_id, const Op& arrival) {
  // A row whose later change waits set aside in the log it was kept from was
  // changed after the others took the task away: they never had it so (a
  // copy set aside because the task had left is no such change). Only an
  // account that said the task left that log, by the departure that kept the
  // row or a later one, makes the arrival of a move from it: a move crossing
  // another account's delete there is the mover's departure after the
  // delete; so does an arrival whose stamp the departure carries (a device
  // that lost a crossing yields so). A delete the arrival's log holds after
  // it still holds, and so does one the old log holds after the departure
  // that kept the row and before the arrival's author took the task out of
  // it (the row was gone from the task there), or one a log holds inside a
  // stay of the task this device never filed there (every device that filed
  // it applied that one).
  // That delete holds back no delete of this device's own of the row: the
  // author's latest departure there may be the account's delete of the task
  // from another device, which took the task on nowhere, and the delete sent
  // on again only repeats what the old log said.
  constexpr std::string_view kGivenBack =
      "k.task_id = ?1 AND EXISTS(SELECT 1 FROM tasks WHERE id = ?1) AND (k.departed_by IS NULL OR k.departed_by = "
      "?2 OR k.departed_at = ?6 OR EXISTS(SELECT 1 FROM task_departure_authors a JOIN task_departures d ON "
      "d.project_id = a.project_id AND d.task_id = a.task_id WHERE a.project_id = k.project_id AND a.task_id = k.task_id AND a.author_id = ?2 "
      "AND a.seq >= d.seen_seq)) AND NOT EXISTS(SELECT 1 FROM quarantined_ops q WHERE q.project_id = k.project_id "
      "AND q.entity = k.entity AND q.entity_id = k.id AND q.reason <> ?5) AND NOT EXISTS(SELECT 1 FROM "
      "kept_row_deletes x WHERE x.entity = k.entity AND x.id = k.id AND ((x.project_id = ?3 AND x.seq > ?4) OR "
      "(k.deleted = 0 AND x.project_id = k.project_id AND x.seq > (SELECT seen_seq FROM task_departures d WHERE "
      "d.project_id = "
      "k.project_id AND d.task_id = k.task_id) AND x.seq < (SELECT a.seq FROM task_departure_authors a WHERE "
      "a.project_id = k.project_id AND a.task_id = k.task_id AND a.author_id = ?2)))) AND NOT EXISTS(SELECT 1 "
      "FROM kept_row_deletes x JOIN unseen_stays s ON s.project_id = x.project_id AND s.task_id = k.task_id AND "
      "x.seq > s.from_seq AND x.seq < s.to_seq WHERE x.entity = k.entity AND x.id = k.id)";
  const std::int64_t position = log_position(arrival.seq);
  // This device's own words that never stood in the old log go into the new
  // one, sent by the account that made them; one the new log already holds
  // needs nothing. So do its own deletes, which the new log's rows need
  // whatever stands here; one kept by its own task delete is queued or sent
  // in its log already, should an undo file the task there again.
  auto last_queued = query_row(store, "SELECT COALESCE(MAX(rowid), 0) FROM outbox", read_int64);
  if (!last_queued) return std::unexpected(sqlite_error_message(last_queued.error()));
  auto requeued = execute(
      store,
      fmt::format("INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, deleted, client_ts, owner_id) "
                  "SELECT {0}, t.project_id, k.entity, k.id, CASE WHEN k.deleted = 1 THEN json_object('deleted_at', "
                  "{1}) WHEN k.entity = 'comment' THEN json_object('task_id', k.task_id, 'body', json_extract(k.row, "
                  "'$.body'), 'origin', json_extract(k.row, '$.origin'), 'created_at', json_extract(k.row, "
                  "'$.created_at')) ELSE json_object('task_id', k.task_id, 'slot', json_extract(k.row, '$.slot'), "
                  "'done_at', json_extract(k.row, '$.done_at'), 'origin', json_extract(k.row, '$.origin')) END, "
                  "k.deleted, {1}, k.requeue_owner FROM kept_task_rows k JOIN tasks t ON t.id = k.task_id JOIN "
                  "projects p ON p.id = t.project_id AND p.shared = 1 WHERE k.requeue = 1 AND ((k.deleted = 1 AND NOT "
                  "(k.own_delete = 1 AND k.project_id = t.project_id)) OR (NOT "
                  "EXISTS(SELECT 1 FROM comments WHERE k.entity = 'comment' AND id = k.id) AND NOT EXISTS(SELECT 1 "
                  "FROM occurrences WHERE k.entity = 'occurrence' AND id = k.id))) AND {2}",
                  kNewOpIdSql, kClientTsSql, kGivenBack),
      task_id, arrival.author_id, project_id, position, kTaskLeftLogReason,
      arrival.client_ts);
  if (!requeued) return std::unexpected(sqlite_error_message(requeued.error()));
  // A delete queued again follows its task again, should it move before the push.
  auto followed = execute(store,
                          "INSERT OR IGNORE INTO own_row_deletes (op_id, entity, entity_id, task_id, project_id) "
                          "SELECT op_id, entity, entity_id, ?1, project_id FROM outbox WHERE rowid > ?2 AND deleted = 1",
                          task_id, *last_queued);
  if (!followed) return std::unexpected(sqlite_error_message(followed.error()));
  auto comments = execute(store,
                          fmt::format("INSERT OR IGNORE INTO comments (id, task_id, body, author_id, author_email, "
                                      "origin, created_at) SELECT k.id, k.task_id, json_extract(k.row, '$.body'), "
                                      "json_extract(k.row, '$.author_id'), json_extract(k.row, '$.author_email'), "
                                      "json_extract(k.row, '$.origin'), json_extract(k.row, '$.created_at') FROM "
                                      "kept_task_rows k WHERE k.entity = 'comment' AND k.deleted = 0 AND {}",
                                      kGivenBack),
                          task_id, arrival.author_id, project_id, position, kTaskLeftLogReason,
      arrival.client_ts);
  if (!comments) return std::unexpected(sqlite_error_message(comments.error()));
  auto occurrences = execute(store,
                             fmt::format("INSERT INTO occurrences (id, task_id, slot, done_at, origin) "
                                         "SELECT k.id, k.task_id, json_extract(k.row, '$.slot'), json_extract(k.row, "
                                         "'$.done_at'), json_extract(k.row, '$.origin') FROM kept_task_rows k WHERE "
                                         "k.entity = 'occurrence' AND k.deleted = 0 AND {} ON CONFLICT (id) DO "
                                         "UPDATE SET {} WHERE occurrences.done_at IS NOT NULL AND excluded.done_at IS "
                                         "NOT NULL",
                                         kGivenBack, kLaterTickSql),
                             task_id, arrival.author_id, project_id, position, kTaskLeftLogReason,
      arrival.client_ts);
  if (!occurrences) return std::unexpected(sqlite_error_message(occurrences.error()));
  auto taken = execute(store, fmt::format("DELETE FROM kept_task_rows AS k WHERE {}", kGivenBack), task_id,
                       arrival.author_id, project_id, position, kTaskLeftLogReason, arrival.client_ts);
  if (!taken) return std::unexpected(sqlite_error_message(taken.error()));
  // What the arrival's log deleted after the arrival could come back only
  // onto the task, which every device that filed it so saw deleted.
  auto moot = execute(store,
                      "DELETE FROM kept_task_rows AS k WHERE k.task_id = ?1 AND k.deleted = 0 AND EXISTS(SELECT 1 "
                      "FROM tasks WHERE id = ?1 AND project_id = ?2) AND EXISTS(SELECT 1 FROM kept_row_deletes x "
                      "WHERE x.project_id = ?2 AND x.entity = k.entity AND x.id = k.id AND x.seq > ?3)",
                      task_id, project_id, position);
  if (!moot) return std::unexpected(sqlite_error_message(moot.error()));
  return {};
}

std::expected<void, std::string> apply_task_upsert(Store& store, std::string_view project_id, const Op& op,
                                                   ApplyReport& report) {
  if (!op.fields.is_object()) return std::unexpected(std::string("fields is not an object"));
  auto collected = collect_fields(op.fields, kTaskFields, "created_at");
  if (collected.columns.empty()) {
    report.fields_ignored += collected.ignored;
    ++report.tasks_applied;
    return {};
  }

  auto here = task_in_project(store, op.entity_id, project_id);
  if (!here) return std::unexpected(sqlite_error_message(here.error()));
  if (*here) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < collected.columns.size(); ++i) {
      items.push_back(fmt::format("{} = ?{}", collected.columns[i], i + 1));
    }
    const std::size_t n = collected.columns.size();
    auto sql = fmt::format("UPDATE tasks SET {} WHERE id = ?{} AND project_id = ?{}", fmt::join(items, ", "), n + 1,
                           n + 2);
    collected.values.emplace_back(op.entity_id);
    collected.values.emplace_back(std::string(project_id));
    if (auto r = run_with_values(store, sql, collected.values); !r) return r;
  } else {
    auto elsewhere = query_optional(store, "SELECT project_id FROM tasks WHERE id = ?1", read_text, op.entity_id);
    if (!elsewhere) return std::unexpected(sqlite_error_message(elsewhere.error()));
    if (elsewhere->has_value()) {
      auto refiled = refile_crossed_move(store, **elsewhere, project_id, op, report);
      if (!refiled) return std::unexpected(refiled.error());
      if (!*refiled) return std::unexpected(std::string(kStillFiledElsewhereReason));
    }
    if (std::find(collected.columns.begin(), collected.columns.end(), "title") == collected.columns.end()) {
      return std::unexpected(fmt::format(
          "task {} is unknown here and the op carries no title - ops applied out of order?", op.entity_id));
    }
    // The snapshot's own creation time names the task's birth; client_ts only
    // names this change, so it is the fallback.
    std::string created = op.client_ts;
    if (auto it = op.fields.find("created_at"); it != op.fields.end() && it->is_string()) {
      const auto& text = it->get_ref<const std::string&>();
      if (!unicode::trim(text).empty()) created = text;
    }
    std::vector<std::string> placeholders;
    for (std::size_t i = 0; i < collected.columns.size(); ++i) placeholders.push_back(fmt::format("?{}", i + 4));
    auto sql = fmt::format(
        "INSERT INTO tasks (id, project_id, created_at, {}) VALUES (?1, ?2, "
        "COALESCE(strftime('%Y-%m-%d %H:%M:%S', ?3), datetime('now')), {})",
        fmt::join(collected.columns, ", "), fmt::join(placeholders, ", "));
    if (auto r = run_with_values(store, sql, collected.values, op.entity_id, project_id, created); !r) return r;
  }
  report.fields_ignored += collected.ignored;
  ++report.tasks_applied;
  return {};
}

std::expected<void, std::string> apply_task_delete(Store& store, std::string_view project_id, const Op& op,
                                                   ApplyReport& report) {
  // Another's departure that the log holds before this device's own
  // departure or delete of the task (still queued, or sent and not echoed)
  // left first: should it be a move, its arrival wins over where this
  // device's own step put the task (refile_crossed_move).
  auto crossed = execute(store,
                         "INSERT OR IGNORE INTO crossed_leavings (project_id, task_id, author_id, client_ts, owner_id) "
                         "SELECT ?1, ?2, ?3, ?4, l.owner_id FROM own_leavings l WHERE l.project_id = ?1 AND "
                         "l.task_id = ?2 AND l.op_id <> ?5 AND (l.sent = 1 OR EXISTS(SELECT 1 FROM outbox o WHERE "
                         "o.op_id = l.op_id)) AND ?4 <> '' AND NOT EXISTS(SELECT 1 FROM own_leavings WHERE op_id = "
                         "?5) LIMIT 1",
                         project_id, op.entity_id, op.author_id, op.client_ts, op.op_id);
  if (!crossed) return std::unexpected(sqlite_error_message(crossed.error()));
  auto echoed = execute(store, "DELETE FROM own_leavings WHERE op_id = ?1", op.op_id);
  if (!echoed) return std::unexpected(sqlite_error_message(echoed.error()));

  // A delete that stands in the log before this device's own arrival of the
  // task there by a move (still queued, or pushed and not echoed yet) found
  // no task in the log: it removes nothing here either. An echo set aside
  // came before it. The echo of this device's own departure before it, with
  // the task moved on from there since, is a departure seen like any other:
  // the log held the task until then, and its rows went with it.
  auto before_own = query_row(store,
                              "SELECT EXISTS(SELECT 1 FROM own_arrivals a WHERE a.project_id = ?1 AND a.task_id = ?2 "
                              "AND (EXISTS(SELECT 1 FROM outbox o WHERE o.op_id = a.op_id) OR EXISTS(SELECT 1 FROM "
                              "pushed_task_ops p WHERE p.op_id = a.op_id)) AND NOT EXISTS(SELECT 1 FROM "
                              "quarantined_ops q WHERE q.op_id = a.op_id)) AND NOT (EXISTS(SELECT 1 FROM "
                              "own_departures WHERE op_id = ?3) AND NOT EXISTS(SELECT 1 FROM tasks WHERE id = ?2 AND "
                              "project_id = ?1))",
                              read_int64, project_id, op.entity_id, op.op_id);
  if (!before_own) return std::unexpected(sqlite_error_message(before_own.error()));
  if (*before_own != 0) {
    if (const std::int64_t position = log_position(op.seq); position > 0) {
      return note_departure(store, project_id, op, position, std::nullopt);
    }
    return {};
  }

  // A departure and a delete look alike on the wire: the comments and ticks
  // leave every view as the task does, and are kept aside in case it arrives
  // in another log. This device's own words that the old log never held
  // before the departure (still queued, or pushed after it) go with the task
  // into its new log; the copy queued for the old one is not sent.
  constexpr std::string_view kKeptColumns =
      "INSERT OR REPLACE INTO kept_task_rows (entity, id, task_id, project_id, row, rounds_left, kept_at, "
      "received_by, departed_by, departed_at, clean_rounds, requeue, requeue_owner) ";
  constexpr std::string_view kKeptDeleteColumns =
      "INSERT OR REPLACE INTO kept_task_rows (entity, id, task_id, project_id, row, rounds_left, kept_at, "
      "received_by, departed_by, departed_at, clean_rounds, requeue, requeue_owner, deleted) ";
  const std::string kept_comments = fmt::format(
      "{}SELECT 'comment', x.id, x.task_id, ?2, {}, 0, datetime('now'), (SELECT owner_id FROM "
      "project_access_current_owner), ?3, NULLIF(?4, ''), 0, {} FROM comments x WHERE x.task_id = ?1 AND "
      "x.task_id IN (SELECT id FROM tasks WHERE project_id = ?2)",
      kKeptColumns, kKeptCommentRowSql, own_words_columns("comment", "?2", "x.id"));
  const std::string kept_occurrences = fmt::format(
      "{}SELECT 'occurrence', x.id, x.task_id, ?2, {}, 0, datetime('now'), (SELECT owner_id FROM "
      "project_access_current_owner), ?3, NULLIF(?4, ''), 0, {} FROM occurrences x WHERE x.task_id = ?1 AND "
      "x.task_id IN (SELECT id FROM tasks WHERE project_id = ?2)",
      kKeptColumns, kKeptOccurrenceRowSql, own_words_columns("occurrence", "?2", "x.id"));
  // So do its own deletes of the task's rows that the old log holds after
  // the departure, or will: every device that had the row took it along.
  const std::string kept_deletes = fmt::format(
      "{}SELECT d.entity, d.entity_id, d.task_id, ?2, '{{}}', 0, datetime('now'), (SELECT owner_id FROM "
      "project_access_current_owner), ?3, NULLIF(?4, ''), 0, 1, COALESCE((SELECT o.owner_id FROM outbox o WHERE o.op_id = d.op_id), "
      "d.owner_id), 1 FROM own_row_deletes d WHERE d.task_id = ?1 AND d.project_id = ?2 AND (d.pushed = 1 OR "
      "EXISTS(SELECT 1 FROM outbox o WHERE o.op_id = d.op_id)) AND d.task_id IN (SELECT id FROM tasks WHERE "
      "project_id = ?2)",
      kKeptDeleteColumns);
  for (const std::string& sql : {kept_comments, kept_occurrences, kept_deletes}) {
    auto kept = execute(store, sql, op.entity_id, project_id, op.author_id, op.client_ts);
    if (!kept) return std::unexpected(sqlite_error_message(kept.error()));
  }
  auto unsent = execute(store,
                        "DELETE FROM outbox WHERE project_id = ?2 AND entity IN ('comment', 'occurrence') AND "
                        "entity_id IN (SELECT id FROM kept_task_rows WHERE task_id = ?1 AND project_id = ?2 AND "
                        "requeue = 1)",
                        op.entity_id, project_id);
  if (!unsent) return std::unexpected(sqlite_error_message(unsent.error()));
  auto moved = execute(store,
                       "DELETE FROM own_row_deletes WHERE task_id = ?1 AND project_id = ?2 AND task_id IN (SELECT id "
                       "FROM tasks WHERE project_id = ?2)",
                       op.entity_id, project_id);
  if (!moved) return std::unexpected(sqlite_error_message(moved.error()));

  // The files stay on this device, marked with the task they were left by.
  auto orphaned = execute(store,
                          "UPDATE attachments SET orphaned_from = COALESCE((SELECT title FROM tasks WHERE id = ?1), "
                          "'a deleted task') WHERE task_id = ?1 AND task_id IN (SELECT id FROM tasks WHERE "
                          "project_id = ?2)",
                          op.entity_id, project_id);
  if (!orphaned) return std::unexpected(sqlite_error_message(orphaned.error()));
  report.attachments_orphaned += static_cast<std::uint64_t>(*orphaned);

  auto deleted = execute(store, "DELETE FROM tasks WHERE id = ?1 AND project_id = ?2", op.entity_id, project_id);
  if (!deleted) return std::unexpected(sqlite_error_message(deleted.error()));
  auto unfiled = execute(store, "DELETE FROM task_arrivals WHERE task_id = ?1 AND project_id = ?2", op.entity_id,
                         project_id);
  if (!unfiled) return std::unexpected(sqlite_error_message(unfiled.error()));
  report.tasks_deleted += static_cast<std::uint64_t>(*deleted);

  // Earlier set-aside changes of the task can never apply after its delete.
  const std::int64_t position = log_position(op.seq);
  // An arrival of the log set aside because the task was still filed
  // elsewhere here: the log held the task from it to this departure, and its
  // rows of that stay went with the task on every device that filed it here.
  if (*deleted == 0 && position > 0) {
    auto stay = execute(store,
                        "INSERT OR REPLACE INTO unseen_stays (project_id, task_id, from_seq, to_seq, departed_by, "
                        "departed_at, arrived_by, arrived_at) SELECT ?1, ?2, MIN(seq), ?3, ?4, NULLIF(?6, ''), "
                        "author_id, NULLIF(client_ts, '') FROM quarantined_ops WHERE project_id = ?1 AND entity = "
                        "'task' AND entity_id = ?2 AND seq < ?3 AND deleted = 0 AND reason = ?5 AND "
                        "json_valid(fields) AND json_type(fields, '$.created_at') = 'text' HAVING COUNT(*) > 0",
                        project_id, op.entity_id, position, op.author_id, kStillFiledElsewhereReason, op.client_ts);
    if (!stay) return std::unexpected(sqlite_error_message(stay.error()));
    // Deletes the log holds inside that stay found nothing here, the rows
    // being on the task where it lives; every device that filed the stay
    // had them there and applied them.
    for (std::string_view table : {"comments", "occurrences"}) {
      auto inside = execute(store,
                            fmt::format("DELETE FROM {0} WHERE task_id = ?1 AND id IN (SELECT x.id FROM "
                                        "kept_row_deletes x JOIN unseen_stays s ON s.project_id = x.project_id AND "
                                        "s.task_id = ?1 AND s.to_seq = ?3 WHERE x.project_id = ?2 AND x.entity = ?4 "
                                        "AND x.seq > s.from_seq AND x.seq < ?3)",
                                        table),
                            op.entity_id, project_id, position, table == "comments" ? "comment" : "occurrence");
      if (!inside) return std::unexpected(sqlite_error_message(inside.error()));
    }
  }
  // Nor can this device's own among them ever come back as its echo.
  auto forgotten = execute(store,
                           "DELETE FROM pushed_task_ops WHERE op_id IN (SELECT op_id FROM quarantined_ops WHERE "
                           "project_id = ?1 AND entity = 'task' AND entity_id = ?2 AND seq < ?3)",
                           project_id, op.entity_id, position);
  if (!forgotten) return std::unexpected(sqlite_error_message(forgotten.error()));
  auto dropped = execute(store,
                         "DELETE FROM quarantined_ops WHERE project_id = ?1 AND entity = 'task' AND entity_id = ?2 "
                         "AND seq < ?3",
                         project_id, op.entity_id, position);
  if (!dropped) return std::unexpected(sqlite_error_message(dropped.error()));
  note_dropped_before_delete(static_cast<std::size_t>(*dropped), op.entity_id, project_id);

  // The late departure of a task whose arrival the stale rule kept out of
  // view: when the same account made both, that arrival is the move's other
  // half and waits set aside again, to apply in this round's retry, whether
  // the departure took the task out of view here or another account's delete
  // did before it. An arrival's own log saying the task left it ends that
  // arrival.
  auto forgone = execute(store, "DELETE FROM kept_arrivals WHERE project_id = ?1 AND entity_id = ?2 AND seq < ?3",
                         project_id, op.entity_id, position);
  if (!forgone) return std::unexpected(sqlite_error_message(forgone.error()));
  auto filed = query_row(store, "SELECT EXISTS(SELECT 1 FROM tasks WHERE id = ?1)", read_int64, op.entity_id);
  if (!filed) return std::unexpected(sqlite_error_message(filed.error()));
  if (*filed == 0) {
    constexpr std::string_view kSameMover =
        "entity_id = ?1 AND project_id IN (SELECT a.project_id FROM kept_arrivals a WHERE a.entity_id = ?1 AND "
        "a.author_id IS ?2 AND a.seq = (SELECT MIN(b.seq) FROM kept_arrivals b WHERE b.entity_id = ?1 AND "
        "b.project_id = a.project_id))";
    auto waiting = execute(store,
                           fmt::format("INSERT OR IGNORE INTO quarantined_ops (op_id, project_id, seq, entity, "
                                       "entity_id, deleted, fields, reason, client_ts, author_id) SELECT op_id, "
                                       "project_id, seq, entity, entity_id, deleted, fields, ?3, client_ts, author_id "
                                       "FROM kept_arrivals WHERE {}",
                                       kSameMover),
                           op.entity_id, op.author_id, kStillFiledElsewhereReason);
    if (!waiting) return std::unexpected(sqlite_error_message(waiting.error()));
    auto back = execute(store, fmt::format("DELETE FROM kept_arrivals WHERE {}", kSameMover), op.entity_id,
                        op.author_id);
    if (!back) return std::unexpected(sqlite_error_message(back.error()));
  }

  // This device saw the task leave the log when the delete removed it here
  // or is the echo of its own move or delete; only then do the log's earlier
  // rows of the task follow it elsewhere.
  auto own = execute(store, "DELETE FROM own_departures WHERE op_id = ?1", op.op_id);
  if (!own) return std::unexpected(sqlite_error_message(own.error()));
  const bool seen = *deleted > 0 || *own > 0;
  // Deletes this log holds before the echo of this device's own move found
  // the rows with the task already gone from the log here; every device
  // that had the task there applied them. A row another log wrote here
  // since the move is that log's, not theirs to delete.
  if (*own > 0) {
    auto followed = send_delete_where_followed(store, project_id,
                                               "c.task_id = ?2 AND c.id IN (SELECT id FROM kept_row_deletes WHERE "
                                               "project_id = ?1 AND entity = 'comment' AND seq < ?3)",
                                               op.entity_id, position);
    if (!followed) return std::unexpected(followed.error());
    for (std::string_view table : {"comments", "occurrences"}) {
      auto caught_up = execute(store,
                               fmt::format("DELETE FROM {0} WHERE task_id = ?1 AND id IN (SELECT id FROM "
                                           "kept_row_deletes WHERE project_id = ?2 AND entity = ?3 AND seq < ?4) AND "
                                           "NOT EXISTS(SELECT 1 FROM row_logs r WHERE r.entity = ?3 AND r.id = "
                                           "{0}.id AND r.project_id <> ?2)",
                                           table),
                               op.entity_id, project_id, table == "comments" ? "comment" : "occurrence", position);
      if (!caught_up) return std::unexpected(sqlite_error_message(caught_up.error()));
    }
  }
  // Those before the echo of its own delete of the task reach what that
  // delete kept aside here: the rows were gone from the log at the departure.
  if (*echoed > 0) {
    auto caught_up = execute(store,
                             "DELETE FROM kept_task_rows AS k WHERE k.task_id = ?1 AND k.project_id = ?2 AND "
                             "k.deleted = 0 AND EXISTS(SELECT 1 FROM kept_row_deletes x WHERE x.project_id = ?2 AND "
                             "x.entity = k.entity AND x.id = k.id AND x.seq < ?3)",
                             op.entity_id, project_id, position);
    if (!caught_up) return std::unexpected(sqlite_error_message(caught_up.error()));
  }

  // Noted whether or not a row went (a departure of a task that lives
  // elsewhere here, a delete that matched nothing): later changes in this
  // log must not bring the task back. A replay without a position has none
  // to note.
  if (position > 0) {
    auto noted = note_departure(store, project_id, op, position,
                                seen ? std::optional<std::int64_t>(position) : std::nullopt);
    if (!noted) return noted;
  }
  // This device's own delete took the task out here before the log said so:
  // the log's first departure since (another account's before that delete,
  // or the delete's echo) is where every device that still had the task saw
  // it go, and this device sees it there too.
  if (position > 0 && !seen && *own == 0) {
    auto first = execute(store,
                         "UPDATE task_departures SET seen_seq = ?3 WHERE project_id = ?1 AND task_id = ?2 AND "
                         "seen_seq IS NULL AND (?4 OR EXISTS(SELECT 1 FROM own_leavings l WHERE l.project_id = ?1 "
                         "AND l.task_id = ?2 AND l.op_id NOT IN (SELECT op_id FROM own_departures))) AND NOT "
                         "EXISTS(SELECT 1 FROM tasks WHERE id = ?2 AND project_id = ?1)",
                         project_id, op.entity_id, position, std::int64_t{*echoed > 0 ? 1 : 0});
    if (!first) return std::unexpected(sqlite_error_message(first.error()));
  }
  // After a delete that kept the task's rows here (this device's own, or one
  // that removed the task here), a departure of another account is the move
  // the delete crossed: what the delete kept comes back with that move's
  // arrival, as on the devices that saw only the move, at once when the
  // arrival came first and filed the task where it lives here.
  if (*deleted == 0 && *own == 0 && !op.author_id.empty()) {
    // Rows it kept that this log deleted between that delete and the move's
    // departure were gone from the task the move took along.
    auto gone = execute(store,
                        "DELETE FROM kept_task_rows AS k WHERE k.task_id = ?1 AND k.project_id = ?2 AND k.own_delete = "
                        "1 AND k.deleted = 0 AND k.departed_by IS NOT ?3 AND EXISTS(SELECT 1 FROM kept_row_deletes x "
                        "WHERE x.project_id = ?2 AND x.entity = k.entity AND x.id = k.id AND x.seq < ?4 AND x.seq > "
                        "(SELECT a.seq FROM task_departure_authors a WHERE a.project_id = ?2 AND a.task_id = ?1 AND "
                        "a.author_id = k.departed_by))",
                        op.entity_id, project_id, op.author_id, position);
    if (!gone) return std::unexpected(sqlite_error_message(gone.error()));
    auto crossed = execute(store,
                           "UPDATE kept_task_rows SET departed_by = ?3, own_delete = 0 WHERE task_id = ?1 AND "
                           "project_id = ?2 AND own_delete = 1 AND departed_by IS NOT ?3",
                           op.entity_id, project_id, op.author_id);
    if (!crossed) return std::unexpected(sqlite_error_message(crossed.error()));
    // Where the task lives here, and the position of its arrival there when
    // this departure's author made it.
    auto lives = query_optional(store,
                                "SELECT t.project_id, (SELECT a.seq FROM task_arrivals a WHERE a.task_id = t.id AND "
                                "a.project_id = t.project_id AND a.author_id = ?2) FROM tasks t WHERE t.id = ?1 AND "
                                "t.project_id <> ?3",
                                [](const Row& r) { return std::pair(r.text(0), r.opt_int64(1)); }, op.entity_id,
                                op.author_id, project_id);
    if (!lives) return std::unexpected(sqlite_error_message(lives.error()));
    if (*lives && (*crossed > 0 || (*lives)->second)) {
      Op arrival;
      arrival.author_id = op.author_id;
      arrival.seq = static_cast<std::uint64_t>((*lives)->second.value_or(0));
      if (auto given = give_back_kept_rows(store, op.entity_id, (*lives)->first, arrival); !given) return given;
    }
  }

  // The move's other half, waiting in its new log, applies now rather than
  // at that log's next retry: a later snapshot in this log by a member who
  // never saw the move would otherwise make the task here again first. A
  // move back waits for this departure (kMovedBackWaitsReason) whether or
  // not it removed the task here.
  auto halves = query_rows(store,
                           "SELECT op_id FROM quarantined_ops WHERE entity = 'task' AND entity_id = ?1 AND deleted = 0 "
                           "AND project_id <> ?2 AND COALESCE(author_id, '') = ?3 AND (reason = ?5 OR (?4 AND reason = "
                           "?6)) ORDER BY seq",
                           read_text, op.entity_id, project_id, op.author_id, *deleted > 0, kMovedBackWaitsReason,
                           kStillFiledElsewhereReason);
  if (!halves) return std::unexpected(sqlite_error_message(halves.error()));
  for (const auto& half : *halves) {
    auto replayed = replay_set_aside_op_within(store, half);
    if (!replayed) return std::unexpected(replayed.error());
    if (*replayed) break;
  }
  return {};
}

std::expected<bool, std::string> snapshot_waits_for_a_departure(Store& store, std::string_view project_id,
                                                                const Op& op, std::int64_t position) {
  // After another account's departure from this log, a snapshot here with
  // the task filed nowhere is a move back only once its maker's departure
  // from the log the task went to is seen; until then it waits, as an
  // arrival does, so that every device ends where the last move put it.
  auto waits = query_row(store,
                         "SELECT EXISTS(SELECT 1 FROM task_departures d WHERE d.project_id = ?1 AND d.task_id = ?2 "
                         "AND d.seq < ?3 AND EXISTS(SELECT 1 FROM task_departure_authors a WHERE a.project_id = ?1 AND "
                         "a.task_id = ?2 AND a.author_id <> ?4 AND a.seq = d.seq) AND NOT EXISTS(SELECT 1 FROM "
                         "task_departure_authors a WHERE a.project_id = ?1 AND a.task_id = ?2 AND a.author_id = ?4 AND "
                         "a.seq >= d.seq)) AND NOT EXISTS(SELECT 1 FROM tasks WHERE id = ?2) AND NOT EXISTS(SELECT 1 "
                         "FROM task_departure_authors e WHERE e.task_id = ?2 AND e.project_id <> ?1 AND e.author_id = "
                         "?4)",
                         read_int64, project_id, op.entity_id, position, op.author_id);
  if (!waits) return std::unexpected(sqlite_error_message(waits.error()));
  return *waits != 0;
}

}  // namespace vantu::store::detail

namespace vantu::store {

std::expected<void, std::string> age_kept_task_rows(Store& store, bool clean) {
  for (std::string_view table : {"kept_task_rows", "kept_arrivals"}) {
    if (clean) {
      auto counted = execute(store, fmt::format("UPDATE {} SET clean_rounds = clean_rounds + 1 WHERE received_by IS "
                                                "(SELECT owner_id FROM project_access_current_owner)",
                                                table));
      if (!counted) return std::unexpected(sqlite_error_message(counted.error()));
    }
    auto gone = execute(store, fmt::format("DELETE FROM {} WHERE clean_rounds >= {} AND kept_at <= datetime('now', "
                                           "'-{} days')",
                                           table, kKeptCleanRounds, kKeptDays));
    if (!gone) return std::unexpected(sqlite_error_message(gone.error()));
  }
  for (std::string_view table : {"kept_row_deletes", "unseen_stays", "crossed_leavings"}) {
    auto forgotten =
        execute(store, fmt::format("DELETE FROM {} WHERE noted_at <= datetime('now', '-{} days')", table, kKeptDays));
    if (!forgotten) return std::unexpected(sqlite_error_message(forgotten.error()));
  }
  // A delete dropped from the queue unsent has nothing left to follow.
  auto unqueued = execute(store, "DELETE FROM own_row_deletes WHERE pushed = 0 AND op_id NOT IN (SELECT op_id FROM "
                                 "outbox)");
  if (!unqueued) return std::unexpected(sqlite_error_message(unqueued.error()));
  return {};
}

}  // namespace vantu::store
