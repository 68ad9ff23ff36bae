// The page applier, the dispatch of one operation by entity, field
// collection, and the project operation with its name clashes and tombstones.
#include "core/sync/apply.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_set>

#include "core/store/aliases.h"
#include "core/store/projects.h"
#include "core/sync/outbox.h"
#include "core/sync/schema.h"

namespace vantu::store {

using sync_types::Entity;
using sync_types::Op;

namespace detail {

// Picks the bind overload by the type the variant holds at run time.
DbResult<void> bind_value(Statement& stmt, int index, const SqlValue& value) {
  return std::visit(
      [&](const auto& v) -> DbResult<void> {
        using V = std::decay_t<decltype(v)>;
        // Blob gets a span over the vector, not a copy, so the bytes still belong to `value`.
        if constexpr (std::is_same_v<V, std::vector<std::uint8_t>>) {
          return stmt.bind(index, Blob{std::span<const std::uint8_t>(v)});
        } else {
          return stmt.bind(index, v);
        }
      },
      value);
}

// Returns two parallel lists: columns[i] takes values[i], and callers number their SQL
// placeholders by that index. Keys that are not accepted, and nested arrays or objects, are
// counted as ignored rather than refused. The key named by pass_over is skipped without being
// counted.
CollectedFields collect_fields(const json::Value& fields, std::span<const std::string_view> accepted,
                               std::string_view pass_over) {
  CollectedFields out;
  for (const auto& [key, value] : fields.items()) {
    // The emptiness check matters for a field whose key is itself empty: without it, such a field
    // would equal an empty pass_over and vanish uncounted.
    if (!pass_over.empty() && key == pass_over) continue;
    auto column = std::find(accepted.begin(), accepted.end(), key);
    if (column == accepted.end() || value.is_array() || value.is_object()) {
      ++out.ignored;
      continue;
    }
    SqlValue sql;
    switch (value.type()) {
      case json::Value::value_t::boolean: sql = std::int64_t{value.get<bool>() ? 1 : 0}; break;
      case json::Value::value_t::number_integer: sql = value.get<std::int64_t>(); break;
      // SQLite integers are signed 64-bit. A value up to 9223372036854775807 is stored exactly;
      // one above it becomes a double, which can lose low digits but does not turn negative as a
      // plain cast would.
      case json::Value::value_t::number_unsigned: {
        auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          sql = static_cast<std::int64_t>(u);
        } else {
          sql = static_cast<double>(u);
        }
        break;
      }
      case json::Value::value_t::number_float: sql = value.get<double>(); break;
      case json::Value::value_t::string: sql = value.get<std::string>(); break;
      // A JSON null ends up here and writes SQL NULL, so an operation can clear a column. Leaving
      // the key out leaves the column alone.
      default: sql = nullptr; break;
    }
    // The column name comes from our own list, never from the operation.
    out.columns.emplace_back(*column);
    out.values.push_back(sanitize_task_field(*column, std::move(sql)));
  }
  return out;
}

// These three reasons mark a change held up by where its task is filed, as opposed to one refused
// for its content. The same three are spelled out in the SQL of older_task_changes_stuck and in
// kOlderWaiting in apply_op, so a new reason of this sort has to be added in all three places.
bool waits_for_its_task(std::string_view reason) {
  return reason == kMovedBackWaitsReason || reason == kStillFiledElsewhereReason || reason == kWaitingBehindReason;
}

// Tells whether an earlier change of the task is set aside for a reason other than the three
// waiting ones. Such a change cannot be passed over by a later whole row. Only places before
// `position` count; the change at that place is not compared with itself.
std::expected<bool, std::string> older_task_changes_stuck(Store& store, std::string_view project_id,
                                                          std::string_view task_id, std::int64_t position) {
  auto stuck = query_row(store,
                         "SELECT EXISTS(SELECT 1 FROM quarantined_ops WHERE project_id = ?1 AND entity = 'task' AND "
                         "entity_id = ?2 AND seq < ?3 AND reason NOT IN (?4, ?5, ?6))",
                         read_int64, project_id, task_id, position, kMovedBackWaitsReason, kStillFiledElsewhereReason,
                         kWaitingBehindReason);
  if (!stuck) return std::unexpected(store::sqlite_error_message(stuck.error()));
  return *stuck != 0;
}

}  // namespace detail

