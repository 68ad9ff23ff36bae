#include "app/capture/commands/live_crop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include "app/accounts/captures_savepoint.h"
#include "app/capture/checks/plan_text.h"
#include "app/capture/commands/live_control.h"
#include "app/capture/commands/live_typed.h"
#include "app/capture/commands/organizer.h"
#include "app/capture/commands/recovery.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/run/context_screenshot.h"
#include "app/capture/run/control.h"
#include "app/capture/run/held_screenshot.h"
#include "app/capture/run/widget_state.h"
#include "app/base/platform/rgba_image.h"
#include "app/base/handle.h"

namespace vantu::plan {

ReplanRequest replan_request(const std::optional<pipeline::SpokenReplan>& spoken) {
  ReplanRequest out;
  out.input.include_agents = true;
  out.input.plan_only = true;
  if (spoken) {
    out.transcript = spoken->transcript;
    for (const auto& answer : spoken->answers) out.input.answers.emplace_back(answer.id, answer.answer);
    out.input.input_kind = spoken->input_kind;
  } else {
    out.transcript = std::string(kScheduledPlanPrompt);
    out.input.input_kind = "plan";
  }
  return out;
}

}  // namespace vantu::plan

namespace vantu::lib {
namespace {

std::uint32_t scaled(double fraction, std::uint32_t side) {
  // Halves away from zero; the product of two non-negatives never goes below.
  return static_cast<std::uint32_t>(std::round(std::clamp(fraction, 0.0, 1.0) * side));
}

// A failed capture after the organizer: shown while it is still current.
std::expected<void, std::string> report_failure(const AppHandle& app, std::uint64_t generation,
                                                std::expected<void, std::string> outcome) {
  if (outcome) return outcome;
  AppState& state = app.state();
  if (state.capture_generation.load() == generation) {
    state.capture_busy.store(false);
    pipeline::emit_widget_state(app, "error", json::Value{{"message", outcome.error()}});
  }
  return outcome;
}

}  // namespace

CropRect crop_rect(std::uint32_t width, std::uint32_t height, double x, double y, double w, double h) {
  CropRect r;
  r.left = std::min(scaled(x, width), width - 1);
  r.top = std::min(scaled(y, height), height - 1);
  r.width = std::min(std::max(scaled(w, width), 32u), width - r.left);
  r.height = std::min(std::max(scaled(h, height), 32u), height - r.top);
  return r;
}

platform::RgbaImage cut_out(const platform::RgbaImage& image, const CropRect& rect) {
  platform::RgbaImage out;
  out.width = rect.width;
  out.height = rect.height;
  out.pixels.resize(std::size_t{rect.width} * rect.height * 4);
  for (std::uint32_t row = 0; row < rect.height; ++row) {
    const std::size_t from = ((std::size_t{rect.top} + row) * image.width + rect.left) * 4;
    std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(from), std::size_t{rect.width} * 4,
                out.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * rect.width * 4));
  }
  return out;
}

std::expected<void, std::string> apply_crop(const AppHandle& app, std::string_view mode, std::optional<double> x,
                                            std::optional<double> y, std::optional<double> w,
                                            std::optional<double> h) {
  AppState& state = app.state();
  std::shared_ptr<pipeline::AwaitingCapture> waiting;
  std::shared_ptr<pipeline::HeldScreenshot> held;
  {
    auto awaiting = state.awaiting.lock();
    waiting = std::exchange(*awaiting, nullptr);
    auto slot = state.context_slot.lock();
    held = std::exchange(*slot, nullptr);
  }
  if (!waiting) return std::unexpected(std::string(kNoPendingCrop));
  capture_recovery::Pending payload = std::move(waiting->payload);
  waiting.reset();

  std::optional<std::string> jpeg;
  if (mode == "full" || mode == "selection") {
    // An image without pixels has no rectangle to cut and nothing to show.
    if (!held || held->image.width == 0 || held->image.height == 0 ||
        held->image.pixels.size() != std::size_t{held->image.width} * held->image.height * 4) {
      return std::unexpected(std::string(kNoScreenshotHeld));
    }
    const bool full = mode == "full";
    auto encoded = app.runtime().blocking.run([held, full, x, y, w, h]() -> std::expected<std::string, std::string> {
      const platform::RgbaImage& image = held->image;
      if (full) {
        return screenshot::check_not_blank(image, true, screenshot::kFullSide, screenshot::kFullQuality);
      }
      const CropRect rect = crop_rect(image.width, image.height, x.value_or(0), y.value_or(0), w.value_or(1),
                                      h.value_or(1));
      return screenshot::encode_jpeg(cut_out(image, rect), true, screenshot::kSelectionSide,
                                     screenshot::kSelectionQuality);
    });
    // A dismissal while the picture was encoded ended the capture: nothing
    // of it is shown again, not even the encoder's failure.
    if (!pipeline::is_capture_current(state, payload.gen)) return {};
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    jpeg = std::move(*encoded);
  }
  held.reset();
  payload.screenshot_jpeg_b64 = std::move(jpeg);

  pipeline::show_widget_state_window(app, 0);
  show_capture_widget(app);
  pipeline::emit_widget_state(app, "processing", json::Value{{"stage", "organizing"}});
  const std::uint64_t generation = payload.gen;
  return report_failure(app, generation, pipeline::run_organizer(std::move(payload), app));
}

std::expected<void, std::string> replan_with_agents(const AppHandle& app, const std::optional<pipeline::SpokenReplan>& spoken) {
  AppState& state = app.state();
  if (!state.settings.with([](const settings::Settings& s) { return s.ai_consent_at.has_value(); })) {
    return std::unexpected(std::string(kConsentNeeded));
  }
  if (!claim_flag(state.capture_busy)) return std::unexpected(std::string(capture_recovery::kAnotherCaptureBusy));
  state.context_slot.set(nullptr);
  const std::uint64_t generation = state.capture_generation.load();
  show_capture_widget(app);
  plan::ReplanRequest request = plan::replan_request(spoken);
  return report_failure(app, generation,
                        pipeline::run_capture(std::move(request.input), std::chrono::steady_clock::now(),
                                              request.transcript, app, generation));
}

}  // namespace vantu::lib
