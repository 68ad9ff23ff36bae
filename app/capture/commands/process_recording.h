// After the recording: the microphone is stopped, the samples become WAV
// files, speech-to-text turns them into a transcript, and the capture is
// handed to run_capture. Everything between the end of the recording and
// the organizer, with the widget's "transcribing" and "error" cards.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::audio {
struct Recorder;
}
namespace vantu::lib {
class AppHandle;
struct AppState;
}  // namespace vantu::lib
namespace vantu::store {
class Store;
}

namespace vantu::pipeline {

inline constexpr std::string_view kNothingRecorded = "Nothing was recorded (no samples from the microphone)";
inline constexpr std::string_view kHeardNothing = "Heard nothing (empty transcript)";
inline constexpr std::string_view kRecordingSaved = " - your recording is saved; open Transcripts to retry it";
// The most audio a kept 16 kHz copy holds.
inline constexpr std::uint32_t kKeptAudioSeconds = 300;

// The names speech-to-text is told may appear: the store's names, then the
// account's learned spellings (at most 20); either list unreadable is only
// logged. The caller holds the store lock.
std::vector<std::string> read_stt_vocabulary(store::Store& db, const std::optional<std::string>& uid);

// The whole after-recording task for a capture that began at `generation`:
// its failures end in the widget's "error" card while the capture is still
// current, and in nothing when it was superseded. Blocks (the recorder stop
// waits on the blocking pool, speech-to-text and the organizer on the
// network): run it on the worker pool.
void process_recording(const lib::AppHandle& app, std::shared_ptr<audio::Recorder> recorder,
                       std::uint64_t generation);

// Posts process_recording to the worker pool; the future is ready when it
// has ended.
std::future<void> spawn_process_recording(const lib::AppHandle& app, std::shared_ptr<audio::Recorder> recorder,
                                          std::uint64_t generation);

}  // namespace vantu::pipeline
