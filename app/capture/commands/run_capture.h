// Running a capture: a transcript (spoken, typed, a re-plan or the daily
// plan) is corrected with the user's dictionary, shown as being organized,
// given the context the user's settings and words ask for, saved for
// recovery before any model is asked, and handed to the organizer.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/accounts/coordinator.h"
#include "app/capture/records/pending.h"
#include "app/model/request_route.h"

namespace vantu::lib {
class AppHandle;
}

namespace vantu::pipeline {

// The caller's part of a capture.
struct CaptureInput {
  std::optional<double> stt_audio_seconds;
  std::optional<double> stt_cost_usd;
  std::optional<AccountStamp> account;  // none: taken here
  capture_recovery::SttMillis stt_ms = 0;
  std::vector<std::pair<std::string, std::string>> answers;
  std::optional<std::string> input_kind;  // none: "typed"
  std::optional<std::vector<std::uint8_t>> kept_audio;  // the 16 kHz WAV
  std::optional<std::string> capture_id;               // none: a new ULID
  bool include_agents = false;
  bool plan_only = false;
  // The daily-plan scheduler's own capture: the day it was fired for.
  std::optional<std::string> daily_plan_day;
};

// The transcript trimmed, its spoken clock times rewritten, the user's
// dictionary applied (none when the dictionary cannot be read, logged) and
// trimmed again.
std::string apply_dictionary_corrections(const lib::AppHandle& app, std::string_view transcript);

// The capture from `transcript` to the organizer's end. Success also when it
// ended quietly (superseded) or waits for a crop; else the sentence the
// caller shows. Blocks: run it on the worker pool.
std::expected<void, std::string> run_capture(CaptureInput input, std::chrono::steady_clock::time_point started,
                                             std::string_view transcript, const lib::AppHandle& app,
                                             std::uint64_t generation);

}  // namespace vantu::pipeline
