// The one way to change what the widget shows: the "widget-state" event,
// and the payload's shape its log line shows instead of the values. Any
// module may send it (the capture, the recorder, the daily plan); the
// widget's window and the capture's drop are capture/run/.
#pragma once

#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::pipeline {

// The payload's top-level members in their order, joined by spaces: a text
// as key(Nch) (N characters), a list as key[N], anything else as its key;
// empty for a payload that is not an object. No value is shown.
std::string payload_shape(const json::Value& payload);

// Sends "widget-state" {state, payload, reply_now, can_follow_up} to every
// window: the one way to change what the widget shows. Logs the state and
// the payload's shape, never its values; reads `reply_immediately` and the
// follow-up slot at this moment, so a caller must hold neither lock. Emit
// failures are dropped.
void emit_widget_state(const lib::AppHandle& app, std::string_view state, json::Value payload);

}  // namespace vantu::pipeline
