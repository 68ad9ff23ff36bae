// The push side of the outbox: reading a project's queued operations for a
// push, removing what the service acknowledged, and whether anything waits.
// The outbox is filled by the triggers of sync_schema.h; a row changes while
// queued only when a push refreshes a task row that was too large to send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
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
// A task row that was only too large is not skipped for good. Of its keys,
// only those whose value the task still holds are still this device's
// change; a value the task no longer holds came later (queued here on its
// own, or applied from another device) and never goes with the row. So the
// row stays held while its too-large value stands; once that has changed it
// is rewritten with the keys that still stand and sent, keeping its op id,
// so the other fields of that change still reach the others; with none
// left, or its task gone here, it is dropped, having nothing left to send.
std::expected<std::vector<sync_types::StoredOp>, std::string> read_outbox_for_push(Store& store,
                                                                                  std::string_view project_id,
                                                                                  std::size_t limit);

// Deletes the acknowledged operations of the batch just pushed to the
// project, in one transaction; an id the service names that is not one of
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

// Every queued row of every project that a push would skip, in queue order.
// Reads only: the rows stay queued. A task row that is only too large is
// left out once a push would send or drop it (above).
std::expected<std::vector<UnsendableOp>, std::string> list_unsendable_ops(Store& store);

// True when any project has a queued row.
std::expected<bool, std::string> outbox_has_ops(Store& store);

}  // namespace vantu::store
