/*
 * Moves dirty history rows into a per-owner queue of mutations and keeps the two tables in step.
 * stage_outbox reads the queue and the rows, checks and groups the changes, and hands each group
 * to insert_mutation; pending_mutations reads entries back, and fail_mutation marks one as
 * refused. A record is held back by its id in an outbox row or by its own sync_error, and
 * reset_sync_errors lifts both holds for failed work. Staging, failing and resetting each write
 * under a savepoint, so an early return without the release undoes what they wrote.
 */
#include "core/history/outbox.h"

#include <stdexcept>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/history/schema.h"
#include "core/base/ids.h"
#include "shared/capture_checks.h"
#include "shared/base/json.h"

namespace vantu::capture_history {

namespace {

constexpr std::string_view kBlocked = "SELECT blocked_error FROM capture_history_state WHERE owner_id=?";
constexpr std::string_view kCursor = "SELECT cursor FROM capture_history_state WHERE owner_id=?";
// There is no filter on error here: failed entries also hold their records back, until
// reset_sync_errors drops them.
constexpr std::string_view kQueuedIds = "SELECT record_ids FROM capture_history_outbox WHERE owner_id=?";
// A row with a sync_error stays dirty but is not selected, so a refused record is not retried on
// each staging. The id order decides which records share a mutation.
constexpr std::string_view kStageable =
    "SELECT id,body,revision FROM capture_history WHERE owner_id=? AND dirty=1 AND sync_error IS NULL ORDER BY id";
// The ordinal is left for the database to assign; kPending sorts by it to return entries in queue
// order.
constexpr std::string_view kInsert =
    "INSERT INTO capture_history_outbox(owner_id,op_id,mutation,record_ids,error) VALUES(?,?,?,?,?)";
constexpr std::string_view kPending =
    "SELECT op_id,mutation FROM capture_history_outbox WHERE owner_id=? AND error IS NULL ORDER BY ordinal LIMIT ?";
constexpr std::string_view kReadEntry =
    "SELECT mutation,error FROM capture_history_outbox WHERE owner_id=? AND op_id=?";
constexpr std::string_view kFailEntry = "UPDATE capture_history_outbox SET error=? WHERE owner_id=? AND op_id=?";
constexpr std::string_view kDropFailed = "DELETE FROM capture_history_outbox WHERE owner_id=? AND error IS NOT NULL";
constexpr std::string_view kClearRowErrors = "UPDATE capture_history SET sync_error=NULL WHERE owner_id=?";

struct StageableRow {
  std::string id;
  std::string body;
  std::uint64_t revision = 0;
};

}  // namespace

namespace detail {
std::uint64_t read_unsigned(const store::Row& row, int col) {
  std::int64_t value = row.int64(col);
  // Throws because a row mapper returns a plain value; the query helpers turn it into a failed
  // result. Without the check a stored -1 would become 18446744073709551615 and pass for a known
  // revision.
  if (value < 0) throw std::out_of_range(fmt::format("Integer {} out of range at index {}", value, col));
  return static_cast<std::uint64_t>(value);
}
}  // namespace detail

std::string outbox_error_text(std::string_view message, std::optional<std::string_view> code) {
  json::Value error = json::Value::object();
  error["message"] = std::string(message);
  // Set on every error text; only the code is optional, and its key is absent rather than null
  // when none is given.
  error["conflict"] = true;
  if (code) error["code"] = std::string(*code);
  return json::dump(error);
}

// Lets stage_outbox learn which records an entry holds without parsing its whole mutation.
std::string record_ids_text(std::span<const captures::Change> changes) {
  json::Value ids = json::Value::array();
  for (const auto& change : changes) ids.push_back(change.id);
  return json::dump(ids);
}

std::expected<std::vector<std::string>, std::string> read_record_ids(std::string_view text) {
  auto node = json::parse_node(text);
  if (!node) return std::unexpected(node.error().text(text));
  auto ids = json::read_string_list(*node);
  if (!ids) return std::unexpected(ids.error().text(text));
  return std::move(*ids);
}

std::expected<std::optional<std::string>, std::string> blocked_error(store::Store& store, std::string_view owner) {
  auto row = store::query_optional(store, kBlocked, [](const store::Row& r) { return r.opt_text(0); }, owner);
  if (!row) return store::as_failure(row.error());
  // Two layers of optional: the outer one is empty when the owner has no state row, the inner one
  // when blocked_error is NULL. Both come back as "not blocked".
  if (!*row) return std::optional<std::string>();
  return std::move(**row);
}

// A block reason and a database failure both arrive as the error string; a caller that must tell
// them apart has to ask blocked_error.
std::expected<void, std::string> fail_if_blocked(store::Store& store, std::string_view owner) {
  auto blocked = blocked_error(store, owner);
  if (!blocked) return std::unexpected(blocked.error());
  if (*blocked) return std::unexpected(std::move(**blocked));
  return {};
}

std::expected<std::uint64_t, std::string> read_cursor(store::Store& store, std::string_view owner) {
  auto row = store::query_optional(
      store, kCursor, [](const store::Row& r) { return detail::read_unsigned(r, 0); }, owner);
  if (!row) return store::as_failure(row.error());
  // Zero stands in for a missing state row only; a negative stored cursor has already failed the
  // query.
  return row->value_or(0);
}

std::expected<void, std::string> stage_outbox(store::Store& store, std::string_view owner) {
  auto savepoint = begin_captures_savepoint(store);
  if (!savepoint) return store::as_failure(savepoint.error());
  // Checked inside the savepoint and before any write, so a blocked owner's queue and row errors
  // stay as they were.
  if (auto b = fail_if_blocked(store, owner); !b) return b;

  auto queued_texts = store::query_rows(store, kQueuedIds, store::read_text, owner);
  if (!queued_texts) return store::as_failure(queued_texts.error());
  std::unordered_set<std::string> queued;
  for (const auto& text : *queued_texts) {
    auto ids = read_record_ids(text);
    if (!ids) return std::unexpected(ids.error());
    for (auto& id : *ids) queued.insert(std::move(id));
  }

  auto rows = store::query_rows(
      store, kStageable,
      [](const store::Row& r) { return StageableRow{r.text(0), r.text(1), detail::read_unsigned(r, 2)}; }, owner);
  if (!rows) return store::as_failure(rows.error());

  // Bytes of a mutation with no changes, op id included. The running size starts here, so adding
  // each change and its comma gives the full length without serializing the batch again.
  const std::size_t empty_size = captures::json_text(captures::Mutation{std::string(kPlaceholderOpId), {}}).size();
  std::size_t running = empty_size;
  std::vector<captures::Change> batch;
  auto queue = [&](std::span<const captures::Change> changes) -> std::expected<void, std::string> {
    auto entry = insert_mutation(store, owner, changes, std::nullopt);
    if (!entry) return std::unexpected(entry.error());
    return {};
  };
  // Queues the collected new records and starts over; an empty batch is a no-op, so callers need
  // not check. The batch and running size are reset even when queueing fails, and the error then
  // ends the staging.
  auto close_batch = [&]() -> std::expected<void, std::string> {
    if (batch.empty()) return {};
    auto queued_batch = queue(batch);
    batch.clear();
    running = empty_size;
    return queued_batch;
  };

  for (auto& row : *rows) {
    // Skipped before the body is parsed, so an unreadable body in an already queued row does not
    // stop the others.
    if (queued.contains(row.id)) continue;
    auto body = captures::body_from_json(row.body);
    if (!body) return std::unexpected(body.error());
    captures::Change change{row.id, row.revision, std::move(*body)};

    // Each change is checked in a mutation of its own, so one invalid record is marked and left
    // out instead of making insert_mutation reject the whole batch it would have joined.
    captures::Mutation probe{std::string(kPlaceholderOpId), {change}};
    if (auto check = captures::validate_mutation(probe); !check) {
      // The row stays dirty, but its sync_error removes it from kStageable until a reset clears
      // it.
      auto marked = store::execute(store, kSetRowError, check.error().message, owner, row.id);
      if (!marked) return store::as_failure(marked.error());
      continue;
    }

    const std::size_t size = captures::json_text(change).size();
    // Closes the open batch before a known record, at the change limit, or when the next change
    // would pass the byte limit; the extra 1 is the comma. With a limit of 1000 and 900 bytes
    // used, a change of 99 bytes still fits (900+99+1), while one of 100 makes 1001 and starts a
    // new batch.
    if ((!batch.empty() && row.revision != 0) || batch.size() >= captures::kMaxChanges ||
        running + size + 1 > captures::kMaxMutationBytes) {
      if (auto closed = close_batch(); !closed) return closed;
    }
    if (row.revision != 0) {
      // The batch was closed above, so a known record keeps its place in id order: new a, known b,
      // new c become three entries.
      if (auto alone = queue(std::span(&change, 1)); !alone) return alone;
    } else {
      // The first change has no comma before it, so n changes add n-1 commas.
      running += size + (batch.empty() ? 0 : 1);
      batch.push_back(std::move(change));
    }
  }
  // The last batch has no following row to close it; without this call the trailing new records
  // would not be queued.
  if (auto closed = close_batch(); !closed) return closed;

  if (auto released = savepoint->release(); !released) return store::as_failure(released.error());
  return {};
}

std::expected<OutboxEntry, std::string> insert_mutation(store::Store& store, std::string_view owner,
                                                        std::span<const captures::Change> changes,
                                                        std::optional<std::string_view> error) {
  captures::Mutation mutation{ids::new_ulid(), {changes.begin(), changes.end()}};
  // Rejects an empty list or a repeated record id before anything is written. It does not look at
  // the queue, so keeping a record out of two entries is the caller's job.
  if (auto check = captures::validate_mutation(mutation); !check) return std::unexpected(check.error().message);
  auto written = store::execute(store, kInsert, owner, mutation.op_id, captures::canonical_text(mutation),
                                record_ids_text(mutation.changes), error);
  if (!written) return store::as_failure(written.error());
  // Braced initializers run left to right, so op_id is copied before the mutation is moved from;
  // swapping the two would read a moved-from string.
  OutboxEntry entry{mutation.op_id, std::move(mutation), std::nullopt};
  if (error) entry.error = std::string(*error);
  return entry;
}

std::expected<std::vector<OutboxEntry>, std::string> pending_mutations(store::Store& store, std::string_view owner,
                                                                       std::uint64_t limit) {
  // Clamped while still unsigned: a limit above the signed range would otherwise turn negative,
  // which SQLite takes as no limit at all.
  const auto bounded = static_cast<std::int64_t>(std::min<std::uint64_t>(limit, kMaxPendingRead));
  auto rows = store::query_rows(
      store, kPending, [](const store::Row& r) { return std::pair(r.text(0), r.text(1)); }, owner, bounded);
  if (!rows) return store::as_failure(rows.error());
  std::vector<OutboxEntry> entries;
  entries.reserve(rows->size());
  for (auto& [op_id, text] : *rows) {
    auto mutation = captures::mutation_from_json(text);
    // One undecodable entry fails the whole read instead of being skipped, so later entries are
    // not returned ahead of it.
    if (!mutation) return std::unexpected(mutation.error());
    entries.push_back(OutboxEntry{std::move(op_id), std::move(*mutation), std::nullopt});
  }
  return entries;
}

std::expected<std::optional<OutboxEntry>, std::string> read_outbox_entry(store::Store& store,
                                                                         std::string_view owner,
                                                                         std::string_view op_id) {
  auto row = store::query_optional(
      store, kReadEntry, [](const store::Row& r) { return std::pair(r.text(0), r.opt_text(1)); }, owner, op_id);
  if (!row) return store::as_failure(row.error());
  if (!*row) return std::optional<OutboxEntry>();
  auto mutation = captures::mutation_from_json((*row)->first);
  if (!mutation) return std::unexpected(mutation.error());
  // Unlike pending_mutations, this carries the stored error along, which is how a caller tells a
  // failed entry from a pending one.
  return OutboxEntry{std::string(op_id), std::move(*mutation), std::move((*row)->second)};
}

std::expected<void, std::string> fail_mutation(store::Store& store, std::string_view owner, const OutboxEntry& entry,
                                               std::string_view message) {
  auto savepoint = begin_captures_savepoint(store);
  if (!savepoint) return store::as_failure(savepoint.error());
  // The entry is kept, not deleted: it leaves kPending but its ids still count as queued. The
  // outbox gets the JSON error text, while the history rows below get the bare message.
  auto failed = store::execute(store, kFailEntry, outbox_error_text(message, std::nullopt), owner, entry.op_id);
  if (!failed) return store::as_failure(failed.error());
  for (const auto& change : entry.mutation.changes) {
    auto marked = store::execute(store, kSetRowError, message, owner, change.id);
    if (!marked) return store::as_failure(marked.error());
  }
  if (auto released = savepoint->release(); !released) return store::as_failure(released.error());
  return {};
}

std::expected<void, std::string> reset_sync_errors(store::Store& store, std::string_view owner) {
  auto savepoint = begin_captures_savepoint(store);
  if (!savepoint) return store::as_failure(savepoint.error());
  if (auto b = fail_if_blocked(store, owner); !b) return b;
  // Pending entries have a NULL error and survive, so work still waiting keeps its op id and
  // place.
  if (auto dropped = store::execute(store, kDropFailed, owner); !dropped) return store::as_failure(dropped.error());
  // Clears errors set by staging's own check as well as by fail_mutation. Both statements are
  // needed: a leftover entry would hold its records through kQueuedIds, a leftover row error
  // through kStageable.
  if (auto cleared = store::execute(store, kClearRowErrors, owner); !cleared) return store::as_failure(cleared.error());
  if (auto released = savepoint->release(); !released) return store::as_failure(released.error());
  return {};
}

}  // namespace vantu::capture_history
