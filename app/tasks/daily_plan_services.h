// What the daily-plan scheduler (shell/daily_plan_scheduler.h) fires
// through: the plan services the tasks module implements, with what the
// service asking watches and answers. Declared here, beside the plans, so
// the plans need nothing of the scheduler.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::lib {

class AppHandle;

// What the service asking watches so that a capture the user starts
// meanwhile wins over a plan taking the widget.
struct DailyPlanWatch {
  std::atomic<bool>& capture_busy;
  std::atomic<std::uint64_t>& capture_generation;
  std::uint64_t generation_taken = 0;
  bool shown = false;  // set by the asking once it has shown the widget
};

// The asking's answer: the capture id of a plan the service made, or none,
// with whether it gave up waiting for a plan the service said was due.
struct ServicePlanAnswer {
  std::optional<std::string> capture_id;
  bool gave_up = false;
};

// The plan services and widget steps the scheduler fires through; tests
// fake them.
class DailyPlanServices {
 public:
  virtual ~DailyPlanServices() = default;
  // Asks the sync service for today's plan; blocks while it waits for one
  // the service says is due.
  virtual ServicePlanAnswer ask_service(const AppHandle& app, const std::string& today, DailyPlanWatch& watch) = 0;
  // Shows the service's plan in the widget.
  virtual void show_service_plan(const AppHandle& app, const std::string& capture_id) = 0;
  // Starts the local planning capture on the runtime and returns at once.
  // It marks the day done when the plan lands; when it fails it shows the
  // widget's error and clears capture_busy if `generation` is still current.
  virtual void start_local_plan(const AppHandle& app, std::string today, std::uint64_t generation) = 0;
  // Places the widget and shows it; a failure to show is ignored.
  virtual void show_widget(const AppHandle& app) = 0;
  // Sends the widget a state ("processing", "error"...) with its payload.
  virtual void emit_widget_state(const AppHandle& app, std::string_view state, const json::Value& payload) = 0;
};

}  // namespace vantu::lib
