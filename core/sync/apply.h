// Applying operations pulled from a shared project's log to the local store.
//
// Three invariants hold here and in the whole engine: a row of a project's
// log touches only that project (a row follows its task elsewhere only when
// this device saw the task leave); what a device keeps or drops is decided by
// what it saw, never by a count of rounds or by a delete that matched
// nothing; everything queued or made belongs to the account that made it.
//
// A row can move between logs (a moved task is a delete in the old project's
// log and a snapshot in the new one's) and the logs are pulled independently,
// so every write is scoped to the project whose log the operation came from:
// nothing is ever written or deleted outside it, and a write that needs an
// operation that has not arrived yet fails with a text saying so. The page
// applier sets such an operation aside (sync_set_aside.h) and later changes
// of the same row queue up behind it, but for a task's whole row, which is
// tried all the same and, when it stands, drops the older ones. A row
// refused because its task left the log holds nothing up while the task is
// not filed under the log's project here: no later change of the row could
// write there meanwhile either.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/store.h"
#include "core/store/tasks.h"
#include "shared/sync_types.h"

namespace vantu::store {

// What applying pulled operations did. Counts of rows are the rows SQLite
// reports changed; a failed operation leaves no trace in any of them.
struct ApplyReport {
  std::vector<std::pair<std::string, std::string>> projects_renamed;  // (wanted name, name given), apply order
  std::uint64_t projects_applied = 0;
  std::uint64_t tasks_applied = 0;
  std::uint64_t tasks_deleted = 0;
  std::uint64_t fields_ignored = 0;  // keys outside the accepted list, and array or object values
  std::uint64_t ops_already_applied = 0;
  std::int64_t last_seq = 0;  // the log cursor after the call
  std::uint64_t attachments_orphaned = 0;
  std::uint64_t attachments_applied = 0;
  std::uint64_t attachments_deleted = 0;
  std::uint64_t comments_applied = 0;
  std::uint64_t comments_deleted = 0;
  std::uint64_t occurrences_changed = 0;
  std::uint64_t ops_set_aside = 0;

  // Adds a later slice's report to this running total: every count summed,
  // the further cursor kept, its renames appended.
  void absorb(const ApplyReport& page);

