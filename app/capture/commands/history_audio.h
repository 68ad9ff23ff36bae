// The recordings kept with captures, as the transcript history offers them:
// played back, saved as a WAV file, counted, and deleted for one capture or
// for all. Every command on one capture passes the ownership guard first; the
// recording is handed out byte for byte as it was kept.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/history/meta.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::capture_history {

inline constexpr std::string_view kNoAudioToExport = "No audio retained for this capture";
inline constexpr std::string_view kChooseAudioFile = "Choose where to save the recording in the save dialog.";

// "data:audio/wav;base64,..." of the kept recording; none without one.
std::expected<std::optional<std::string>, std::string> get_capture_audio(const lib::AppHandle& app,
                                                                         std::string_view capture_id);

// Drops the capture's recording (a capture without one still counts);
// "Capture no longer exists" when no row changed. Emits "store-changed" {}.
std::expected<void, std::string> delete_capture_audio(const lib::AppHandle& app, std::string_view capture_id);

// Writes the recording to `path`, which must pass the destination check and
// be a path our save dialog answered to `window`'s page (used up here). The
// bytes go to "<path without extension>.wav.tmp", opened without following
// a link and truncated, which is renamed over the destination; on any
// failure after it was opened the temporary is removed, so the destination
// is either untouched or the complete recording. Answers the byte count.
std::expected<std::uint64_t, std::string> export_capture_audio(const lib::AppHandle& app, std::string_view window,
                                                               std::string_view capture_id, std::string_view path);

// The recordings the account (or nobody, signed out) keeps.
std::expected<AudioUsage, std::string> audio_retention_stats(const lib::AppHandle& app);

// Drops every recording that audio_retention_stats counts, then those held
// in memory for the same captures; the number dropped from the store.
// Emits "store-changed" {}.
std::expected<std::uint64_t, std::string> delete_all_capture_audio(const lib::AppHandle& app);

}  // namespace vantu::capture_history
