// Dropping a capture without the page (dismissing the widget); the one way
// to change what the widget shows is base/widget_event.h, which any module
// may call; the shortcut and the recording cap are commands/live_control.h.
#pragma once

#include <string_view>

#include "app/base/widget_event.h"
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
