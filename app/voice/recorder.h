// One stretch of microphone audio, from the moment the user starts speaking
// until the caller stops it: the first channel of the input device as
// 32-bit floats at the device's own rate, a live level for the widget's
// meter ("audio-level", about twenty a second), and no more samples kept
// after 1800 seconds ("recording-cap-reached", once; the stream runs on).
//
// Threads: the caller's blocking worker (start waits for the device, stop
// waits for the recording thread), one recording thread per recording (it
// polls every 30 ms), and the audio library's stream thread, which runs the
// data and error callbacks. The error callback takes AppState's recorder
// slot lock on the stream thread, and releasing a stream waits for that
// thread: so a recorder is stopped only after it has been taken out of its
// slot and the slot's lock released.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/base/guarded.h"

namespace vantu::lib {
class AppHandle;

// What ending a recording answers when none runs.
inline constexpr std::string_view kNothingBeingRecorded = "Nothing was being recorded";
}  // namespace vantu::lib

namespace vantu::audio {

// The handle of one running recording. Owned by whoever started it
// (normally AppState's recorder slot) and never copied. Dropping it raises
// `stop` and lets the thread go without waiting for it; the samples go with
// it.
struct Recorder {
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // True asks the recording thread to end; never cleared once set. The
  // stream's error callback knows its recording by this flag's address.
  std::shared_ptr<std::atomic<bool>> stop;
  // The first channel of every frame, in arrival order; never more than
  // the cap.
  std::shared_ptr<lib::Guarded<std::vector<float>>> samples;
  // 0 until the recording thread has read the device's configuration.
  std::shared_ptr<lib::Guarded<std::uint32_t>> rate;
  // Present until stop_recorder joins it.
  std::thread thread;
};

// What a stopped recorder hands back.
struct Recording {
  std::vector<float> samples;
  std::uint32_t rate = 0;
};

// How long start_recorder waits for the device, and how often the
// recording thread looks at `stop` and the cap.
struct RecorderTimings {
  std::chrono::milliseconds start_wait{5000};
  std::chrono::milliseconds poll{30};
};

// Opens the device named `device` (the `input_device` setting; the default
// input device when none, or when no device has that name) and starts
// recording. Blocks until the device has opened, at most `start_wait`: run
// it on a blocking worker. The error is one sentence for the user ("No
// microphone found. ...", "Mic config error: ...", "Unsupported mic sample
// format: ...", "Mic open error: ...", "Mic start error: ...", "The
// microphone did not open in time. Try again.", "The microphone thread
// stopped before it started.").
//
// `on_starting`, when given, runs on the recording thread once the stream is
// built, just before it starts: a device may deliver its first blocks before
// its start has returned, and they are kept, so this is the caller's moment
// to say it records (never later than the first sample kept). It does not
// run for a start already given up.
//
// `on_failed`, when given, is how a stream that fails while it records is
// told, with its message ("Mic stream error: " + error), in place of the
// widget's "error" card: an answer's recording puts its question back.
using StreamFailureNotice = std::function<void(const std::string& message)>;
std::expected<std::unique_ptr<Recorder>, std::string> start_recorder(const lib::AppHandle& app,
                                                                     std::optional<std::string> device,
                                                                     RecorderTimings timings = {},
                                                                     std::function<void()> on_starting = {},
                                                                     StreamFailureNotice on_failed = {});

// Ends the recording and hands its samples out once (the shared list is
// left empty), with the rate. Waits for the recording thread: about one
// poll plus the time the device takes to close. Never call it while
// holding the slot the recorder came from.
Recording stop_recorder(Recorder& recorder);

// What the stream's error callback does: shows the widget's "error" card
// {"message": "Mic stream error: " + error} (or hands that message to
// `on_failed`), then drops the recorder whose `stop` is this very flag from
// AppState's recorder slots, if one still holds it (each slot's lock
// released before the drop).
void on_stream_error(const lib::AppHandle& app, const std::shared_ptr<std::atomic<bool>>& stop,
                     const std::string& error, const StreamFailureNotice& on_failed = {});

}  // namespace vantu::audio

namespace vantu::lib {

// How a recorder is stopped for good: its stop flag raised, its thread
// joined, its samples taken out (and dropped here).
using RecorderStop = std::function<void(audio::Recorder&)>;

// Stops `recorder` on the blocking pool and drops it; the caller, which
// has already taken it out of AppState, does not wait. Nothing is reported.
void spawn_recorder_stop(const AppHandle& app, std::shared_ptr<audio::Recorder> recorder, RecorderStop stop);

}  // namespace vantu::lib
