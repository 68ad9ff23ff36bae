/*
 * Turns a finished recording into an organizer run in one pass on a worker thread: stop the
 * recorder, encode, transcribe, hand the transcript on. The account is stamped once near the start
 * and compared again after steps that take time, so a recording isn't carried on under another
 * account. Failures travel up as text in std::unexpected, and process_recording alone turns them
 * into a card. The store lock is taken for short reads and writes and isn't held during
 * speech-to-text.
 */
#include "app/capture/commands/process_recording.h"

#include <algorithm>
#include <chrono>

#include "app/accounts/guarded_write.h"
#include "app/capture/commands/organizer.h"
#include "app/capture/commands/run_capture.h"
#include "app/accounts/captures_savepoint.h"
#include "app/capture/run/control.h"
#include "app/capture/run/diagnostics.h"
#include "app/model/request_route.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/voice/recorder.h"
#include "app/voice/recorder_wav.h"
#include "app/voice/stt.h"
#include "core/base/ids.h"
#include "core/spellings/spellings.h"
#include "core/store/dictionary.h"
#include "shared/base/unicode.h"

namespace vantu::pipeline {

std::vector<std::string> read_stt_vocabulary(store::Store& db, const std::optional<std::string>& uid) {
  std::vector<std::string> vocabulary;
  if (auto names = store::list_vocabulary_names(db)) {
    vocabulary = std::move(*names);
  } else {
    logging::logger(kPipelineTarget)
        ->warn("vocabulary read failed ({}) - STT runs without name biasing",
               store::sqlite_error_message(names.error()));
  }
  // Without a uid the lookup gets nullopt, not an empty name.
  std::optional<std::string_view> owner;
  if (uid) owner = *uid;
  if (auto spellings = spellings::list_for_prompt(db, owner)) {
    for (auto& s : *spellings) vocabulary.push_back(std::move(s.written));
  } else {
    logging::logger(kPipelineTarget)->warn("learned spelling vocabulary unavailable: {}", spellings.error());
  }
  return vocabulary;
}

namespace {

using Failure = std::unexpected<std::string>;

std::vector<std::uint8_t> as_bytes(const std::string& wav) { return {wav.begin(), wav.end()}; }

// The lock lasts for this read alone: the guard goes when the function returns, before the network
// is used.
std::vector<std::string> read_vocabulary(lib::AppState& state, const std::optional<std::string>& uid) {
  auto db = state.store.lock();
  return read_stt_vocabulary(*db, uid);
}

// Keeps a recording whose transcription failed as an unheard capture, so
// the transcript history can offer it again.
std::expected<std::string, std::string> keep_unheard(const lib::AppHandle& app, const AccountStamp& stamp,
                                                     std::uint64_t generation, const std::string& capture_id,
                                                     const std::string& wav16) {
  auto& state = app.state();
  auto db = state.store.lock();
  std::vector<std::uint8_t> bytes = as_bytes(wav16);
  capture_history::UnheardCapture unheard{generation, capture_id, bytes, stamp.owner_uid};
  return auth_coordinator::with_account_lock(process_auth(), stamp, *db, [&](store::Store& s) {
    return capture_history::save_unheard_capture(state, s, unheard);
  });
}

// From the stopped recorder to the organizer run: the WAV and the copy kept
// for the history, the vocabulary and the route, speech-to-text (an unheard
// recording kept when the copy was asked for), then the run on the
// transcript. A failure's text is what the widget shows.
std::expected<void, std::string> transcribe_and_run(const lib::AppHandle& app,
                                                    std::shared_ptr<audio::Recorder> recorder,
                                                    std::uint64_t generation) {
  auto& state = app.state();
  // A null recorder and a stop that yields no result both end as an empty Recording, which the
  // sample check below reports as kNothingRecorded.
  auto stopped = app.runtime().blocking.run([recorder = std::move(recorder)] {
    return recorder ? audio::stop_recorder(*recorder) : audio::Recording{};
  });
  audio::Recording recording = stopped ? std::move(*stopped) : audio::Recording{};
  auto started = std::chrono::steady_clock::now();
  emit_widget_state(app, "processing", json::Value{{"stage", "transcribing"}});
  net::refresh_ai_session(state, process_auth());
  // Every later account check compares with this one stamp, so it is taken once and passed along.
  AccountStamp stamp = auth_coordinator::take_stamp(process_auth());

  // A zero rate has to end here too: the limit below would come out as 0 samples.
  if (recording.samples.empty() || recording.rate == 0) return Failure(std::string(kNothingRecorded));
  auto wav = audio::encode_wav(recording.samples, recording.rate);
  if (!wav) return Failure(std::move(wav.error()));
  // Both settings are read in one call, so they come from the same moment.
  auto [keep_audio, stt_model] =
      state.settings.with([](const settings::Settings& s) { return std::pair(s.keep_audio, s.stt_model); });
  std::optional<std::string> wav16;
  if (keep_audio) {
    // Only the kept copy is cut, the WAV for speech-to-text stays whole. At 48000 Hz the limit is
    // 300 * 48000 = 14,400,000 samples, so a ten-minute recording keeps its first half and a
    // 20-second one (960,000 samples) is kept entirely.
    std::size_t limit = std::min<std::size_t>(recording.samples.size(),
                                              static_cast<std::size_t>(recording.rate) * kKeptAudioSeconds);
    auto copy = audio::downsample_to_16k(std::span(recording.samples).first(limit), recording.rate);
    if (!copy) return Failure(std::move(copy.error()));
    wav16 = std::move(*copy);
  }
  recording.samples = {};

  auto vocabulary = read_vocabulary(state, stamp.owner_uid);
  if (auto same = auth_coordinator::check_same_account(process_auth(), stamp); !same) return same;
  // One id for the whole capture: it tags the route, names the unheard copy if speech-to-text
  // fails, and otherwise goes into the run.
  std::string capture_id = ids::new_ulid();
  auto route = net::resolve_ai_route_fresh(state, process_auth());
  if (!route) return Failure(std::move(route.error()));
  auto tagged = tag_capture_id(std::move(*route), capture_id);
  // The route was resolved from the current sign-in, which may have changed since the stamp, so
  // the accounts are compared again before audio is sent.
  if (auto same = auth_coordinator::check_same_account(process_auth(), stamp); !same) return same;
  if (!state.http) return Failure(std::string("The network client is not ready."));

  auto stt_started = std::chrono::steady_clock::now();
  // Logged before the call, because transcribe takes the WAV over and its size can't be read
  // afterwards.
  logging::logger(kPipelineTarget)->info("stt: sending {} KB to {}", wav->size() / 1024, stt_model);
  auto heard = stt::transcribe(std::move(*wav), *state.http, tagged, stt_model, vocabulary);
  auto stt_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stt_started).count();
  logging::logger(kPipelineTarget)->info("stt: {} after {} ms", heard ? "answered" : "failed", stt_ms);

