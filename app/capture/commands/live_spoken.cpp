#include "app/capture/commands/live_spoken.h"

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/accounts/coordinator.h"
#include "app/capture/commands/live_answers.h"
#include "app/capture/commands/live_control.h"
#include "app/capture/commands/process_recording.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/records.h"
#include "app/capture/records/recovery_store.h"
#include "app/capture/run/control.h"
#include "app/capture/run/diagnostics.h"
#include "app/capture/run/keep_failed.h"
#include "app/model/request_route.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/voice/devices.h"
#include "app/voice/recorder.h"
#include "app/voice/recorder_wav.h"
#include "app/voice/stt.h"
#include "core/store/dictionary.h"
#include "shared/base/unicode.h"

namespace vantu::lib {
namespace {

using Failure = std::unexpected<std::string>;

std::optional<capture_recovery::Pending> copy_waiting(AppState& state) {
  return state.awaiting.with(
      [](const std::shared_ptr<pipeline::AwaitingCapture>& slot) -> std::optional<capture_recovery::Pending> {
        if (!slot) return std::nullopt;
        return capture_recovery::clone_pending(slot->payload);
      });
}

// The question half of a spoken answer: every open question, in order.
std::string joined_questions(const std::vector<prompt::Clarification>& questions) {
  std::string out;
  for (const auto& q : questions) {
    if (!out.empty()) out += ' ';
    out += q.question;
  }
  return out;
}

}  // namespace

void keep_question_with_notice(const AppHandle& app, const std::string& notice, bool can_open_settings) {
  auto questions = app.state().awaiting.with([](const std::shared_ptr<pipeline::AwaitingCapture>& slot) {
    return slot ? slot->payload.clarifications : std::vector<prompt::Clarification>{};
  });
  if (questions.empty()) {
    pipeline::emit_widget_state(app, "error", json::Value{{"message", notice}, {"plain", true},
                                                          {"can_open_settings", can_open_settings}});
    return;
  }
  pipeline::emit_widget_state(app, "clarify",
                              json::Value{{"clarifications", pipeline::list_to_json(questions)}, {"notice", notice}});
}

std::expected<void, std::string> start_answer_recording(const AppHandle& app) {
  AppState& state = app.state();
  bool waiting = state.awaiting.with([](const std::shared_ptr<pipeline::AwaitingCapture>& slot) { return slot != nullptr; });
  if (!waiting) return Failure(std::string(kNoQuestionWaiting));
  auto device = state.settings.with([](const settings::Settings& s) { return s.input_device; });
  if (app.platform().audio_input) {
    if (auto usable = audio::ensure_microphone(*app.platform().audio_input, device); !usable) {
      keep_question_with_notice(app, usable.error().message, usable.error().switched_off);
      return {};
    }
  }
  bool running = state.recorder.with([](const std::shared_ptr<audio::Recorder>& slot) { return slot != nullptr; });
  if (running || state.recording_flag_a.load()) return {};
  start_recording(app, std::move(device), json::Value{{"answering", true}});
  return {};
}

namespace {

// How a spoken answer failed: before its answer was taken (the capture
// still waits as it was, nothing of it shown), or once it was, by the save
// or the round, which showed the capture's end themselves (a failed round
// parks the capture with its retry).
struct SpokenFailure {
  std::string message;
  bool answer_taken = false;
};

std::expected<void, SpokenFailure> run_spoken_answer(const AppHandle& app) {
  using Failed = std::unexpected<SpokenFailure>;
  auto before = [](std::string message) { return Failed(SpokenFailure{std::move(message), false}); };
  AppState& state = app.state();
  auto copy = copy_waiting(state);
  if (!copy) return before(std::string(kNoPendingCapture));
  if (auto same = auth_coordinator::check_same_account(process_auth(), copy->account); !same) {
    return before(std::move(same.error()));
  }
  auto recorder = state.recorder.take();
  auto stt_model = state.settings.with([](const settings::Settings& s) { return s.stt_model; });
  auto http = state.http;
  if (!recorder) return before(std::string(kNothingBeingRecorded));
  pipeline::emit_widget_state(app, "processing", json::Value{{"stage", "transcribing"}});

  auto stopped = app.runtime().blocking.run([recorder = std::move(recorder)] { return audio::stop_recorder(*recorder); });
  if (!stopped) return before("recorder: " + stopped.error());
  if (stopped->rate == 0 || stopped->samples.empty()) return before(std::string(pipeline::kNothingRecorded));
  auto wav = audio::encode_wav(stopped->samples, stopped->rate);
  if (!wav) return before(std::move(wav.error()));
  stopped->samples = {};

  std::vector<std::string> vocabulary = [&] {
    auto db = state.store.lock();
    return store::list_vocabulary_names(*db).value_or(std::vector<std::string>{});
  }();
  auto route = net::resolve_ai_route_fresh(state, process_auth());
  if (!route) return before(std::move(route.error()));
  auto tagged = pipeline::tag_capture_id(std::move(*route), copy->capture_id);
  if (auto same = auth_coordinator::check_same_account(process_auth(), copy->account); !same) {
    return before(std::move(same.error()));
  }
  if (!http) return before(std::string("The network client is not ready."));
  auto heard = stt::transcribe(std::move(*wav), *http, tagged, stt_model, vocabulary);
  if (!heard) return before(std::move(heard.error()));
  std::string answer(unicode::trim(heard->text));
  if (answer.empty()) return before(std::string(kDidNotCatch));

  // The number of answers the copy started from tells a capture answered
  // with the buttons meanwhile (and parked again) from the one we copied:
  // a button round's newer payload is never overwritten by this older copy.
  // The capture stays in its slot until the answer is saved, so a failed
  // save leaves the question waiting.
  std::size_t answered_before = copy->answers.size();
  auto still_ours = [&](const std::shared_ptr<pipeline::AwaitingCapture>& slot) {
    return slot && slot->payload.capture_id == copy->capture_id && slot->payload.gen == copy->gen &&
           slot->payload.answers.size() == answered_before;
  };
  if (state.capture_generation.load() == copy->gen && !state.awaiting.with(still_ours)) {
    return before(std::string(kPendingChanged));
  }
  copy->answers.emplace_back(joined_questions(copy->clarifications), std::move(answer));
  if (auto saved = capture_recovery::update_saved_payload(app, *copy); !saved) {
    return Failed(SpokenFailure{capture_recovery::keep_failed_capture(app, std::move(*copy), saved.error()), true});
  }
  if (state.capture_generation.load() != copy->gen) return {};
  bool same = state.awaiting.with([&](std::shared_ptr<pipeline::AwaitingCapture>& slot) {
    if (!still_ours(slot)) return false;
    slot = nullptr;
    return true;
  });
  if (!same) return before(std::string(kPendingChanged));
  if (auto round = clarification_round(app, std::move(*copy)); !round) {
    return Failed(SpokenFailure{std::move(round.error()), true});
  }
  return {};
}

}  // namespace

std::expected<void, std::string> process_spoken_answer(const AppHandle& app) {
  auto done = run_spoken_answer(app);
  if (!done) return Failure(std::move(done.error().message));
  return {};
}

std::expected<void, std::string> finish_spoken_answer(const AppHandle& app) {
  auto done = run_spoken_answer(app);
  if (done) return {};
  // Once the answer was taken, the save or the round has shown the
  // capture's end (a failed round: its retry card); the question it
  // answered is never shown again.
  if (done.error().answer_taken) return Failure(std::move(done.error().message));
  bool waiting = app.state().awaiting.with([](const std::shared_ptr<pipeline::AwaitingCapture>& slot) { return slot != nullptr; });
  if (!waiting) return Failure(std::move(done.error().message));
  keep_question_with_notice(app, done.error().message, false);
  return {};
}

void spawn_spoken_answer(const AppHandle& app) {
  // On the blocking pool: the answer waits on speech-to-text and the model.
  app.runtime().blocking.post([app] {
    if (auto done = finish_spoken_answer(app); !done) {
      pipeline::emit_widget_state(app, "error", json::Value{{"message", done.error()}});
    }
  });
}

std::expected<void, std::string> cancel_answer_recording(const AppHandle& app) {
  AppState& state = app.state();
  if (auto recorder = state.recorder.take()) {
    // Stopping joins the recording thread: never on the caller's thread.
    try {
      std::thread([recorder = std::move(recorder)] { (void)audio::stop_recorder(*recorder); }).detach();
    } catch (const std::system_error& e) {
      // No thread: dropping the recorder still tells it to stop.
      logging::logger(logging::kLibTarget)->warn("cancel_answer_recording: no thread to stop the recorder: {}", e.what());
    }
  }
  auto questions = state.awaiting.with([](const std::shared_ptr<pipeline::AwaitingCapture>& slot) {
    return slot ? slot->payload.clarifications : std::vector<prompt::Clarification>{};
  });
  if (questions.empty()) return Failure(std::string(kNoQuestionWaiting));
  pipeline::emit_widget_state(app, "clarify", json::Value{{"clarifications", pipeline::list_to_json(questions)}});
  return {};
}

}  // namespace vantu::lib
