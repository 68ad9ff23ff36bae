/*
 * Drives one capture through the program's own recorder and processing task. record leaves a
 * recorder in the state's slot, confirm moves it from there into the task, and the event readers
 * decode what the fake windows logged. payload and store take a shorter way in, building a pending
 * capture from text with no sound at all. The capture generation in the shared state ties these
 * together: confirm and payload copy it, and cancel moves it past those copies.
 */
#include "testing/capture_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/accounts/coordinator.h"
#include "app/capture/commands/process_recording.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/records/recovery_store.h"
#include "app/net/http_client.h"
#include "app/rules/snapshot.h"
#include "app/voice/recorder.h"

namespace vantu::testing {
namespace {

settings::Settings capture_settings() {
  settings::Settings s;
  s.ai_consent_at = "2026-01-01T00:00:00Z";
  s.stt_model = std::string(kSttModel);
  s.keep_audio = true;
  return s;
}

}  // namespace

// Member order matters: gateway is built first, so its address exists for openrouter_, and
// openrouter_ comes before test_, so the variable is handled before the app is built.
CaptureHarness::CaptureHarness()
    : openrouter_("VANTU_OPENROUTER_URL", gateway.base_url().c_str()),
      test_(capture_settings(), std::make_shared<net::HttpClient>()) {
  state().api_key.set(std::string(kTestKey));
  auto& input = *desktop().audio_input;
  input.set_devices(std::vector<std::optional<std::string>>{"Built-in"});
  input.set_default_device(0);
}

CaptureHarness::~CaptureHarness() = default;

std::expected<void, std::string> CaptureHarness::record(const std::filesystem::path& wav) {
  auto& input = *desktop().audio_input;
  if (auto loaded = input.load_wav(wav); !loaded) return loaded;
  auto recorder = audio::start_recorder(app(), std::nullopt,
                                        audio::RecorderTimings{std::chrono::seconds(5), std::chrono::milliseconds(1)});
  if (!recorder) return std::unexpected(std::move(recorder.error()));
  if (!input.wait_delivered()) return std::unexpected(std::string("the fake microphone did not deliver its sound"));
  // Reached only when every step before it has worked; an earlier return leaves the slot as it
  // was.
  state().recorder.set(std::shared_ptr<audio::Recorder>(std::move(*recorder)));
  return {};
}

std::future<void> CaptureHarness::confirm() {
  auto recorder = state().recorder.take();
  // Raised before the spawn, so the task cannot finish ahead of its own flag.
  state().capture_busy.store(true);
  return pipeline::spawn_process_recording(app(), std::move(recorder), state().capture_generation.load());
}

void CaptureHarness::confirm_and_wait() { confirm().wait(); }

std::vector<std::pair<std::string, json::Value>> CaptureHarness::widget_states() const {
  std::vector<std::pair<std::string, json::Value>> out;
  for (const auto& [name, payload] : test_.desktop.windows->events()) {
    if (name != "widget-state") continue;
    auto value = json::Value::parse(payload);
    out.emplace_back(value["state"].get<std::string>(), value["payload"]);
  }
  return out;
}

std::vector<std::string> CaptureHarness::event_names() const {
  std::vector<std::string> out;
  for (const auto& [name, payload] : test_.desktop.windows->events()) {
    if (name == "widget-state") {
      out.push_back("widget-state:" + json::Value::parse(payload)["state"].get<std::string>());
    } else {
      out.push_back(name);
    }
  }
  return out;
}

void CaptureHarness::cancel() {
  // Held to the end of the method, so the generation cannot move while other code holds this lock.
  auto db = state().store.lock();
  state().capture_generation.fetch_add(1);
}

std::expected<void, std::string> speak_to_wav(const std::string& words, const std::filesystem::path& path) {
  pid_t child = ::fork();
  if (child < 0) return std::unexpected(std::string("fork failed"));
  // In the child, a successful exec never returns. If espeak-ng cannot be started, _exit ends the
  // child without flushing stdio buffers copied from the parent, and 127 reaches the check below
  // as a failure.
  if (child == 0) {
    std::string out = path.string();
    ::execlp("espeak-ng", "espeak-ng", "-w", out.c_str(), words.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected(std::string("espeak-ng did not write the sound"));
  }
  return {};
}

capture_recovery::Pending CaptureHarness::payload(std::string_view transcript) {
  capture_recovery::Pending p;
  // The counter is padded to 13 digits, so a harness's first id ends in 0000000000000 and its
  // second in 0000000000001.
  p.capture_id = fmt::format("01JTESTCAPTURE{:013}", payloads_++);
  p.created_at = pipeline::utc_now_rfc3339();
  p.account = auth_coordinator::take_stamp(process_auth());
  p.input_kind = "voice";
  p.transcript = std::string(transcript);
  p.gen = state().capture_generation.load();
  auto rules = rules::snapshot_for_capture(app());
  // EXPECT_TRUE marks the test failed but goes on, so the payload still comes back, with its
  // default rules snapshot.
  EXPECT_TRUE(rules) << rules.error();
  if (rules) p.rules_snapshot = std::move(*rules);
  p.started = std::chrono::steady_clock::now();
  return p;
}

void CaptureHarness::store(const capture_recovery::Pending& p) {
  auto stored = capture_recovery::store_payload(app(), p);
  EXPECT_TRUE(stored) << stored.error();
}

}  // namespace vantu::testing
