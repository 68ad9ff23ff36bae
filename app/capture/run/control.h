// Dropping a capture without the page (dismissing the widget); the one way
// to change what the widget shows is base/widget_event.h, which any module
// may call; the shortcut and the recording cap are commands/live_control.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/base/widget_event.h"
#include "shared/base/json.h"

namespace vantu::lib {

class AppHandle;

// Drops whatever the widget was doing: every running capture step finds its
// generation outdated, a recording is stopped and its samples dropped, the
// waiting capture, the held screenshot and the follow-up offer go, the
// widget hides and
// settings.json is saved. A daily plan that waited on the user's answer or
// confirmation counts as done for its day; one parked after a failure does
// not. Takes its locks one after another; never fails.
void dismiss_widget(const AppHandle& app);

// The daily-plan scheduler's capture ended with the user's say: it landed
// (first time, or after its question was answered or its plan confirmed or
// declined) or the user dismissed it. `last_daily_plan` moves to `day` under
// the settings lock, never back to an earlier day, and settings.json is
// written once the lock is released; a move is logged as "daily plan: {how}
// - marked done for {day}". Nothing without a day: every other capture.
void mark_daily_plan_done(const AppHandle& app, const std::optional<std::string>& day, std::string_view how);

}  // namespace vantu::lib
