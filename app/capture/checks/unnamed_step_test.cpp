// Chain row 17 on the headless program: the unnamed-task question, the
// referent service vouching for one task, and the round after the question.
#include "app/capture/checks/unnamed_step.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/capture/checks/referent_test_support.h"
#include "app/capture/commands/organizer.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/recovery_store.h"
#include "app/rules/snapshot.h"
#include "app/base/logging.h"
#include "core/permissions/permissions.h"
#include "core/store/projects.h"
#include "shared/prompt_text_context.h"
#include "testing/capture_harness.h"

namespace vantu::pipeline {
namespace unnamed_step_test {

namespace ro = referent_outcomes;
using store::Action;

store::Task task(std::string id, std::string title) {
  store::Task t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.project_name = "Home";
  t.status = "todo";
  return t;
}
Action done(std::string id) { return Action{Action::CompleteTask{.task_id = std::move(id)}}; }
// The title "x" is in no list, so the real titles in the expected questions must come from looking
// up the id.
Action del(std::string id) { return Action{Action::DeleteTask{.task_id = std::move(id), .title = "x"}}; }

// Runs the step on a hand-built run, with a signed-in fake service behind it and a capture of the
// log. Members are destroyed in reverse order, so the place of `s` ahead of the harness matters.
struct Step : ::testing::Test {
  referent_test_support::ReferentService s;  // outlives the program's pools
  testing::CaptureHarness h;
  logging::LogCapture logs;

  void SetUp() override {
    s.sign_in();
    s.keep_counts_in(h.state().data_dir);
  }
  // While the harness's credential store is still there: the service's own
  // clearing comes after the harness has gone and would leave u1 signed in
  // for the next test.
  void TearDown() override { (void)firebase_auth::clear_session(process_auth()); }

