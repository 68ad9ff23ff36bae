// A capture's rule proposals and agent checks through the real run against
// the fake gateway: the saved rule and its card, the refusals that keep the
// rules as they were, the missing-reminder notice, and agent tasks kept out
// of plans and questions with the second round.
#include "app/capture/checks/capture_rule_proposals.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/capture/commands/organizer.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/recovery_store.h"
#include "app/rules/snapshot.h"
#include "app/rules/snapshot_check.h"
#include "core/rules/store.h"
#include "core/store/store.h"
#include "testing/capture_harness.h"

namespace vantu::pipeline {
namespace capture_rule_proposals_test {

using testing::CaptureHarness;
using testing::FakeModelGateway;

// An answer with one proposal and no actions, so whatever the card shows comes from the rule
// alone.
constexpr std::string_view kRuleOnly = R"({"actions":[],"rule_proposals":[{"instruction":"Put errands in Home","intent":"create"}]})";

// Runs captures in a harness whose model answers are scripted, then reads the cards and the
// database. The helpers and the run lock the store themselves, so a test that needs the lock takes
// it in a block of its own and lets go before calling them.
struct CaptureRules : ::testing::Test {
  CaptureHarness h;

  void SetUp() override {
    auto db = h.state().store.lock();
    // The scripted answers name the project Home, and the tasks inserted by the tests refer to its
    // id p1.
    ASSERT_TRUE(store::execute(*db, "INSERT INTO projects (id, name) VALUES ('p1', 'Home')"));
  }
  // The payload carries the rules snapshot, so a rule the capture should know must be added before
  // this call, and one that should count as a change after it.
  capture_recovery::Pending payload(std::string_view transcript) {
    auto p = h.payload(transcript);
    h.store(p);
    return p;
  }
  // Scripts one answer for one model call. A test whose capture asks twice scripts the first
  // answer itself and passes the second here, or scripts both and calls run_organizer directly.
  std::expected<void, std::string> run(capture_recovery::Pending p, std::string_view answer) {
    h.gateway.script({.status = 200, .body = FakeModelGateway::chat_answer(answer)});
    return run_organizer(std::move(p), h.app());
  }
  std::pair<std::string, json::Value> last_card() {
    auto states = h.widget_states();
    // With no card shown, the empty pair makes the state comparison fail, where back() on an empty
    // vector would be undefined.
    return states.empty() ? std::pair<std::string, json::Value>{} : states.back();
  }
  std::int64_t count(std::string_view sql) {
    auto db = h.state().store.lock();
    // A query that fails gives -1, which can't be mistaken for a row count.
    return store::query_row(*db, sql, [](const store::Row& r) { return r.int64(0); }).value_or(-1);
  }
  void active_rule(std::string id, std::string instruction) {
    auto db = h.state().store.lock();
    rules::Rule rule{std::move(id), std::move(instruction), rules::RuleState::Active, 1, "2026-03-01T10:00:00Z",
                     "2026-03-01T10:00:00Z", std::nullopt, std::nullopt, std::nullopt};
    // Written straight to the store under the owner "local", past the approval step, so the rule
    // is active at once.
    ASSERT_TRUE(rules::store_local_rule(*db, "local", rule));
  }
  void plan_excludes_agents() {
    h.state().settings.with([](settings::Settings& s) { s.plan_excludes_agents = true; });
  }
};

TEST_F(CaptureRules, ARuleOnlyAnswerEndsOnTheReviewCard) {
  auto outcome = run(payload("always put errands in home"), kRuleOnly);
  ASSERT_TRUE(outcome) << outcome.error();
  auto [state, card] = last_card();
  EXPECT_EQ(state, "rule-review");
  // This sentence, and not the one about changed rules, shows that saving a pending rule doesn't
  // itself trip the recheck that follows the save.
  EXPECT_EQ(card["summary"].get<std::string>(), "Rule awaiting approval.");
  ASSERT_EQ(card["rules"].size(), 1u);
  EXPECT_EQ(card["rules"][0]["instruction"].get<std::string>(), "Put errands in Home");
  EXPECT_EQ(card["rules"][0]["state"].get<std::string>(), "pending");
  // The rule is already in the table while it waits; its pending state is what keeps it from being
  // active.
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_rules"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
}

TEST_F(CaptureRules, AProposalMatchingAnActiveRuleSavesNothing) {
  // Added before the payload is built, so the snapshot and the store agree and the save isn't
  // refused for changed rules.
  active_rule("r1", "Put errands in Home");
  auto outcome = run(payload("always put errands in home"), kRuleOnly);
  ASSERT_TRUE(outcome) << outcome.error();
  auto [state, card] = last_card();
  // A match alone doesn't stop for review: awaiting_approval stays empty and the run goes on to
  // the normal card.
  EXPECT_EQ(state, "done");
  EXPECT_EQ(card["summary"].get<std::string>(), "Rule already active.");
  EXPECT_EQ(json::dump(card["applied"]["pipeline_notes"]), R"(["Rule already active: Put errands in Home"])");
  // The one row is the rule added above; a second would mean the proposal had been saved as well.
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_rules"), 1);
}

TEST_F(CaptureRules, RulesChangedAfterTheSaveEndOnTheReviewCardWithoutTasks) {
  auto p = payload("always put errands in home and add call Bob");
  // The rows are called by hand so that a rule can be changed between the save and the recheck, a
  // moment a full run gives the test no hold on.
  OrganizerRun r{.app = h.app(), .payload = std::move(p)};
  r.answer = *prompt::llm_response_from_json(
      R"({"actions":[{"type":"create_task","project":"Home","title":"Call Bob"}],)"
      R"("rule_proposals":[{"instruction":"Put errands in Home","intent":"create"}]})");
  ASSERT_EQ(save_proposals_row(r), StepEnd::Next);
  ASSERT_EQ(r.awaiting_approval.size(), 1u);
  // An active rule changes the rules in force, so the snapshot taken with the payload no longer
  // matches.
  active_rule("r9", "Be brief");
  // Ended and not an error: the rule is already committed, so the user must be shown it even
  // though the task is given up.
  ASSERT_EQ(recheck_after_save_row(r), StepEnd::Ended);
  auto [state, card] = last_card();
  EXPECT_EQ(state, "rule-review");
  EXPECT_EQ(card["summary"].get<std::string>(),
            "The rule is saved for approval. Task changes were not applied because the rules changed.");
  // The whole object is compared, so it also proves that no task change is reported beside the
  // note.
  EXPECT_EQ(card["applied"], (json::Value{{"pipeline_notes", json::Value::array({std::string(rules::kRulesChanged)})}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
  // Nothing is left waiting for an answer to a question; the review card closes the capture.
  EXPECT_FALSE(h.state().awaiting.take());

  // Nothing saved: the same change fails the run instead.
  OrganizerRun bare{.app = h.app(), .payload = payload("add call Bob")};
  active_rule("r10", "Be kind");
  auto failed = recheck_after_save_row(bare);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), rules::kRulesChanged);
}

TEST_F(CaptureRules, ACommitFailingAfterTwoSavedRulesShowsTheReview) {
  {
    auto db = h.state().store.lock();
    // The trigger refuses each insert into tasks and leaves account_rules alone, so the rules are
    // saved first and the task commit then fails.
    ASSERT_TRUE(store::execute(*db, "CREATE TEMP TRIGGER no_tasks BEFORE INSERT ON tasks BEGIN "
                                    "SELECT RAISE(ABORT, 'disk says no'); END"));
  }
  // The run still reports success, because with rules saved the failed commit is told on the card
  // and not as an error.
  ASSERT_TRUE(run(payload("rules and a task"),
                  R"({"actions":[{"type":"create_task","project":"Home","title":"Call Bob"}],)"
                  R"("rule_proposals":[{"instruction":"Be brief","intent":"create"},{"instruction":"Put errands in Home","intent":"create"}]})"));
  auto [state, card] = last_card();
  EXPECT_EQ(state, "rule-review");
  EXPECT_EQ(card["summary"].get<std::string>(), "The rule is saved for approval. Task changes could not be saved.");
  EXPECT_EQ(card["rules"].size(), 2u);
  ASSERT_EQ(card["applied"]["pipeline_notes"].size(), 1u);
  // The database's own message reaches the notes, so the user can see why the tasks are missing.
  EXPECT_NE(card["applied"]["pipeline_notes"][0].get<std::string>().find("disk says no"), std::string::npos);
  std::string size;
  // Keeps the last matching call, since earlier states of the same run may have set a size of
  // their own.
  for (const auto& call : h.desktop().windows->calls())
    if (call.starts_with("set_size widget")) size = call;
  EXPECT_EQ(size, "set_size widget 440x264");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
  // Both rules survive the failed commit because their savepoint was released before the tasks
  // were tried.
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_rules"), 2);
  EXPECT_FALSE(h.state().awaiting.take());
}

TEST_F(CaptureRules, ARefusedSaveKeepsTheRulesAsTheyWere) {
  auto p = payload("two rules");
  std::vector<rules::RuleProposal> two{{.instruction = "Be brief"}, {.instruction = "Put errands in Home"}};
  auto session = p.account.generation;

  // A generation one too high stands for no current capture, so the call is refused at its first
  // check, before any lock is taken.
  auto ended = save_rule_proposals(h.app(), p.rules_snapshot, two, p.gen + 1, session);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), kCaptureEndedBeforeRules);