namespace {

using detail::entity_key;

// The last `n` code points of an UTF-8 text (all of it when shorter).
std::string_view last_code_points(std::string_view text, std::size_t n) {
  // Each round steps back one byte and then over continuation bytes (10xxxxxx) to the start of the
  // character. For "aé" and n = 1, start goes from 3 to 2, which is a continuation byte, then to
  // 1, and "é" is returned.
  std::size_t start = text.size();
  while (n > 0 && start > 0) {
    --start;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    --n;
  }
  return text.substr(start);
}

// Updates the project's row or inserts it, after ruling out projects deleted here and operations
// on the wrong log. An error return is a refusal: apply_page undoes what was written and sets the
// operation aside with the text as its reason.
std::expected<void, std::string> apply_project_op(Store& store, std::string_view project_id, const Op& op,
                                                  ApplyReport& report) {
  auto deleted_here = project_deleted_here(store, op.entity_id);
  if (!deleted_here) return std::unexpected(deleted_here.error());
  // This returns success, so the operation is not set aside and does not block later ones. The
  // condition on reshared_at keeps the time of the first notice when more operations follow.
  if (*deleted_here) {
    // A project deleted here comes back only as a notice that it is shared again.
    auto stamped = execute(store,
                           "UPDATE deleted_projects SET reshared_at = datetime('now') WHERE project_id = ?1 AND "
                           "reshared_at IS NULL",
                           op.entity_id);
    if (!stamped) return std::unexpected(store::sqlite_error_message(stamped.error()));
    return {};
  }
  if (op.entity_id != project_id) {
    return std::unexpected(fmt::format("a project op for {} arrived on {}'s log", op.entity_id, project_id));
  }
  if (!op.fields.is_object()) return std::unexpected(std::string("fields is not an object"));

  auto collected = detail::collect_fields(op.fields, kProjectFields, {});
  std::optional<std::pair<std::string, std::string>> rename;
  // An operation with no accepted field neither reads nor creates a row, but still counts as
  // applied and reports its ignored fields.
  if (!collected.columns.empty()) {
    auto exists = query_optional(store, "SELECT 1 FROM projects WHERE id = ?1", read_int64, op.entity_id);
    if (!exists) return std::unexpected(store::sqlite_error_message(exists.error()));
    auto name_at = std::find(collected.columns.begin(), collected.columns.end(), "name");
    // A new row needs a name. Refusing here keeps the change in quarantine instead of creating a
    // nameless project from a partial update.
    if (name_at == collected.columns.end() && !exists->has_value()) {
      return std::unexpected(fmt::format(
          "project {} is unknown here and the op carries no name - ops applied out of order?", op.entity_id));
    }
    if (name_at != collected.columns.end()) {
      // A reference into the collected values, so that a replacement name is what gets bound
      // further down. A name that is not a string skips the clash check.
      auto& value = collected.values[static_cast<std::size_t>(name_at - collected.columns.begin())];
      if (const auto* wanted = std::get_if<std::string>(&value)) {
        auto given = unique_project_name(store, *wanted, op.entity_id);
        if (!given) return std::unexpected(given.error());
        // If "Home" is taken, "Home (2)" is stored and the pair ("Home", "Home (2)") is
        // remembered. The pair must be built before the assignment, because `wanted` points into
        // `value` and would read the new name afterwards.
        if (*given != *wanted) {
          rename.emplace(*wanted, *given);
          value = std::move(*given);
        }
      }
    }

    // The two statements number their parameters differently. With two columns, the UPDATE takes
    // them as ?1 and ?2 and the id as ?3; the INSERT has four fixed parameters first and takes
    // them as ?5 and ?6. first_value carries that start to the binding loop.
    std::string sql;
    int first_value = 1;
    if (exists->has_value()) {
      std::vector<std::string> items;
      for (std::size_t i = 0; i < collected.columns.size(); ++i) {
        items.push_back(fmt::format("{} = ?{}", collected.columns[i], i + 1));
      }
      sql = fmt::format("UPDATE projects SET {} WHERE id = ?{}", fmt::join(items, ", "), collected.columns.size() + 1);
    } else {
      std::vector<std::string> placeholders;
      for (std::size_t i = 0; i < collected.columns.size(); ++i) placeholders.push_back(fmt::format("?{}", i + 5));
      // strftime gives NULL for a client time it cannot parse, and the current time is used
      // instead. A project that arrives from a log is marked as shared.
      sql = fmt::format(
          "INSERT INTO projects (id, order_key, shared, created_at, {}) VALUES (?1, ?2, ?3, "
          "COALESCE(strftime('%Y-%m-%d %H:%M:%S', ?4), datetime('now')), {})",
          fmt::join(collected.columns, ", "), fmt::join(placeholders, ", "));
      first_value = 5;
    }
    auto stmt = store.prepare(sql);
    if (!stmt) return std::unexpected(store::sqlite_error_message(stmt.error()));
    DbResult<void> bound;
    if (exists->has_value()) {
      bound = stmt->bind(static_cast<int>(collected.columns.size()) + 1, op.entity_id);
    } else {
      // The order key is worked out for new rows alone; an update leaves the project where it
      // stands in the local order.
      auto key = next_order_key(store, OrderTable::Projects);
      if (!key) return std::unexpected(key.error());
      bound = stmt->bind(1, op.entity_id);
      if (bound) bound = stmt->bind(2, *key);
      if (bound) bound = stmt->bind(3, std::int64_t{1});
      if (bound) bound = stmt->bind(4, op.client_ts);
    }
    // The loop stops at the first failed bind, so the single check after it covers the fixed
    // parameters as well.
    for (std::size_t i = 0; bound && i < collected.values.size(); ++i) {
      bound = detail::bind_value(*stmt, first_value + static_cast<int>(i), collected.values[i]);
    }
    if (!bound) return std::unexpected(store::sqlite_error_message(bound.error()));
    if (auto ran = stmt->run(); !ran) return std::unexpected(store::sqlite_error_message(ran.error()));
  }

  // One row is kept per project: a second clash replaces the wanted name and renews the notice
  // time.
  if (rename) {
    auto noted = execute(store,
                         "INSERT INTO project_renames (project_id, wanted_name) VALUES (?1, ?2) ON "
                         "CONFLICT(project_id) DO UPDATE SET wanted_name = excluded.wanted_name, noticed_at = "
                         "datetime('now')",
                         op.entity_id, rename->first);
    if (!noted) return std::unexpected(store::sqlite_error_message(noted.error()));
  }
  // The report is changed last, once all writes have succeeded.
  report.fields_ignored += collected.ignored;
  if (rename) report.projects_renamed.push_back(std::move(*rename));
  ++report.projects_applied;
  return {};
}

}  // namespace