  if (!heard) {
    if (!wav16) return Failure(std::move(heard.error()));
    auto kept = keep_unheard(app, stamp, generation, capture_id, *wav16);
    // The "recording is saved" text is added only once the save went through. If it fails, that
    // error goes to the log and the widget still gets the speech-to-text error.
    if (!kept) {
      logging::logger(kPipelineTarget)->error("could not keep the unheard recording: {}", kept.error());
      return Failure(std::move(heard.error()));
    }
    (void)app.emit("store-changed", json::Value::object());
    return Failure(heard.error() + std::string(kRecordingSaved));
  }
  // A superseded capture returns success, so process_recording shows nothing for it.
  if (!is_capture_current(state, generation)) return {};
  std::string transcript(unicode::trim(heard->text));
  if (transcript.empty()) return Failure(std::string(kHeardNothing));

  // The stt_ms field is the duration transcribe reports; the local of the same name, measured
  // around the call, serves only the log.
  CaptureInput input{
      .stt_audio_seconds = heard->seconds,
      .stt_cost_usd = heard->cost,
      .account = stamp,
      .stt_ms = heard->elapsed_ms,
      .answers = {},
      .input_kind = std::string("voice"),
      .kept_audio = wav16 ? std::optional(as_bytes(*wav16)) : std::nullopt,
      .capture_id = capture_id,
      .include_agents = false,
      .plan_only = false,
      .daily_plan_day = std::nullopt,
  };
  // The account can change during the wait for speech-to-text, so it is compared a last time
  // before the transcript is run.
  if (auto same = auth_coordinator::check_same_account(process_auth(), stamp); !same) return same;
  return run_capture(std::move(input), started, transcript, app, generation);
}

}  // namespace

void process_recording(const lib::AppHandle& app, std::shared_ptr<audio::Recorder> recorder,
                       std::uint64_t generation) {
  auto outcome = transcribe_and_run(app, std::move(recorder), generation);
  if (outcome) return;
  auto& state = app.state();
  // Once a newer capture has taken over, the processing flag and the widget may be its own, so an
  // old failure must not touch them.
  if (!is_capture_current(state, generation)) return;
  set_processing(state, false);
  emit_widget_state(app, "error", json::Value{{"message", outcome.error()}});
}

std::future<void> spawn_process_recording(const lib::AppHandle& app, std::shared_ptr<audio::Recorder> recorder,
                                          std::uint64_t generation) {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  // On the blocking pool: the capture waits on speech-to-text and the model.
  app.runtime().blocking.post([app, recorder = std::move(recorder), generation, done]() mutable {
    // Setting the promise in a destructor makes the future ready on every way out of the job, an
    // exception included. A job dropped before it starts leaves a broken promise, so get() throws
    // instead of waiting forever.
    struct Signal {
      std::shared_ptr<std::promise<void>> done;
      ~Signal() { done->set_value(); }
    } signal{done};
    process_recording(app, std::move(recorder), generation);
  });
  return future;
}

}  // namespace vantu::pipeline