  {
    auto db = h.state().store.lock();
    // The first rule sees a count of 0 and goes in; the second sees 1 and is refused, so the
    // failure comes with one rule already written.
    ASSERT_TRUE(store::execute(*db, "CREATE TEMP TRIGGER one_rule BEFORE INSERT ON account_rules "
                                    "WHEN (SELECT COUNT(*) FROM account_rules) >= 1 "
                                    "BEGIN SELECT RAISE(ABORT, 'second rule refused'); END"));
  }
  auto failed = save_rule_proposals(h.app(), p.rules_snapshot, two, p.gen, session);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("second rule refused"), std::string::npos);
  // ABORT undoes just the failing statement, so without the savepoint the first rule would remain
  // and the count would be 1. Zero shows that it was rolled back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_rules"), 0);
  // The outbox is written in the same savepoint, so no change is left queued for a rule that
  // doesn't exist.
  EXPECT_EQ(count("SELECT COUNT(*) FROM rule_outbox"), 0);
}

TEST_F(CaptureRules, AnUnsetReminderIsNoticed) {
  // The words ask for a reminder but the answer only creates a task, which is the gap the notice
  // looks for.
  ASSERT_TRUE(run(payload("remind me to call mum on Friday"),
                  R"({"actions":[{"type":"create_task","project":"Home","title":"Call mum"}],"summary":"Added."})"));
  auto [state, card] = last_card();
  ASSERT_EQ(state, "done");
  // The model's own "Added." is replaced, as it would let the user believe the reminder was set.
  EXPECT_EQ(card["summary"].get<std::string>(), "The requested reminder was not set.");
  // Looks for the note among all of them, so other notes on the card don't break the test.
  bool noticed = false;
  for (const auto& note : card["applied"]["pipeline_notes"])
    noticed |= note.get<std::string>() ==
               "Reminder not saved: Vantu did not return a reminder action. Please try the reminder again.";
  EXPECT_TRUE(noticed) << json::dump(card);
}

