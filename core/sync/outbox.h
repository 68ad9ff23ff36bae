// The push side of the outbox: reading a project's queued operations for a
// push, removing what the service acknowledged, and whether anything waits.
// The outbox is filled by the triggers of sync_schema.h; a row changes while
// queued only when a task row loses keys changed since: a row too large to
// send, or one another account's newer row of the task went ahead of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "shared/sync_types.h"

namespace vantu::store {

// Up to `limit` sendable operations of the project, in queue order
// (created_at, then rowid). Queued placeholder task operations are dropped
// first. A row that can never be sent as it stands (fields not JSON, an
// unknown entity, over the wire limits) is skipped with a line on standard
// error and left queued untouched, so the rest of the project still goes
// out; it is not counted against the limit, so that bad rows cannot fill a
// page and hold the queue back for good. Skipped rows are not set aside as
// blocked changes, which would make the project read-only and have recovery
// revert the user's other unsent changes.
//
// A row that was only too large is not skipped for good; it is judged by
// what happened since it was queued, never by comparing values. A key of a
// held task row stops being this device's change once a later change of that
// key is made to the task: a later row of this device (seen here, and
// written into the held row before that row can be sent and gone) or an
// applied operation (`supersede_held_task_keys`). The row keeps its op id and
// place: it stays held while its too-large value stands, goes with the keys
// that remain once it fits, and is dropped with a line when no task value is
// left. A held row whose entity is gone here, or whose task is now in another
// project (its values travel in the arrival there), is dropped with a line.
// While a task's whole row (its creation, or its arrival after a move) stays
// held, every later row of that task and of its comments, occurrences and
// files waits behind it in queue order, deletes included, since devices
// without the task would set aside what came first. When that row is dropped
// (its task gone here, or in another project now), the rows that waited for
// it are dropped with it, with a line: no device has that task in this log. A
// file among them whose task is in another shared project now is queued to
// be uploaded and announced there.
//
// With `account`, only the rows queued by that account and those that name
// none (queued with nobody signed in, or before rows named theirs) are read:
// another account's rows wait for it.
std::expected<std::vector<sync_types::StoredOp>, std::string> read_outbox_for_push(
    Store& store, std::string_view project_id, std::size_t limit,
    std::optional<std::string_view> account = std::nullopt);

// A pulled, retried or recovered operation has just written these keys of the
// task (with the applying flag raised): a held row of the task no longer
// carries them as its own (a whole row keeps them with the values just
// written, so that a device making the task from it makes it whole), unless
// the operation is this device's own coming back (a push acknowledged it),
// which is older than what was queued since; then the
// task gets back, for those keys, the values it queued since, so that the
// echo never shows over a later change made here. Rows that fit stay as they
// are: they may have gone already.
std::expected<void, std::string> supersede_held_task_keys(Store& store, std::string_view op_id,
                                                          std::string_view task_id,
                                                          std::span<const std::string> keys);

// Deletes the acknowledged operations of the batch just pushed to the
// project, in one transaction, noting its task operations (with their place
// in the queue) for `supersede_held_task_keys`, and taking the keys each
// sent out of the task's older rows still queued, which another account
// sends later: those land after it, and must not undo it; an id the service names that is not one of
// the batch's, or belongs to another project, is left alone. Answers how many
// rows went; on failure none did.
std::expected<std::int64_t, std::string> delete_acknowledged_ops(Store& store, std::string_view project_id,
                                                                 std::span<const sync_types::StoredOp> pushed,
                                                                 std::span<const std::string> acknowledged);

// A queued row that a push skips because it can never be sent as it stands.
// `reason` says why; `too_large` when only its size is at fault, so that a
// shorter row would go.
struct UnsendableOp {
  std::string op_id, project_id, entity, entity_id, reason;
  bool too_large = false;

  bool operator==(const UnsendableOp&) const = default;
};

// Every queued row of every project that a push would skip, in queue order;
// with `account`, only those that account's pass would send (its own, and
// those that name nobody). Reads only: the rows stay queued. A row that is
// only too large is left out once a push would send or drop it (above).
std::expected<std::vector<UnsendableOp>, std::string> list_unsendable_ops(
    Store& store, std::optional<std::string_view> account = std::nullopt);

// True when any project has a queued row; with `account`, only a row that
// account's pass would send: one it queued or that names nobody, outside the
// projects another account made here that no pass claimed yet.
std::expected<bool, std::string> outbox_has_ops(Store& store, std::optional<std::string_view> account = std::nullopt);

namespace detail {

// Which queued rows are later changes of a held row's entity in its log
// (bound: entity id, project, entity, queued at, rowid). An entity has a few
// rows in however long a queue, so the look goes through the index by entity:
// the unary + keeps the planner off the project index, on which each held
// row would read every row queued after it.
inline constexpr std::string_view kLaterChangesWhere =
    "WHERE entity_id = ?1 AND +project_id = ?2 AND entity = ?3 AND "
    "(created_at > ?4 OR (created_at = ?4 AND rowid > ?5))";

}  // namespace detail

}  // namespace vantu::store
