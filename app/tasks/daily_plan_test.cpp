// The daily plan's services against the sync service's HTTP fake, signed in.
#include "app/tasks/daily_plan.h"

#include <algorithm>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/accounts/signed_in_app_test_fixture.h"
#include "app/base/logging.h"
#include "app/capture/commands/live_answers.h"
#include "app/capture/commands/live_crop.h"
#include "app/capture/commands/live_plan.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/run/control.h"
#include "app/shell/daily_plan_scheduler.h"
#include "core/store/folders.h"
#include "testing/capture_harness.h"

namespace vantu::lib {
namespace daily_plan_test {

using server_plan::Answer;

TEST(ServerPlanAnswer, ReadsMadeDueAndEverythingElseAsLocal) {
  struct Case {
    std::optional<std::string> body;
    Answer answer;
    std::string_view logged;
  };
  // The empty braces stand for Local. The rows fix some narrow points: the id keeps its leading
  // space, "Made" with a capital is not a known state, unknown extra fields are ignored, and text
  // after the closing brace spoils the whole body.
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
  // The comparison is on the dumped text, so it fixes the order of the keys as well as their
  // values.
  EXPECT_EQ(json::dump(server_plan::done_payload("Planned", {"09:00-09:30 · Email"}, true, false)),
            R"({"summary":"Planned","applied":{"plan_lines":["09:00-09:30 · Email"]},"speak":true,"reply_now":false})");
}

struct DailyPlan : accounts_test::SignedInApp {
  int pauses = 0;
  // Returns at once and reports a full wait, so three minutes of polling take no time here. The
  // count tells how often the asking paused.
  PlanSleeper sleep = [this](std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, std::chrono::milliseconds(2000));
    ++pauses;
    return true;
  };
  // Returns the widget states sent so far in the test, in order, and not just those since the last
  // call.
  std::vector<std::pair<std::string, json::Value>> widget_states() {
    std::vector<std::pair<std::string, json::Value>> out;
    for (auto& [event, payload] : events()) {
      if (event != "widget-state") continue;
      auto value = json::parse(payload).value();
      out.emplace_back(value["state"].get<std::string>(), value["payload"]);
    }
    return out;
  }
  // The two atomics are references into the app's own state, so a flag set after this call is
  // still seen through the watch. The generation, by contrast, is copied at the moment of the
  // call.
  DailyPlanWatch watch() {
    auto& s = app->state();
    return DailyPlanWatch{s.capture_busy, s.capture_generation, s.capture_generation.load(), false};
  }
};

TEST_F(DailyPlan, AServiceStillMakingThePlanIsAsked91TimesThenGivenUp) {
  // The default answers every request that has no scripted answer, which suits a service that
  // stays "due" to the end.
  http.set_plan_default(R"({"state":"due"})");
  auto w = watch();
  ServicePlanAnswer answer = ask_service_for_daily_plan(app->app, "2026-03-02", w, sleep);
  EXPECT_EQ(answer.capture_id, std::nullopt);
  EXPECT_TRUE(answer.gave_up);
  EXPECT_TRUE(w.shown);
  // One fewer than the requests, because the asking gives up right after the last answer instead
  // of pausing once more.
  EXPECT_EQ(pauses, 90);
  auto asked = http.requests("GET /plan/scheduled");
  ASSERT_EQ(asked.size(), 91u);
  EXPECT_EQ(asked[0].params.at("day"), "2026-03-02");
  EXPECT_EQ(asked[0].header("x-vantu-sync-version"), "4");
  // There were 91 "due" answers but only one card, since only the first of them may show it.
  EXPECT_EQ(widget_states(), (std::vector<std::pair<std::string, json::Value>>{
                                 {"processing", {{"stage", "preparing"}, {"step", "service"}}}}));
}

TEST_F(DailyPlan, AMadePlanAnswersItsCaptureAndALaterDueShowsNothing) {
  // Scripted answers are used up one per request, so each call below meets exactly the states
  // queued for it.
  http.script_plan(R"({"state":"made","capture_id":"c1"})");
  auto w = watch();
  EXPECT_EQ(ask_service_for_daily_plan(app->app, "2026-03-02", w, sleep).capture_id, "c1");
  http.script_plan(R"({"state":"local"})");
  // "local" gets no special treatment in the reader: like other unknown states it means plan here,
  // without having given up.
  EXPECT_EQ(ask_service_for_daily_plan(app->app, "2026-03-02", w, sleep).gave_up, false);
  // A capture busy on the first "due": the card is not shown.
  app->state().capture_busy.store(true);
  // The first request meets "due" while the flag is set, so it pauses without a card. The second
  // gets the plan, and `shown` is still false.
  http.script_plan(R"({"state":"due"})");
  http.script_plan(R"({"state":"made","capture_id":"c2"})");
  EXPECT_EQ(ask_service_for_daily_plan(app->app, "2026-03-02", w, sleep).capture_id, "c2");
  EXPECT_FALSE(w.shown);
  EXPECT_TRUE(widget_states().empty());
}

TEST_F(DailyPlan, ThePlanShownIsTheHistoryEntrysOrTheDefault) {
  // No history entry has this id, so the body lookup finds nothing and the card falls back to the
  // default summary with an empty list of lines.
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
  // The capture must exist before the tick, or the line counted below would be missed.
  logging::LogCapture log;
  http.set_plan_default(R"({"state":"due"})");
  // The tick below uses the real clock, so midnight as the plan time and all seven days switched
  // on make the plan due whenever the test runs.
  app->state().settings.with([](settings::Settings& s) {
    s.daily_plan_time = "00:00";
    s.plan_wait_for_presence = false;
    s.plan_days = {true, true, true, true, true, true, true};
    // With consent the planning capture runs; without it, it would end
    // quietly as a capture that is no longer current.
    s.ai_consent_at = "2026-01-01T00:00:00Z";
  });
  // These are the program's own services with only the pause replaced, so the local plan really
  // runs on the blocking pool and ends some time after the tick has returned.
  auto services = daily_plan_services(sleep);
  DailyPlanTries tries;
  auto plan = daily_plan_settings_of(app->state().settings.copy());
  EXPECT_EQ(daily_plan_tick(app->app, *services, plan, std::chrono::system_clock::now(), tries),
            DailyPlanTick::LocalPlanStarted);
  auto states = widget_states();
  // The first state is the "service" card from the asking and the second announces the plan made
  // here. The pool thread may already have added more, so the size is only a lower bound.
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[1], (std::pair<std::string, json::Value>{"processing", {{"stage", "planning_here"}}}));
  EXPECT_EQ(log.count("daily plan: Vantu's service has not finished your plan, so Vantu is making it here."), 1u);
  // No model can be reached here, so the local plan fails, clears the busy
  // flag and leaves the day unmarked. The flag clears before the error card
  // is sent, so the wait is for both.
  auto ended = [&] { return !app->state().capture_busy.load() && widget_states().back().first == "error"; };
  // Waits at most 3000 times 10 ms, about 30 s, and stops as soon as the plan has ended. The
  // checks after it report a run that never did.
  for (int i = 0; i < 3000 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(app->state().capture_busy.load());
  EXPECT_FALSE(app->state().settings.copy().last_daily_plan);
  EXPECT_EQ(widget_states().back().first, "error");
}

// ---- The scheduled plan over the real capture --------------------------------

constexpr std::string_view kPlanQuestion =
    R"({"actions":[],"clarifications":[{"id":"q1","question":"Which should come first today, the report or the )"
    R"(garden?","options":["The report","The garden"]}]})";
