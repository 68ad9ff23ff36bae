// The push side of the outbox: reading a project's queued operations for a
// push, removing what the service acknowledged, and whether anything waits.
// The outbox is filled by the triggers of sync_schema.h; rows never change
// while queued.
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

// True when any project has a queued row.
std::expected<bool, std::string> outbox_has_ops(Store& store);

}  // namespace vantu::store
