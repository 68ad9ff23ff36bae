/*
 * Records a spoken chat message and turns it into text. Starting opens the microphone and puts the
 * recorder into the plan_recorder slot; finishing or cancelling takes it out again, and whoever
 * takes it owns the stopping. Finishing then encodes the samples as WAV, sends them for
 * transcription and answers the trimmed text. Opening and stopping happen outside the slot's lock,
 * so starting looks at the slot a second time before it puts its recorder in.
 */
#include "app/tasks/plan_dictation.h"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/capture/commands/process_recording.h"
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

auto dictation_log() { return logging::logger(logging::kLibTarget); }

// Emptying the slot and getting the recorder is one step under the lock, so of two callers
// finishing or cancelling at once only one gets it and the other gets null.
std::shared_ptr<audio::Recorder> take_recorder(AppState& state) {
  return state.plan_recorder.with(
      [](std::shared_ptr<audio::Recorder>& slot) { return std::exchange(slot, nullptr); });
}

// Stops a recorder nobody waits for and drops its samples.
void stop_in_background(std::shared_ptr<audio::Recorder> recorder) {
  // The thread is detached and owns the recorder through its capture. An exception leaving it
  // would end the process, so it is caught and logged.
  std::thread([recorder = std::move(recorder)] {
    try {
      (void)audio::stop_recorder(*recorder);
    } catch (...) {
      detail::log_job_failure("plan dictation", std::current_exception());
    }
  }).detach();
}

// The blocking jobs answer plain records, so a pool failure is the only
// error their awaiter sees.
struct Started {
  // The inner error is the recorder's own; start_plan_dictation checks the pool's error first and
  // then this one.
  std::expected<std::unique_ptr<audio::Recorder>, std::string> recorder;
};

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  // Skips UTF-8 continuation bytes, those of the form 10xxxxxx: é is the two bytes C3 A9 and
  // counts as one.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

std::expected<void, std::string> start_plan_dictation(const AppHandle& app) {
  AppState& state = app.state();
  // A voice capture counts as busy with either sign, a recorder in its slot or the raised flag.
  const bool mic_busy = state.recorder.with([&](const std::shared_ptr<audio::Recorder>& slot) {
    return slot != nullptr || state.recording_flag_a.load();
  });
  const bool slot_empty =
      state.plan_recorder.with([](const std::shared_ptr<audio::Recorder>& slot) { return slot == nullptr; });
  const bool consent = state.settings.with([](const settings::Settings& s) { return s.ai_consent_at.has_value(); });
  // The order of these checks decides the answer: a running dictation succeeds whatever the other
  // two say, and missing consent is reported before a busy microphone.
  if (!slot_empty) return {};
  if (!consent) return std::unexpected(std::string("AI_CONSENT_NEEDED"));
  if (mic_busy) return std::unexpected(std::string(kMicrophoneTaken));

  auto device = state.settings.with([](const settings::Settings& s) { return s.input_device; });
  // Without an audio input on the platform this check is skipped and start_recorder reports what
  // it finds.
  if (auto& input = app.platform().audio_input) {
    if (auto ready = audio::ensure_microphone(*input, device); !ready) return std::unexpected(ready.error().message);
  }
  auto started = app.runtime().blocking.run([&app, device]() { return Started{audio::start_recorder(app, device)}; });
  if (!started) return std::unexpected("recorder: " + started.error());
  if (!started->recorder) return std::unexpected(std::move(started->recorder.error()));
  std::shared_ptr<audio::Recorder> recorder(std::move(*started->recorder));
  // No lock was held while the device opened, so another start may have filled the slot since the
  // first look. The recorder already there stays, this one is stopped, and the call still succeeds
  // because a dictation is running.
  const bool placed = state.plan_recorder.with([&](std::shared_ptr<audio::Recorder>& slot) {
    if (slot) return false;
    slot = recorder;
    return true;
  });
  if (placed) {
    dictation_log()->info("plan dictation: listening");
  } else {
    stop_in_background(std::move(recorder));
  }
  return {};
}

std::expected<std::string, std::string> finish_plan_dictation(const AppHandle& app) {
  AppState& state = app.state();
  // Taken before anything can fail, so every error below leaves the slot empty and a new dictation
  // can start.
  std::shared_ptr<audio::Recorder> recorder = take_recorder(state);
  const std::string model = state.settings.with([](const settings::Settings& s) { return s.stt_model; });
  // The copy keeps the client alive through the transcription.
  const std::shared_ptr<net::HttpClient> http = state.http;
  if (!recorder) return std::unexpected(std::string(kNothingBeingRecorded));

  auto stopped = app.runtime().blocking.run([recorder = std::move(recorder)]() { return audio::stop_recorder(*recorder); });
  if (!stopped) return std::unexpected("recorder: " + stopped.error());
  // Without samples or a rate there is no sound to encode or send.
  if (stopped->samples.empty() || stopped->rate == 0) return std::unexpected(std::string(pipeline::kNothingRecorded));
  auto wav = audio::encode_wav(stopped->samples, stopped->rate);
  // Swapping with an empty vector gives the memory back before the slow request; clear() would
  // keep the capacity.
  std::vector<float>().swap(stopped->samples);
  if (!wav) return std::unexpected(std::move(wav.error()));

  std::vector<std::string> vocabulary = state.store.with([](store::Store& db) {
    // The vocabulary is optional: when it cannot be read, an empty list is used and the
    // transcription goes on.
    return store::list_vocabulary_names(db).value_or(std::vector<std::string>{});
  });
  auto route = net::resolve_ai_route_fresh(state);
  if (!route) return std::unexpected(std::move(route.error()));
  if (!http) return std::unexpected(std::string("The network client is not ready."));

  // Timed from here, the logged duration covers the transcription without stopping or encoding.
  const auto started = std::chrono::steady_clock::now();
  auto heard = stt::transcribe(std::move(*wav), *http, *route, model, vocabulary);
  if (!heard) return std::unexpected(std::move(heard.error()));
  std::string text(unicode::trim(heard->text));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  // Only the length and the duration are logged, not the words.
  dictation_log()->info("plan dictation: {} chars in {} ms", code_points(text), ms);
  return text;
}

void cancel_plan_dictation(const AppHandle& app) {
  // With an empty slot there is nothing to stop and the call does nothing.
  if (auto recorder = take_recorder(app.state())) stop_in_background(std::move(recorder));
}

}  // namespace vantu::lib