TEST_F(CaptureRules, AgentSlotsAreWithheldFromAPlan) {
  plan_excludes_agents();
  {
    auto db = h.state().store.lock();
    // The origin tells the tasks apart: a1 and a2 come from agents through mcp, v1 was spoken by
    // the user.
    ASSERT_TRUE(store::execute(*db, "INSERT INTO tasks (id, project_id, title, origin) VALUES "
                                    "('a1', 'p1', 'Review the parser PR', 'mcp'), "
                                    "('a2', 'p1', 'Fix flaky login test', 'mcp'), ('v1', 'p1', 'Email Anna', 'voice')"));
  }
  // Lines two and four name agents' tasks. Gym and Lunch match no task at all and must stay in the
  // plan, as must the user's own Email Anna.
  constexpr std::string_view kLines[] = {"9:00-9:30 \u00b7 Email Anna", "9:30-10:30 \u00b7 Review the parser PR",
                                         "10:30-11:00 \u00b7 Gym", "11:00-12:00 \u00b7 Fix flaky login test",
                                         "13:00-14:00 \u00b7 Lunch"};
  json::Value lines = json::Value::array();
  for (auto line : kLines) lines.push_back(std::string(line));
  json::Value plan = json::Value::object();
  plan["type"] = "propose_plan";
  plan["lines"] = lines;
  json::Value answer = json::Value::object();
  answer["actions"] = json::Value::array();
  answer["actions"].push_back(plan);
  answer["summary"] = "Planned 5 tasks for today";
  ASSERT_TRUE(run(payload("plan my day"), json::dump(answer)));

  auto [state, card] = last_card();
  ASSERT_EQ(state, "done");
  // Five planned lines less the two withheld make 3, so the number in the model's summary is
  // rewritten.
  EXPECT_EQ(card["summary"].get<std::string>(), "Planned 3 tasks for today");
  EXPECT_EQ(card["agents_left_out"].get<std::uint64_t>(), 2u);
  // One flag for each line of the full plan, in the same order, so the flags are only meaningful
  // beside the unshortened list.
  EXPECT_EQ(json::dump(card["agent_plan_withheld"]["agent_lines"]), "[false,true,false,true,false]");
  // The withheld copy keeps all five lines and the first summary, so the whole plan can be brought
  // back without asking the model again.
  EXPECT_EQ(card["agent_plan_withheld"]["lines"], lines);
  EXPECT_EQ(card["agent_plan_withheld"]["summary"].get<std::string>(), "Planned 5 tasks for today");
  EXPECT_TRUE(card["agent_replan"].is_null());
}

