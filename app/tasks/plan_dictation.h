// Dictating a message of the plan chat: the microphone records into
// AppState's plan recorder slot, and finishing has the recording
// transcribed and answers the text; no widget, no capture, no audio kept.
// The slot's lock is held only to look, put or take, never while the
// microphone opens or stops; the device is opened and stopped on the
// blocking pool, a cancelled recording on a helper thread of its own.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vantu::lib {

class AppHandle;

inline constexpr std::string_view kMicrophoneTaken =
    "Vantu is listening for a capture. Finish that first, then speak here.";

// Opens the microphone for a dictation; a running dictation goes on.
std::expected<void, std::string> start_plan_dictation(const AppHandle& app);

// Stops the dictation and answers its trimmed transcript (possibly empty).
std::expected<std::string, std::string> finish_plan_dictation(const AppHandle& app);

// Stops the dictation, if one runs, and drops it; never waits for the device.
void cancel_plan_dictation(const AppHandle& app);

}  // namespace vantu::lib