// Adds one page's results to a running total. Counters are summed and renames appended, but
// last_seq is a position, so the greater one is kept.
void ApplyReport::absorb(const ApplyReport& page) {
  projects_renamed.insert(projects_renamed.end(), page.projects_renamed.begin(), page.projects_renamed.end());
  projects_applied += page.projects_applied;
  tasks_applied += page.tasks_applied;
  tasks_deleted += page.tasks_deleted;
  fields_ignored += page.fields_ignored;
  ops_already_applied += page.ops_already_applied;
  last_seq = std::max(last_seq, page.last_seq);
  attachments_orphaned += page.attachments_orphaned;
  attachments_applied += page.attachments_applied;
  attachments_deleted += page.attachments_deleted;
  comments_applied += page.comments_applied;
  comments_deleted += page.comments_deleted;
  occurrences_changed += page.occurrences_changed;
  ops_set_aside += page.ops_set_aside;
}

std::expected<bool, std::string> project_deleted_here(Store& store, std::string_view project_id) {
  auto row = query_optional(store, "SELECT 1 FROM deleted_projects WHERE project_id = ?1", read_int64, project_id);
  if (!row) return std::unexpected(store::sqlite_error_message(row.error()));
  return row->has_value();
}

// Tries the wanted name, then "Home (2)" to "Home (50)", then the name with the end of the project
// id, and finally with the whole id. That last form is returned without a lookup, so the search
// ends after a bounded number of queries.
std::expected<std::string, std::string> unique_project_name(Store& store, std::string_view wanted,
                                                            std::string_view project_id) {
  auto taken = project_name_taken(store, wanted, project_id);
  if (!taken) return std::unexpected(taken.error());
  if (!*taken) return std::string(wanted);
  for (int n = 2; n <= 50; ++n) {
    std::string candidate = fmt::format("{} ({})", wanted, n);
    taken = project_name_taken(store, candidate, project_id);
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) return candidate;
  }
  // The cut is made by code points, so the suffix cannot begin in the middle of a character.
  std::string candidate = fmt::format("{} ({})", wanted, last_code_points(project_id, 6));
  taken = project_name_taken(store, candidate, project_id);
  if (!taken) return std::unexpected(taken.error());
  if (!*taken) return candidate;
  return fmt::format("{} ({})", wanted, project_id);
}