// A task list built without agents' tasks (a plan capture, or the second
// round of a re-ask) counts the open ones it left out on the done card; the
// offer to plan again with them stands for every capture but a plan one.
TEST_F(CaptureRules, AgentTasksLeftOutOfTheListAreCountedOnTheCard) {
  plan_excludes_agents();
  {
    auto db = h.state().store.lock();
    // Three tasks come from agents but a3 is done, so the expected count is 2.
    ASSERT_TRUE(store::execute(*db, "INSERT INTO tasks (id, project_id, title, origin, status) VALUES "
                                    "('a1', 'p1', 'Review the parser PR', 'mcp', 'todo'), "
                                    "('a2', 'p1', 'Fix flaky login test', 'mcp', 'todo'), "
                                    "('a3', 'p1', 'Bump the compiler', 'mcp', 'done'), "
                                    "('v1', 'p1', 'Email Anna', 'voice', 'todo')"));
  }
  struct Case {
    std::string input_kind;
    bool reask;
    bool replan_offered;
  };
  // The plan capture leaves agents out because of its kind, the voice one because of its re-ask
  // flag; only the second is offered a new plan.
  const Case cases[] = {{"plan", false, false}, {"voice", true, true}};
  for (const auto& c : cases) {
    auto p = payload("what should I do next");
    p.input_kind = c.input_kind;
    p.reask_without_agents = c.reask;
    // The harness is shared by both cases and its request list keeps growing, so each case counts
    // from where the last one ended.
    const std::size_t before = h.gateway.requests().size();
    ASSERT_TRUE(run(std::move(p), R"({"actions":[{"type":"create_task","project":"Home","title":"Water the ferns"}],)"
                                  R"("summary":"Added."})"));
    auto requests = h.gateway.requests();
    ASSERT_EQ(requests.size(), before + 1);
    // Checked on the request itself: the agent's task must be kept from the model, not just from
    // the card. Email Anna in the same body proves that a task list was sent.
    EXPECT_EQ(requests.back().body.find("Review the parser PR"), std::string::npos) << c.input_kind;
    EXPECT_NE(requests.back().body.find("Email Anna"), std::string::npos) << c.input_kind;

    auto [state, card] = last_card();
    ASSERT_EQ(state, "done") << c.input_kind;
    EXPECT_EQ(card["agents_left_out"].get<std::uint64_t>(), 2u) << c.input_kind;
    if (c.replan_offered) {
      // The offer carries what a new run needs: the same words, no answers yet, and the input kind
      // of this capture.
      EXPECT_EQ(json::dump(card["agent_replan"]),
                R"({"transcript":"what should I do next","answers":[],"input_kind":"voice"})");
    } else {
      EXPECT_TRUE(card["agent_replan"].is_null()) << json::dump(card["agent_replan"]);
    }
  }
}

