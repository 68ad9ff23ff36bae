/*
 * Sends the widget its new state as one event and logs the payload's outline first, since the
 * payload is moved into the event afterwards. The two flags added to the event are read under
 * separate locks, so they may belong to slightly different moments.
 */
#include "app/base/widget_event.h"

#include <fmt/format.h>

#include "app/base/handle.h"
#include "app/base/logging.h"
#include "shared/base/unicode.h"

namespace vantu::pipeline {

std::string payload_shape(const json::Value& payload) {
  if (!payload.is_object()) return {};
  std::string shape;
  for (const auto& [key, value] : payload.items()) {
    // A space goes before each member but the first: {"error": "héllo", "ids": [1, 2], "stage":
    // null} gives "error(5ch) ids[2] stage".
    if (!shape.empty()) shape += ' ';
    shape += key;
    if (value.is_string())
      shape += fmt::format("({}ch)", unicode::char_count(value.get_ref<const std::string&>()));
    else if (value.is_array())
      shape += fmt::format("[{}]", value.size());
  }
  return shape;
}

void emit_widget_state(const lib::AppHandle& app, std::string_view state, json::Value payload) {
  logging::logger("vantu_lib::pipeline")->info("widget-state: {} {}", state, payload_shape(payload));
  lib::AppState& s = app.state();
  // Each lock only for one copy, and neither held while emitting.
  json::Value event = json::Value::object();
  event["state"] = state;
  event["payload"] = std::move(payload);
  event["reply_now"] = s.settings.with([](const settings::Settings& settings) { return settings.reply_immediately; });
  event["can_follow_up"] = s.follow_up.with([](const auto& turn) { return turn.has_value(); });
  (void)app.emit("widget-state", event);
}

}  // namespace vantu::pipeline
