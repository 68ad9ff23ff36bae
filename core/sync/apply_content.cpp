// The apply_op arms for rows that hang off a task: attachments (name and
// type only, never the bytes), comments and occurrences. Each is bound to the
// log's project through its task, so no log can touch another project's rows;
// only a comment or occurrence the log placed before it said its task left
// follows the task where it lives now, as it did on every device that had it.
#include <fmt/format.h>

#include <array>

#include "core/store/attachments.h"
#include "core/sync/apply.h"
#include "core/sync/schema.h"

namespace vantu::store::detail {

using sync_types::Op;

namespace {

// The text at `key`, or none when it is absent or not text.
std::optional<std::string> text_at(const json::Value& fields, std::string_view key) {
  if (!fields.is_object()) return std::nullopt;
  auto it = fields.find(key);
  if (it == fields.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::expected<void, std::string> count_into(const DbResult<int>& changed, std::uint64_t& count) {
  if (!changed) return std::unexpected(sqlite_error_message(changed.error()));
  count += static_cast<std::uint64_t>(*changed);
  return {};
}

// Whether the task is filed under the log's project; a database failure is its text.
std::expected<bool, std::string> in_log_project(Store& store, std::string_view task_id, std::string_view project_id) {
  auto here = task_in_project(store, task_id, project_id);
  if (!here) return std::unexpected(sqlite_error_message(here.error()));
  return *here;
}

// The project whose task a row of the log's task goes to: the log's own when
// the task is filed under it here. When this device saw the log's task leave
// only after this change (a departure that removed it here, the echo of its
// own move, or one crossing its own delete), every device that had the task
// there took the row with it,
// so here (`with_task`) it goes to the task where it lives now; a delete that
// matched nothing here makes nothing follow. Otherwise the
// refusal: the waiting reason while an earlier change of the task waits set
// aside in this log (its arrival back, say), the true reason when the log said
// the task left, else `waiting` (the task may still arrive).
std::expected<std::string, std::string> project_of_row(Store& store, std::string_view task_id,
                                                       std::string_view project_id, const Op& op, bool with_task,
                                                       std::string waiting) {
  auto here = in_log_project(store, task_id, project_id);
  if (!here) return std::unexpected(here.error());
  if (*here) return std::string(project_id);
  const std::int64_t position = log_position(op.seq);
  if (with_task) {
    auto lives = query_optional(store,
                                "SELECT t.project_id FROM tasks t JOIN task_departures d ON d.task_id = t.id AND "
                                "d.project_id = ?2 WHERE t.id = ?1 AND d.seen_seq > ?3",
                                read_text, task_id, project_id, position);
    if (!lives) return std::unexpected(sqlite_error_message(lives.error()));
    if (*lives) return std::move(**lives);
  }
  auto left = task_left_log(store, project_id, task_id);
  if (!left) return std::unexpected(left.error());
  if (!*left) return std::unexpected(std::move(waiting));
  auto behind = query_row(store,
                          "SELECT EXISTS(SELECT 1 FROM quarantined_ops WHERE project_id = ?1 AND entity = 'task' AND "
                          "entity_id = ?2 AND seq < ?3)",
                          read_int64, project_id, task_id, position);
  if (!behind) return std::unexpected(sqlite_error_message(behind.error()));
  return std::unexpected(std::string(*behind != 0 ? kWaitingBehindReason : kTaskLeftLogReason));
}

// The tasks whose rows a delete at position ?3 of the log of ?2 reaches: those
// filed under the project, and those this device saw leave it after that
// position, which took the log's earlier changes of their rows with them.
constexpr std::string_view kRowsTasks =
    "(SELECT id FROM tasks WHERE project_id = ?2 UNION ALL SELECT task_id FROM task_departures WHERE project_id = ?2 "
    "AND seen_seq > ?3)";

// A comment or occurrence upsert of the task has applied: this device's own
// is echoed, and its author's copy set aside in another log because its task
// left there has nothing left to wait for.
std::expected<void, std::string> settle_row_copies(Store& store, std::string_view project_id, const Op& op) {
  auto echoed = execute(store, "DELETE FROM pushed_row_ops WHERE op_id = ?1", op.op_id);
  if (!echoed) return std::unexpected(sqlite_error_message(echoed.error()));
  auto superseded = execute(store,
                            "DELETE FROM quarantined_ops WHERE entity = ?1 AND entity_id = ?2 AND project_id <> ?3 AND "
                            "reason = ?4 AND author_id IS ?5",
                            op.entity.name(), op.entity_id, project_id, kTaskLeftLogReason, op.author_id);
  if (!superseded) return std::unexpected(sqlite_error_message(superseded.error()));
  return {};
}

// The refusal of a row, unless it is the echo of this device's own words
// pushed after the departure: those went with the task (kept aside at the
// departure to be queued in its new log), so the echo is done with.
// So is a copy of a row that already stands here as it says, applied from
// the task's new log first: a comment with the same body, a day ticked or
// open as it says (two devices' ticks of one day are one row, each with its
// own stamp). The echo is done with even while the task's arrival back
// waits in the log; a copy waits for that arrival.
std::expected<bool, std::string> own_words_moved_on(Store& store, const Op& op, const std::string& refusal) {
  if (refusal != kTaskLeftLogReason && refusal != kWaitingBehindReason) return false;
  auto own = execute(store, "DELETE FROM pushed_row_ops WHERE op_id = ?1", op.op_id);
  if (!own) return std::unexpected(sqlite_error_message(own.error()));
  if (*own > 0) return true;
  if (refusal != kTaskLeftLogReason) return false;
  auto standing = query_row(store,
                            op.entity == sync_types::Entity::Comment
                                ? "SELECT EXISTS(SELECT 1 FROM comments WHERE id = ?1 AND task_id = ?2 AND body IS ?3)"
                                : "SELECT EXISTS(SELECT 1 FROM occurrences WHERE id = ?1 AND task_id = ?2 AND "
                                  "(done_at IS NULL) = (?3 IS NULL))",
                            read_int64, op.entity_id, text_at(op.fields, "task_id"),
                            text_at(op.fields, op.entity == sync_types::Entity::Comment ? "body" : "done_at"));
  if (!standing) return std::unexpected(sqlite_error_message(standing.error()));
  return *standing != 0;
}

// Whether a row that follows its task from the log of `project_id` into the
// task's project now (`scope`) was deleted there already: that log's delete
// found nothing here, as the row had not come yet (its author deleted it
// before seeing the move, and the delete followed the task).
std::expected<bool, std::string> deleted_where_it_follows(Store& store, std::string_view project_id,
                                                          std::string_view scope, const Op& op) {
  if (scope == project_id) return false;
  auto gone = query_row(store,
                        "SELECT EXISTS(SELECT 1 FROM kept_row_deletes WHERE project_id = ?1 AND entity = ?2 AND id = "
                        "?3)",
                        read_int64, scope, op.entity.name(), op.entity_id);
  if (!gone) return std::unexpected(sqlite_error_message(gone.error()));
  return *gone != 0;
}

// Whether a row following its task from the old log (`project_id`) is older
// than what stands here: every device took it with the task at the move, so
// it sits at the arrival in the new log, before this device's own change
// still queued or not echoed (other than this very one, its echo), and
// before any change the new log made since. A day ticked on both sides is
// one row that keeps the later stamp, whichever came first.
std::expected<bool, std::string> changed_since_move(Store& store, std::string_view project_id, const Op& op) {
  auto newer = query_row(store,
                         "SELECT (EXISTS(SELECT 1 FROM outbox WHERE entity = ?1 AND entity_id = ?2) OR EXISTS(SELECT 1 "
                         "FROM pushed_row_ops WHERE entity = ?1 AND entity_id = ?2 AND op_id <> ?4) OR EXISTS(SELECT "
                         "1 FROM row_logs WHERE entity = ?1 AND id = ?2 AND project_id <> ?3)) AND NOT (?1 = "
                         "'occurrence' AND ?5 IS NOT NULL AND EXISTS(SELECT 1 FROM occurrences WHERE id = ?2 AND "
                         "done_at IS NOT NULL))",
                         read_int64, op.entity.name(), op.entity_id, project_id, op.op_id,
                         text_at(op.fields, "done_at"));
  if (!newer) return std::unexpected(sqlite_error_message(newer.error()));
  return *newer != 0;
}

// Notes the log that wrote the row here last, where, and its author's
// change, then settles its copies.
std::expected<void, std::string> written_by_log(Store& store, std::string_view project_id, const Op& op) {
  auto noted = execute(store,
                       "INSERT INTO row_logs (entity, id, project_id, seq) VALUES (?1, ?2, ?3, ?4) ON CONFLICT "
                       "(entity, id) DO UPDATE SET project_id = excluded.project_id, seq = excluded.seq",
                       op.entity.name(), op.entity_id, project_id, log_position(op.seq));
  if (!noted) return std::unexpected(sqlite_error_message(noted.error()));
  auto by = execute(store,
                    "INSERT INTO row_writers (entity, id, author_id, project_id) VALUES (?1, ?2, ?3, ?4) ON CONFLICT "
                    "(entity, id, author_id) DO UPDATE SET project_id = excluded.project_id",
                    op.entity.name(), op.entity_id, op.author_id, project_id);
  if (!by) return std::unexpected(sqlite_error_message(by.error()));
  return settle_row_copies(store, project_id, op);
}

// A row the log placed inside a stay of its task that this device never
// filed there (unseen_stays) went with the task when the stay ended, on every
// device that filed it: it is kept aside as that departure keeps rows, and
// given back at once when an arrival that departure yields to (by its
// author, or with its stamp) filed the task where it lives here.
std::expected<bool, std::string> kept_from_unseen_stay(Store& store, std::string_view project_id, const Op& op,
                                                       const std::string& task_id) {
  struct Departure {
    std::string by, at;
  };
  auto mover = query_optional(
      store,
      "SELECT COALESCE(departed_by, ''), COALESCE(departed_at, '') FROM unseen_stays WHERE project_id = ?1 AND "
      "task_id = ?2 AND from_seq < ?3 AND to_seq > ?3 ORDER BY to_seq LIMIT 1",
      [](const Row& r) { return Departure{r.text(0), r.text(1)}; }, project_id, task_id, log_position(op.seq));
  if (!mover) return std::unexpected(sqlite_error_message(mover.error()));
  if (!*mover) return false;
  static constexpr std::array<std::string_view, 3> kCommentKeys = {"body", "origin", "created_at"};
  static constexpr std::array<std::string_view, 3> kOccurrenceKeys = {"slot", "done_at", "origin"};
  json::Value row = json::Value::object();
  const bool comment = op.entity == sync_types::Entity::Comment;
  for (std::string_view key : comment ? kCommentKeys : kOccurrenceKeys) {
    auto value = text_at(op.fields, key);
    row[std::string(key)] = value ? json::Value(*value) : json::Value(nullptr);
  }
  if (comment) {
    row["author_id"] = op.author_id;
    row["author_email"] = nullptr;
  }
  auto kept = execute(store,
                      "INSERT OR REPLACE INTO kept_task_rows (entity, id, task_id, project_id, row, rounds_left, "
                      "kept_at, received_by, departed_by, departed_at, clean_rounds, requeue) VALUES (?1, ?2, ?3, "
                      "?4, ?5, 0, datetime('now'), (SELECT owner_id FROM project_access_current_owner), NULLIF(?6, "
                      "''), NULLIF(?7, ''), 0, 0)",
                      op.entity.name(), op.entity_id, task_id, project_id, json::dump(row), (*mover)->by,
                      (*mover)->at);
  if (!kept) return std::unexpected(sqlite_error_message(kept.error()));
  auto settled = execute(store, "DELETE FROM quarantined_ops WHERE op_id = ?1", op.op_id);
  if (!settled) return std::unexpected(sqlite_error_message(settled.error()));
  auto lives = query_optional(store,
                              "SELECT t.project_id FROM tasks t JOIN task_arrivals a ON a.task_id = t.id AND "
                              "a.project_id = t.project_id WHERE t.id = ?1 AND (a.author_id IS NULLIF(?2, '') OR "
                              "a.client_ts = ?3)",
                              read_text, task_id, (*mover)->by, (*mover)->at);
  if (!lives) return std::unexpected(sqlite_error_message(lives.error()));
  if (lives->has_value()) {
    Op arrival;
    arrival.author_id = (*mover)->by;
    arrival.client_ts = (*mover)->at;
    if (auto given = give_back_kept_rows(store, task_id, **lives, arrival); !given) return std::unexpected(given.error());
  }
  return true;
}

// The refusal of a row of the log's task, unless the row has gone on with
// its task (kept_from_unseen_stay, own_words_moved_on).
std::expected<bool, std::string> row_moved_on(Store& store, std::string_view project_id, const Op& op,
                                              const std::string& task_id, const std::string& refusal) {
  auto moved_on = own_words_moved_on(store, op, refusal);
  if (!moved_on || *moved_on) return moved_on;
  return kept_from_unseen_stay(store, project_id, op, task_id);
}

// A row of a log that no other member reads (its project shared with
// nobody else) has just followed its task into another shared project,
// where the others would never see it: this account's own goes into that
// log too, as the move would have sent it had the row been here then.
std::expected<void, std::string> send_where_it_follows(Store& store, std::string_view project_id,
                                                       std::string_view scope, const Op& op) {
  auto queued = execute(store,
                        fmt::format("INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts, "
                                    "owner_id) SELECT {}, ?2, ?3, ?4, ?5, {}, ?6 WHERE (SELECT shared FROM projects "
                                    "WHERE id = ?1) = 1 AND COALESCE((SELECT others FROM projects WHERE id = ?1), 0) "
                                    "= 0 AND (SELECT shared FROM projects WHERE id = ?2) = 1 AND ?6 = (SELECT uid "
                                    "FROM project_access_owner WHERE id = 1) AND NOT EXISTS(SELECT 1 FROM outbox "
                                    "WHERE project_id = ?2 AND entity = ?3 AND entity_id = ?4)",
                                    kNewOpIdSql, kClientTsSql),
                        project_id, scope, op.entity.name(), op.entity_id, json::dump(op.fields), op.author_id);
  if (!queued) return std::unexpected(sqlite_error_message(queued.error()));
  return {};
}

}  // namespace

std::expected<void, std::string> send_delete_where_followed(Store& store, std::string_view project_id,
                                                            std::string_view which, std::string_view second,
                                                            std::int64_t third) {
  auto queued = execute(store,
                        fmt::format("INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, deleted, "
                                    "client_ts) SELECT {0}, t.project_id, 'comment', c.id, json_object('deleted_at', "
                                    "{1}), 1, {1} FROM comments c JOIN tasks t ON t.id = c.task_id WHERE t.project_id "
                                    "<> ?1 AND (SELECT shared FROM projects WHERE id = t.project_id) = 1 AND (SELECT "
                                    "shared FROM projects WHERE id = ?1) = 1 AND COALESCE((SELECT others FROM "
                                    "projects WHERE id = ?1), 0) = 0 AND (SELECT uid FROM project_access_owner WHERE "
                                    "id = 1) IS NOT NULL AND {2}",
                                    kNewOpIdSql, kClientTsSql, which),
                        project_id, second, third);
  if (!queued) return std::unexpected(sqlite_error_message(queued.error()));
  return {};
}

namespace {

// Whether a row the log placed after it said the task left has nothing to
// wait for: a log deleted the comment (its id is never made again), or
// another log wrote its author's change of the row here.
std::expected<bool, std::string> gone_after_leaving(Store& store, std::string_view task_id,
                                                    std::string_view project_id, const Op& op) {
  auto gone = query_row(store,
                        "SELECT EXISTS(SELECT 1 FROM task_departures WHERE project_id = ?3 AND task_id = ?4 AND "
                        "seq < ?5) AND (EXISTS(SELECT 1 FROM kept_row_deletes WHERE ?1 = 'comment' AND entity = "
                        "?1 AND id = ?2) OR EXISTS(SELECT 1 FROM row_writers WHERE entity = ?1 AND id = ?2 AND "
                        "author_id = ?6 AND project_id <> ?3))",
                        read_int64, op.entity.name(), op.entity_id, project_id, task_id, log_position(op.seq),
                        op.author_id);
  if (!gone) return std::unexpected(sqlite_error_message(gone.error()));
  return *gone != 0;
}

// The project a comment or occurrence upsert writes into, or none when it
// has nothing to write: the echo of its own words that moved on, or a row
// that follows its task into a log that deleted it already or changed it
// since the move.
std::expected<std::optional<std::string>, std::string> row_scope(Store& store, std::string_view task_id,
                                                                 std::string_view project_id, const Op& op,
                                                                 std::string waiting) {
  auto scope = project_of_row(store, task_id, project_id, op, true, std::move(waiting));
  if (!scope) {
    auto moved_on = row_moved_on(store, project_id, op, std::string(task_id), scope.error());
    if (!moved_on) return std::unexpected(moved_on.error());
    if (*moved_on) return std::nullopt;
    // A row the log placed after it said the task left went on with the
    // task: once a log deleted the comment, or another log wrote its
    // author's change of the row here, it has nothing to wait for (that
    // write drops such a copy set aside, when it comes second). One placed
    // before the task left waits for the task to come back.
    if (scope.error() == kTaskLeftLogReason) {
      auto gone = gone_after_leaving(store, task_id, project_id, op);
      if (!gone) return std::unexpected(gone.error());
      if (*gone) return std::nullopt;
    }
    return std::unexpected(scope.error());
  }
  // So does one the log placed after it said the task left, while this
  // device's own step filed the task here again, its arrival further on.
  auto gone = gone_after_leaving(store, task_id, project_id, op);
  if (gone && !*gone) gone = deleted_where_it_follows(store, project_id, *scope, op);
  if (!gone) return std::unexpected(gone.error());
  if (!*gone && *scope != project_id) {
    auto older = changed_since_move(store, project_id, op);
    if (!older) return std::unexpected(older.error());
    gone = *older;
  }
  if (!*gone) {
    if (*scope != project_id) {
      if (auto sent = send_where_it_follows(store, project_id, *scope, op); !sent) return std::unexpected(sent.error());
    }
    return std::move(*scope);
  }
  if (auto settled = settle_row_copies(store, project_id, op); !settled) return std::unexpected(settled.error());
  return std::nullopt;
}

// A delete of a comment or occurrence reaches the rows of the log's tasks
// (kRowsTasks). One that matched nothing here is noted, and so is every
// comment's, so that a row kept aside from the task's old log (or not
// pulled from it yet) is not given back after it; this device's own is
// echoed.
std::expected<void, std::string> apply_row_delete(Store& store, std::string_view project_id, const Op& op,
                                                  std::string_view table, std::uint64_t& count) {
  if (op.entity == sync_types::Entity::Comment) {
    auto followed = send_delete_where_followed(store, project_id,
                                               "c.id = ?2 AND c.task_id IN (SELECT task_id FROM task_departures "
                                               "WHERE project_id = ?1 AND seen_seq > ?3)",
                                               op.entity_id, log_position(op.seq));
    if (!followed) return followed;
  }
  auto deleted = execute(store, fmt::format("DELETE FROM {} WHERE id = ?1 AND task_id IN {}", table, kRowsTasks),
                         op.entity_id, project_id, log_position(op.seq));
  if (auto counted = count_into(deleted, count); !counted) return counted;
  // So is such a task's row kept aside here from a log it left before: it
  // could come back only onto the task, which every device that had the row
  // on it in this log saw deleted.
  auto unkept = execute(store,
                        fmt::format("DELETE FROM kept_task_rows WHERE entity = ?4 AND id = ?1 AND deleted = 0 AND "
                                    "task_id IN {}",
                                    kRowsTasks),
                        op.entity_id, project_id, log_position(op.seq), op.entity.name());
  if (!unkept) return std::unexpected(sqlite_error_message(unkept.error()));
  auto echoed = execute(store, "DELETE FROM own_row_deletes WHERE op_id = ?1", op.op_id);
  if (!echoed) return std::unexpected(sqlite_error_message(echoed.error()));
  // A copy of a deleted comment set aside in another log, because its task
  // had left there, has nothing left to wait for: a comment's id is never
  // made again. A day's tick can be, so its copies stay.
  if (op.entity == sync_types::Entity::Comment) {
    auto moot = execute(store,
                        "DELETE FROM quarantined_ops WHERE entity = 'comment' AND entity_id = ?1 AND project_id <> ?2 "
                        "AND reason = ?3",
                        op.entity_id, project_id, kTaskLeftLogReason);
    if (!moot) return std::unexpected(sqlite_error_message(moot.error()));
  }
  if ((*deleted > 0 && op.entity != sync_types::Entity::Comment) || log_position(op.seq) <= 0) return {};
  auto noted = execute(store,
                       "INSERT INTO kept_row_deletes (project_id, entity, id, seq) VALUES (?1, ?2, ?3, ?4) ON "
                       "CONFLICT (project_id, entity, id) DO UPDATE SET seq = MAX(seq, excluded.seq), noted_at = "
                       "datetime('now')",
                       project_id, op.entity.name(), op.entity_id, log_position(op.seq));
  if (!noted) return std::unexpected(sqlite_error_message(noted.error()));
  return {};
}

}  // namespace

std::expected<void, std::string> apply_attachment_upsert(Store& store, std::string_view project_id, const Op& op,
                                                         ApplyReport& report) {
  if (!op.fields.is_object()) return std::unexpected(std::string("fields is not an object"));
  auto task_id = text_at(op.fields, "task_id");
  if (!task_id) return std::unexpected(std::string("an attachment op must name its task"));
  std::string filename = clean_attachment_filename(text_at(op.fields, "filename").value_or(""));
  std::string mime = normalize_attachment_mime(text_at(op.fields, "mime").value_or(""));

  // A file may not move between projects: it goes only where the log has its task.
  auto scope = project_of_row(store, *task_id, project_id, op, true,
                              fmt::format("task {} is unknown here - ops applied out of order?", *task_id));
  if (!scope) return std::unexpected(scope.error());
  if (*scope != project_id) {
    // The task left the log after this file (this device's own move took it
    // away before the file came): every device that had the file then kept
    // it orphaned here, to go back on the task once it is filed in the
    // project again, and so does this one.
    auto kept = execute(store,
                        "INSERT INTO attachments (id, task_id, filename, mime, bytes, orphaned_from) VALUES (?1, NULL, "
                        "?3, ?4, NULL, (SELECT title FROM tasks WHERE id = ?2)) ON CONFLICT (id) DO UPDATE SET "
                        "filename = excluded.filename, mime = excluded.mime WHERE attachments.task_id IS NULL",
                        op.entity_id, *task_id, filename, mime);
    if (!kept) return std::unexpected(sqlite_error_message(kept.error()));
    auto noted = execute(store,
                         "INSERT OR REPLACE INTO departed_files (attachment_id, task_id, project_id) SELECT id, ?2, ?3 "
                         "FROM attachments WHERE id = ?1 AND task_id IS NULL",
                         op.entity_id, *task_id, project_id);
    if (!noted) return std::unexpected(sqlite_error_message(noted.error()));
    report.attachments_orphaned += static_cast<std::uint64_t>(*kept);
    return {};
  }

  // A file may move between tasks of one project, never between projects.
  auto owner = query_optional(store,
                              "SELECT COALESCE(t.project_id, '(no task)') FROM attachments a LEFT JOIN tasks t ON "
                              "t.id = a.task_id WHERE a.id = ?1 AND (t.project_id IS NULL OR t.project_id <> ?2)",
                              read_text, op.entity_id, project_id);
  if (!owner) return std::unexpected(sqlite_error_message(owner.error()));
  if (owner->has_value()) {
    return std::unexpected(fmt::format(
        "attachment {} already belongs to another project ({}) - an op may not move a file between projects",
        op.entity_id, **owner));
  }

  return count_into(execute(store,
                            "INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES (?1, ?2, ?3, ?4, "
                            "NULL) ON CONFLICT (id) DO UPDATE SET task_id = excluded.task_id, filename = "
                            "excluded.filename, mime = excluded.mime",
                            op.entity_id, *task_id, filename, mime),
                    report.attachments_applied);
}

std::expected<void, std::string> apply_attachment_delete(Store& store, std::string_view project_id, const Op& op,
                                                         ApplyReport& report) {
  return count_into(execute(store,
                            "DELETE FROM attachments WHERE id = ?1 AND task_id IN (SELECT id FROM tasks WHERE "
                            "project_id = ?2)",
                            op.entity_id, project_id),
                    report.attachments_deleted);
}

std::expected<void, std::string> apply_comment_upsert(Store& store, std::string_view project_id, const Op& op,
                                                      ApplyReport& report) {
  if (op.fields.is_object()) {
    auto marker = op.fields.find("deleted_at");
    if (marker != op.fields.end() && !marker->is_null()) return apply_comment_delete(store, project_id, op, report);
  }
  auto task_id = text_at(op.fields, "task_id");
  if (!task_id) return std::unexpected(std::string("a comment op with no task_id"));
  auto scope = row_scope(store, *task_id, project_id, op,
                         fmt::format("comment for a task not in this project: {}", *task_id));
  if (!scope) return std::unexpected(scope.error());
  if (!*scope) return {};
  auto body = text_at(op.fields, "body");
  if (!body) return std::unexpected(std::string("a comment op with no body"));

  // An existing comment keeps its task and its time; one on a task of another
  // project is left alone.
  if (auto counted = count_into(execute(store,
                                        "INSERT INTO comments (id, task_id, body, author_id, origin, created_at) VALUES "
                                        "(?1, ?2, ?3, ?4, ?5, COALESCE(?6, datetime('now'))) ON CONFLICT (id) DO "
                                        "UPDATE SET body = excluded.body, author_id = excluded.author_id, origin = "
                                        "excluded.origin WHERE comments.task_id IN (SELECT id FROM tasks WHERE "
                                        "project_id = ?7)",
                                        op.entity_id, *task_id, *body, op.author_id, text_at(op.fields, "origin"),
                                        text_at(op.fields, "created_at"), **scope),
                                report.comments_applied);
      !counted) {
    return counted;
  }
  return written_by_log(store, project_id, op);
}

std::expected<void, std::string> apply_comment_delete(Store& store, std::string_view project_id, const Op& op,
                                                      ApplyReport& report) {
  return apply_row_delete(store, project_id, op, "comments", report.comments_deleted);
}

std::expected<void, std::string> apply_occurrence_upsert(Store& store, std::string_view project_id, const Op& op,
                                                         ApplyReport& report) {
  // The wire check already required a task, a valid slot and the matching id.
  std::string task_id = text_at(op.fields, "task_id").value_or("");
  auto scope = row_scope(store, task_id, project_id, op,
                         fmt::format("occurrence for a task not in this project: {}", task_id));
  if (!scope) return std::unexpected(scope.error());
  if (!*scope) return {};
  // Two ticks of one day are one row, whichever log wrote each: it keeps the
  // later stamp, so that devices that took the two in either order agree.
  if (auto counted = count_into(execute(store,
                                        fmt::format("INSERT INTO occurrences (id, task_id, slot, done_at, origin) "
                                                    "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (id) DO UPDATE SET {}",
                                                    kLaterTickSql),
                                        op.entity_id, task_id, text_at(op.fields, "slot"),
                                        text_at(op.fields, "done_at"), text_at(op.fields, "origin")),
                                report.occurrences_changed);
      !counted) {
    return counted;
  }
  return written_by_log(store, project_id, op);
}

std::expected<void, std::string> apply_occurrence_delete(Store& store, std::string_view project_id, const Op& op,
                                                         ApplyReport& report) {
  return apply_row_delete(store, project_id, op, "occurrences", report.occurrences_changed);
}

}  // namespace vantu::store::detail
