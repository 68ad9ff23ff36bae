#include "app/capture/commands/live_control.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "app/accounts/coordinator.h"
#include "app/capture/commands/live_spoken.h"
#include "app/capture/commands/process_recording.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/previous_turn.h"
#include "app/capture/records/records.h"
#include "app/capture/run/control.h"
#include "app/capture/run/held_screenshot.h"
#include "app/capture/run/widget_state.h"
#include "app/settings/file.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/voice/devices.h"
#include "app/voice/recorder.h"

namespace vantu::lib {
namespace {

constexpr std::size_t kVoiceNoticeAccounts = 20;

bool has_open_question(AppState& state) {
  return state.awaiting.with([](const std::shared_ptr<pipeline::AwaitingCapture>& slot) {
    return slot && !slot->payload.clarifications.empty();
  });
}

bool recorder_running(AppState& state) {
  return state.recorder.with([](const std::shared_ptr<audio::Recorder>& slot) { return slot != nullptr; });
}

void show_widget(const AppHandle& app) {
  if (auto& windows = app.platform().windows) (void)windows->show(pipeline::kWidgetWindow);
}

std::uint64_t wall_ms_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// The blocking half of start_recording: opens the device (up to 5 s), then
// stores the recorder unless the capture was cancelled meanwhile. The widget
// is told "recording" as the stream starts, before its first samples, which
// a device may deliver before its start has returned.
void open_recorder(const AppHandle& app, std::optional<std::string> device, json::Value payload,
                   std::uint64_t generation, bool answering) {
  AppState& state = app.state();
  auto told = std::make_shared<std::atomic<bool>>(false);
  // Copies: a start that timed out returns while its thread may still run.
  auto tell = [app, payload, generation, told] {
    // Told while the slot is held: a dismissal moves the generation on and
    // then takes the slot before it says "hidden", so "recording" can never
    // come after it.
    AppState& state = app.state();
    auto slot = state.recorder.lock();
    if (state.capture_generation.load() != generation || told->exchange(true)) return;
    pipeline::emit_widget_state(app, "recording", payload);
  };
  // A microphone lost in the middle of an answer ends that recording only:
  // the question comes back with why, answerable, as for a missing one.
  audio::StreamFailureNotice lost;
  if (answering) {
    lost = [app, generation](const std::string& message) {
      if (app.state().capture_generation.load() == generation) keep_question_with_notice(app, message, false);
    };
  }
  auto started = audio::start_recorder(app, std::move(device), {}, tell, std::move(lost));
  if (!started) {
    state.recording_flag_a.store(false);
    if (state.capture_generation.load() == generation) {
      if (answering) keep_question_with_notice(app, started.error(), false);
      else pipeline::emit_widget_state(app, "error", json::Value{{"message", started.error()}});
    }
    return;
  }
  std::shared_ptr<audio::Recorder> recorder(std::move(*started));
  std::shared_ptr<audio::Recorder> replaced;
  bool current = false;
  {
    auto slot = state.recorder.lock();
    current = state.capture_generation.load() == generation;
    if (current) {
      replaced = std::exchange(*slot, recorder);
      state.answer_recording.store(answering);
      if (!told->exchange(true)) pipeline::emit_widget_state(app, "recording", std::move(payload));
    }
  }
  // A recorder left in the slot is told to stop and let go; its samples go.
  replaced.reset();
  if (!current) (void)audio::stop_recorder(*recorder);
  state.recording_flag_a.store(false);
}

}  // namespace

void toggle_recording(const AppHandle& app) {
  AppState& state = app.state();
  bool open_question = has_open_question(state);
  bool answering = state.answer_recording.load();
  enum class Press { begin, answer, process } press = Press::process;
  std::shared_ptr<audio::Recorder> recorder;
  {
    auto slot = state.recorder.lock();
    if (!*slot) {
      press = Press::begin;
    } else if (open_question && answering) {
      press = Press::answer;  // the spoken-answer task takes the recorder itself
    } else {
      recorder = std::exchange(*slot, nullptr);
    }
  }
  switch (press) {
    case Press::begin:
      begin_voice_capture(app);
      break;
    case Press::answer:
      spawn_spoken_answer(app);
      break;
    case Press::process:
      state.capture_busy.store(true);
      (void)pipeline::spawn_process_recording(app, std::move(recorder), state.capture_generation.load());
      break;
  }
}

void on_recording_cap_reached(const AppHandle& app) {
  if (recorder_running(app.state())) toggle_recording(app);
}

void begin_voice_capture(const AppHandle& app) {
  AppState& state = app.state();
  if (state.capture_busy.load() || state.recording_flag_a.load()) return;
  auto [consent, device] = state.settings.with([](const settings::Settings& s) {
    return std::pair(s.ai_consent_at.has_value(), s.input_device);
  });
  if (!consent) {
    place_widget(app);
    show_widget(app);
    pipeline::emit_widget_state(app, "consent", json::Value{{"resume_recording", true}});
    return;
  }
  if (app.platform().audio_input) {
    if (auto usable = audio::ensure_microphone(*app.platform().audio_input, device); !usable) {
      pipeline::emit_widget_state(app, "error", json::Value{{"message", usable.error().message},
                                                            {"plain", true},
                                                            {"can_open_settings", usable.error().switched_off}});
      show_widget(app);
      return;
    }
  }
  place_widget(app);
  show_widget(app);
  state.context_slot.take();
  auto wall = std::chrono::system_clock::now();
  auto mono = std::chrono::steady_clock::now();
  state.follow_up.with([&](std::optional<StoredTurn>& slot) { refresh_follow_up(slot, wall, mono); });
  start_recording(app, std::move(device), json::Value::object());
}

void start_recording(const AppHandle& app, std::optional<std::string> device, json::Value payload) {
  AppState& state = app.state();
  if (state.recording_flag_a.exchange(true)) return;
  std::uint64_t generation = state.capture_generation.load();
  bool answering = payload.is_object() && payload.contains("answering") && payload["answering"].is_boolean() &&
                   payload["answering"].get<bool>();
  app.runtime().blocking.post([app, device = std::move(device), payload = std::move(payload), generation,
                               answering]() mutable {
    try {
      open_recorder(app, std::move(device), std::move(payload), generation, answering);
    } catch (...) {
      app.state().recording_flag_a.store(false);  // the next start may begin
      throw;
    }
  });
}

void refresh_follow_up(std::optional<StoredTurn>& slot, std::chrono::system_clock::time_point wall,
                       std::chrono::steady_clock::time_point mono) {
  if (!slot) return;
  if (slot->offer == FollowUpOffer::requested) return;
  // Times are compared before subtracting, so a clock that went back is
  // never read as a recent store.
  bool fresh = slot->turn && !slot->used && mono >= slot->stored_mono &&
               mono - slot->stored_mono <= pipeline::kFollowUpWindow && wall >= slot->stored_at &&
               wall - slot->stored_at <= pipeline::kFollowUpWindow;
  slot->offer = fresh ? FollowUpOffer::fresh : FollowUpOffer::none;
}

void confirm_capture(const AppHandle& app) {
  if (recorder_running(app.state())) toggle_recording(app);
}

void speak_now(const AppHandle& app) {
  if (!recorder_running(app.state())) begin_voice_capture(app);
}

void start_capture_now(const AppHandle& app) {
  auto& windows = app.platform().windows;
  bool visible = windows && windows->exists(pipeline::kWidgetWindow) &&
                 windows->is_visible(pipeline::kWidgetWindow).value_or(false);
  if (!visible) {
    logging::logger(logging::kLibTarget)->info("start_capture_now: widget hidden - ignoring");
    return;
  }
  AppState& state = app.state();
  bool running = state.recorder.with([&](const std::shared_ptr<audio::Recorder>& slot) {
    state.capture_busy.store(false);
    return slot != nullptr;
  });
  if (!running) begin_voice_capture(app);
}

std::expected<void, std::string> follow_up_now(const AppHandle& app) {
  // The card that offered the follow-up stays when no microphone can take
  // it: the page shows the failure beside it, and nothing else changes.
  AppState& state = app.state();
  auto [consent, device] = state.settings.with([](const settings::Settings& s) {
    return std::pair(s.ai_consent_at.has_value(), s.input_device);
  });
  if (consent && app.platform().audio_input) {
    if (auto usable = audio::ensure_microphone(*app.platform().audio_input, device); !usable) {
      return std::unexpected(usable.error().message);
    }
  }
  state.follow_up.with([](std::optional<StoredTurn>& slot) {
    if (slot) slot->offer = slot->turn ? FollowUpOffer::requested : FollowUpOffer::none;
  });
  start_capture_now(app);
  return {};
}

bool take_voice_notice(const AppHandle& app) {
  auto uid = firebase_auth::session_uid(process_auth());
  if (!uid || uid->empty()) return false;
  auto copy = app.state().settings.with([&](settings::Settings& s) -> std::optional<settings::Settings> {
    auto& seen = s.voice_notice_seen;
    if (std::find(seen.begin(), seen.end(), *uid) != seen.end()) return std::nullopt;
    seen.push_back(*uid);
    if (seen.size() > kVoiceNoticeAccounts) seen.erase(seen.begin(), seen.end() - kVoiceNoticeAccounts);
    return s;
  });
  if (!copy) return false;
  save_settings(app.state().data_dir, *copy);
  return true;
}

void place_widget(const AppHandle& app) {
  auto& windows = app.platform().windows;
  if (!windows || !windows->exists(pipeline::kWidgetWindow)) return;
  auto monitor = windows->primary_monitor();
  if (!monitor || !*monitor) {
    logging::logger(logging::kLibTarget)->warn("widget: no primary monitor - showing without repositioning");
    (void)windows->set_size(pipeline::kWidgetWindow, kWidgetWidth, kWidgetHeight);
    return;
  }
  double scale = (*monitor)->scale_factor > 0.0 ? (*monitor)->scale_factor : 1.0;
  double free_x = (*monitor)->size.width / scale - kWidgetWidth;
  double free_y = (*monitor)->size.height / scale - kWidgetHeight;
  auto saved = app.state().settings.with([](const settings::Settings& s) { return s.widget_pos; });
  double x = free_x / 2.0;
  double y = kWidgetTop;
  if (saved && saved->first >= 0.0 && saved->first <= std::max(free_x, 0.0) && saved->second >= 0.0 &&
      saved->second <= std::max(free_y, 0.0)) {
    x = saved->first;
    y = saved->second;
  }
  app.state().widget_moved_ms.store(wall_ms_now());
  (void)windows->set_logical_position(pipeline::kWidgetWindow, x, y);
  (void)windows->set_size(pipeline::kWidgetWindow, kWidgetWidth, kWidgetHeight);
}

void show_capture_widget(const AppHandle& app) {
  auto& windows = app.platform().windows;
  if (!windows || !windows->exists(pipeline::kWidgetWindow)) return;
  // A visibility the shell cannot tell is taken as hidden: a card the user
  // must answer is never left unseen.
  if (windows->is_visible(pipeline::kWidgetWindow).value_or(false)) return;
  place_widget(app);
  (void)windows->show(pipeline::kWidgetWindow);
}

void resend_widget_state(const AppHandle& app) {
  AppState& state = app.state();
  bool recording = recorder_running(state);
  auto questions = state.awaiting.with([](const std::shared_ptr<pipeline::AwaitingCapture>& slot) {
    return slot ? slot->payload.clarifications : std::vector<prompt::Clarification>{};
  });
  bool waiting = state.awaiting.with([](const std::shared_ptr<pipeline::AwaitingCapture>& slot) { return slot != nullptr; });
  bool busy = state.capture_busy.load();
  if (recording) {
    pipeline::emit_widget_state(app, "recording", json::Value{{"answering", waiting}});
  } else if (!questions.empty()) {
    std::uint32_t options = 0;
    for (const auto& q : questions) options += static_cast<std::uint32_t>(q.options.size());
    pipeline::show_widget_state_window(app, options);
    pipeline::emit_widget_state(app, "clarify", json::Value{{"clarifications", pipeline::list_to_json(questions)}});
  } else if (busy) {
    pipeline::emit_widget_state(app, "processing", json::Value{{"stage", "working"}});
  } else {
    pipeline::emit_widget_state(app, "hidden", json::Value::object());
  }
}

}  // namespace vantu::lib
