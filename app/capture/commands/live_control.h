// Starting and ending a voice capture from the shortcut, the widget's buttons
// and the recording cap; where the widget sits and what a freshly loaded
// widget page is told. Nothing here waits for the microphone, the
// transcription or the model: the recorder opens on the blocking pool and
// the processing runs on the worker pool.
//
// Locks are taken one at a time: `awaiting` is read and released before
// `recorder` is locked; the settings and follow-up locks are never held
// with another one.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "shared/base/json.h"

namespace vantu::lib {

class AppHandle;
struct StoredTurn;

// The widget's size when placed, and its default distance from the top.
inline constexpr double kWidgetWidth = 360.0;
inline constexpr double kWidgetHeight = 64.0;
inline constexpr double kWidgetTop = 120.0;

// Starts a voice capture unless one is busy or a recorder is starting:
// without AI consent the widget asks for it ("consent"), with an unusable
// microphone it shows the check's "error"; else the widget is placed and
// shown, the held screenshot goes, the follow-up offer is refreshed and the
// recorder starts with the payload {}.
void begin_voice_capture(const AppHandle& app);

// The shortcut was pressed: starts a capture; ends the running recording and
// hands it to the pipeline; or, for a spoken answer to an open question,
// starts the spoken-answer task.
void toggle_recording(const AppHandle& app);
// The recording reached its length cap: ends it as a shortcut press would;
// nothing when no recorder runs.
void on_recording_cap_reached(const AppHandle& app);

// Opens the microphone (`device`, none: the default) on the blocking pool
// and returns at once. One start at a time: a call while another start is
// under way is dropped. A capture cancelled while the device opened gets no
// recorder and no widget change; else the widget shows "recording" with
// `payload` (its "answering" member, when true, marks a spoken answer).
void start_recording(const AppHandle& app, std::optional<std::string> device, json::Value payload);

// Decides at a capture's start whether the stored turn is offered: a
// requested follow-up stays requested; else it is fresh only when a turn is
// stored, unused, and at most 60 s old by both clocks (a clock that went
// back is not fresh).
void refresh_follow_up(std::optional<StoredTurn>& slot, std::chrono::system_clock::time_point wall,
                       std::chrono::steady_clock::time_point mono);

// The widget's "done" button: ends a running recording as the shortcut
// does; nothing without one.
void confirm_capture(const AppHandle& app);
// Starts a voice capture when no recorder runs; nothing otherwise.
void speak_now(const AppHandle& app);
// The visible widget's start button: a stale busy mark no longer blocks the
// start. A hidden widget is only logged.
void start_capture_now(const AppHandle& app);
// Offers the stored turn to the next capture whatever its age, then starts
// a capture as start_capture_now. With consent given and no usable
// microphone it fails with the microphone's message and changes nothing.
std::expected<void, std::string> follow_up_now(const AppHandle& app);
// Records that the signed-in account has seen the voice notice (the last 20
// accounts are kept); false when signed out or already recorded.
bool take_voice_notice(const AppHandle& app);

// Moves the widget to the user's saved place when it still fits the
// primary monitor, else centred 120 px from the top, and sizes it 360 x 64;
// without a monitor it is only sized. Does not show it; never fails.
void place_widget(const AppHandle& app);

// Brings the widget up for a capture's state: a hidden widget is placed
// (place_widget) and shown; one already on screen stays where it is.
// Nothing happens without a widget window.
void show_capture_widget(const AppHandle& app);

// Tells a freshly loaded widget page the one state the program is in:
// "recording", "clarify" (sized for its options), "processing" {"stage":
// "working"} or "hidden".
void resend_widget_state(const AppHandle& app);

}  // namespace vantu::lib
