/*
 * Gets the day's plan from the sync service when it has one, and otherwise makes it here by
 * running a capture. Asking ends in a capture id, in "plan here", or in giving up after a long
 * "due"; a failed request or a missing sign-in counts as "plan here", so trouble with the service
 * does not block the day. A service plan is read from the local history after a sync pass and
 * shown as a finished card. The busy flag and capture generation in AppState are shared with the
 * captures a user starts, so they are compared before this code takes the widget or reports an
 * error on it.
 */
#include "app/tasks/daily_plan.h"

#include <fmt/format.h>

#include "app/accounts/coordinator.h"
#include "app/accounts/entry.h"
#include "app/capture/checks/plan_text.h"
#include "app/capture/commands/live_control.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/history_display.h"
#include "app/capture/records/previous_turn.h"
#include "app/capture/run/control.h"
#include "app/capture/run/widget_state.h"
#include "app/settings/keychain.h"
#include "app/base/handle.h"
#include "app/base/logging.h"
#include "app/sync/history_sync.h"
#include "app/accounts/service_client.h"
#include "shared/base/unicode.h"

namespace vantu::server_plan {

Answer read_answer(const std::optional<std::string>& body) {
  // Each early return below gives a default Answer, whose state is Local, so an unreadable body
  // leads to planning here.
  if (!body) return {};
  auto value = json::parse(*body);
  if (!value || !value->is_object()) return {};
  auto state = value->find("state");
  if (state == value->end() || !state->is_string()) return {};
  if (*state == "due") return Answer{Answer::State::Due, {}};
  if (*state != "made") return {};
  auto id = value->find("capture_id");
  if (id == value->end() || !id->is_string()) return {};
  const std::string& text = id->get_ref<const std::string&>();
  // Trimming only decides whether the id is blank. The id is returned as sent, so " c1" stays "
  // c1", while " " becomes Local.
  if (unicode::trim(text).empty()) return {};
  return Answer{Answer::State::Made, text};
}

std::string describe(const Answer& answer) {
  switch (answer.state) {
    case Answer::State::Made: return fmt::format("Made(\"{}\")", answer.capture_id);
    case Answer::State::Due: return "Due";
    case Answer::State::Local: break;
  }
  return "Local";
}

std::optional<std::string> fetch_scheduled_plan(const sync_loop::ServiceClient& client, std::string_view day) {
  // The base URL may end in a slash, so it is trimmed before the path is added.
  const std::string url =
      fmt::format("{}/plan/scheduled?day={}", sync_loop::trim_base(client.base_url), net::url_encode(day));
  auto body = sync_loop::get_json(client, url);
  if (!body) return std::nullopt;
  return std::move(*body);
}

json::Value done_payload(std::string_view summary, const std::vector<std::string>& lines, bool speak,
                         bool reply_now) {
  json::Value out = json::Value::object();
  out["summary"] = std::string(summary);
  // The braces build an object with one key, not a list of two items. Without lines, `plan_lines`
  // is still present as an empty array.
  out["applied"] = json::Value{{"plan_lines", lines}};
  out["speak"] = speak;
  out["reply_now"] = reply_now;
  return out;
}

}  // namespace vantu::server_plan

namespace vantu::lib {
namespace {

auto daily_log() { return logging::logger(logging::kLibTarget); }

std::uint64_t daily_ms_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

void show_plan_widget(const AppHandle& app) {
  place_widget(app);
  // There may be no window service, and a failure to show is dropped: the plan goes on without the
  // widget.
  if (auto& windows = app.platform().windows) (void)windows->show(pipeline::kWidgetWindow);
}

// The history body of the service's plan, when it is here and readable.
std::optional<json::Value> read_plan_body(const AppHandle& app, const std::string& capture_id) {
  auto uid = firebase_auth::session_uid(process_auth());
  if (!uid) return std::nullopt;
  // The query is bound to the signed-in uid, so another account's entry with the same id is not
  // found. The text is copied out first and parsed once the store is released.
  auto text = app.state().store.with([&](store::Store& db) {
    return store::query_row(db, "SELECT body FROM capture_history WHERE owner_id = ?1 AND id = ?2",
                            store::read_text, *uid, capture_id);
  });
  if (!text) return std::nullopt;
  auto body = json::parse(*text);
  if (!body) return std::nullopt;
  return std::move(*body);
}

class ProgramPlanServices final : public DailyPlanServices {
 public:
  explicit ProgramPlanServices(PlanSleeper sleep) : sleep_(std::move(sleep)) {}

  ServicePlanAnswer ask_service(const AppHandle& app, const std::string& today, DailyPlanWatch& watch) override {
    return ask_service_for_daily_plan(app, today, watch, sleep_);
  }
  void show_service_plan(const AppHandle& app, const std::string& capture_id) override {
    // The qualifier is needed: inside the class the plain name finds this method, not the free
    // function.
    lib::show_service_plan(app, capture_id);
  }
  // The posted job runs after this returns, so it owns its copies of the handle and the day.
  // Nobody receives its result; it shows only in the widget, the settings and the log.
  void start_local_plan(const AppHandle& app, std::string today, std::uint64_t generation) override {
    // On the blocking pool: the plan waits on the model.
    app.runtime().blocking.post(
        [app, today = std::move(today), generation] { run_local_daily_plan(app, today, generation); });
  }
  void show_widget(const AppHandle& app) override { show_plan_widget(app); }
  void emit_widget_state(const AppHandle& app, std::string_view state, const json::Value& payload) override {
    pipeline::emit_widget_state(app, state, payload);
  }