// An agent's task past the window the model is shown is still an agent's
// task: the plan line and the question that name it are matched against the
// whole prompt list, not the window alone.
struct AgentPastTheWindow : CaptureRules {
  static constexpr std::string_view kAgentTask = "Migrate the billing tables";
  // The base set-up must come first, since the tasks below belong to its project. It drops its
  // store lock on return, so the lock can be taken again here.
  void SetUp() override {
    CaptureRules::SetUp();
    plan_excludes_agents();
    auto db = h.state().store.lock();
    // Newest first: the agent's task is made the oldest, so it comes last
    // whichever second the inserts run in.
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(store::execute(*db,
                                 "INSERT INTO tasks (id, project_id, title, origin, created_at) "
                                 "VALUES (?1, 'p1', ?2, 'voice', '2026-03-02 09:00:00')",
                                 fmt::format("v{:02}", i), fmt::format("Water the ferns {}", i)));
    }
    ASSERT_TRUE(store::execute(*db,
                               "INSERT INTO tasks (id, project_id, title, origin, created_at) "
                               "VALUES ('a1', 'p1', ?1, 'mcp', '2026-03-01 09:00:00')",
                               kAgentTask));
  }
  // The premise: the model was shown the first tasks, not the agent's.
  void expect_unseen(const FakeModelGateway::Request& request) {
    // Finding a user's task proves the list was sent; without that, the missing agent's task would
    // also be true of an empty body.
    EXPECT_NE(request.body.find("Water the ferns 0"), std::string::npos);
    EXPECT_EQ(request.body.find(kAgentTask), std::string::npos);
  }
};

TEST_F(AgentPastTheWindow, ItsPlanLineIsWithheld) {
  constexpr std::string_view kPlan =
      R"({"actions":[{"type":"propose_plan","lines":["9:00-9:30 \u00b7 Water the ferns 0",)"
      R"("9:30-11:00 \u00b7 Migrate the billing tables"]}],"summary":"Planned 2 tasks for today"})";
  ASSERT_TRUE(run(payload("plan my morning"), kPlan));
  auto requests = h.gateway.requests();
  // One request is enough: the line is withheld from the answer already given, with no second
  // round.
  ASSERT_EQ(requests.size(), 1u);
  expect_unseen(requests[0]);
  auto [state, card] = last_card();
  ASSERT_EQ(state, "done") << json::dump(card);
  EXPECT_EQ(card["summary"].get<std::string>(), "Planned 1 task for today");
  // The second line is flagged although the model was never shown that task, so the match can't
  // come from the list in the request.
  EXPECT_EQ(json::dump(card["agent_plan_withheld"]["agent_lines"]), "[false,true]");
  EXPECT_EQ(card["agents_left_out"].get<std::uint64_t>(), 1u);
}

