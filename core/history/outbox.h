// The outgoing half of transcript-history sync: staging an owner's dirty
// history rows into mutations queued in `capture_history_outbox`, reading
// pending mutations, failing them and resetting errors; with the owner's
// block reason and pull cursor that the rest of the history reads.
//
// New records (revision 0) travel in id order in mutations of up to 50
// changes within the byte budget; a change to a record the service already
// holds travels alone.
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
#include "shared/capture_records.h"

namespace vantu::capture_history {

// One outbox row as read. A pending entry has no error.
struct OutboxEntry {
  std::string op_id;
  captures::Mutation mutation;
  std::optional<std::string> error;
  bool operator==(const OutboxEntry&) const = default;
};

inline constexpr std::size_t kMaxPendingRead = 1000;
// Measures a mutation before its ULID exists; a ULID has the same length.
inline constexpr std::string_view kPlaceholderOpId = "00000000000000000000000000";

namespace detail {
// A stored count, revision, seq or cursor: negative values are not ours, so
// they fail the read as out of range. For row mappers of the query helpers.
std::uint64_t read_unsigned(const store::Row& row, int col);
}  // namespace detail

// The outbox error text: {"message", "conflict": true, and "code" when given},
// compact, in this order.
std::string outbox_error_text(std::string_view message, std::optional<std::string_view> code);

// The record_ids column: the change ids as a compact JSON array, in order;
// and its reader, which fails with the JSON reader's message.
std::string record_ids_text(std::span<const captures::Change> changes);
std::expected<std::vector<std::string>, std::string> read_record_ids(std::string_view text);

// The owner's block reason; none while the owner's sync runs.
std::expected<std::optional<std::string>, std::string> blocked_error(store::Store& store, std::string_view owner);

// Fails with the owner's block reason, if any, before a change of the queue.
std::expected<void, std::string> fail_if_blocked(store::Store& store, std::string_view owner);

// Sets one history row's sync error.
inline constexpr std::string_view kSetRowError = "UPDATE capture_history SET sync_error=? WHERE owner_id=? AND id=?";

// Revisions and sequence numbers reaching the store have passed the
// acknowledgment check, so they fit a signed column.
inline std::int64_t sql_int(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// The owner's pull cursor; 0 before the first applied page.
std::expected<std::uint64_t, std::string> read_cursor(store::Store& store, std::string_view owner);

// Queues the owner's dirty rows that no outbox row names yet. A row whose
// change fails the mutation check keeps the check's message as its sync
// error and stays out. All or nothing; fails with the block text when the
// owner is blocked.
std::expected<void, std::string> stage_outbox(store::Store& store, std::string_view owner);

// Queues one mutation with a new op id, after every existing row. Runs in
// the caller's savepoint.
std::expected<OutboxEntry, std::string> insert_mutation(store::Store& store, std::string_view owner,
                                                        std::span<const captures::Change> changes,
                                                        std::optional<std::string_view> error);

// The oldest pending mutations, at most min(limit, 1000).
std::expected<std::vector<OutboxEntry>, std::string> pending_mutations(store::Store& store, std::string_view owner,
                                                                       std::uint64_t limit);

// The outbox row of an op id, pending or failed.
std::expected<std::optional<OutboxEntry>, std::string> read_outbox_entry(store::Store& store,
                                                                         std::string_view owner,
                                                                         std::string_view op_id);

// Marks the mutation failed in place and puts the message on its records.
std::expected<void, std::string> fail_mutation(store::Store& store, std::string_view owner, const OutboxEntry& entry,
                                               std::string_view message);

// The retry: drops the failed mutations and clears every row error of the
// owner, so the next staging queues those records again. Never lifts a block.
std::expected<void, std::string> reset_sync_errors(store::Store& store, std::string_view owner);

}  // namespace vantu::capture_history
