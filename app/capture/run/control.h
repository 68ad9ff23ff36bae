// The ways a capture is started, ended or dropped without the page: the
// global shortcut, the recording cap, and dismissing the widget.
#pragma once

#include <string_view>

#include "shared/base/json.h"

namespace vantu::lib {

class AppHandle;

// The shortcut was pressed (built in live_control.cpp): starts a capture;
// ends the running recording and hands it to the pipeline; or, for a
// spoken answer to an open question, starts the spoken-answer task.
void toggle_recording(const AppHandle& app);
// The recording reached its length cap: ends it as a shortcut press
// would; nothing when no recorder runs.
void on_recording_cap_reached(const AppHandle& app);

// Drops whatever the widget was doing: every running capture step finds its
// generation outdated, a recording is stopped and its samples dropped, the
// waiting capture, the held screenshot and the follow-up offer go, the
// widget hides and
// settings.json is saved. Takes its locks one after another; never fails.
void dismiss_widget(const AppHandle& app);

}  // namespace vantu::lib

namespace vantu::pipeline {

// Sends "widget-state" {state, payload, reply_now, can_follow_up} to every
// window: the one way to change what the widget shows. Logs the state and
// the payload's shape, never its values; reads `reply_immediately` and the
// follow-up slot at this moment, so a caller must hold neither lock. Emit
// failures are dropped.
void emit_widget_state(const lib::AppHandle& app, std::string_view state, json::Value payload);

}  // namespace vantu::pipeline
