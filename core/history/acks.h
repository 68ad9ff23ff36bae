// Settling the sync service's answers to a pushed transcript-history
// mutation: an acknowledgment, a rejection (the mutation fails in place, or
// is split when one of its changes conflicts), and the permanent block of an
// account whose history the service no longer keeps.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/history/outbox.h"
#include "core/store/store.h"
#include "shared/capture_records.h"

namespace vantu::capture_history {

inline constexpr std::string_view kUnknownAcknowledgment = "Unknown transcript acknowledgment.";
inline constexpr std::string_view kNoLongerPending = "This transcript operation is no longer pending.";
inline constexpr std::string_view kChangedWhilePending = "The rejected operation changed while it was pending.";
// The service's code for an account whose history it deleted.
inline constexpr std::string_view kAccountDeletedCode = "account_deleted";

// Takes the acknowledged revisions and seqs into the remote view and the
// working copy (a record changed again since staging stays dirty) and drops
// the mutation from the outbox.
std::expected<void, std::string> apply_acknowledgment(store::Store& store, std::string_view owner,
                                                      const captures::PushResult& ack);

// A "conflict" naming one change of a mutation of several splits it into
// single-change mutations at the end of the queue, only the named one failed;
// any other rejection fails the whole mutation in place.
std::expected<void, std::string> apply_rejection(store::Store& store, std::string_view owner,
                                                 const OutboxEntry& entry, const captures::CaptureError& error);

// Stops the owner's transcript-history sync for good: the message goes on
// the state, on every history row and, as an "account_deleted" outbox error,
// on every outbox row. A second block replaces the message.
std::expected<void, std::string> block_history_sync(store::Store& store, std::string_view owner,
                                                    std::string_view message);

// {"message", "conflict": true, "code"} of the error, compact.
std::string rejection_error_text(const captures::CaptureError& error);

}  // namespace vantu::capture_history
