// The daily plan's services against the sync service's HTTP fake, signed in.
#include "app/tasks/daily_plan.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/accounts/signed_in_app_test_fixture.h"
#include "app/base/logging.h"
#include "app/shell/daily_plan_scheduler.h"

namespace vantu::lib {
namespace daily_plan_test {

using server_plan::Answer;

TEST(ServerPlanAnswer, ReadsMadeDueAndEverythingElseAsLocal) {
  struct Case {
    std::optional<std::string> body;
    Answer answer;
    std::string_view logged;
  };
  const Case cases[] = {
      {R"({"state":"made","capture_id":" c1"})", {Answer::State::Made, " c1"}, "Made(\" c1\")"},
      {R"({"state":"made","capture_id":" "})", {}, "Local"},
      {R"({"state":"Made","capture_id":"x"})", {}, "Local"},
      {R"({"state":"made"})", {}, "Local"},
      {R"({"state":"due","extra":1})", {Answer::State::Due, ""}, "Due"},
      {R"({"state":"due"} x)", {}, "Local"},
      {R"(["due"])", {}, "Local"},
      {std::nullopt, {}, "Local"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(server_plan::read_answer(c.body), c.answer) << c.body.value_or("(none)");
    EXPECT_EQ(server_plan::describe(server_plan::read_answer(c.body)), c.logged);
  }
  EXPECT_EQ(json::dump(server_plan::done_payload("Planned", {"09:00-09:30 · Email"}, true, false)),
            R"({"summary":"Planned","applied":{"plan_lines":["09:00-09:30 · Email"]},"speak":true,"reply_now":false})");
}

struct DailyPlan : accounts_test::SignedInApp {
  int pauses = 0;
  PlanSleeper sleep = [this](std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, std::chrono::milliseconds(2000));
    ++pauses;
    return true;
  };
  std::vector<std::pair<std::string, json::Value>> widget_states() {
    std::vector<std::pair<std::string, json::Value>> out;
    for (auto& [event, payload] : events()) {
      if (event != "widget-state") continue;
      auto value = json::parse(payload).value();
      out.emplace_back(value["state"].get<std::string>(), value["payload"]);
    }
    return out;
  }
  DailyPlanWatch watch() {
    auto& s = app->state();
    return DailyPlanWatch{s.capture_busy, s.capture_generation, s.capture_generation.load(), false};
  }
};

TEST_F(DailyPlan, AServiceStillMakingThePlanIsAsked91TimesThenGivenUp) {
  http.set_plan_default(R"({"state":"due"})");
  auto w = watch();
  ServicePlanAnswer answer = ask_service_for_daily_plan(app->app, "2026-03-02", w, sleep);
  EXPECT_EQ(answer.capture_id, std::nullopt);
  EXPECT_TRUE(answer.gave_up);
  EXPECT_TRUE(w.shown);
  EXPECT_EQ(pauses, 90);
  auto asked = http.requests("GET /plan/scheduled");
  ASSERT_EQ(asked.size(), 91u);
  EXPECT_EQ(asked[0].params.at("day"), "2026-03-02");
  EXPECT_EQ(asked[0].header("x-vantu-sync-version"), "4");
  EXPECT_EQ(widget_states(), (std::vector<std::pair<std::string, json::Value>>{
                                 {"processing", {{"stage", "preparing"}, {"step", "service"}}}}));
}

TEST_F(DailyPlan, AMadePlanAnswersItsCaptureAndALaterDueShowsNothing) {
  http.script_plan(R"({"state":"made","capture_id":"c1"})");
  auto w = watch();
  EXPECT_EQ(ask_service_for_daily_plan(app->app, "2026-03-02", w, sleep).capture_id, "c1");
  http.script_plan(R"({"state":"local"})");
  EXPECT_EQ(ask_service_for_daily_plan(app->app, "2026-03-02", w, sleep).gave_up, false);
  // A capture busy on the first "due": the card is not shown.
  app->state().capture_busy.store(true);
  http.script_plan(R"({"state":"due"})");
  http.script_plan(R"({"state":"made","capture_id":"c2"})");
  EXPECT_EQ(ask_service_for_daily_plan(app->app, "2026-03-02", w, sleep).capture_id, "c2");
  EXPECT_FALSE(w.shown);
  EXPECT_TRUE(widget_states().empty());
}

TEST_F(DailyPlan, ThePlanShownIsTheHistoryEntrysOrTheDefault) {
  show_service_plan(app->app, "missing");
  auto states = widget_states();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(),
            (std::pair<std::string, json::Value>{"processing", {{"stage", "preparing"}, {"step", "fetching"}}}));
  EXPECT_EQ(states.back().first, "done");
  EXPECT_EQ(states.back().second["summary"], std::string(server_plan::kDefaultSummary));
  EXPECT_EQ(states.back().second["applied"]["plan_lines"], json::Value::array());
}

TEST_F(DailyPlan, ALocalPlanAfterAServiceThatNeverFinishedSaysSo) {
  logging::LogCapture log;
  http.set_plan_default(R"({"state":"due"})");
  app->state().settings.with([](settings::Settings& s) {
    s.daily_plan_time = "00:00";
    s.plan_wait_for_presence = false;
    s.plan_days = {true, true, true, true, true, true, true};
    // With consent the planning capture runs; without it, it would end
    // quietly as a capture that is no longer current.
    s.ai_consent_at = "2026-01-01T00:00:00Z";
  });
  auto services = daily_plan_services(sleep);
  DailyPlanTries tries;
  auto plan = daily_plan_settings_of(app->state().settings.copy());
  EXPECT_EQ(daily_plan_tick(app->app, *services, plan, std::chrono::system_clock::now(), tries),
            DailyPlanTick::LocalPlanStarted);
  auto states = widget_states();
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[1], (std::pair<std::string, json::Value>{"processing", {{"stage", "planning_here"}}}));
  EXPECT_EQ(log.count("daily plan: Vantu's service has not finished your plan, so Vantu is making it here."), 1u);
  // No model can be reached here, so the local plan fails, clears the busy
  // flag and leaves the day unmarked. The flag clears before the error card
  // is sent, so the wait is for both.
  auto ended = [&] { return !app->state().capture_busy.load() && widget_states().back().first == "error"; };
  for (int i = 0; i < 3000 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(app->state().capture_busy.load());
  EXPECT_FALSE(app->state().settings.copy().last_daily_plan);
  EXPECT_EQ(widget_states().back().first, "error");
}

}  // namespace daily_plan_test
}  // namespace vantu::lib
