// The bodies of the transcript history's commands: the list and its sync,
// deleting, undoing, re-transcribing and editing a capture, its kept audio,
// and the recovery of failed or unfinished captures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/ipc/route.h"

namespace vantu::ipc {

// The merged history list, newest first (limit clamped to 1 ... 10,000).
Outcome list_captures(const CallContext& ctx, std::optional<std::int64_t> limit);
// The history's sync status.
Outcome capture_history_status(const CallContext& ctx);
// Clears the row errors, runs a sync pass on the blocking pool, then the status.
Outcome retry_capture_history_sync(const CallContext& ctx);
// Deletes the transcript, on the service first, on the blocking pool; null.
Outcome delete_capture(const CallContext& ctx, std::string capture_id);
// The undo's counts.
Outcome undo_capture(const CallContext& ctx, std::string capture_id);
// The new transcript of the kept recording, as a string.
Outcome retry_capture_transcript(const CallContext& ctx, std::string capture_id);
// The stored transcript after the corrections, as a string.
Outcome edit_capture_transcript(const CallContext& ctx, std::string capture_id, std::string text);

// The playback text, or null without a recording.
Outcome get_capture_audio(const CallContext& ctx, std::string capture_id);
// null.
Outcome delete_capture_audio(const CallContext& ctx, std::string capture_id);
// The bytes written to a path the save dialog gave this page.
Outcome export_capture_audio(const CallContext& ctx, std::string capture_id, std::string path);
// {"bytes","captures"}.
Outcome audio_retention_stats(const CallContext& ctx);
// How many recordings were dropped.
Outcome delete_all_capture_audio(const CallContext& ctx);

// The capture to offer now, or null.
Outcome get_pending_capture_recovery(const CallContext& ctx);
// Every capture to offer.
Outcome list_pending_capture_recoveries(const CallContext& ctx);
// null.
Outcome discard_pending_capture(const CallContext& ctx, std::string capture_id);
// null once the re-run finished, or its failure.
Outcome retry_pending_capture(const CallContext& ctx, std::string capture_id);

}  // namespace vantu::ipc