  OrganizerRun run_of(std::string transcript, std::vector<Action> actions) {
    OrganizerRun run{.app = h.app()};
    run.payload.capture_id = "01JTESTCAPTURE0000000000000";
    run.payload.transcript = std::move(transcript);
    // Taken from the live counter, so the run carries the generation the program is at.
    run.payload.gen = h.state().capture_generation.load();
    // Four open tasks form the window; the tests count on that number and on these titles.
    run.shown.window = {task("t1", "Water the ferns"), task("t2", "Pay the rent"), task("t3", "Call the plumber"),
                        task("t4", "Book the dentist")};
    std::vector<TaskSummary> listed;
    for (const auto& t : run.shown.window) listed.push_back({t.id, t.title, t.project_name});
    // Beyond the window: a task the model saw only elsewhere (a previous
    // turn, the clipboard, an answer).
    listed.push_back({"t9", "Renew the passport", "Home"});
    // The list takes the vector over, since `listed` ends with this function while the run is
    // returned.
    run.shown.listed = TaskList::owning(std::move(listed));
    run.answer.actions = std::move(actions);
    // This text shows up again in the guard records and, after a drop, behind the note.
    run.answer.summary = "Done.";
    return run;
  }
  std::vector<std::string> pipeline_lines() { return logs.texts("vantu_lib::pipeline"); }
  // Exactly one match: a line logged twice fails too, so tests that loop over cases use logs.count
  // instead.
  bool logged(std::string_view text) { return logs.count(text) == 1; }
  // The question of the first "clarify" state the widget was sent, or nullopt when nothing was
  // asked.
  std::optional<std::string> clarify_question() {
    for (auto& [state, payload] : h.widget_states())
      if (state == "clarify") return payload["clarifications"][0]["question"].get<std::string>();
    return std::nullopt;
  }
};

TEST_F(Step, AConfidentChoiceOfTheFlaggedTaskPassesWithoutAQuestion) {
  // Together with 0.969 in the next test this pins the floor: 0.97 passes, 0.969 does not.
  s.answer(R"({"choice":"t1","confidence":0.97})");
  // "Buy bread" shares no word with any title, so the completion of t1 is flagged.
  auto run = run_of("Buy bread", {done("t1")});
  ASSERT_EQ(unnamed_tasks_step(run, std::chrono::seconds(5)), StepEnd::Next);
  const std::string q = "Just to check before I change anything: did you mean \"Water the ferns\"?";
  // Both records are kept in this order: the question that would have been asked, then the title
  // the service settled on.
  EXPECT_EQ(run.payload.guards, (std::vector<Guard>{{"unnamed_task", "Done.", q}, {"referent", q, "Water the ferns"}}));
  // Passing leaves the action in place for the steps that follow.
  EXPECT_EQ(run.answer.actions.size(), 1u);
  EXPECT_FALSE(clarify_question());
  EXPECT_TRUE(logged("task: the service says they meant t1 - not asking"));
  // A confidence of 0.97 is counted in the last of the five buckets.
  EXPECT_EQ(ro::current()->counts.acted, (ro::Buckets{0, 0, 0, 0, 1}));
  auto sent = s.fake.requests("POST /ai/referent");
  ASSERT_EQ(sent.size(), 1u);
  // The four window tasks are sent; t9, which is only in the longer list, is not.
  EXPECT_EQ((*json::parse(sent[0].body))["candidates"].size(), 4u);
}

// Three ways for a choice to fall short: just under the floor, without a confidence, and naming
// another task.
TEST_F(Step, AnyOtherAnswerAsks) {
  struct Case {
    std::string body;
    std::string line;
  };
  const Case cases[] = {
      {R"({"choice":"t1","confidence":0.969})", "task: the service names t1 below the floor - asking"},
      {R"({"choice":"t1"})", "task: the service names t1 below the floor - asking"},
      {R"({"choice":"t2","confidence":0.99})", "task: the service says t2 rather than t1 - asking"},
  };
  for (const auto& c : cases) {
    s.answer(c.body);
    auto run = run_of("Buy bread", {done("t1")});
    ASSERT_EQ(unnamed_tasks_step(run, std::chrono::seconds(5)), StepEnd::Ended) << c.body;
    // At least one, not exactly one: the log is kept across the cases and the first two write the
    // same line.
    EXPECT_GE(logs.count(c.line), 1u) << c.body;
    ASSERT_EQ(run.payload.clarifications.size(), 1u);
    EXPECT_EQ(run.payload.clarifications[0].id, "unnamed-task");
    // Only the question's own record; no "referent" record is added when the service's choice is
    // declined.
    EXPECT_EQ(run.payload.guards.size(), 1u);
    // Asking leaves something in the awaiting slot for the user's answer to come back to.
    auto waiting = h.state().awaiting.with([](const auto& slot) { return slot != nullptr; });
    EXPECT_TRUE(waiting);
  }
  EXPECT_EQ(logs.count("task: the service names t1 below the floor - asking"), 2u);
  // Every case ends in this line, whichever reason was logged before it.
  EXPECT_EQ(logs.count("task: nothing the user said names t1 - asking"), 3u);
  auto counts = ro::current()->counts;
  // 0.969 and 0.99 share the last bucket, while the choice without a confidence is counted apart:
  // 2 + 1 makes the three cases.
  EXPECT_EQ(counts.declined, (ro::Buckets{0, 0, 0, 0, 2}));
  EXPECT_EQ(counts.without_confidence, 1u);
}

TEST_F(Step, ALateServiceIsCountedAndTheQuestionAsked) {
  // The service holds its reply back, so the 100 ms run out, no choice comes back and the step
  // goes on to ask.
  s.hold();
  auto run = run_of("Buy bread", {done("t1")});
  // The checks here are EXPECT rather than ASSERT, so a failure still reaches let_go() at the end.
  EXPECT_EQ(unnamed_tasks_step(run, std::chrono::milliseconds(100)), StepEnd::Ended);
  EXPECT_EQ(ro::current()->counts.unavailable, 1u);
  EXPECT_EQ(clarify_question(), "Just to check before I change anything: did you mean \"Water the ferns\"?");
  s.let_go();
}

// With more than one flagged task the service is left out, even with four window tasks to offer.
TEST_F(Step, SeveralUnnamedTasksAreAskedAboutAtOnce) {
  auto run = run_of("what's on the screen right now", {del("t1"), del("t2")});
  // Any non-empty value will do: the step only tests that a screenshot is there, and with no clip
  // the source is "screen".
  run.payload.screenshot_jpeg_b64 = "/9j/";
  ASSERT_EQ(unnamed_tasks_step(run, std::chrono::seconds(5)), StepEnd::Ended);
  EXPECT_EQ(s.asked(), 0u);
  const auto& asked = run.payload.clarifications.at(0);
  // The verb follows the kind of the first flagged action, and two titles make it "them".
  EXPECT_EQ(asked.question,
            "Just to check before I change anything: your screen mentions \"Water the ferns\" and \"Pay the rent\". Delete them?");
  EXPECT_EQ(asked.options, (std::vector<std::string>{"Yes, \"Water the ferns\" and \"Pay the rent\"", "Skip"}));

  auto four = run_of("Buy bread", {done("t1"), done("t2"), done("t3"), done("t4")});
  ASSERT_EQ(unnamed_tasks_step(four, std::chrono::seconds(5)), StepEnd::Ended);
  // The question quotes three titles and counts the rest, here 4 - 3 = 1. The yes option quotes
  // all four, because the chosen option becomes guard text and has to name every task it confirms.
  EXPECT_EQ(four.payload.clarifications.at(0).question,
            "Just to check before I change anything: did you mean \"Water the ferns\", \"Pay the rent\", \"Call the plumber\" and 1 more?");
  EXPECT_EQ(four.payload.clarifications.at(0).options.front(), "Yes, \"Water the ferns\", \"Pay the rent\", \"Call the plumber\" and \"Book the dentist\"");
}

TEST_F(Step, TheRoundAfterTheQuestionKeepsOnlyWhatTheUserConfirmed) {
  const std::string q = "Just to check before I change anything: did you mean \"Water the ferns\"?";
  auto skipped = run_of("Buy bread", {done("t1")});
  // The question is what marks this as the round after. It quotes the title as well, yet t1 is
  // dropped, so only the reply counts as the user's words.
  skipped.payload.answers = {{q, "Skip"}};
  ASSERT_EQ(unnamed_tasks_step(skipped, std::chrono::seconds(5)), StepEnd::Next);
  EXPECT_TRUE(skipped.answer.actions.empty());
  EXPECT_EQ(skipped.answer.summary, "Left 'Water the ferns' alone. Done.");
  // The record has no earlier text, only the titles that were left alone.
  EXPECT_EQ(skipped.payload.guards, (std::vector<Guard>{{"drop_unnamed", std::nullopt, "Water the ferns"}}));
  EXPECT_TRUE(logged("task: leaving 1 task(s) alone - the user did not confirm"));

  auto confirmed = run_of("Buy bread", {done("t1")});
  // The reply quotes the title and is joined to the transcript, so t1 now counts as named and
  // nothing is flagged.
  confirmed.payload.answers = {{q, "Yes, \"Water the ferns\""}};
  ASSERT_EQ(unnamed_tasks_step(confirmed, std::chrono::seconds(5)), StepEnd::Next);
  EXPECT_EQ(confirmed.answer.actions.size(), 1u);
  EXPECT_EQ(confirmed.answer.summary, "Done.");
  // A confirmed round leaves no trace: no record, and the summary stays as the model wrote it.
  EXPECT_TRUE(confirmed.payload.guards.empty());
  EXPECT_EQ(s.asked(), 0u);

  // An answer that asks something itself skips the guard.
  auto asking = run_of("Buy bread", {done("t1")});
  // Set on the model's answer, not on the payload, since that is where the step looks before
  // anything else.
  asking.answer.clarifications = {{"q1", "Which one?", {}}};
  EXPECT_EQ(unnamed_tasks_step(asking, std::chrono::seconds(5)), StepEnd::Next);
  EXPECT_TRUE(asking.payload.guards.empty());
}

TEST_F(Step, ATaskOutsideTheWindowIsAskedAboutToo) {
  struct Case {
    std::vector<std::string> previous;
    bool asks;
  };
  // t9 is in the candidate list but not in the window, so it can be flagged though the prompt did
  // not show it there.
  const Case cases[] = {
      {{}, true},
      {{"t9", "t2"}, true},  // a turn about two tasks gives no "it"
      {{"t9"}, false},       // right after a turn about that one task
  };
  for (const auto& c : cases) {
    auto run = run_of("Delete it", {del("t9")});
    if (!c.previous.empty()) {
      run.previous = PreviousTurn{"said", "replied", {}};
      // The id stands in for the title too; the guard's inputs take only the ids.
      for (const auto& id : c.previous) run.previous->named_tasks.emplace_back(id, id);
    }
    auto ended = unnamed_tasks_step(run, std::chrono::seconds(5));
    // The result may hold an error, so it is checked before it is read.
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended == StepEnd::Ended, c.asks) << c.previous.size();
    if (c.asks) {
      ASSERT_EQ(run.payload.clarifications.size(), 1u);
      EXPECT_EQ(run.payload.clarifications[0].question,
                "Just to check before I change anything: did you mean \"Renew the passport\"?");
    }
    // Asking does not strip the action either; removal waits for the round after the question.
    EXPECT_EQ(run.answer.actions.size(), 1u);
  }
  // The round after "Skip" drops it the same way.
  auto skipped = run_of("Delete it", {del("t9")});
  skipped.payload.answers = {{"Just to check before I change anything: did you mean \"Renew the passport\"?", "Skip"}};
  ASSERT_EQ(unnamed_tasks_step(skipped, std::chrono::seconds(5)), StepEnd::Next);
  EXPECT_TRUE(skipped.answer.actions.empty());
}

// Goes through run_organizer instead of calling the step, to show that the vouched action reaches
// the database.
TEST_F(Step, TheOrganizerCommitsWhatTheServiceVouchedFor) {
  std::string id;
  {
    // The braces give the store lock back before the organizer runs, which has to write to the
    // same store.
    auto db = h.state().store.lock();
    std::vector<std::string> created;
    ASSERT_TRUE(store::create_project(*db, "Home", created).value());
    // The same user the fixture signs in, so the project's owner and the session agree.
    ASSERT_TRUE(permissions::set_owner_uid(*db, "u1"));
    ASSERT_TRUE(store::execute(*db, "INSERT INTO tasks (id, project_id, title, status, created_at) VALUES "
                                    "('t1', (SELECT id FROM projects WHERE name='Home'), 'Water the ferns', 'todo', "
                                    "'2025-01-01T00:00:00Z')"));
  }
  s.answer(R"({"choice":"t1","confidence":0.99})");
  auto p = h.payload("Buy bread");
  // The answer is supplied with the payload, so this test scripts no model reply.
  p.held_answer = prompt::LlmResponse{};
  p.held_answer->actions = {done("t1")};
  h.store(p);
  auto outcome = run_organizer(std::move(p), h.app());
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(s.asked(), 1u);
  auto status = store::query_row(*h.state().store.lock(), "SELECT status FROM tasks WHERE id='t1'",
                                 [](const store::Row& r) { return r.text(0); });
  // The stored status proves the completion was carried out, not merely let through.
  EXPECT_EQ(status, "done");
  EXPECT_FALSE(clarify_question());
}

// The whole road against the fake model: the previous turn named two tasks,
// one of them far outside the window, and the model deletes that one by the
// id it saw there. Nothing is deleted before the user answers.
TEST(UnnamedRoad, ADeletionOfATaskOutsideTheWindowWaitsForTheAnswer) {
  testing::CaptureHarness h;
  // Nobody signed in (the own key's route); cleared once the harness's
  // credential store is in place, which the clearing needs.
  (void)firebase_auth::clear_session(process_auth());
  // Ten more than the window has rows, so the oldest task cannot be in it.
  const std::size_t tasks = prompt_text::kWindowRows + 10;
  {
    auto db = h.state().store.lock();
    std::vector<std::string> created;
    ASSERT_TRUE(store::create_project(*db, "Home", created).value());
    for (std::size_t i = 0; i < tasks; ++i) {
      // Older tasks list later: "old" is the oldest, past the window's rows.
      const std::string id = i == 0 ? "old" : fmt::format("t{:02}", i);
      const std::string title = i == 0 ? "Renew the passport" : fmt::format("Chore number {}", i);
      // `i` is also the minute of the creation time, which orders the tasks; the total must stay
      // within 60 for the times to be valid.
      ASSERT_TRUE(store::execute(*db, fmt::format("INSERT INTO tasks (id, project_id, title, status, created_at) "
                                                  "VALUES ('{}', (SELECT id FROM projects WHERE name='Home'), '{}', "
                                                  "'todo', '2025-01-01T00:{:02}:00Z')",
                                                  id, title, i)));
    }
  }
  // Two named tasks, so "that one" does not settle which is meant and the deletion is flagged.
  remember_previous_turn(h.state(), build_previous_turn("what is overdue", "Two tasks are overdue.",
                                                        std::vector<NamedTaskPair>{{"old", "Renew the passport"},
                                                                                   {"t01", "Chore number 1"}}));
  // Needs the turn stored just above: the slot is dereferenced without a test.
  h.state().follow_up.with([](std::optional<lib::StoredTurn>& slot) { slot->offer = lib::FollowUpOffer::requested; });
  // The model claims the deletion in its summary, but the action is still only a proposal at that
  // point.
  h.gateway.script({.status = 200,
                    .body = testing::FakeModelGateway::chat_answer(
                        R"({"actions":[{"type":"delete_task","task_id":"old","title":"Renew the passport"}],)"
                        R"("summary":"Deleted it."})")});

  auto p = h.payload("Delete that one");
  h.store(p);
  auto outcome = run_organizer(std::move(p), h.app());
  ASSERT_TRUE(outcome) << outcome.error();

  // Counts the row itself, so the test fails if the deletion ran before the question was answered.
  auto count = store::query_row(*h.state().store.lock(), "SELECT COUNT(*) FROM tasks WHERE id='old'",
                                [](const store::Row& r) { return r.int64(0); });
  EXPECT_EQ(count, 1);
  std::optional<std::string> asked;
  // Each match overwrites the one before, so the last question shown is the one compared.
  for (auto& [state, payload] : h.widget_states())
    if (state == "clarify") asked = payload["clarifications"][0]["question"].get<std::string>();
  EXPECT_EQ(asked, "Just to check before I change anything: did you mean \"Renew the passport\"?");
}

}  // namespace unnamed_step_test
}  // namespace vantu::pipeline