// Applies one operation inside the savepoint that apply_page opened. Success means the operation
// is finished with, even where nothing was written; an error means it should wait. The error text
// is kept as the quarantine reason and later compared with the reason constants, so those must be
// returned exactly.
std::expected<void, std::string> apply_op(Store& store, std::string_view project_id, const Op& op,
                                          ApplyReport& report) {
  // Checked before the first database access, for every kind of entity.
  if (auto checked = sync_types::check_wire_limits(op); !checked) {
    return std::unexpected("op rejected by the wire limits: " + sync_types::describe_op_error(checked.error()));
  }
  switch (op.entity.kind) {
    case Entity::Project: return apply_project_op(store, project_id, op, report);
    // Accepted without effect, so such operations do not pile up in quarantine.
    case Entity::Folder:
    case Entity::TaskLink: return {};
    case Entity::Task: {
      if (op.deleted) return detail::apply_task_delete(store, project_id, op, report);
      const bool snapshot = detail::is_task_snapshot(op);
      const auto position = detail::log_position(op.seq);
      if (!snapshot) {
        // Asked for partial changes alone: a whole row is how a task comes back into a log, so an
        // earlier departure must not stop it here.
        auto left = detail::task_left_log_before(store, project_id, op.entity_id, position);
        if (!left) return std::unexpected(left.error());
        if (*left) {
          // The log took the task in again after it said it left, by an
          // arrival the stale rule keeps out of view here: the change is of
          // that stay, and waits out of view with it.
          auto kept = execute(store,
                              "INSERT OR REPLACE INTO kept_arrivals (op_id, project_id, seq, entity, entity_id, deleted, "
                              "fields, client_ts, author_id, received_by) SELECT ?1, ?2, ?3, 'task', ?4, 0, ?5, ?6, "
                              "?7, (SELECT owner_id FROM project_access_current_owner) WHERE EXISTS(SELECT 1 "
                              "FROM kept_arrivals a WHERE a.project_id = ?2 AND a.entity_id = ?4 AND a.seq < ?3 AND "
                              "a.seq > (SELECT d.seq FROM task_departures d WHERE d.project_id = ?2 AND d.task_id = ?4))",
                              op.op_id, project_id, position, op.entity_id, json::dump(op.fields), op.client_ts,
                              op.author_id);
          if (!kept) return std::unexpected(store::sqlite_error_message(kept.error()));
          // A row was kept because an earlier arrival lies between the departure and this change.
          // With the departure at 10 and a kept arrival at 14, a change at 17 is kept; without
          // that arrival it falls through and is dropped.
          if (*kept > 0) return {};
          fmt::print(stderr, "dropped a change to task {} in project {}: this log said before it that the task left\n",
                     op.entity_id, project_id);
          // The drop is final and reported as success, so the operation's entry among the pushed
          // ones is removed too.
          auto forgotten = execute(store, "DELETE FROM pushed_task_ops WHERE op_id = ?1", op.op_id);
          if (!forgotten) return std::unexpected(store::sqlite_error_message(forgotten.error()));
          return {};
        }
      }
      if (snapshot) {
        // This refusal carries one of the three waiting reasons, so a later whole row of the task
        // may still supersede it.
        auto waits = detail::snapshot_waits_for_a_departure(store, project_id, op, position);
        if (!waits) return std::unexpected(waits.error());
        if (*waits) return std::unexpected(std::string(kMovedBackWaitsReason));
      }
      // Has to be read before the upsert, after which the task would be found in any case.
      bool filed_nowhere = false;
      if (snapshot) {
        auto filed = query_row(store, "SELECT EXISTS(SELECT 1 FROM tasks WHERE id = ?1)", read_int64, op.entity_id);
        if (!filed) return std::unexpected(store::sqlite_error_message(filed.error()));
        filed_nowhere = *filed == 0;
      }
      if (auto applied = detail::apply_task_upsert(store, project_id, op, report); !applied) return applied;
      // An example of what the query looks for: another account's departure at 5, this author's
      // own departure at 8, and this whole row at 12. The departure at 5 is then noted. Departures
      // without a client time are left out, since that time is what the arriving move is matched
      // by below.
      if (filed_nowhere) {
        // Filed here by its author's step back after the author's own
        // departure, which the log holds after another account's: that
        // departure left first. Should it be a move, its arrival wins over
        // this one when it comes, as it does on the device whose step lost.
        auto crossed = execute(store,
                               "INSERT OR IGNORE INTO crossed_leavings (project_id, task_id, author_id, client_ts, "
                               "owner_id, foreign_step) SELECT ?1, ?2, y.author_id, y.client_ts, (SELECT owner_id FROM "
                               "project_access_current_owner), 1 FROM task_departure_authors y WHERE y.project_id = ?1 "
                               "AND y.task_id = ?2 AND y.author_id <> ?3 AND y.seq < ?4 AND COALESCE(y.client_ts, '') "
                               "<> '' AND EXISTS(SELECT 1 FROM task_departure_authors x WHERE x.project_id = ?1 AND "
                               "x.task_id = ?2 AND x.author_id = ?3 AND x.seq > y.seq AND x.seq < ?4)",
                               project_id, op.entity_id, op.author_id, position);
        if (!crossed) return std::unexpected(store::sqlite_error_message(crossed.error()));
      }
      if (snapshot) {
        // A whole row that stands is later than every change of the task
        // this log holds before it that waits here for where the task is
        // filed: none of them may apply over it (a member's copy waiting for
        // a departure that never comes, say, before a move back).
        constexpr std::string_view kOlderWaiting =
            "project_id = ?1 AND entity = 'task' AND entity_id = ?2 AND seq < ?3 AND reason IN (?4, ?5, ?6)";
        // Must run before the next statement, which deletes the quarantine rows this subquery
        // reads the ids from.
        auto forgotten = execute(store,
                                 fmt::format("DELETE FROM pushed_task_ops WHERE op_id IN (SELECT op_id FROM "
                                             "quarantined_ops WHERE {})",
                                             kOlderWaiting),
                                 project_id, op.entity_id, position, kMovedBackWaitsReason, kStillFiledElsewhereReason,
                                 kWaitingBehindReason);
        if (!forgotten) return std::unexpected(store::sqlite_error_message(forgotten.error()));
        auto older = execute(store, fmt::format("DELETE FROM quarantined_ops WHERE {}", kOlderWaiting), project_id,
                             op.entity_id, position, kMovedBackWaitsReason, kStillFiledElsewhereReason,
                             kWaitingBehindReason);
        if (!older) return std::unexpected(store::sqlite_error_message(older.error()));
        auto echoed = execute(store, "DELETE FROM own_arrivals WHERE op_id = ?1", op.op_id);
        if (!echoed) return std::unexpected(store::sqlite_error_message(echoed.error()));
        // Records the latest arrival, one row per task. The SELECT returns nothing unless the task
        // is now filed under this project, so an upsert that left it elsewhere records no arrival
        // here.
        auto arrived = execute(store,
                               "INSERT INTO task_arrivals (task_id, project_id, author_id, seq, client_ts) SELECT id, "
                               "project_id, ?2, ?3, ?5 FROM tasks WHERE id = ?1 AND project_id = ?4 ON CONFLICT "
                               "(task_id) DO UPDATE SET project_id = excluded.project_id, author_id = "
                               "excluded.author_id, seq = excluded.seq, client_ts = excluded.client_ts",
                               op.entity_id, op.author_id, position, project_id, op.client_ts);
        if (!arrived) return std::unexpected(store::sqlite_error_message(arrived.error()));
        // The move that left first has arrived: nothing of this device's stood in its way.
        auto crossed = execute(store, "DELETE FROM crossed_leavings WHERE task_id = ?1 AND author_id = ?2 AND "
                               "client_ts = ?3", op.entity_id, op.author_id, op.client_ts);
        if (!crossed) return std::unexpected(store::sqlite_error_message(crossed.error()));
        // Read while the log's departures are still noted: an arrival back
        // into the same log by an account that said the task left it is
        // such an arrival too (a delete undone after another's delete).
        if (auto given = detail::give_back_kept_rows(store, op.entity_id, project_id, op); !given) return given;
        // The log has taken the task in again: its later changes are its own.
        for (std::string_view table : {"task_departures", "task_departure_authors"}) {
          // Departures with a later position than this arrival stay: they describe the task
          // leaving again.
          auto back = execute(store,
                              fmt::format("DELETE FROM {} WHERE project_id = ?1 AND task_id = ?2 AND seq < ?3", table),
                              project_id, op.entity_id, position);
          if (!back) return std::unexpected(store::sqlite_error_message(back.error()));
        }
      }
      // What was just written is a later change than any held row of it here.
      auto written = detail::collect_fields(op.fields, kTaskFields, "created_at");
      // created_at was passed over above, so it is not among the columns reported as overwritten.
      return supersede_held_task_keys(store, op.op_id, op.entity_id, written.columns);
    }
    case Entity::Attachment:
      return op.deleted ? detail::apply_attachment_delete(store, project_id, op, report)
                        : detail::apply_attachment_upsert(store, project_id, op, report);
    case Entity::Comment:
      return op.deleted ? detail::apply_comment_delete(store, project_id, op, report)
                        : detail::apply_comment_upsert(store, project_id, op, report);
    case Entity::Occurrence:
      return op.deleted ? detail::apply_occurrence_delete(store, project_id, op, report)
                        : detail::apply_occurrence_upsert(store, project_id, op, report);
  }
  return {};
}

