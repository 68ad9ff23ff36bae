// The local side of the transcript history around the capture meta rows:
// importing the captures nobody owns yet, the guard on using another
// account's original transcript, deleting one transcript on this machine,
// kept audio, and the history's sync status. The meta row itself, staging a
// capture and writing a locally made body are in capture_history_local.h.
//
// Owners are the signed-in account's user id, or none while nobody is signed
// in. A local capture belongs to an account when its meta row names it; one
// without a meta row, or whose meta owner is NULL, belongs to nobody yet.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/local.h"
#include "core/store/store.h"
#include "shared/capture_records.h"
#include "shared/base/json.h"

namespace vantu::capture_history {

using Owner = std::optional<std::string_view>;

// The meta of a capture that has no row while nobody is signed in: no owner,
// "unknown" provenance, undoable.
CaptureLocalMeta default_meta();

struct HistoryErrorEntry {
  std::string id;
  std::string message;
  bool operator==(const HistoryErrorEntry&) const = default;
};

struct HistorySyncStatus {
  std::vector<HistoryErrorEntry> errors;
  std::uint64_t pending = 0;
  std::uint64_t local_only = 0;
  std::uint64_t cursor = 0;
  bool operator==(const HistorySyncStatus&) const = default;
};

// {"pending", "errors": [{"id", "message"}], "local_only", "cursor"}.
// {"id", "message"}: one row whose last sync failed, as the page lists it.
json::Value to_json(const HistoryErrorEntry& entry);
json::Value to_json(const HistorySyncStatus& status);

struct AudioUsage {
  std::uint64_t total_bytes = 0;
  std::uint64_t count = 0;
  bool operator==(const AudioUsage&) const = default;
};

inline constexpr std::string_view kClaimBeforeUse =
    "Claim this original local transcript before using it in this account.";
inline constexpr std::string_view kOriginalOfAnotherAccount = "This original transcript belongs to another account.";
inline constexpr std::string_view kNoLocalEvidence = "This transcript has no local execution evidence.";
inline constexpr std::string_view kTranscriptOfAnotherAccount = "This transcript belongs to another account.";

// Brings the local captures that no account owns into the owner's history
// (only those named, when `ids` is given) and claims them; all or none.
// Returns how many were imported.
std::expected<std::uint64_t, std::string> import_local_captures(store::Store& store, std::string_view owner,
                                                                std::optional<std::span<const std::string>> ids);

// Before a capture's original transcript or audio is used: its meta when the
// capture is the given owner's (or nobody's while nobody is signed in), the
// default meta for an unrecorded capture while signed out, else a sentence.
std::expected<CaptureLocalMeta, std::string> check_original_transcript(store::Store& store, Owner owner,
                                                                       std::string_view capture_id);

// Deletes one transcript on this machine: the local capture with its meta,
// saved capture and diagnostics, then the owner's history, remote copy and
// the outbox mutations naming it (their other records are staged again).
// Strict (the user's deletion) refuses a capture of another account; not
// strict (a pulled deletion marker) keeps every local capture that is not
// recorded for this owner and deletes only the owner's history. Opens no
// savepoint: callers run it inside one.
std::expected<void, std::string> delete_transcript(store::Store& store, Owner owner, std::string_view capture_id,
                                                   bool strict);

// Clears the kept audio of the owner's and nobody's captures and saved
// captures; the number of rows cleared.
std::expected<std::uint64_t, std::string> drop_all_audio(store::Store& store, Owner owner);

// The kept audio of the owner's and nobody's captures and saved captures.
std::expected<AudioUsage, std::string> audio_usage(store::Store& store, Owner owner);

std::expected<HistorySyncStatus, std::string> history_status(store::Store& store, Owner owner);

// The owner's history rows waiting to be acknowledged.
std::expected<std::uint64_t, std::string> count_dirty(store::Store& store, std::string_view owner);

}  // namespace vantu::capture_history
