/*
 * Lists a task's stored occurrences and ticks or un-ticks today's slot of a repeating task. A tick
 * reads the task's rule and due time, derives the slot and row id from them, and compares rule and
 * stored row with the wanted status. Only when something has to change does it open a savepoint
 * and write the occurrence and the due date together. Database errors come back as message text,
 * while a task without a usable rule is an ordinary outcome.
 */
#include "core/store/occurrences.h"

#include <fmt/format.h>

#include <utility>

#include "core/store/json_text.h"

namespace vantu::store {
namespace {

TickOutcome outcome(TickOutcome::Kind kind, std::string message = {}) { return TickOutcome{kind, std::move(message)}; }

struct RepeatColumns {
  std::optional<std::string> repeat;
  std::optional<std::string> due_time;
};

}  // namespace

json::Value to_json(const Occurrence& o) {
  json::Value v = json::Value::object();
  v["id"] = o.id;
  v["slot"] = o.slot;
  v["done_at"] = opt_json(o.done_at);
  v["origin"] = opt_json(o.origin);
  return v;
}

std::expected<std::vector<Occurrence>, std::string> list_occurrences(Store& store, std::string_view task_id) {
  auto rows = query_rows(
      store, "SELECT id, slot, done_at, origin FROM occurrences WHERE task_id = ?1 ORDER BY slot DESC",
      [](const Row& r) { return Occurrence{r.text(0), r.text(1), r.opt_text(2), r.opt_text(3)}; }, task_id);
  if (!rows) return std::unexpected(sqlite_error_message(rows.error()));
  return std::move(*rows);
}

std::expected<TickOutcome, std::string> tick_occurrence(Store& store, std::string_view task_id,
                                                        std::string_view status, occurrences::DayNumber today,
                                                        std::optional<std::string_view> done_at) {
  using Kind = TickOutcome::Kind;
  auto columns = query_optional(
      store, "SELECT repeat, due_time FROM tasks WHERE id = ?1",
      [](const Row& r) { return RepeatColumns{r.opt_text(0), r.opt_text(1)}; }, task_id);
  if (!columns) return std::unexpected(sqlite_error_message(columns.error()));
  // The outer optional is empty when there is no such task, the inner one when its rule is NULL.
  if (!*columns || !(*columns)->repeat) return outcome(Kind::NotRepeating);
  auto rule = occurrences::parse_repeat_rule(*(*columns)->repeat);
  if (!rule) return outcome(Kind::NotRepeating);
  const std::optional<std::string>& due_time = (*columns)->due_time;
  std::optional<std::string_view> time;
  if (due_time) time = *due_time;

  std::string slot = occurrences::format_slot(today, time);
  std::string id = occurrences::occurrence_id(task_id, slot);
  // Only a row with a done time counts. A slot that was un-ticked still has its row but can be
  // ticked again.
  auto done_today = query_row(store, "SELECT EXISTS(SELECT 1 FROM occurrences WHERE id = ?1 AND done_at IS NOT NULL)",
                              read_int64, id);
  if (!done_today) return std::unexpected(sqlite_error_message(done_today.error()));

  auto first = occurrences::first_matching_day(*rule, today);
  if (!first) return outcome(Kind::Unchanged);
  // For "weekly:mon" on Friday 2025-03-07 the first match is Monday the 10th, so the answer is
  // "Next due Mon".
  if (*first != today) {
    auto label = occurrences::next_occurrence_label(*rule, time, today);
    return outcome(Kind::NextDue, fmt::format("Next due {}", label ? *label : occurrences::format_date(*first)));
  }

  bool ticking = status == "done";
  // These starting values are the un-tick result: no done time, due today. Only the tick branch
  // replaces them.
  std::optional<std::string_view> new_done_at;
  occurrences::DayNumber new_due = today;
  if (*done_today != 0) {
    if (ticking) return outcome(Kind::Unchanged);
    // Un-ticking keeps the row, with no done time, and brings the task back to today.
  } else {
    // The search starts tomorrow because today would match again. A daily rule ticked on the 7th
    // moves to the 8th; without a later match nothing is written.
    auto next = occurrences::first_matching_day(*rule, today + 1);
    if (!next || !ticking) return outcome(Kind::Unchanged);
    new_done_at = done_at;
    new_due = *next;
  }

  // A savepoint outside any transaction is a plain deferred one: the write
  // lock is taken at the first write.
  auto tx = begin_savepoint(store, "tick_occurrence");
  if (!tx) return std::unexpected(sqlite_error_message(tx.error()));
  auto written = execute(store,
                         "INSERT INTO occurrences (id, task_id, slot, done_at, origin) VALUES (?1, ?2, ?3, ?4, 'app') "
                         "ON CONFLICT (id) DO UPDATE SET done_at = excluded.done_at, origin = excluded.origin",
                         id, task_id, slot, new_done_at);
  if (!written) return std::unexpected(sqlite_error_message(written.error()));
  auto moved = execute(store, "UPDATE tasks SET due_date = ?2 WHERE id = ?1", task_id,
                       occurrences::format_date(new_due));
  // Returning before the release also undoes the occurrence written above.
  if (!moved) return std::unexpected(sqlite_error_message(moved.error()));
  if (auto c = tx->release(); !c) return std::unexpected(sqlite_error_message(c.error()));
  return outcome(Kind::Written);
}

}  // namespace vantu::store