 private:
  PlanSleeper sleep_;
};

}  // namespace

ServicePlanAnswer ask_service_for_daily_plan(const AppHandle& app, const std::string& today, DailyPlanWatch& watch,
                                             const PlanSleeper& sleep) {
  for (int request = 0; request < kServicePlanRequests; ++request) {
    const auto started = std::chrono::steady_clock::now();
    // The client is fetched again for each request, so a sign-out during the wait is noticed at
    // the next one: `answer` then keeps its default, Local, and the asking ends.
    auto client = firebase_auth::service_client_blocking(app);
    server_plan::Answer answer;
    if (!client) {
      daily_log()->info("daily plan: not signed in - planning here");
    } else {
      answer = server_plan::read_answer(server_plan::fetch_scheduled_plan(*client, today));
      daily_log()->info("daily plan: asked the service - {} in {} ms", server_plan::describe(answer),
                       daily_ms_since(started));
    }
    switch (answer.state) {
      case server_plan::Answer::State::Made: return ServicePlanAnswer{answer.capture_id, false};
      case server_plan::Answer::State::Local: return ServicePlanAnswer{};
      case server_plan::Answer::State::Due: break;
    }
    // The card can appear only at the first "due". If a capture is busy then, or the generation
    // taken was 4 and now reads 5, later requests do not show it either, even when that capture
    // has ended.
    if (request == 0 && !watch.shown && !watch.capture_busy.load() &&
        watch.capture_generation.load() == watch.generation_taken) {
      watch.shown = true;
      show_plan_widget(app);
      pipeline::emit_widget_state(app, "processing", json::Value{{"stage", "preparing"}, {"step", "service"}});
    }
    // Checked before the pause, so the last request is not followed by a wait: 91 requests with 90
    // pauses of 2 s make about three minutes, plus the requests' own time.
    if (request == kServicePlanRequests - 1) return ServicePlanAnswer{std::nullopt, true};
    // A wait cut short means the program is stopping, so this is not reported as giving up on the
    // service.
    if (!sleep(kServicePlanPause)) return ServicePlanAnswer{};
  }
  // Reached only if the request limit were zero or less, since the loop's last pass returns by
  // itself.
  return ServicePlanAnswer{std::nullopt, true};
}

void show_service_plan(const AppHandle& app, const std::string& capture_id) {
  // The card goes up before the history pass, which may take a while on the network. The result of
  // that pass is ignored because the lookup below decides what can be shown.
  show_plan_widget(app);
  pipeline::emit_widget_state(app, "processing", json::Value{{"stage", "preparing"}, {"step", "fetching"}});
  (void)capture_history::sync_history(app);

  const std::optional<json::Value> body = read_plan_body(app, capture_id);
  std::string summary(server_plan::kDefaultSummary);
  std::vector<std::string> lines;
  // The summary and the lines are read independently: a body whose summary is absent or not a
  // string still shows its lines under the default text.
  if (body) {
    if (auto found = body->find("summary"); found != body->end() && found->is_string()) {
      summary = found->get<std::string>();
    }
    lines = capture_history::read_result_lines(*body);
  }
  AppState& state = app.state();
  auto [speak, reply_now] = state.settings.with(
      [](const settings::Settings& s) { return std::pair(s.speak_results, s.reply_immediately); });
  // The turn is remembered before "done" is sent, so whatever reacts to the card already finds
  // this plan as the previous turn.
  pipeline::remember_previous_turn(state, capture_history::plan_previous_turn(summary, lines));
  daily_log()->info("daily plan: showing the service's plan - {} lines, speak {}", lines.size(), speak);
  pipeline::emit_widget_state(app, "done", server_plan::done_payload(summary, lines, speak, reply_now));
}

void run_local_daily_plan(const AppHandle& app, const std::string& today, std::uint64_t generation) {
  AppState& state = app.state();
  pipeline::CaptureInput input;
  input.input_kind = "plan";
  // The day is fixed here and travels with the capture. A question asked at 23:50 and answered at
  // 00:10 thus marks the day it was asked on.
  input.daily_plan_day = today;
  auto ran = pipeline::run_capture(std::move(input), std::chrono::steady_clock::now(), plan::kScheduledPlanPrompt,
                                   app, generation);
  if (ran) {
    // The capture's end has marked the day when it landed; this marks a
    // capture that ended before it reached the organizer. One that waits
    // for the user is marked once that wait ends.
    const bool waiting =
        state.awaiting.with([](const std::shared_ptr<pipeline::AwaitingCapture>& slot) { return slot != nullptr; });
    if (!waiting) mark_daily_plan_done(app, today, "landed");
    return;
  }
  daily_log()->error("daily plan: FAILED ({}) - left unmarked so the next tick retries", ran.error());
  // With a newer generation, the busy flag and the widget belong to another capture, and clearing
  // the flag would make that one look finished. The flag is cleared before the card is sent, so a
  // watcher that needs both must wait for both.
  if (state.capture_generation.load() == generation) {
    state.capture_busy.store(false);
    pipeline::emit_widget_state(app, "error", json::Value{{"message", ran.error()}});
  }
}

std::unique_ptr<DailyPlanServices> daily_plan_services(PlanSleeper sleep) {
  return std::make_unique<ProgramPlanServices>(std::move(sleep));
}

}  // namespace vantu::lib
