/*
 * Builds a calendar event's JSON, where a missing title becomes placeholder text but a missing
 * start stays null.
 */
#include "app/ipc/row_forms.h"

namespace vantu::ipc {

json::Value to_json(const CalendarEvent& event) {
  json::Value v = json::Value::object();
  v["id"] = event.id;
  v["title"] = event.title.value_or("(untitled)");
  v["start"] = event.start ? json::Value(*event.start) : json::Value(nullptr);
  return v;
}

}  // namespace vantu::ipc
