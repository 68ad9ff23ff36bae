#include "app/capture/apply/timings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

#include "app/capture/records/pending.h"
#include "app/base/logging.h"
#include "core/base/paths.h"

namespace vantu::pipeline {
namespace {

json::Value finite_or_null(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

// The payload's transcription time as a JSON number: kept whole while it
// fits 64 bits (it always does for a real capture), else saturated.
json::Value stt_ms_value(capture_recovery::SttMillis value) {
  constexpr auto kMax = static_cast<capture_recovery::SttMillis>(UINT64_MAX);
  return static_cast<std::uint64_t>(value > kMax ? kMax : value);
}

}  // namespace

std::uint64_t whole_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

json::Value timings_record(const capture_recovery::Pending& payload, const TimingsFigures& figures) {
  auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(figures.now.time_since_epoch()).count();
  json::Value record = json::Value::object();
  record["ts"] = "unix:" + std::to_string(since_epoch < 0 ? 0 : since_epoch);
  record["stt_ms"] = stt_ms_value(payload.stt_ms);
  record["llm_ms"] = figures.llm_ms;
  record["db_ms"] = figures.db_ms;
  record["total_ms"] = whole_ms(payload.started, figures.mono_now);
  record["stt_audio_s"] = finite_or_null(payload.stt_audio_seconds);
  record["stt_cost_usd"] = finite_or_null(payload.stt_cost_usd);
  record["transcript_chars"] = payload.transcript.size();
  record["had_clip_text"] = payload.clip_text.has_value();
  record["had_clip_image"] = payload.clip_image_png_b64.has_value();
  return record;
}

void append_timings(const std::filesystem::path& data_dir, const json::Value& record) {
  auto path = data_dir / kTimingsFile;
  // For the user alone, like the rest of the data folder; a file an older
  // version made wider is tightened, and a link in its place is not written
  // through.
  auto opened = paths::open_private_file(path, O_WRONLY | O_APPEND);
  if (!opened) {
    logging::logger(logging::kLibTarget)->warn("timings.jsonl open failed: {}", opened.error().message());
    return;
  }
  const int fd = opened->fd;
  if (opened->left_as_found) {
    logging::logger(logging::kLibTarget)
        ->warn("could not make {} private: {}", path.string(), opened->left_as_found.message());
  }
  std::string line = json::dump(record);
  line.push_back('\n');
  // One write: O_APPEND places it whole at the end, whatever another
  // capture writes at the same moment.
  [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace vantu::pipeline
