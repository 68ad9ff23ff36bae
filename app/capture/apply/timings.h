// timings.jsonl: one line per organized capture in the application-data
// folder, the figures of where its time went. Best effort: a capture never
// fails because its line could not be written, and nothing reads it back.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "shared/base/json.h"

namespace vantu::capture_recovery {
struct Pending;
}

namespace vantu::pipeline {

inline constexpr std::string_view kTimingsFile = "timings.jsonl";

// The figures of one committed capture, besides what its payload carries.
struct TimingsFigures {
  std::uint64_t llm_ms = 0;
  std::uint64_t db_ms = 0;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  std::chrono::steady_clock::time_point mono_now = std::chrono::steady_clock::now();
};

// The record's ten keys in order: ts ("unix:<seconds>", 0 before the epoch),
// stt_ms, llm_ms, db_ms, total_ms (from the payload's start instant),
// stt_audio_s and stt_cost_usd (null when absent or not finite),
// transcript_chars (UTF-8 bytes), had_clip_text, had_clip_image.
json::Value timings_record(const capture_recovery::Pending& payload, const TimingsFigures& figures);

// Appends the record's compact text and a line feed to <data_dir>/timings.jsonl
// with one write on an O_APPEND descriptor, so two captures' lines never
// interleave. A file that cannot be opened is logged as a warning
// ("timings.jsonl open failed: ..."); a failed write is not reported.
void append_timings(const std::filesystem::path& data_dir, const json::Value& record);

// Whole milliseconds between two monotonic instants (0 when `to` is earlier).
std::uint64_t whole_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

}  // namespace vantu::pipeline
