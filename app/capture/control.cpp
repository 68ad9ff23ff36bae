/*
 * Ends a capture from outside its own run and sends the widget its state events. Dismissing moves
 * the generation on first, so that running work finds itself superseded, then empties the slots,
 * reports "hidden" and hides the window.
 */
#include "app/capture/control.h"

#include "app/settings/file.h"
#include "app/shell/handle.h"

namespace vantu::lib {

void toggle_recording(const AppHandle&) {}

void on_recording_cap_reached(const AppHandle&) {}

void dismiss_widget(const AppHandle& app) {
  AppState& state = app.state();
  // Raised under the store lock, so code that tests the generation while holding that lock cannot
  // have it change before it lets go.
  state.store.with([&](store::Store&) { state.capture_generation.fetch_add(1); });
  state.capture_busy.store(false);
  // Stopping a recorder can wait on the audio device: its last reference
  // is dropped on the blocking pool, and the samples with it.
  if (auto recorder = state.recorder.take()) app.runtime().blocking.post([recorder = std::move(recorder)]() mutable {
    recorder.reset();
  });
  // Drops the payload waiting for a crop, and the next line its picture.
  state.awaiting.take();
  state.context_slot.take();
  state.answer_recording.store(false);
  pipeline::emit_widget_state(app, "hidden", json::Value::object());
  if (auto& windows = app.platform().windows; windows && windows->exists("widget")) (void)windows->hide("widget");
  save_settings(state.data_dir, state.settings.copy());
}

}  // namespace vantu::lib

namespace vantu::pipeline {

void emit_widget_state(const lib::AppHandle& app, std::string_view state, json::Value payload) {
  lib::AppState& s = app.state();
  json::Value event = json::Value::object();
  event["state"] = state;
  event["payload"] = std::move(payload);
  // Read afresh for each event, so a changed setting shows from the next state on.
  event["reply_now"] = s.settings.with([](const settings::Settings& settings) { return settings.reply_immediately; });
  event["can_follow_up"] = s.follow_up.with([](const auto& turn) { return turn.has_value(); });
  (void)app.emit("widget-state", event);
}

}  // namespace vantu::pipeline
