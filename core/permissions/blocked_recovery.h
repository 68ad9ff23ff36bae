// Recovery of set-aside changes: once a project's unsent changes were set
// aside, the local rows of the affected entities still hold edits the service
// never accepted, and the project stays read only while any set-aside row is
// pending. Recovery reads the project's whole shared history, folds it into
// the latest shared state of each affected entity, and writes that state
// over the local rows in one transaction, stamping the set-aside rows as
// recovered. The user's own edits are not replayed: they stay listed in
// project_blocked_changes for review and export. A task moved between
// projects here just before the role changed is filed back where it belongs
// (recover_blocked_change).
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/store.h"
#include "core/permissions/roles.h"
#include "core/sync/transport.h"
#include "shared/base/json.h"
#include "shared/sync_types.h"

namespace vantu::sync {

// Writes one remote operation of the log of `project_id` into the local
// tables, as a pulled operation is applied, inside the caller's transaction
// and with `applying` already raised; success or the failure's text. The
// sync engine's apply step provides it (its apply report is not wanted here).
using ApplyRemoteOp =
    std::function<std::expected<void, std::string>(store::Store& store, std::string_view project_id,
                                                   const sync_types::Op& op)>;

}  // namespace vantu::sync

namespace vantu::permissions {

inline constexpr std::string_view kAccountChanged = "The account changed. Saved edits are kept.";
inline constexpr std::string_view kHistoryUnverified =
    "The shared history could not be verified. Saved edits are kept.";
inline constexpr std::string_view kHistoryStalled = "The shared history stopped advancing. Saved edits are kept.";
inline constexpr std::string_view kRecordIncomplete =
    "The original shared record is incomplete. Your saved edits are kept in Settings for review.";
inline constexpr std::string_view kPendingChanged = "Saved changes changed during recovery. Try syncing again.";

// The latest shared state of one set-aside entity.
struct SharedEntityState {
  std::string entity;     // the kind text, e.g. "task"
  std::string entity_id;
  std::string author_id;  // of the last operation folded in; empty when none
  // The entity's fields; none when the shared history deletes it last or
  // never mentions it.
  std::optional<json::Value> fields;

  bool operator==(const SharedEntityState&) const = default;
};
using BlockedEntityState = SharedEntityState;

// Reads the project's whole log from position 0 through `transport`,
// checking the account after every page and every operation's wire limits,
// and answers one state per key, in the order of `keys`. A live project,
// comment or task must have its name, body or (a real) title.
std::expected<std::vector<SharedEntityState>, std::string> fold_shared_history(std::string_view project_id,
                                                                               std::span<const EntityKey> keys,
                                                                               sync::SyncTransport& transport);

// In one BEGIN IMMEDIATE transaction: refuses when the store's owner is no
// longer `expected_owner` or the pending set-aside entities of the project
// are no longer exactly those of `states`, then restores them through
// store::recover_blocked_change and commits. Answers how many were restored;
// on any failure nothing is written.
std::expected<std::size_t, std::string> recover_blocked_changes(store::Store& store, std::string_view project_id,
                                                                std::string_view expected_owner,
                                                                std::span<const SharedEntityState> states,
                                                                const sync::ApplyRemoteOp& apply);

}  // namespace vantu::permissions

namespace vantu::store {

inline constexpr std::string_view kUnknownSavedEntity = "Unknown saved entity";
inline constexpr std::string_view kProjectNotRestored =
    "The original project could not be restored. Its saved edits are kept.";
inline constexpr std::string_view kManualReview = "This saved change needs manual review in Settings.";
// The op id and time of every restoring operation.
inline constexpr std::string_view kRecoveryOpId = "permission-recovery";
inline constexpr std::string_view kRecoveryEpoch = "1970-01-01T00:00:00Z";

// Writes each state over the local tables of the project (projects first,
// then tasks, then the rest) with `applying` raised, then stamps the owner's
// pending set-aside rows of the project as recovered. A task this device
// moved between projects just before the role changed is filed where it
// belongs rather than left stuck or deleted: one moved out, which the shared
// history still holds, comes back and the other project's log hears it left;
// one whose set-aside arrival was a move in from a project the owner may
// still change goes back there, announced in its log again. A moved-in task
// whose project is gone or read only is deleted as any other, its comments
// and occurrences kept in the snapshot of its saved arrival. These are the
// only outbox rows recovery writes (core/sync/refile.h). Must run inside the
// caller's transaction: on failure it returns at once and leaves the undoing
// to the caller's rollback.
std::expected<void, std::string> recover_blocked_change(Store& store,
                                                        std::span<const permissions::SharedEntityState> states,
                                                        std::string_view project_id, std::string_view owner_id,
                                                        const sync::ApplyRemoteOp& apply);

}  // namespace vantu::store
