#include "app/capture/run/control.h"

#include "app/settings/file.h"
#include "app/base/handle.h"
#include "app/voice/recorder.h"

namespace vantu::lib {

void dismiss_widget(const AppHandle& app) {
  AppState& state = app.state();
  state.store.with([&](store::Store&) { state.capture_generation.fetch_add(1); });
  state.capture_busy.store(false);
  // Stopping a recorder waits for the audio device: it is stopped on the
  // blocking pool, out of its slot, and the samples are dropped.
  spawn_recorder_stop(app, state.recorder.take(), [](audio::Recorder& recorder) { (void)audio::stop_recorder(recorder); });
  state.awaiting.take();
  state.context_slot.take();
  state.follow_up.with([](std::optional<StoredTurn>& slot) {
    if (slot) slot->offer = FollowUpOffer::none;
  });
  state.answer_recording.store(false);
  pipeline::emit_widget_state(app, "hidden", json::Value::object());
  if (auto& windows = app.platform().windows; windows && windows->exists("widget")) (void)windows->hide("widget");
  save_settings(state.data_dir, state.settings.copy());
}

}  // namespace vantu::lib
