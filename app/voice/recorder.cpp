/*
 * Captures microphone audio on a thread of its own and hands the samples over when stopped.
 * start_recorder launches the thread and blocks on a one-shot report; the thread opens the device,
 * builds and starts the stream, then polls the stop flag while the stream's callback appends
 * samples and emits levels. stop_recorder raises the flag, joins and takes the samples. The flag,
 * samples and rate sit behind shared pointers, so a recorder may be dropped while its thread still
 * runs. A stream error goes through on_stream_error, which takes the recorder out of its slot.
 */
#include "app/voice/recorder.h"

#include <cmath>
#include <cstring>
#include <future>
#include <mutex>

#include <fmt/format.h>

#include "app/base/widget_event.h"
#include "app/base/handle.h"
#include "app/base/logging.h"

namespace vantu::audio {

namespace {

constexpr std::string_view kAudioTarget = "vantu_lib::audio";
constexpr std::uint32_t kCapSeconds = 1800;
constexpr const char* kNoMicrophone = "No microphone found. Connect one, or pick an input source, then try again.";

using platform::SampleFormat;
using Samples = lib::Guarded<std::vector<float>>;

// The one report from the recording thread to its starter: "opened" (a
// value) or an error text. Sent at most once; nobody need be listening.
class StartReport {
 public:
  std::future<std::expected<void, std::string>> future() { return promise_.get_future(); }
  void send(std::expected<void, std::string> report) {
    // The exchange lets the first report through; a second set_value on the same promise would
    // throw.
    if (!sent_.exchange(true)) promise_.set_value(std::move(report));
  }

