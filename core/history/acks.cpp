/*
 * Applies the server's answers to one owner's queued capture changes. An acknowledgment settles
 * the rows it covers and removes its outbox entry, a rejection marks or splits the entry, and a
 * block writes one error over the owner's state, rows and outbox. Each function works inside a
 * savepoint that it releases as its last step, so no early error return releases half-done work.
 * Acknowledgments and rejections are refused once the owner is blocked.
 */
#include "core/history/acks.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/history/pull.h"
#include "core/history/schema.h"
#include "shared/capture_checks.h"

namespace vantu::capture_history {

namespace {

constexpr std::string_view kWorkingBody = "SELECT body FROM capture_history WHERE owner_id=? AND id=?";
// The revision test keeps a late answer from moving a row backwards: a row at revision 7 is
// untouched by an acknowledgment for 5, and matching no row is not an error.
constexpr std::string_view kSettle =
    "UPDATE capture_history SET revision=?1,seq=?2,dirty=?3,sync_error=NULL\n"
    "WHERE owner_id=?4 AND id=?5 AND revision<=?1";
constexpr std::string_view kDeleteEntry = "DELETE FROM capture_history_outbox WHERE owner_id=? AND op_id=?";
constexpr std::string_view kBlockState =
    "INSERT INTO capture_history_state(owner_id,blocked_error) VALUES(?,?) "
    "ON CONFLICT(owner_id) DO UPDATE SET blocked_error=excluded.blocked_error";
constexpr std::string_view kBlockRows = "UPDATE capture_history SET sync_error=? WHERE owner_id=?";
constexpr std::string_view kBlockOutbox = "UPDATE capture_history_outbox SET error=? WHERE owner_id=?";

}  // namespace

std::string rejection_error_text(const captures::CaptureError& error) {
  return outbox_error_text(error.message, error.code);
}

// The entry must still be queued under ack.op_id and the answer must fit its mutation before
// anything is written, so a second acknowledgment of the same op_id fails as unknown.
std::expected<void, std::string> apply_acknowledgment(store::Store& store, std::string_view owner,
                                                      const captures::PushResult& ack) {
  auto savepoint = begin_captures_savepoint(store);
  if (!savepoint) return store::as_failure(savepoint.error());
  if (auto b = fail_if_blocked(store, owner); !b) return b;
  auto entry = read_outbox_entry(store, owner, ack.op_id);
  if (!entry) return std::unexpected(entry.error());
  if (!*entry) return std::unexpected(std::string(kUnknownAcknowledgment));
  if (auto check = captures::validate_acknowledgment(ack, owner, (*entry)->mutation); !check) {
    return std::unexpected(check.error().message);
  }

  for (const auto& record : ack.captures) {
    if (auto remote = apply_remote_record(store, owner, record); !remote) return remote;
    // Read after the remote record is applied, so the comparison uses the body the row holds now.
    // If it still differs from the acknowledged one, say "B" against "A", the row stays dirty.
    auto text = store::query_row(store, kWorkingBody, store::read_text, owner, record.id);
    if (!text) return store::as_failure(text.error());
    auto local = captures::body_from_json(*text);
    if (!local) return std::unexpected(local.error());
    const bool dirty = *local != record.body;
    auto settled = store::execute(store, kSettle, sql_int(record.revision), sql_int(record.seq), dirty ? 1 : 0,
                                  owner, record.id);
    if (!settled) return store::as_failure(settled.error());
  }
  if (auto r = store::execute(store, kDeleteEntry, owner, ack.op_id); !r) return store::as_failure(r.error());
  if (auto released = savepoint->release(); !released) return store::as_failure(released.error());
  return {};
}

// A conflict that names one of several changes splits the mutation; any other rejection fails it
// whole. With changes a, b, c and a conflict on b, three single-change mutations are queued in
// that order, and only b's carries the error.
std::expected<void, std::string> apply_rejection(store::Store& store, std::string_view owner,
                                                 const OutboxEntry& entry, const captures::CaptureError& error) {
  auto savepoint = begin_captures_savepoint(store);
  if (!savepoint) return store::as_failure(savepoint.error());
  if (auto b = fail_if_blocked(store, owner); !b) return b;

  const auto& changes = entry.mutation.changes;
  auto named = changes.end();
  if (error.id) {
    named = std::find_if(changes.begin(), changes.end(), [&](const captures::Change& c) { return c.id == *error.id; });
  }

  if (error.code == "conflict" && named != changes.end() && changes.size() >= 2) {
    // The caller's entry is a copy, so it is compared with the stored one before the delete. A
    // mutation that is gone or has changed since stops here instead of being replaced by old
    // content.
    auto stored = read_outbox_entry(store, owner, entry.op_id);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::unexpected(std::string(kNoLongerPending));
    if ((*stored)->mutation != entry.mutation) return std::unexpected(std::string(kChangedWhilePending));
    if (auto r = store::execute(store, kDeleteEntry, owner, entry.op_id); !r) return store::as_failure(r.error());
    const std::string conflict = rejection_error_text(error);
    for (auto change = changes.begin(); change != changes.end(); ++change) {
      const bool is_named = change == named;
      auto queued = insert_mutation(store, owner, std::span(&*change, 1),
                                    is_named ? std::optional<std::string_view>(conflict) : std::nullopt);
      if (!queued) return std::unexpected(queued.error());
      if (is_named) {
        // The row gets the plain message, while the outbox entry gets the text that also carries
        // the code.
        auto marked = store::execute(store, kSetRowError, error.message, owner, change->id);
        if (!marked) return store::as_failure(marked.error());
      }
    }
  } else if (auto failed = fail_mutation(store, owner, entry, error.message); !failed) {
    return failed;
  }

  if (auto released = savepoint->release(); !released) return store::as_failure(released.error());
  return {};
}

// Does not check for an existing block, so a repeated call replaces the earlier message in all
// three tables.
std::expected<void, std::string> block_history_sync(store::Store& store, std::string_view owner,
                                                    std::string_view message) {
  auto savepoint = begin_captures_savepoint(store);
  if (!savepoint) return store::as_failure(savepoint.error());
  if (auto r = store::execute(store, kBlockState, owner, message); !r) return store::as_failure(r.error());
  if (auto r = store::execute(store, kBlockRows, message, owner); !r) return store::as_failure(r.error());
  const std::string outbox_error = outbox_error_text(message, kAccountDeletedCode);
  if (auto r = store::execute(store, kBlockOutbox, outbox_error, owner); !r) return store::as_failure(r.error());
  if (auto released = savepoint->release(); !released) return store::as_failure(released.error());
  return {};
}

}  // namespace vantu::capture_history