TEST_F(AgentPastTheWindow, ItsEstimateQuestionIsDroppedAndTheCaptureAskedAgain) {
  constexpr std::string_view kAsk =
      R"({"actions":[],"clarifications":[{"id":"q","question":"How long will 'Migrate the billing tables' take?",)"
      R"("options":["30 minutes","1 hour","2 hours","Half a day"]}]})";
  constexpr std::string_view kSecondRound =
      R"({"actions":[{"type":"create_task","project":"Home","title":"Call the plumber"}],"summary":"Added."})";
  // The two answers are served in this order: the question first, then the task for the second
  // round.
  h.gateway.script({.status = 200, .body = FakeModelGateway::chat_answer(kAsk)});
  h.gateway.script({.status = 200, .body = FakeModelGateway::chat_answer(kSecondRound)});
  ASSERT_TRUE(run_organizer(payload("plan my morning"), h.app()));
  auto requests = h.gateway.requests();
  // The sole question named an agent's task, and dropping it left the answer with nothing to do,
  // so the capture was asked again.
  ASSERT_EQ(requests.size(), 2u);
  expect_unseen(requests[0]);
  auto [state, card] = last_card();
  EXPECT_EQ(state, "done") << json::dump(card);
  // The second answer is carried out in full, so the dropped question costs the user nothing but
  // the extra round.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title = 'Call the plumber'"), 1);
}

TEST_F(CaptureRules, EveryQuestionAboutAnAgentTaskAsksAgainWithoutThem) {
  plan_excludes_agents();
  {
    auto db = h.state().store.lock();
    ASSERT_TRUE(store::execute(*db, "INSERT INTO tasks (id, project_id, title, origin) VALUES "
                                    "('a1', 'p1', 'Migrate the billing tables', 'mcp')"));
  }
  constexpr std::string_view kAsk =
      R"({"actions":[],"clarifications":[{"id":"q","question":"How long will 'Migrate the billing tables' take?",)"
      R"("options":["30 minutes","1 hour","2 hours","Half a day"]}]})";
  auto p = payload("how long will the login fix take");
  h.state().settings.with([](settings::Settings& s) {
    s.triage.enabled = s.triage.clipboard = s.triage.screenshots = true;
  });
  // Both texts are searched for in the second request below, so they must not occur elsewhere in
  // the prompt.
  p.clip_image_png_b64 = "iVBORw0KGgo=";
  p.screenshot_jpeg_b64 = "/9j/4AAQ";
  // With the same answer scripted by run() as well, both rounds ask about the agent's task.
  h.gateway.script({.status = 200, .body = FakeModelGateway::chat_answer(kAsk)});
  auto outcome = run(std::move(p), kAsk);
  ASSERT_TRUE(outcome) << outcome.error();

  auto requests = h.gateway.requests();
  ASSERT_EQ(requests.size(), 2u);
  // This capture starts with the agent's task in its list; the second round is the one that leaves
  // it out.
  EXPECT_NE(requests[0].body.find("Migrate the billing tables"), std::string::npos);
  EXPECT_EQ(requests[1].body.find("Migrate the billing tables"), std::string::npos);
  // The clipboard image and the screenshot aren't sent again with the second round.
  EXPECT_EQ(requests[1].body.find("iVBORw0KGgo"), std::string::npos);
  EXPECT_EQ(requests[1].body.find("/9j/4AAQ"), std::string::npos);

  auto [state, card] = last_card();
  // The second round isn't followed by a third: the capture stops and asks the user, under the id
  // "ask-0" and not the model's "q".
  ASSERT_EQ(state, "clarify");
  EXPECT_EQ(card["clarifications"][0]["id"].get<std::string>(), "ask-0");
  // take() hands over the waiting capture and leaves none behind, so it is called once and the
  // result kept.
  auto waiting = h.state().awaiting.take();
  ASSERT_TRUE(waiting);
  // The re-ask flag held for the second round only and is cleared in what waits for the user's
  // reply.
  EXPECT_FALSE(waiting->payload.reask_without_agents);
  EXPECT_FALSE(waiting->payload.clip_image_png_b64);
  std::vector<std::string> guards;
  for (const auto& g : waiting->payload.guards) guards.push_back(g.guard);
  // One guard is recorded for each round, in order, so the record shows that both questions were
  // caught.
  EXPECT_EQ(guards, (std::vector<std::string>{"agent_questions", "agent_questions_reask"}));
}

}  // namespace capture_rule_proposals_test
}  // namespace vantu::pipeline