// Applies a page in one transaction, with a savepoint around each operation tried. A refused
// operation is rolled back by itself, stored in quarantined_ops, and blocks later changes of the
// same row; a failing database call outside apply_op ends the whole page uncommitted. With
// advance_cursor false, operations at or below the cursor are applied as well and sync_state is
// left untouched.
std::expected<ApplyReport, std::string> apply_page(Store& store, std::string_view project_id,
                                                   std::span<const Op> ops, bool advance_cursor) {
  ApplyReport report;
  if (ops.empty()) return report;

  // Pointers are sorted, not the operations, so the caller's span stays as it is. set_aside points
  // into it too. Operations with equal seq keep the order they came in.
  std::vector<const Op*> order;
  order.reserve(ops.size());
  for (const Op& op : ops) order.push_back(&op);
  std::stable_sort(order.begin(), order.end(), [](const Op* a, const Op* b) { return a->seq < b->seq; });

  // The COALESCE around the subquery yields a row for a project without a sync_state entry as
  // well, with cursor 0.
  auto cursor = query_row(store, "SELECT COALESCE((SELECT last_seq FROM sync_state WHERE project_id = ?1), 0)",
                          read_int64, project_id);
  if (!cursor) return std::unexpected(store::sqlite_error_message(cursor.error()));
  // Taken before operations already applied are removed from the list.
  const auto highest = static_cast<std::int64_t>(order.back()->seq);

  if (advance_cursor) {
    auto first_new = std::find_if(order.begin(), order.end(),
                                  [&](const Op* op) { return static_cast<std::int64_t>(op->seq) > *cursor; });
    // With the cursor at 7 and operations 5, 7, 8 and 9, the first new one is at index 2: two
    // count as already applied, and 8 and 9 remain.
    report.ops_already_applied = static_cast<std::uint64_t>(first_new - order.begin());
    order.erase(order.begin(), first_new);
    if (order.empty()) {
      report.last_seq = *cursor;
      return report;
    }
  }

  // Taking the write lock up front means the quarantine read below cannot go stale before this
  // page writes.
  auto tx = begin_immediate(store);
  if (!tx) return std::unexpected(store::sqlite_error_message(tx.error()));

  struct Waiting {
    std::string entity, entity_id, op_id;
    bool task_left = false;
  };
  auto waiting = query_rows(
      store, "SELECT entity, entity_id, op_id, reason = ?2 FROM quarantined_ops WHERE project_id = ?1",
      [](const Row& r) { return Waiting{r.text(0), r.text(1), r.text(2), r.flag(3)}; }, project_id,
      kTaskLeftLogReason);
  if (!waiting) return std::unexpected(store::sqlite_error_message(waiting.error()));
  std::unordered_set<std::string> blocked;
  // Rows held up only by a change refused because its task left this log:
  // while the task is not filed under the project here, a later change of
  // the row can write nothing here either, and is refused, or goes on with
  // the task, in its own right.
  std::unordered_set<std::string> left_behind;
  // Ids already in quarantine when the page began. Such an operation is not collected again just
  // for waiting behind another, so its stored reason and attempt count stay as they were.
  std::unordered_set<std::string> set_aside_ids;
  // A row with several waiting changes can land in both sets; `blocked` is looked at first and
  // wins.
  for (const auto& w : *waiting) {
    (w.task_left ? left_behind : blocked).insert(entity_key(w.entity, w.entity_id));
    set_aside_ids.insert(w.op_id);
  }

  // Set and cleared inside the transaction, so a page that is not committed does not leave the
  // flag on.
  if (auto r = execute(store, "UPDATE sync_flags SET applying = 1 WHERE id = 1"); !r) {
    return std::unexpected(store::sqlite_error_message(r.error()));
  }

  // Meeting the same operation again changes its reason and raises attempts; the stored content
  // and position are kept.
  const auto write_set_aside = [&](const Op& op, const std::string& reason) {
    return execute(store,
                   "INSERT INTO quarantined_ops (op_id, project_id, seq, entity, entity_id, deleted, fields, reason, "
                   "client_ts, author_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (op_id) DO "
                   "UPDATE SET reason = excluded.reason, attempts = attempts + 1",
                   op.op_id, project_id, static_cast<std::int64_t>(op.seq), op.entity.name(), op.entity_id,
                   std::int64_t{op.deleted ? 1 : 0}, json::dump(op.fields), reason, op.client_ts, op.author_id);
  };
  // Refused operations are held in memory and written after the loop. Until then queries on
  // quarantined_ops do not see them, which is why some are written for a moment further down.
  std::vector<std::pair<const Op*, std::string>> set_aside;
  std::vector<std::string> superseded_ids;  // set aside in this page, then dropped by their task's delete
  for (const Op* op : order) {
    std::string key = entity_key(op->entity.name(), op->entity_id);
    // What the task's delete supersedes in this page: stored with the rest,
    // so that the delete reads what waited as it does across pages.
    std::vector<std::pair<const Op*, std::string>> superseded;
    if (op->deleted && op->entity == Entity::Task) {
      // A task delete is always tried: it supersedes whatever waits for the task.
      blocked.erase(key);
      std::erase_if(set_aside, [&](auto& entry) {
        if (entry.first->entity != op->entity || entry.first->entity_id != op->entity_id) return false;
        superseded_ids.push_back(entry.first->op_id);
        superseded.push_back(std::move(entry));
        return true;
      });
    } else if (op->deleted && (op->entity == Entity::Comment || op->entity == Entity::Occurrence)) {
      // So is a comment's or a tick's: what waits for that row never matters after it.
      blocked.erase(key);
      left_behind.erase(key);
      // Clears what this page has collected for the row; the statement after it clears what
      // earlier pages stored, limited to places before this delete.
      std::erase_if(set_aside, [&](const auto& entry) {
        return entry.first->entity == op->entity && entry.first->entity_id == op->entity_id;
      });
      auto dropped = execute(store,
                             "DELETE FROM quarantined_ops WHERE project_id = ?1 AND entity = ?2 AND entity_id = ?3 AND "
                             "seq < ?4",
                             project_id, op->entity.name(), op->entity_id, detail::log_position(op->seq));
      if (!dropped) return std::unexpected(store::sqlite_error_message(dropped.error()));
    }
    bool behind = blocked.contains(key);
    // Here the row waits if its task is filed under this project at the moment. Otherwise, or when
    // the operation names no task, it is tried like any other.
    if (!behind && left_behind.contains(key) && op->fields.is_object()) {
      auto task = op->fields.find("task_id");
      if (task != op->fields.end() && task->is_string()) {
        auto filed = task_in_project(store, task->get_ref<const std::string&>(), project_id);
        if (!filed) return std::unexpected(store::sqlite_error_message(filed.error()));
        behind = *filed;
      }
    }
    // A task's whole row is tried even behind earlier changes of the task:
    // should it stand, it supersedes them.
    bool whole = false;
    if (behind && op->entity == Entity::Task && !op->deleted && detail::is_task_snapshot(*op)) {
      // One change of the task refused for its content, in this page or in the store, is enough to
      // keep the whole row waiting: superseding it would lose that refusal.
      whole = std::ranges::all_of(set_aside, [&](const auto& entry) {
        return entry.first->entity != op->entity || entry.first->entity_id != op->entity_id ||
               detail::waits_for_its_task(entry.second);
      });
      auto stuck = detail::older_task_changes_stuck(store, project_id, op->entity_id, detail::log_position(op->seq));
      if (!stuck) return std::unexpected(stuck.error());
      whole = whole && !*stuck;
    }
    if (behind && !whole) {
      // Not tried at all, so that changes of one row are not applied out of order.
      if (!set_aside_ids.contains(op->op_id)) set_aside.emplace_back(op, kWaitingBehindReason);
      continue;
    }
    // apply_op may raise counters before it fails, and the savepoint covers the database but not
    // this object.
    ApplyReport before = report;
    if (auto r = store.execute_batch("SAVEPOINT op"); !r) return std::unexpected(store::sqlite_error_message(r.error()));
    // Written inside the savepoint, so a refused delete takes these rows away again with its own.
    for (const auto& [earlier, reason] : superseded) {
      if (auto r = write_set_aside(*earlier, reason); !r) return std::unexpected(store::sqlite_error_message(r.error()));
    }
    // A row of a task whose earlier change this page set aside reads that
    // change as waiting, as it does across pages: written for its apply only.
    std::vector<std::string> task_waiting;
    if (op->entity != Entity::Task && op->fields.is_object()) {
      auto task = op->fields.find("task_id");
      for (const auto& [earlier, reason] : set_aside) {
        // Operations already stored are skipped: they are visible to the query anyway, and the
        // cleanup after the apply would delete their real rows.
        if (task == op->fields.end() || !task->is_string() || earlier->entity != Entity::Task ||
            earlier->entity_id != task->get_ref<const std::string&>() || set_aside_ids.contains(earlier->op_id))
          continue;
        if (auto r = write_set_aside(*earlier, reason); !r) return std::unexpected(store::sqlite_error_message(r.error()));
        task_waiting.push_back(earlier->op_id);
      }
    }
    auto applied = apply_op(store, project_id, *op, report);
    // Done whether or not the operation was applied; the lasting copy is written after the loop.
    for (const auto& op_id : task_waiting) {
      auto gone = execute(store, "DELETE FROM quarantined_ops WHERE op_id = ?1", op_id);
      if (!gone) return std::unexpected(store::sqlite_error_message(gone.error()));
    }
    // The whole row stood, so the task is free again for later operations of this page, and what
    // waited before it is dropped.
    if (applied && whole) {
      blocked.erase(key);
      std::erase_if(set_aside, [&](const auto& entry) {
        if (entry.first->entity != op->entity || entry.first->entity_id != op->entity_id) return false;
        superseded_ids.push_back(entry.first->op_id);
        return true;
      });
    }
    if (applied) {
      for (const auto& [earlier, reason] : superseded) {
        auto gone = execute(store, "DELETE FROM quarantined_ops WHERE op_id = ?1", earlier->op_id);
        if (!gone) return std::unexpected(store::sqlite_error_message(gone.error()));
      }
      if (auto r = store.execute_batch("RELEASE op"); !r) return std::unexpected(store::sqlite_error_message(r.error()));
      continue;
    }
    // ROLLBACK TO undoes the writes but leaves the savepoint open; without the RELEASE, each
    // refusal would leave one more on the stack.
    if (auto r = store.execute_batch("ROLLBACK TO op; RELEASE op"); !r) {
      return std::unexpected(store::sqlite_error_message(r.error()));
    }
    report = std::move(before);
    // The key is blocked already, so the whole row joins the queue as waiting, in place of its own
    // refusal.
    if (behind) {
      if (!set_aside_ids.contains(op->op_id)) set_aside.emplace_back(op, kWaitingBehindReason);
      continue;
    }
    // The task's own earlier change waits in this page (its arrival back,
    // say): the row waits behind it, not for a task that left for good.
    if (applied.error() == kTaskLeftLogReason && op->fields.is_object()) {
      auto task = op->fields.find("task_id");
      if (task != op->fields.end() && task->is_string() &&
          blocked.contains(entity_key("task", task->get_ref<const std::string&>()))) {
        applied.error() = std::string(kWaitingBehindReason);
      }
    }
    (applied.error() == kTaskLeftLogReason ? left_behind : blocked).insert(std::move(key));
    // The refusal text becomes the stored reason. It is moved out here, after the last comparison
    // that needs it.
    set_aside.emplace_back(op, std::move(applied.error()));
  }

  if (auto r = execute(store, "UPDATE sync_flags SET applying = 0 WHERE id = 1"); !r) {
    return std::unexpected(store::sqlite_error_message(r.error()));
  }

  for (const auto& [op, reason] : set_aside) {
    if (auto written = write_set_aside(*op, reason); !written) {
      return std::unexpected(store::sqlite_error_message(written.error()));
    }
  }
  // Counts what this page collected and did not supersede. Operations that were in quarantine
  // before and still wait behind another are not in it.
  report.ops_set_aside = set_aside.size();
  // This device's own among them never comes back as its echo.
  for (const auto& op_id : superseded_ids) {
    auto forgotten = execute(store, "DELETE FROM pushed_task_ops WHERE op_id = ?1", op_id);
    if (!forgotten) return std::unexpected(store::sqlite_error_message(forgotten.error()));
  }

  if (advance_cursor) {
    // The cursor passes refused operations too, since quarantined_ops now holds them: from 7, a
    // page of 8 to 12 with 10 refused moves it to 12. The MAX in the statement keeps a greater
    // stored value from being lowered.
    std::int64_t next = std::max(*cursor, highest);
    auto moved = execute(store,
                         "INSERT INTO sync_state (project_id, last_seq, updated_at) VALUES (?1, ?2, datetime('now')) "
                         "ON CONFLICT (project_id) DO UPDATE SET last_seq = MAX(last_seq, excluded.last_seq), "
                         "updated_at = excluded.updated_at",
                         project_id, next);
    if (!moved) return std::unexpected(store::sqlite_error_message(moved.error()));
    report.last_seq = next;
  } else {
    report.last_seq = *cursor;
  }

  // The report is handed out after the commit has succeeded, so its counts describe stored
  // changes.
  if (auto committed = tx->commit(); !committed) return std::unexpected(store::sqlite_error_message(committed.error()));
  return report;
}

}  // namespace vantu::store
