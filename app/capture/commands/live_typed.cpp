/*
 * Checks the words, the consent setting and the busy mark in that order, then runs the capture on
 * the calling thread and turns a failure into a widget error if the generation it started with is
 * still the current one.
 */
#include "app/capture/commands/live_typed.h"

#include <chrono>

#include "app/capture/commands/live_control.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/run/control.h"
#include "app/capture/run/held_screenshot.h"
#include "app/base/handle.h"
#include "shared/base/unicode.h"

namespace vantu::lib {

std::expected<void, std::string> capture_text(const AppHandle& app, std::string_view text) {
  std::string transcript(unicode::trim(text));
  if (transcript.empty()) return std::unexpected(std::string(kNothingToCapture));
  AppState& state = app.state();
  bool consent = state.settings.with([](const settings::Settings& s) { return s.ai_consent_at.has_value(); });
  if (!consent) return std::unexpected(std::string(kConsentNeeded));
  // Claimed after the other refusals: a return above would otherwise leave the mark set with no
  // capture to clear it.
  if (!claim_flag(state.capture_busy)) return std::unexpected(std::string(kStillWorking));
  state.context_slot.take();
  auto wall = std::chrono::system_clock::now();
  auto mono = std::chrono::steady_clock::now();
  state.follow_up.with([&](std::optional<StoredTurn>& slot) { refresh_follow_up(slot, wall, mono); });
  std::uint64_t generation = state.capture_generation.load();
  auto started = std::chrono::steady_clock::now();
  auto outcome = pipeline::run_capture(pipeline::CaptureInput{}, started, transcript, app, generation);
  if (outcome) return {};
  // Once the generation has moved, the mark and the widget may belong to a newer capture, so
  // neither is touched.
  if (state.capture_generation.load() == generation) {
    state.capture_busy.store(false);
    show_capture_widget(app);  // a failure before the first state finds it hidden
    pipeline::emit_widget_state(app, "error", json::Value{{"message", outcome.error()}});
  }
  return outcome;
}

}  // namespace vantu::lib
