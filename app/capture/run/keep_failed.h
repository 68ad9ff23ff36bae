// Keeping a capture's words outside the normal save: in memory when its
// payload could not be written, on disk before an update replaces the
// program, and forgotten when the user cancels the question it waits on.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/records/pending.h"

namespace vantu::lib {
class AppHandle;
struct AppState;
}  // namespace vantu::lib

namespace vantu::capture_recovery {

inline constexpr std::string_view kKeptInMemory =
    "Could not save this capture to disk. Your words remain available in this running app. Copy them before "
    "closing Vantu.";

// After a failed payload write: a current capture of the unchanged account is
// kept in memory and as the waiting capture, and the widget offers it back;
// the sentence to end the capture with. Any other capture is dropped and
// `failure` comes back.
std::string keep_failed_capture(const lib::AppHandle& app, Pending payload, std::string failure);

// Writes every capture held only in memory to disk before an update: how
// many were written, or the failures ("<id>: <text>") that must stop the
// update. A capture of an account no longer signed in is written under its
// own owner and only logged when that fails.
std::expected<std::size_t, std::vector<std::string>> save_all_before_update(const lib::AppHandle& app);

// The first step of cancelling: a capture that waits on its open question
// (and no run owns) loses its saved row and memory copy, and the capture
// generation moves on.
void forget_cancelled_capture(const lib::AppHandle& app);

// Drops the recordings held in memory of captures without an owner or of
// `owner`. Runs inside the store change that drops the saved ones.
void drop_memory_audio(lib::AppState& state, const std::optional<std::string>& owner);

}  // namespace vantu::capture_recovery
