// What the dashboard does with its transcript history: list it, read and
// retry its sync, delete a transcript (on the sync service first), undo a
// capture, re-transcribe its kept recording and correct its transcript.
//
// Every command takes the account stamp before any lock and works on one
// stored capture only after the ownership guard let it through; writes run
// under the store lock, then the account lock, inside the capture
// transaction helper. No lock is held across a network request.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/accounts/coordinator.h"
#include "app/capture/records/history_display.h"
#include "core/actions/undo.h"
#include "core/history/meta.h"
#include "core/store/store.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::capture_history {

inline constexpr std::string_view kInvalidTranscriptId = "Invalid transcript ID.";
inline constexpr std::string_view kDeleteAnswerMismatch = "The transcript deletion answer does not match this request.";
inline constexpr std::string_view kSignInToSync = "Sign in to sync transcript history.";
inline constexpr std::string_view kNoAudioToRetry = "No audio retained for this capture - nothing to retry";
inline constexpr std::string_view kHeardNothingOnRetry = "Heard nothing on retry (empty transcript)";
inline constexpr std::string_view kCaptureGone = "Capture no longer exists";
inline constexpr std::string_view kEmptyTranscript = "Transcript cannot be empty";

inline constexpr std::uint64_t kDefaultListLimit = 200;
inline constexpr std::uint64_t kMaxListLimit = 10'000;

// The owner a stamp's commands read and write for: its uid, none signed out.
inline Owner stamp_owner(const AccountStamp& stamp) {
  return stamp.owner_uid ? Owner(std::string_view(*stamp.owner_uid)) : std::nullopt;
}

// The ownership check every command on one stored capture runs first, with
// the store lock held: the stamp still the signed-in account, then the
// capture's local record and row (check_original_transcript's texts).
std::expected<void, std::string> guarded_check_original_transcript(AuthCoordinator& auth, const AccountStamp& stamp,
                                                                   store::Store& store, std::string_view capture_id);

// The page's limit clamped to 1 ... 10,000; 200 when it gives none.
std::uint64_t list_limit(std::optional<std::int64_t> limit);

// The list for the signed-in account, at most `limit` rows (clamped).
std::expected<std::vector<HistoryRow>, std::string> list_captures(const lib::AppHandle& app,
                                                                  std::optional<std::int64_t> limit);

// The history's sync status; the account's block, else the last failed
// pass of this account, as the one "history" error entry.
std::expected<HistorySyncStatus, std::string> capture_history_status(const lib::AppHandle& app);

// Clears the account's row errors and failed sends, runs one sync pass on
// the calling (blocking) thread, then answers the status. Signed out:
// kSignInToSync; a blocked account: its block text, nothing cleared.
std::expected<HistorySyncStatus, std::string> retry_capture_history_sync(const lib::AppHandle& app);

// Deletes one transcript: on the sync service first while signed in and the
// history sync runs (an answer that names another user, request or record
// keeps the local copy), then its saved or in-memory copy is discarded and
// the local rows go. Blocks on the network: run it on the blocking pool.
std::expected<void, std::string> delete_capture(const lib::AppHandle& app, std::string_view capture_id);

}  // namespace vantu::capture_history

namespace vantu::lib {

// Reverts what the capture applied, after the ownership guard; emits
// "store-changed" {} on success.
std::expected<store::UndoCounts, std::string> undo_capture(const AppHandle& app, std::string_view capture_id);

// Transcribes the capture's kept recording again and stores the corrected
// text (the first transcript stays in `original_transcript`); no lock is held
// while it waits for the transcription. Emits "store-changed" {}.
std::expected<std::string, std::string> retry_capture_transcript(const AppHandle& app, std::string_view capture_id);

// Replaces the transcript with the user's text after the dictionary
// corrections, keeping the first transcript; answers the stored text and
// emits "store-changed" {}.
std::expected<std::string, std::string> edit_capture_transcript(const AppHandle& app, std::string_view capture_id,
                                                                std::string_view text);

}  // namespace vantu::lib
