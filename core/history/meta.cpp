/*
 * Manages local captures once their meta rows exist or are found missing: claiming unowned ones,
 * guarding and deleting transcripts, clearing audio and reporting sync status. Ownership comes
 * from capture_local_meta, and a capture with no row there is treated like one whose owner is
 * NULL. Import reuses body_from_capture and upsert_local_record, then marks the capture as
 * claimed. Import and audio clearing open their own savepoint, while delete_transcript relies on
 * its caller's.
 */
#include "core/history/meta.h"

#include <algorithm>
#include <utility>

#include "core/history/outbox.h"
#include "core/history/schema.h"
#include "core/store/captures.h"
#include "shared/capture_checks.h"

namespace vantu::capture_history {

namespace {

// On conflict only the owner and the imported flag change, so a capture that already had a meta
// row keeps its platform, input kind and undo_capable. The given platform and input kind matter
// only for a new row.
constexpr std::string_view kClaim =
    "INSERT INTO capture_local_meta(capture_id,owner_id,platform,input_kind,imported) VALUES(?,?,?,?,1) "
    "ON CONFLICT(capture_id) DO UPDATE SET owner_id=excluded.owner_id,imported=1";
constexpr std::string_view kCaptureExists = "SELECT EXISTS(SELECT 1 FROM captures WHERE id=?)";

constexpr std::string_view kDeleteCapture = "DELETE FROM captures WHERE id=?";
constexpr std::string_view kDeleteMeta = "DELETE FROM capture_local_meta WHERE capture_id=?";
// IS also matches when ?2 is NULL, where = would match nothing. A row with the same id that
// belongs to another account is kept.
constexpr std::string_view kDeleteRecovery =
    "DELETE FROM capture_recovery WHERE id=?1 AND (owner_id IS ?2 OR owner_id IS NULL)";
constexpr std::string_view kDeleteDiagnostics =
    "DELETE FROM capture_diagnostics WHERE capture_id=?1 AND (owner_id IS ?2 OR owner_id IS NULL)";
constexpr std::string_view kDeleteHistory = "DELETE FROM capture_history WHERE owner_id=? AND id=?";
constexpr std::string_view kDeleteRemote = "DELETE FROM capture_history_remote WHERE owner_id=? AND id=?";
constexpr std::string_view kOutboxIds = "SELECT op_id,record_ids FROM capture_history_outbox WHERE owner_id=?";
constexpr std::string_view kDeleteOutbox = "DELETE FROM capture_history_outbox WHERE owner_id=? AND op_id=?";
constexpr std::string_view kRestage = "UPDATE capture_history SET dirty=1,sync_error=NULL WHERE owner_id=? AND id=?";

// The LEFT JOIN gives captures without a meta row a NULL owner, so they count as nobody's.
// Skipping rows whose audio is already NULL makes the change count equal the recordings really
// cleared. With ?1 NULL, only nobody's captures match.
constexpr std::string_view kDropCaptureAudio =
    "UPDATE captures SET audio_wav=NULL WHERE audio_wav IS NOT NULL AND id IN("
    "SELECT c.id FROM captures c LEFT JOIN capture_local_meta m ON m.capture_id=c.id "
    "WHERE m.owner_id IS NULL OR m.owner_id IS ?1)";
constexpr std::string_view kDropRecoveryAudio =
    "UPDATE capture_recovery SET audio_wav=NULL WHERE audio_wav IS NOT NULL AND (owner_id IS NULL OR owner_id IS ?1)";
// UNION ALL is needed because plain UNION would merge equal lengths: two recordings of 10 bytes
// would count as one. COALESCE turns the NULL that SUM gives over no rows into 0.
constexpr std::string_view kAudioUsage =
    "SELECT COALESCE(SUM(bytes),0),COUNT(*) FROM ("
    "SELECT length(c.audio_wav) AS bytes FROM captures c LEFT JOIN capture_local_meta m ON m.capture_id=c.id "
    "WHERE c.audio_wav IS NOT NULL AND (m.owner_id IS NULL OR m.owner_id IS ?1) "
    "UNION ALL SELECT length(audio_wav) AS bytes FROM capture_recovery "
    "WHERE audio_wav IS NOT NULL AND (owner_id IS NULL OR owner_id IS ?1))";

// This takes no owner, so the count is the same whoever is signed in.
constexpr std::string_view kLocalOnly =
    "SELECT count(*) FROM captures c LEFT JOIN capture_local_meta m ON m.capture_id=c.id WHERE m.owner_id IS NULL";
constexpr std::string_view kRowErrors =
    "SELECT id,sync_error FROM capture_history WHERE owner_id=? AND sync_error IS NOT NULL ORDER BY id";
constexpr std::string_view kCountDirty = "SELECT count(*) FROM capture_history WHERE owner_id=? AND dirty=1";

// The id the status gives the account-wide block entry.
constexpr std::string_view kBlockEntryId = "history";

}  // namespace

CaptureLocalMeta default_meta() { return CaptureLocalMeta{std::nullopt, "unknown", "unknown", false, true}; }

json::Value to_json(const HistoryErrorEntry& entry) {
  json::Value v = json::Value::object();
  v["id"] = entry.id;
  v["message"] = entry.message;
  return v;
}

json::Value to_json(const HistorySyncStatus& status) {
  json::Value errors = json::Value::array();
  for (const auto& e : status.errors) errors.push_back(to_json(e));
  json::Value v = json::Value::object();
  v["pending"] = status.pending;
  v["errors"] = std::move(errors);
  v["local_only"] = status.local_only;
  v["cursor"] = status.cursor;
  return v;
}

std::expected<std::uint64_t, std::string> import_local_captures(store::Store& store, std::string_view owner,
                                                                std::optional<std::span<const std::string>> ids) {
  auto savepoint = begin_captures_savepoint(store);
  if (!savepoint) return store::as_failure(savepoint.error());
  // The block is checked up front because upsert_local_record would accept the rows and merely
  // note the block as their sync error, and the captures would end up claimed.
  auto blocked = blocked_error(store, owner);
  if (!blocked) return std::unexpected(blocked.error());
  if (*blocked) return std::unexpected(std::move(**blocked));

  auto captures = store::recent_captures(store, -1);
  if (!captures) return store::as_failure(captures.error());
  std::uint64_t imported = 0;
  for (const auto& capture : *captures) {
    // No list means every unowned capture, while an empty list means none. Listed ids that are
    // unknown or already owned are skipped without an error, so the count can be lower than the
    // number of ids.
    if (ids && std::find(ids->begin(), ids->end(), capture.id) == ids->end()) continue;
    auto meta = read_local_meta(store, capture.id);
    if (!meta) return std::unexpected(meta.error());
    // This also skips captures the same owner already has, so a second import returns 0.
    if (*meta && (*meta)->owner_id) continue;
    const captures::Body body = body_from_capture(capture, *meta);
    // Any failure in the loop returns before the savepoint is released, which is what keeps a
    // partial import from staying.
    if (auto up = upsert_local_record(store, owner, capture.id, body); !up) return std::unexpected(up.error());
    auto claimed = store::execute(store, kClaim, capture.id, owner, body.platform, body.input_kind);
    if (!claimed) return store::as_failure(claimed.error());
    ++imported;
  }
  if (auto released = savepoint->release(); !released) return store::as_failure(released.error());
  return imported;
}

std::expected<CaptureLocalMeta, std::string> check_original_transcript(store::Store& store, Owner owner,
                                                                       std::string_view capture_id) {
  auto meta = read_local_meta(store, capture_id);
  if (!meta) return std::unexpected(meta.error());
  // Ownership is settled before existence. A signed-in caller asking for an id with neither a
  // capture nor a meta row is therefore told to claim it first, and only a signed-out caller hears
  // that there is no local evidence.
  if (*meta && (*meta)->owner_id) {
    if (!owner || *owner != *(*meta)->owner_id) return std::unexpected(std::string(kOriginalOfAnotherAccount));
  } else if (owner) {
    return std::unexpected(std::string(kClaimBeforeUse));
  }
  // A meta row can exist without its capture, so passing the owner check is not enough.
  auto exists = store::query_row(
      store, kCaptureExists, [](const store::Row& r) { return r.flag(0); }, capture_id);
  if (!exists) return store::as_failure(exists.error());
  if (!*exists) return std::unexpected(std::string(kNoLocalEvidence));
  return meta->value_or(default_meta());
}

std::expected<void, std::string> delete_transcript(store::Store& store, Owner owner, std::string_view capture_id,
                                                   bool strict) {
  auto meta = read_local_meta(store, capture_id);
  if (!meta) return std::unexpected(meta.error());
  // There are three states to tell apart: a null pointer for no meta row, a pointer to an empty
  // optional for a row without an owner, and a pointer to a name.
  const std::optional<std::string>* meta_owner = *meta ? &(*meta)->owner_id : nullptr;
  const bool owned_here = meta_owner && *meta_owner && owner && **meta_owner == *owner;
  // A capture with an owner is also foreign to a signed-out caller, since owned_here needs an
  // owner on both sides.
  const bool foreign = meta_owner && *meta_owner && !owned_here;
  if (strict && foreign) return std::unexpected(std::string(kTranscriptOfAnotherAccount));

  // A pulled deletion only reaches captures recorded for this owner: the
  // service has no say over captures that are in nobody's history.
  const bool delete_local = strict ? !foreign : owned_here;
  if (delete_local) {
    if (auto r = store::execute(store, kDeleteCapture, capture_id); !r) return store::as_failure(r.error());
    if (auto r = store::execute(store, kDeleteMeta, capture_id); !r) return store::as_failure(r.error());
    if (auto r = store::execute(store, kDeleteRecovery, capture_id, owner); !r) return store::as_failure(r.error());
    if (auto r = store::execute(store, kDeleteDiagnostics, capture_id, owner); !r) return store::as_failure(r.error());
  }
  // History, remote copies and the outbox are all keyed by owner, so there is nothing more to
  // delete while signed out.
  if (!owner) return {};

  if (auto r = store::execute(store, kDeleteHistory, *owner, capture_id); !r) return store::as_failure(r.error());
  if (auto r = store::execute(store, kDeleteRemote, *owner, capture_id); !r) return store::as_failure(r.error());
  // The rows are collected before the loop, which deletes from the same table.
  auto rows = store::query_rows(
      store, kOutboxIds, [](const store::Row& r) { return std::pair(r.text(0), r.text(1)); }, *owner);
  if (!rows) return store::as_failure(rows.error());
  for (const auto& [op_id, ids_text] : *rows) {
    auto ids = read_record_ids(ids_text);
    // The local and history rows are already deleted at this point, so the caller has to roll back
    // its savepoint on this error.
    if (!ids) return std::unexpected(ids.error());
    if (std::find(ids->begin(), ids->end(), capture_id) == ids->end()) continue;
    // The mutation is dropped whole and its other records are marked dirty. Deleting b from
    // ["a","b","c"] restages a and c, and the next staging can queue them as ["a","c"].
    if (auto r = store::execute(store, kDeleteOutbox, *owner, op_id); !r) return store::as_failure(r.error());
    for (const auto& other : *ids) {
      if (other == capture_id) continue;
      if (auto r = store::execute(store, kRestage, *owner, other); !r) return store::as_failure(r.error());
    }
  }
  return {};
}

// Both updates share one savepoint, so captures and saved captures lose their audio together or
// not at all.
std::expected<std::uint64_t, std::string> drop_all_audio(store::Store& store, Owner owner) {
  auto savepoint = begin_captures_savepoint(store);
  if (!savepoint) return store::as_failure(savepoint.error());
  auto captures = store::execute(store, kDropCaptureAudio, owner);
  if (!captures) return store::as_failure(captures.error());
  auto recovery = store::execute(store, kDropRecoveryAudio, owner);
  if (!recovery) return store::as_failure(recovery.error());
  if (auto released = savepoint->release(); !released) return store::as_failure(released.error());
  return static_cast<std::uint64_t>(*captures) + static_cast<std::uint64_t>(*recovery);
}

std::expected<AudioUsage, std::string> audio_usage(store::Store& store, Owner owner) {
  auto usage = store::query_row(
      store, kAudioUsage,
      [](const store::Row& r) {
        return AudioUsage{detail::read_unsigned(r, 0), detail::read_unsigned(r, 1)};
      },
      owner);
  if (!usage) return store::as_failure(usage.error());
  return *usage;
}

std::expected<HistorySyncStatus, std::string> history_status(store::Store& store, Owner owner) {
  HistorySyncStatus status;
  auto local_only =
      store::query_row(store, kLocalOnly, [](const store::Row& r) { return detail::read_unsigned(r, 0); });
  if (!local_only) return store::as_failure(local_only.error());
  status.local_only = *local_only;
  // While signed out, the errors stay empty and pending and cursor stay 0.
  if (!owner) return status;

  auto errors = store::query_rows(
      store, kRowErrors,
      [](const store::Row& r) {
        return HistoryErrorEntry{r.text(0), r.text(1)};
      },
      *owner);
  if (!errors) return store::as_failure(errors.error());
  status.errors = std::move(*errors);
  auto blocked = blocked_error(store, *owner);
  if (!blocked) return std::unexpected(blocked.error());
  // The block goes after the row errors, which come sorted by id, so it is the last entry.
  if (*blocked) status.errors.push_back(HistoryErrorEntry{std::string(kBlockEntryId), std::move(**blocked)});
  // Rows with a sync error still count as pending as long as they are dirty.
  auto pending = count_dirty(store, *owner);
  if (!pending) return std::unexpected(pending.error());
  status.pending = *pending;
  auto cursor = read_cursor(store, *owner);
  if (!cursor) return std::unexpected(cursor.error());
  status.cursor = *cursor;
  return status;
}

std::expected<std::uint64_t, std::string> count_dirty(store::Store& store, std::string_view owner) {
  auto count = store::query_row(
      store, kCountDirty, [](const store::Row& r) { return detail::read_unsigned(r, 0); }, owner);
  if (!count) return store::as_failure(count.error());
  return *count;
}

}  // namespace vantu::capture_history
