/*
 * Builds the history body of a local capture from its stored row and optional metadata.
 * `body_from_capture` sends both timestamps through `canonical_created_at` and the three timings
 * through `duration`; neither helper reports an error, so an odd value ends up reshaped or left
 * out.
 */
#include "core/capture_history_body.h"

#include <algorithm>
#include <cstdint>

#include "shared/capture_checks.h"

namespace vantu::capture_history {

namespace {

// A negative count becomes none, because the cast would wrap it: -1 would turn into
// 18446744073709551615. Zero is kept as a real duration.
std::optional<std::uint64_t> duration(const std::optional<std::int64_t>& ms) {
  if (!ms || *ms < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*ms);
}

}  // namespace

std::string canonical_created_at(std::string_view timestamp) {
  std::string out(timestamp);
  if (captures::is_canonical_timestamp(out)) return out;
  std::replace(out.begin(), out.end(), ' ', 'T');
  // The empty test has to come first, as `back()` on an empty string is undefined.
  if (out.empty() || out.back() != 'Z') out += 'Z';
  return out;
}

captures::Body body_from_capture(const store::Capture& capture, const std::optional<CaptureLocalMeta>& meta) {
  captures::Body body;
  body.transcript = capture.transcript;
  body.created_at = canonical_created_at(capture.created_at);
  body.platform = meta ? meta->platform : "unknown";
  body.input_kind = meta ? meta->input_kind : "unknown";
  body.original_transcript = capture.original_transcript;
  body.summary = capture.summary;
  body.actions_json = capture.actions_json;
  body.answers_json = capture.answers_json;
  body.rule_usage_json = capture.rule_usage_json;
  if (capture.undone_at) body.undone_at = canonical_created_at(*capture.undone_at);
  body.stt_ms = duration(capture.stt_ms);
  body.llm_ms = duration(capture.llm_ms);
  body.total_ms = duration(capture.total_ms);
  body.had_image = capture.had_image;
  body.had_screenshot = capture.had_screenshot;
  return body;
}

}  // namespace vantu::capture_history