// Contains plan lines only, so it lands without asking the user.
constexpr std::string_view kPlanMade =
    R"({"actions":[{"type":"propose_plan","lines":["09:00-10:00 · The report"]}],"summary":"Report first."})";
// Deleting a folder needs the user's consent, so this answer leaves the capture waiting for a
// confirmation.
constexpr std::string_view kPlanDeletes =
    R"({"actions":[{"type":"delete_folder","name":"Old"}],"summary":"Cleared the old folder."})";

testing::FakeModelGateway::Answer chat(std::string_view content) {
  return {.status = 200, .body = testing::FakeModelGateway::chat_answer(content)};
}
const testing::FakeModelGateway::Answer kModelDown{.status = 500, .body = "{}"};

// 28 December 2026, a Monday, in UTC; the plan is due at 08:00 every day.
std::chrono::system_clock::time_point on(unsigned day, int hour, int minute) {
  using namespace std::chrono;
  return sys_days{year{2026} / December / day} + hours(hour) + minutes(minute);
}

// The program's plan services, with the local plan run to its first end (a
// question or a plan to confirm, the result, a failure) before the tick
// returns.
struct PlanHere final : DailyPlanServices {
  // Its sleeper does not wait, so a "due" answer from the service would not slow these tests.
  std::unique_ptr<DailyPlanServices> program = daily_plan_services([](std::chrono::milliseconds) { return true; });