  bool operator==(const ApplyReport&) const = default;
};

// Reason of an operation set aside behind an earlier one of the same row,
// whatever the row's kind.
inline constexpr std::string_view kWaitingBehindReason =
    "waiting behind an earlier change to the same task that has not gone through yet";
// Reason of a task operation for a task that another project's log still holds here.
inline constexpr std::string_view kStillFiledElsewhereReason =
    "this task is still filed under another project here - waiting for that project to say it left";

// Reason of a task's snapshot after another account's departure from the
// same log, while this device has not seen its maker move the task away
// from where that departure sent it.
inline constexpr std::string_view kMovedBackWaitsReason =
    "this task left this project earlier - waiting for the project it went to to say it left";

// Reason of a comment, attachment or occurrence operation whose task the
// log has deleted or moved out (the wire does not tell the two apart). It
// stays set aside for the user; a round retries it only once the task has
// come back into the log.
inline constexpr std::string_view kTaskLeftLogReason =
    "its task was deleted in this project or moved out of it - it cannot be applied";

// Applies one slice of a project's pulled log in one write transaction with
// the applying flag raised: each operation under its own savepoint, failed
// and blocked ones set aside, and, with `advance_cursor`, positions at or
// below the stored cursor skipped and the cursor moved past the whole slice.
// One failing operation never fails the call; a failure of the transaction
// itself writes nothing and is the SQLite error's text.
std::expected<ApplyReport, std::string> apply_page(Store& store, std::string_view project_id,
                                                   std::span<const sync_types::Op> ops, bool advance_cursor);

// Writes one operation of the log of `project_id` (the operation's own
// project_id is not consulted). Runs inside the caller's transaction with the
// applying flag raised by the caller, and never opens, ends or rolls back
// anything itself: on failure the caller decides what to undo.
//
// A log that said a task left (a delete or a departure, applied here whether
// or not it matched a row) never brings the task back by a later change: a
// task update after it is dropped with a line, not written, neither by
// making the task again nor onto the task where it lives now, unless an
// arrival after that departure is kept out of view here (the stale rule):
// the update waits out of view with it. Only a full snapshot (an arrival,
// which carries created_at) takes the task into the log again. Every device
// holding the same log drops the same changes, so the order in which the
// logs are pulled no longer decides where a task ends.
// Of two steps that took the task out of one log unseen by each other (two
// moves, a move and a delete later undone), a move whose departure that log
// holds first stands: the device whose own step lost learns it from that
// order, files the task where the move's arrival puts it, and tells the log
// its own step filed the task under that the task left. So does a device
// that filed the task back into that log by another account's arrival after
// that account's own departure there, which the log holds after the move's
// (a member's undone delete crossing the move: no device of its own yields);
// what that log wrote on the task after such an arrival stays the log's.
std::expected<void, std::string> apply_op(Store& store, std::string_view project_id, const sync_types::Op& op,
                                          ApplyReport& report);

// Ends a round for what departures kept aside: a clean round (every log it
// takes pulled without failure) counts for the rows that the permission
// owner's account received, and what is past the bound (kKeptDays and
// kKeptCleanRounds, beside the stale rule) goes for good. The sync round
// calls it last.
std::expected<void, std::string> age_kept_task_rows(Store& store, bool clean);

// Whether the user deleted this project here (a tombstone in deleted_projects).
std::expected<bool, std::string> project_deleted_here(Store& store, std::string_view project_id);

// The name the project should carry: `wanted` when no other project has it
// (letter case aside), else "wanted (2)" .. "wanted (50)", then the wanted name
// with the id's last six characters, then with the whole id (untested).
std::expected<std::string, std::string> unique_project_name(Store& store, std::string_view wanted,
                                                            std::string_view project_id);

namespace detail {

// The accepted keys of an operation's fields as columns and values, in the
// order they arrived, each value cleaned by sanitize_task_field.
struct CollectedFields {
  std::vector<std::string> columns;
  std::vector<SqlValue> values;
  std::uint64_t ignored = 0;
};

// `pass_over` is a key that is neither collected nor counted (a task's
// created_at); empty for none. `fields` must be an object.
CollectedFields collect_fields(const json::Value& fields, std::span<const std::string_view> accepted,
                               std::string_view pass_over);

DbResult<void> bind_value(Statement& stmt, int index, const SqlValue& value);

// One map key for an entity and its id.
inline std::string entity_key(std::string_view entity, std::string_view entity_id) {
  std::string key(entity);
  key.push_back('\0');
  key.append(entity_id);
  return key;
}

// A log position as the store keeps it; one past what a signed integer holds
// reads as the largest.
std::int64_t log_position(std::uint64_t seq);

// The line for task operations set aside before a delete of their task in
// the same log, which the delete leaves nothing to apply to; none for 0.
void note_dropped_before_delete(std::size_t dropped, std::string_view task_id, std::string_view project_id);

// Whether a task operation is a full snapshot: an insert, an arrival after a
// move or a share's backfill, each of which carries the task's created_at.
bool is_task_snapshot(const sync_types::Op& op);

// Whether a set-aside task change waits only for where its task is filed
// (for a departure, or behind another that does); a whole row of the task
// that stands later supersedes such changes.
bool waits_for_its_task(std::string_view reason);
// Whether the log holds a change of the task before `position`, set aside
// here, that failed for a reason of its own: later ones wait behind it.
std::expected<bool, std::string> older_task_changes_stuck(Store& store, std::string_view project_id,
                                                          std::string_view task_id, std::int64_t position);

// Whether a snapshot must wait for its maker's departure elsewhere
// (kMovedBackWaitsReason).
std::expected<bool, std::string> snapshot_waits_for_a_departure(Store& store, std::string_view project_id,
                                                                const sync_types::Op& op, std::int64_t position);
// Whether the log of `project_id` said the task left it at a position before
// `seq` and has not taken it in again since, and the task is not filed under
// that project here.
std::expected<bool, std::string> task_left_log_before(Store& store, std::string_view project_id,
                                                      std::string_view task_id, std::int64_t seq);

// Whether the log of `project_id` said the task left it, at any position,
// and the task is not filed under that project here.
std::expected<bool, std::string> task_left_log(Store& store, std::string_view project_id, std::string_view task_id);

// Files the comments and occurrences kept aside from the task's departures
// under the task, which has just arrived by `arrival` in the log of
// `project_id`, and forgets them: only those of a log that the arrival's
// author said the task left, by the departure that kept them or a later one,
// or of a departure carrying the arrival's stamp (client_ts), never one whose
// later change waits set aside in the log it came from, that the arrival's
// log deleted after the arrival (those go for good), that the old log
// deleted after the departure that kept it and before the arrival's author
// took the task out of it (this device's own delete of a row follows all the
// same), or that a log deleted while it held the task in
// a stay never filed here. This device's own words among them that the old
// log may never have held are queued in the task's log now, for the account
// that made them, and so are its own deletes of the task's comments that
// the old log holds after the departure or never got.
std::expected<void, std::string> give_back_kept_rows(Store& store, std::string_view task_id,
                                                    std::string_view project_id, const sync_types::Op& arrival);

// A delete of the log of `project_id`, shared with nobody else, has found
// comments here (`which`, on comments `c`, with ?1 that project and ?2, ?3
// the caller's) on a task that lives in another shared project now, where
// this account may have sent them as they followed the task: the delete is
// queued there too.
std::expected<void, std::string> send_delete_where_followed(Store& store, std::string_view project_id,
                                                            std::string_view which, std::string_view second,
                                                            std::int64_t third);

// The arms of apply_op, after the wire check.
std::expected<void, std::string> apply_task_upsert(Store& store, std::string_view project_id,
                                                   const sync_types::Op& op, ApplyReport& report);
std::expected<void, std::string> apply_task_delete(Store& store, std::string_view project_id,
                                                   const sync_types::Op& op, ApplyReport& report);
std::expected<void, std::string> apply_attachment_upsert(Store& store, std::string_view project_id,
                                                         const sync_types::Op& op, ApplyReport& report);
std::expected<void, std::string> apply_attachment_delete(Store& store, std::string_view project_id,
                                                         const sync_types::Op& op, ApplyReport& report);
std::expected<void, std::string> apply_comment_upsert(Store& store, std::string_view project_id,
                                                      const sync_types::Op& op, ApplyReport& report);
std::expected<void, std::string> apply_comment_delete(Store& store, std::string_view project_id,
                                                      const sync_types::Op& op, ApplyReport& report);
std::expected<void, std::string> apply_occurrence_upsert(Store& store, std::string_view project_id,
                                                         const sync_types::Op& op, ApplyReport& report);
std::expected<void, std::string> apply_occurrence_delete(Store& store, std::string_view project_id,
                                                         const sync_types::Op& op, ApplyReport& report);

}  // namespace detail

}  // namespace vantu::store
