// A whole capture for tests: the headless program over a temporary store and
// data folder with the fake desktop, the fake model gateway on 127.0.0.1 as
// the OpenRouter address with a test key, AI consent given, speech-to-text
// on "openai/whisper-1", and the steps the confirm command takes to end a
// recording and process it, awaited.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/capture/records/pending.h"
#include "app/shell/test_app.h"
#include "shared/base/json.h"
#include "testing/fake_model_gateway.h"
#include "testing/scoped_env.h"

namespace vantu::testing {

inline constexpr std::string_view kSttModel = "openai/whisper-1";
inline constexpr std::string_view kTestKey = "test-key";

class CaptureHarness {
 public:
  CaptureHarness();
  ~CaptureHarness();
  CaptureHarness(const CaptureHarness&) = delete;
  CaptureHarness& operator=(const CaptureHarness&) = delete;

  FakeModelGateway gateway;

  const lib::AppHandle& app() { return test_.app; }
  lib::AppState& state() { return test_.state(); }
  lib::test_support::TestApp& test() { return test_; }
  platform::fake::Desktop& desktop() { return test_.desktop; }

  // Starts the real recorder on the fake microphone playing `wav` (16-bit
  // mono PCM), waits until the whole sound was delivered and puts the
  // recorder into AppState's slot, as the start command leaves it.
  std::expected<void, std::string> record(const std::filesystem::path& wav);

  // What the confirm command does: takes the recorder out of its slot, sets
  // the processing flag, reads the capture generation and spawns the
  // after-recording task; then waits for the task to end.
  void confirm_and_wait();
  // The same without waiting; the future is ready when the task has ended.
  std::future<void> confirm();

  // The widget's states in order, as (state, payload).
  std::vector<std::pair<std::string, json::Value>> widget_states() const;
  // The events the pages received in order: "widget-state:<state>" for the
  // widget's, the plain name for the others.
  std::vector<std::string> event_names() const;

  // Moves the capture generation under the store lock, as cancelling does.
  void cancel();

  // A payload as a capture's first round hands it to the organizer: a new
  // capture id, the current generation, account and rules. Not yet stored,
  // so a test can hold an answer in it first.
  capture_recovery::Pending payload(std::string_view transcript);
  // Stores `p` as its capture's recovery record, as the first round does.
  void store(const capture_recovery::Pending& p);

 private:
  int payloads_ = 0;
  ScopedEnv openrouter_;
  lib::test_support::TestApp test_;
};

// Speaks `words` with espeak-ng into `path` (a 22050 Hz 16-bit mono WAV).
std::expected<void, std::string> speak_to_wav(const std::string& words, const std::filesystem::path& path);

}  // namespace vantu::testing