  ServicePlanAnswer ask_service(const AppHandle& app, const std::string& today, DailyPlanWatch& watch) override {
    return program->ask_service(app, today, watch);
  }
  void show_service_plan(const AppHandle& app, const std::string& capture_id) override {
    program->show_service_plan(app, capture_id);
  }
  void start_local_plan(const AppHandle& app, std::string today, std::uint64_t generation) override {
    // Called directly rather than through the program's services, which would post it to the pool.
    // The checks after a tick can then read the result without waiting.
    run_local_daily_plan(app, today, generation);
  }
  void show_widget(const AppHandle& app) override { program->show_widget(app); }
  void emit_widget_state(const AppHandle& app, std::string_view state, const json::Value& payload) override {
    program->emit_widget_state(app, state, payload);
  }
};

// Each instance has its own harness, settings and log, so the cases of a table cannot mark the day
// for one another. `tries` lives as long as the instance, so failed tries add up over its ticks.
struct ScheduledPlan {
  testing::CaptureHarness h;
  PlanHere services;
  DailyPlanTries tries;
  logging::LogCapture log;

  ScheduledPlan() {
    h.state().settings.with([](settings::Settings& s) {
      s.daily_plan_time = "08:00";
      s.timezone = "UTC";
      s.plan_wait_for_presence = false;
      s.plan_days = {true, true, true, true, true, true, true};
    });
    auto db = h.state().store.lock();
    // The folder has to exist, or the plan that deletes "Old" would have nothing to delete.
    EXPECT_TRUE(store::create_folder(*db, "Old"));
  }
  DailyPlanTick tick(std::chrono::system_clock::time_point now) {
    // The settings are copied anew at each tick, so a day marked by the previous capture is seen
    // by the next one.
    return daily_plan_tick(h.app(), services, daily_plan_settings_of(h.state().settings.copy()), now, tries);
  }
  std::optional<std::string> last_plan() { return h.state().settings.copy().last_daily_plan; }
  std::optional<capture_recovery::Pending> waiting() {
    return h.state().awaiting.with(
        [](const std::shared_ptr<pipeline::AwaitingCapture>& slot) -> std::optional<capture_recovery::Pending> {
          if (!slot) return std::nullopt;
          // The payload is cloned while the slot is held, so a test can go on using it after the
          // capture has been answered or dismissed.
          return capture_recovery::clone_pending(slot->payload);
        });
  }
  // Counts the starts of a local plan for that day, whether or not the plan landed.
  std::size_t fired(std::string_view day) {
    return log.count(fmt::format("daily plan: firing for {} - widget shown, asking the model", day));
  }
};

