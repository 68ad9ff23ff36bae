// The day's plan: asking the sync service whether it made today's plan
// (waiting while it says the plan is due), showing the plan it made in the
// widget, and otherwise planning here by running a capture with the fixed
// prompt. The daily-plan scheduler of the shell decides when; these are the
// services it fires through (`daily_plan_services`).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tasks/daily_plan_services.h"
#include "shared/base/json.h"

namespace vantu::sync_loop {
struct ServiceClient;
}

namespace vantu::server_plan {

// What the service said about today's plan: made (with the history entry
// that holds it), due (still being made), or anything else, which means
// plan here.
struct Answer {
  enum class State { Made, Due, Local } state = State::Local;
  std::string capture_id;  // Made only, as sent
  bool operator==(const Answer&) const = default;
};

// Reads the answer's body: "made" with a capture id that is not blank, or
// "due"; no body, a body that is not a JSON object, another state or a
// blank id is Local.
Answer read_answer(const std::optional<std::string>& body);

// `Made("id")`, `Due` or `Local`, as the log shows it.
std::string describe(const Answer& answer);

// GET <service>/plan/scheduled?day=<day> with the sync conventions; the body
// text, or none for any failure (not logged here).
std::optional<std::string> fetch_scheduled_plan(const sync_loop::ServiceClient& client, std::string_view day);

// The widget's "done" payload of a plan the service made:
// {summary, applied: {plan_lines}, speak, reply_now}.
json::Value done_payload(std::string_view summary, const std::vector<std::string>& lines, bool speak,
                         bool reply_now);

inline constexpr std::string_view kDefaultSummary =
    "Your plan for today is ready. It will be in Transcripts in a moment.";

}  // namespace vantu::server_plan

namespace vantu::lib {

// Waits `duration`; false when the wait was cut short (the program stops).
using PlanSleeper = std::function<bool(std::chrono::milliseconds)>;

inline constexpr int kServicePlanRequests = 91;
inline constexpr std::chrono::milliseconds kServicePlanPause{2000};
inline constexpr std::string_view kPlanningHere =
    "Vantu's service has not finished your plan, so Vantu is making it here.";

// Asks the service up to 91 times, 2 s apart while it answers "due"; the
// first "due" shows the widget's "preparing" card unless a capture is busy,
// was started since, or the card is already up.
ServicePlanAnswer ask_service_for_daily_plan(const AppHandle& app, const std::string& today, DailyPlanWatch& watch,
                                             const PlanSleeper& sleep);

// Brings the service's plan in through one history pass and shows it on
// the widget's "done" card; never fails (a missing entry shows the default
// summary without lines).
void show_service_plan(const AppHandle& app, const std::string& capture_id);

// Runs the local plan's capture to its first end on the calling thread. The
// capture carries `today`, so the day is marked done when it lands, now or
// after the user answered its question or confirmed its plan, or when the
// user dismisses or declines it; a failure leaves the day open and is shown
// on the widget while the capture is still current.
void run_local_daily_plan(const AppHandle& app, const std::string& today, std::uint64_t generation);

// The plan services of the program, waiting between service requests
// with `sleep`.
std::unique_ptr<DailyPlanServices> daily_plan_services(PlanSleeper sleep);

}  // namespace vantu::lib
