#include "app/capture/run/control.h"

#include "app/capture/records/awaiting.h"
#include "app/settings/file.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/voice/recorder.h"

namespace vantu::lib {

void dismiss_widget(const AppHandle& app) {
  AppState& state = app.state();
  state.store.with([&](store::Store&) { state.capture_generation.fetch_add(1); });
  // A capture waits on the user while the busy mark stands; a failed run
  // parked for a retry has already cleared it.
  const bool waited_on_user = state.capture_busy.exchange(false);
  // Stopping a recorder waits for the audio device: it is stopped on the
  // blocking pool, out of its slot, and the samples are dropped.
  spawn_recorder_stop(app, state.recorder.take(), [](audio::Recorder& recorder) { (void)audio::stop_recorder(recorder); });
  if (auto waiting = state.awaiting.take(); waiting && waited_on_user) {
    mark_daily_plan_done(app, waiting->payload.daily_plan_day, "dismissed");
  }
  state.context_slot.take();
  state.follow_up.with([](std::optional<StoredTurn>& slot) {
    if (slot) slot->offer = FollowUpOffer::none;
  });
  state.answer_recording.store(false);
  pipeline::emit_widget_state(app, "hidden", json::Value::object());
  if (auto& windows = app.platform().windows; windows && windows->exists("widget")) (void)windows->hide("widget");
  save_settings(state.data_dir, state.settings.copy());
}

void mark_daily_plan_done(const AppHandle& app, const std::optional<std::string>& day, std::string_view how) {
  if (!day) return;
  AppState& state = app.state();
  auto moved = state.settings.with([&](settings::Settings& s) -> std::optional<settings::Settings> {
    if (s.last_daily_plan && *s.last_daily_plan >= *day) return std::nullopt;
    s.last_daily_plan = *day;
    return settings::clone_settings(s);
  });
  if (!moved) return;
  save_settings(state.data_dir, *moved);
  logging::logger(logging::kLibTarget)->info("daily plan: {} - marked done for {}", how, *day);
}

}  // namespace vantu::lib