TEST(ScheduledDailyPlan, APlanTheUserAnsweredOrDismissedIsMadeOnceThatDay) {
  struct Case {
    std::string_view name;
    std::string_view first;  // the model's first answer: it waits on the user
    std::function<void(ScheduledPlan&)> end;
    std::string_view how;
  };
  const Case cases[] = {
      {"question answered", kPlanQuestion,
       [](ScheduledPlan& p) {
         // The second answer must be queued first, because answering the question runs the next
         // model round inside the call.
         p.h.gateway.script(chat(kPlanMade));
         // The id is read from the waiting capture instead of being assumed to be the model's
         // "q1".
         EXPECT_TRUE(answer_clarifications(p.h.app(), {{p.waiting()->clarifications.at(0).id, "The report"}}));
       },
       "landed"},
      {"question dismissed", kPlanQuestion, [](ScheduledPlan& p) { dismiss_widget(p.h.app()); }, "dismissed"},
      {"plan confirmed", kPlanDeletes, [](ScheduledPlan& p) { EXPECT_TRUE(confirm_plan(p.h.app())); }, "landed"},
      {"plan declined", kPlanDeletes, [](ScheduledPlan& p) { cancel_plan(p.h.app()); }, "landed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduledPlan p;
    p.h.gateway.script(chat(c.first));
    EXPECT_EQ(p.tick(on(28, 9, 0)), DailyPlanTick::LocalPlanStarted);
    // Fatal on purpose: the steps below read the waiting capture and would otherwise use an empty
    // optional.
    ASSERT_TRUE(p.waiting());
    // While it waits for the user the day stays open, and no plan fires.
    EXPECT_EQ(p.tick(on(28, 9, 1)), DailyPlanTick::CaptureBusy);
    EXPECT_FALSE(p.last_plan());
    c.end(p);
    EXPECT_FALSE(p.waiting());
    EXPECT_EQ(p.last_plan(), "2026-12-28");
    // Looks in the file itself, since a mark held only in memory would be lost at a restart and
    // the day planned twice.
    EXPECT_NE(testing::slurp(p.h.test().dir.path() / "settings.json").find("\"2026-12-28\""), std::string::npos);
    // The wording depends on how the wait ended: dismissing a question logs "dismissed", whereas
    // declining a plan logs "landed" just as confirming does. All of them close the day.
    EXPECT_EQ(p.log.count(fmt::format("daily plan: {} - marked done for 2026-12-28", c.how)), 1u);
    // Taken after the capture has ended, so the later ticks are shown to send the model nothing,
    // even half an hour on.
    const std::size_t asked = p.h.gateway.request_count();
    for (int minute : {2, 3, 30}) EXPECT_EQ(p.tick(on(28, 9, minute)), DailyPlanTick::AlreadyDone);
    EXPECT_EQ(p.h.gateway.request_count(), asked);
    EXPECT_EQ(p.fired("2026-12-28"), 1u);
    EXPECT_EQ(p.log.count("daily plan: three tries failed today - trying again tomorrow"), 0u);
  }
}

TEST(ScheduledDailyPlan, AQuestionAnsweredAfterMidnightCountsForTheDayItWasAskedOn) {
  ScheduledPlan p;
  p.h.gateway.script(chat(kPlanQuestion));
  EXPECT_EQ(p.tick(on(28, 23, 50)), DailyPlanTick::LocalPlanStarted);
  // The question is still waiting, yet the answer is NotYet and not CaptureBusy: at 00:10 the new
  // day's 08:00 has not come, and that is decided before the busy flag.
  EXPECT_EQ(p.tick(on(29, 0, 10)), DailyPlanTick::NotYet);
  p.h.gateway.script(chat(kPlanMade));
  ASSERT_TRUE(answer_clarifications(p.h.app(), {{p.waiting()->clarifications.at(0).id, "The garden"}}));
  // The answer came on the 29th, but the capture carries the day of its tick, so the 28th is
  // marked and the 29th stays open.
  EXPECT_EQ(p.last_plan(), "2026-12-28");
  EXPECT_EQ(p.tick(on(29, 0, 11)), DailyPlanTick::NotYet);
  p.h.gateway.script(chat(kPlanMade));
  // Exactly 08:00 already counts as due.
  EXPECT_EQ(p.tick(on(29, 8, 0)), DailyPlanTick::LocalPlanStarted);
  EXPECT_EQ(p.fired("2026-12-29"), 1u);
  EXPECT_EQ(p.last_plan(), "2026-12-29");
  EXPECT_EQ(p.fired("2026-12-28"), 1u);
}

TEST(ScheduledDailyPlan, AFailedPlanIsTriedAgainAtTheNextWakeUpAndARePlanMarksNothing) {
  ScheduledPlan p;
  // Fails after its question was answered: the run is offered for a retry,
  // and dismissing that offer is not the user turning the plan down.
  p.h.gateway.script(chat(kPlanQuestion));
  EXPECT_EQ(p.tick(on(28, 9, 0)), DailyPlanTick::LocalPlanStarted);
  p.h.gateway.script(kModelDown);
  EXPECT_FALSE(answer_clarifications(p.h.app(), {{p.waiting()->clarifications.at(0).id, "The report"}}));
  // The flag must be clear even though a retry is on offer, or the next tick would answer
  // CaptureBusy instead of trying again.
  EXPECT_FALSE(p.h.state().capture_busy.load());
  dismiss_widget(p.h.app());
  EXPECT_FALSE(p.last_plan());
  // Fails in its first round.
  p.h.gateway.script(kModelDown);
  EXPECT_EQ(p.tick(on(28, 9, 1)), DailyPlanTick::LocalPlanStarted);
  EXPECT_FALSE(p.h.state().capture_busy.load());
  EXPECT_FALSE(p.last_plan());
  // Two runs have failed, but only one line is expected. The message is written where the
  // scheduled run ends in its first round; the failure after the answered question does not pass
  // through there.
  const auto lines = p.log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const logging::LogLine& l) { return l.text.starts_with("daily plan: FAILED ("); }),
            1);

  // The user's own re-plan, in the scheduled plan's words, lands and counts
  // for nothing; the third try lands and marks the day.
  p.h.gateway.script(chat(kPlanMade));
  // Comes between the second and third tries, so a day wrongly marked by it would turn the next
  // tick into AlreadyDone.
  ASSERT_TRUE(replan_with_agents(p.h.app(), std::nullopt));
  EXPECT_FALSE(p.last_plan());
  p.h.gateway.script(chat(kPlanMade));
  EXPECT_EQ(p.tick(on(28, 9, 2)), DailyPlanTick::LocalPlanStarted);
  EXPECT_EQ(p.last_plan(), "2026-12-28");
  EXPECT_EQ(p.log.count("daily plan: landed - marked done for 2026-12-28"), 1u);
  // The ticks at 9:00, 9:01 and 9:02 each fired once. The user's own re-plan is not among them.
  EXPECT_EQ(p.fired("2026-12-28"), 3u);
}

}  // namespace daily_plan_test
}  // namespace vantu::lib
