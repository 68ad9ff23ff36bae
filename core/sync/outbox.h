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

// A queued row that can never be sent as it stands: its fields are not JSON,
// its entity is unknown, or it breaks the wire limits.
struct UnsendableOp {
  std::string op_id;
  std::string project_id;
  std::string entity;     // as stored, which may name no Entity
  std::string entity_id;
  std::string fields;     // as stored, unparsed
  std::int64_t deleted = 0;
  std::string client_ts;
  std::string why;        // what is wrong with it, e.g. "fields is 70001 bytes, limit is 65536"
};

// Up to `limit` sendable operations of the project, in queue order
// (created_at, then rowid). Queued placeholder task operations are dropped
// first. Unsendable rows met on the way are not counted against the limit:
// they leave the queue into the project's blocked changes, so that one bad
// row cannot hold the queue back for good.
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

// Moves unsendable rows out of the outbox into the current owner's blocked
// changes, with a snapshot of the entity's row and a reason that says why,
// in one transaction. A row no longer queued is passed over. Answers how many
// rows moved.
std::expected<std::int64_t, std::string> set_aside_unsendable_ops(Store& store, std::span<const UnsendableOp> ops);

// The reason stored with an unsendable row.
std::string unsendable_reason(std::string_view why);

}  // namespace vantu::store