 private:
  std::promise<std::expected<void, std::string>> promise_;
  std::atomic<bool> sent_{false};
};

// What the recording thread and the stream's data callback share; made
// fresh for each recording.
struct StreamShared {
  explicit StreamShared(lib::AppHandle handle) : app(std::move(handle)) {}
  lib::AppHandle app;
  std::shared_ptr<Samples> samples;
  // Copy of the list's size, so the polling loop can check the cap without contending with the
  // callback for the samples lock.
  std::atomic<std::size_t> sample_count{0};
  // Locked only by the data callback, always inside the samples lock.
  std::mutex level_mutex;
  std::vector<float> level_values;
  std::size_t level_frames = 0;
  // The fields from here down are filled in before the stream is built and not written afterwards,
  // so the callback reads them without a lock of their own.
  std::size_t cap = 0;
  std::size_t window = 0;
  std::size_t channels = 1;
  SampleFormat format = SampleFormat::F32;
};

// `i` counts samples, not bytes, and memcpy reads them without assuming the block is aligned. S16
// 32767 becomes 1.0 and -32768 falls just below -1.0; U16 32768 becomes 0.0 and 0 becomes -1.0.
float sample_at(SampleFormat format, const void* data, std::size_t i) {
  switch (format) {
    case SampleFormat::S16: {
      std::int16_t x;
      std::memcpy(&x, static_cast<const char*>(data) + 2 * i, 2);
      return static_cast<float>(x) / 32767.0f;
    }
    case SampleFormat::U16: {
      std::uint16_t x;
      std::memcpy(&x, static_cast<const char*>(data) + 2 * i, 2);
      return (static_cast<float>(x) - 32768.0f) * (1.0f / 32768.0f);
    }
    default: {
      float x;
      std::memcpy(&x, static_cast<const char*>(data) + 4 * i, 4);
      return x;
    }
  }
}

// A float as its shortest decimal text reads, so the event carries
// 0.35355338 and not the digits of its double widening.
json::Value level_json(float level) {
  // JSON has no NaN or infinity, so such a level is sent as silence.
  if (!std::isfinite(level)) return json::Value(0.0);
  return json::Value(std::stod(fmt::format("{}", level)));
}

// Runs on the stream thread for every block: keeps the first sample of each
// frame (up to the cap) and publishes one level once a window's worth of
// frames has arrived.
void on_input_data(StreamShared& shared, const void* data, std::size_t count) {
  std::optional<float> level;
  {
    auto samples = shared.samples->lock();
    std::lock_guard window_lock(shared.level_mutex);
    // `count` covers all channels interleaved: a stereo block of 960 samples adds 480 values.
    for (std::size_t i = 0; i < count; i += shared.channels) {
      float value = sample_at(shared.format, data, i);
      // Past the cap the sample is not kept but still counts towards the level, so the meter keeps
      // moving.
      if (samples->size() < shared.cap) samples->push_back(value);
      shared.level_values.push_back(value);
      ++shared.level_frames;
    }
    shared.sample_count.store(samples->size());
    // Blocks are not split at the window's edge. At 48000 Hz the window is 2400 frames, so blocks
    // of 1000 frames publish after the third, with the root mean square of all 3000 values.
    if (shared.level_frames >= shared.window && !shared.level_values.empty()) {
      float sum = 0.0f;
      for (float v : shared.level_values) sum += v * v;
      level = std::sqrt(sum / static_cast<float>(shared.level_values.size()));
      shared.level_values.clear();
      shared.level_frames = 0;
    }
  }
  // The shell queues events to its main loop: this never waits on the page.
  if (level) (void)shared.app.emit("audio-level", level_json(*level));
}

// Must agree with sample_at, whose default branch reads whatever is left as 32-bit floats.
bool accepted(SampleFormat format) {
  return format == SampleFormat::S16 || format == SampleFormat::U16 || format == SampleFormat::F32;
}

void run_recording_thread(lib::AppHandle app, std::optional<std::string> wanted, std::shared_ptr<StartReport> report,
                          std::shared_ptr<Samples> samples, std::shared_ptr<lib::Guarded<std::uint32_t>> rate,
                          std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> error_stop,
                          RecorderTimings timings, const std::function<void()>& on_starting,
                          StreamFailureNotice on_failed) {
  auto input = app.platform().audio_input;
  if (!input) return report->send(std::unexpected(std::string(kNoMicrophone)));

  auto shared = std::make_shared<StreamShared>(app);
  shared->samples = samples;
  std::unique_ptr<platform::InputStream> stream;
  {
    auto session = input->open_session();
    if (!session) return report->send(std::unexpected(std::string(kNoMicrophone)));
    std::optional<platform::AudioDevice> device;
    if (wanted) {
      if (auto devices = (*session)->devices()) {
        for (auto& d : *devices)
          if (d.input && d.name && *d.name == *wanted) {
            device = std::move(d);
            break;
          }
      }
    }
    // Reached without a device when no name was wanted, the listing failed or nothing matched. Of
    // several devices with the same name, the loop above takes the first.
    if (!device) device = (*session)->default_input_device();
    if (!device) return report->send(std::unexpected(std::string(kNoMicrophone)));

    auto config = (*session)->default_input_config(*device);
    if (!config) return report->send(std::unexpected("Mic config error: " + config.error()));
    rate->set(config->rate);
    // At 48000 Hz this is 86,400,000 samples, about 346 MB of floats.
    shared->cap = static_cast<std::size_t>(config->rate) * kCapSeconds;
    shared->window = config->rate / 20;
    // The callback steps through a block by this number, so a zero would keep its loop from ever
    // ending.
    shared->channels = std::max<std::size_t>(config->channels, 1);
    shared->format = config->format;
    if (!accepted(config->format))
      return report->send(std::unexpected(
          fmt::format("Unsupported mic sample format: {}", platform::sample_format_name(config->format))));

    platform::InputCallbacks callbacks;
    callbacks.on_data = [shared](const void* data, std::size_t count) { on_input_data(*shared, data, count); };
    // Captures the flag and not the recorder, so an error that arrives after the recorder has left
    // its slot finds no match and drops nothing.
    callbacks.on_error = [app, error_stop, on_failed = std::move(on_failed)](const std::string& error) {
      on_stream_error(app, error_stop, error, on_failed);
    };
    auto built = (*session)->build_input_stream(*device, *config, std::move(callbacks));
    if (!built) return report->send(std::unexpected("Mic open error: " + built.error()));
    stream = std::move(*built);
  }
  // A starter that timed out has raised the flag by dropping its recorder, so it is not told that
  // recording begins.
  if (on_starting && !stop->load()) on_starting();
  if (auto started = stream->start(); !started) {
    report->send(std::unexpected("Mic start error: " + started.error()));
    return;  // the stream is released on the way out
  }
  // Sent after the start has succeeded, so start_recorder does not return a recorder whose stream
  // failed to start.
  report->send({});

  bool cap_reported = false;
  while (!stop->load()) {
    std::this_thread::sleep_for(timings.poll);
    stream->poll();
    if (!cap_reported && shared->sample_count.load() >= shared->cap) {
      logging::logger(kAudioTarget)->warn("recording: hit the 1800s ceiling - ending the capture");
      (void)app.emit("recording-cap-reached", json::Value(nullptr));
      cap_reported = true;
    }
  }
  // The stream is released before the thread ends, so whoever joins the thread finds no callback
  // still adding samples.
  stream.reset();
}

}  // namespace

Recorder::Recorder()
    : stop(std::make_shared<std::atomic<bool>>(false)),
      samples(std::make_shared<Samples>()),
      rate(std::make_shared<lib::Guarded<std::uint32_t>>(0)) {}

// Destroying a joinable std::thread would end the program, hence the detach. The thread can run on
// alone because it holds its own references to the flag, samples and rate. After stop_recorder
// there is nothing left to detach.
Recorder::~Recorder() {
  stop->store(true);
  if (thread.joinable()) thread.detach();
}

std::expected<std::unique_ptr<Recorder>, std::string> start_recorder(const lib::AppHandle& app,
                                                                     std::optional<std::string> device,
                                                                     RecorderTimings timings,
                                                                     std::function<void()> on_starting,
                                                                     StreamFailureNotice on_failed) {
  auto recorder = std::make_unique<Recorder>();
  auto report = std::make_shared<StartReport>();
  // Taken now because the report itself moves into the thread below.
  auto opened = report->future();
  try {
    // The thread holds the only reference to the report: a thread that ends
    // without sending breaks the promise, and the wait below sees that.
    recorder->thread = std::thread([app, device = std::move(device), report = std::move(report), samples = recorder->samples,
                                    rate = recorder->rate, stop = recorder->stop, error_stop = recorder->stop,
                                    timings, on_starting = std::move(on_starting),
                                    on_failed = std::move(on_failed)]() mutable {
      try {
        run_recording_thread(std::move(app), std::move(device), report, std::move(samples), std::move(rate),
                             std::move(stop), std::move(error_stop), timings, on_starting, std::move(on_failed));
      } catch (const std::exception& e) {
        logging::logger(kAudioTarget)->error("recording thread failed: {}", e.what());
      } catch (...) {
        logging::logger(kAudioTarget)->error("recording thread failed");
      }
    });
  } catch (const std::system_error& e) {
    logging::logger(kAudioTarget)->error("recording thread not started: {}", e.what());
    return std::unexpected(std::string("The microphone thread stopped before it started."));
  }
  // Dropping the recorder on failure raises `stop`, so a thread whose
  // device opens late ends at its first poll.
  if (opened.wait_for(timings.start_wait) != std::future_status::ready)
    return std::unexpected(std::string("The microphone did not open in time. Try again."));
  // get() throws future_error when the thread ended without a report, for instance after an
  // exception that it could just log.
  try {
    auto result = opened.get();
    if (!result) return std::unexpected(result.error());
  } catch (const std::future_error&) {
    return std::unexpected(std::string("The microphone thread stopped before it started."));
  }
  return recorder;
}

// The order matters: joining first would wait on a flag not yet raised, and taking the samples
// before the join could miss the last blocks. A second call returns no samples but the same rate.
Recording stop_recorder(Recorder& recorder) {
  recorder.stop->store(true);
  if (recorder.thread.joinable()) recorder.thread.join();
  Recording out;
  out.samples = recorder.samples->take();
  out.rate = recorder.rate->copy();
  return out;
}

void on_stream_error(const lib::AppHandle& app, const std::shared_ptr<std::atomic<bool>>& stop,
                     const std::string& error, const StreamFailureNotice& on_failed) {
  std::string message = "Mic stream error: " + error;
  if (on_failed) {
    on_failed(message);
  } else {
    json::Value payload = json::Value::object();
    payload["message"] = std::move(message);
    pipeline::emit_widget_state(app, "error", std::move(payload));
  }
  // The plan chat's dictation records through its own slot the same way.
  lib::AppState& state = app.state();
  for (auto* slot : {&state.recorder, &state.plan_recorder}) {
    std::shared_ptr<Recorder> ours;
    {
      auto held = slot->lock();
      // Comparing the pointers, not the flags' values, picks out this very recording, so another
      // one started since in the same slot stays.
      if (*held && (*held)->stop == stop) ours = std::exchange(*held, nullptr);
    }
    ours.reset();  // raises `stop`; the recording thread releases the stream
  }
}

}  // namespace vantu::audio

namespace vantu::lib {

void spawn_recorder_stop(const AppHandle& app, std::shared_ptr<audio::Recorder> recorder, RecorderStop stop) {
  if (!recorder) return;
  // Stopping may wait for the recording thread, so it happens on the pool. With an empty `stop`
  // the job just drops its reference to the recorder.
  app.runtime().blocking.post([recorder = std::move(recorder), stop = std::move(stop)]() mutable {
    if (stop) stop(*recorder);
    recorder.reset();
  });
}

}  // namespace vantu::lib
