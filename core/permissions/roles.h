// Roles and set-aside changes of shared projects: keeps the role table in
// step with the service's membership list, answers whether a project may be
// changed or pushed, and moves the unsent outbox operations of a project that
// may no longer be changed into `project_blocked_changes`, with a copy of the
// operation and a snapshot of the entity's local row, so that they are
// neither sent nor lost. The local rows keep the edits; only the queue moves.
//
// Every function runs on the caller's connection under the caller's store
// lock; only block_project_changes opens a transaction of its own.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/permissions/membership.h"
#include "core/store/store.h"
#include "shared/sync_types.h"

namespace vantu::permissions {

// Stored with every set-aside row and in `last_error` of held uploads.
inline constexpr std::string_view kSetAsideReason =
    "Write access changed. This unsent change is saved here and will not be sent automatically.";

// One entity, compared by kind text and then id, byte for byte.
struct EntityKey {
  std::string entity;
  std::string entity_id;

  auto operator<=>(const EntityKey&) const = default;
  bool operator==(const EntityKey&) const = default;
};

// One row of project_permissions for the current owner.
struct RolePair {
  std::string project_id;
  std::string role;
  bool operator==(const RolePair&) const = default;
};

// One queued outbox operation as it is set aside.
struct OutboxRow {
  std::string op_id;
  std::string entity;
  std::string entity_id;
  std::string fields;  // the JSON text as queued, never parsed here
  std::int64_t deleted = 0;
  std::string client_ts;
  bool operator==(const OutboxRow&) const = default;
};

// One set-aside change as the user sees it listed.
struct BlockedProjectChange {
  std::string op_id;
  std::string project_id;
  std::string project_name;  // the project's id once the project is gone
  std::string entity;
  std::string entity_id;
  std::string operation_json;
  std::optional<std::string> snapshot_json;
  std::string reason;
  std::string created_at;
  std::optional<std::string> recovered_at;
  bool operator==(const BlockedProjectChange&) const = default;
};

// The change as the web interface and the export file show it: members in
// the record's order, absent texts as null.
json::Value to_json(const BlockedProjectChange& change);

// ---- Row readers ------------------------------------------------------------
// Each reads its query's columns by position, strictly (store::Row).

// "SELECT project_id,role FROM project_permissions ..."
RolePair read_role_pair(const store::Row& row);
// "SELECT op_id,entity,entity_id,fields,deleted,client_ts FROM outbox ..."
OutboxRow read_outbox_row(const store::Row& row);
// "SELECT DISTINCT entity,entity_id FROM project_blocked_changes ..."
EntityKey read_entity_key(const store::Row& row);
// The ten listed columns of a set-aside change, project name third.
BlockedProjectChange read_blocked_change(const store::Row& row);

// ---- Roles and editability --------------------------------------------------

// Stores the service's roles for the current owner: "owner", "editor" and
// "viewer" exactly as sent, any other text as 'unknown'; a later membership
// of one project wins. Writes only the rows whose role changes and answers
// how many it wrote. Projects missing from the list keep their row.
store::DbResult<std::size_t> store_roles(store::Store& store, std::span<const sync::Membership> memberships);

// Whether the current owner may change the project; a project that has no
// `projects` row is not editable.
store::DbResult<bool> can_edit_project(store::Store& store, std::string_view project_id);

// Whether a batch may be pushed: the project is editable and every one of the
// operations is still queued in its outbox (none was set aside meanwhile).
// An empty batch is the project's editability alone.
store::DbResult<bool> can_push_ops(store::Store& store, std::string_view project_id,
                                   std::span<const sync_types::StoredOp> ops);

// Whether every one of the operations is still queued in the project's
// outbox, editability aside: for a project deleted on this device, whose
// queued deletes have no row left to be editable.
store::DbResult<bool> ops_still_queued(store::Store& store, std::string_view project_id,
                                       std::span<const sync_types::StoredOp> ops);

// ---- Setting changes aside ----------------------------------------------------

// The project's queued operations of the current owner and those queued with
// nobody signed in, oldest first (created_at, then op_id). Another account's
// rows wait for that account.
store::DbResult<std::vector<OutboxRow>> outbox_rows_to_set_aside(store::Store& store, std::string_view project_id);

// The entity's local row as compact JSON (columns in table order, a BLOB as
// {"bytes_preserved_on_device":n}); none for kinds without a snapshot
// (folder, task link, occurrence) and for a row that no longer exists.
store::DbResult<std::optional<std::string>> entity_snapshot(store::Store& store, std::string_view entity,
                                                            std::string_view entity_id);

// Moves the given outbox rows of the project aside for `owner_id`, in the
// given order: each becomes a pending row of project_blocked_changes with
// its operation, snapshot and `reason` (a row already set aside for that
// owner keeps its first copy) and leaves the outbox. A pending row makes
// the project read only until recovery. Runs in the caller's transaction.
store::DbResult<void> set_aside_outbox_rows(store::Store& store, std::string_view owner_id,
                                            std::string_view project_id, std::span<const OutboxRow> rows,
                                            std::string_view reason);

// Holds every queued file upload of the project with `reason` as its error.
store::DbResult<void> hold_attachment_uploads(store::Store& store, std::string_view project_id,
                                              std::string_view reason);

// With `mark_unknown`, first marks the owner's role in the project 'unknown'.
// Then, when the project is not editable, sets its whole outbox aside with
// kSetAsideReason and holds its uploads; an editable project is untouched.
store::DbResult<void> block_unsent_changes(store::Store& store, std::string_view project_id, bool mark_unknown);

// block_unsent_changes (without marking) for every project that is not
// editable; the first error ends the walk.
store::DbResult<void> block_read_only_projects(store::Store& store);

// The owner's pending set-aside entities of the project, distinct, by kind
// and then id.
store::DbResult<std::vector<EntityKey>> blocked_entities(store::Store& store, std::string_view project_id);

// block_unsent_changes and blocked_entities in one BEGIN IMMEDIATE
// transaction, so no other process writes between the check and the moves.
// On failure nothing stays and the error's text is returned.
std::expected<std::vector<EntityKey>, std::string> block_project_changes(store::Store& store,
                                                                         std::string_view project_id,
                                                                         bool mark_unknown);

// The current owner's set-aside changes, recovered ones included, newest first.
std::expected<std::vector<BlockedProjectChange>, std::string> list_blocked_changes(store::Store& store);

}  // namespace vantu::permissions
