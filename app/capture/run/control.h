// Dropping a capture without the page (dismissing the widget) and the one
// way to change what the widget shows; the shortcut and the recording cap
// are commands/live_control.h.
#pragma once

#include <string_view>

#include "shared/base/json.h"

namespace vantu::lib {

class AppHandle;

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
