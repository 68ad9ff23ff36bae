/*
 * Exercises both research steps against a scripted model gateway and a real store, then one whole
 * organizer run and one app without a model route. The scripted replies are used up in the order
 * they were queued, so each test queues them in the order its searches happen. Results are read
 * back from the task details, the pipeline notes and the number of requests sent. Blocks that
 * touch the store directly release its lock before a step runs, because the steps lock it
 * themselves.
 */
#include "app/capture/apply/research_step.h"

#include <gtest/gtest.h>

#include "app/capture/commands/organizer.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/records/recovery_store.h"
#include "app/shell/test_app.h"
#include "core/actions/apply.h"
#include "core/history/local.h"
#include "core/language/research.h"
#include "core/store/tasks.h"
#include "testing/capture_harness.h"

namespace vantu::pipeline {
namespace research_step_test {

using vantu::testing::CaptureHarness;
using vantu::testing::FakeModelGateway;

// Gives each test a harness whose store holds the one project, "Home", that the created tasks
// name.
struct Research : ::testing::Test {
  CaptureHarness h;

  void SetUp() override {
    auto db = h.state().store.lock();
    ASSERT_TRUE(store::execute(*db, "INSERT INTO projects (id, name) VALUES ('p1', 'Home')"));
  }
  // Reads the generation and the account at the moment of the call, so the stamp matches the state
  // the step will compare it with.
  CaptureCurrency current() {
    return {h.state().capture_generation.load(), auth_coordinator::take_stamp(process_auth())};
  }
  // The answer's actions applied: a booking task and an ordinary one.
  std::vector<store::Action> created() {
    store::Action::CreateTask booking{.project = "Home", .title = "Book a table at Nola"};
    store::Action::CreateTask other{.project = "Home", .title = "Water plants", .due_date = "2026-05-01"};
    // The ordinary task comes first, so a step that simply took the first created task would write
    // to the wrong one. apply_actions fills in each created_id, which the caller reads from the
    // returned list.
    std::vector<store::Action> actions{store::Action(other), store::Action(booking)};
    auto db = h.state().store.lock();
    EXPECT_TRUE(store::apply_actions(*db, actions, store::TaskOrigin::Voice));
    return actions;
  }
  // A failed read, a missing task and NULL details all come back as nullopt, so tests assert on
  // the value before searching in it.
  std::optional<std::string> details(std::string_view id) {
    auto db = h.state().store.lock();
    auto task = store::get_task(*db, id);
    return task && *task ? (*task)->details : std::nullopt;
  }
};

TEST_F(Research, TheAnswersRequestLandsInTheBookingTaskAsACaptureOfItsOwn) {
  auto actions = created();
  // Index 1 is the booking task, as created() lists the ordinary one first.
  const std::string booking = *actions[1].get_if<store::Action::CreateTask>()->created_id;
  h.gateway.script({.body = FakeModelGateway::chat_answer("Nola opens at 6pm [1].")});
  store::Applied applied;
  research_request_step(h.app(), "c1", prompt::ResearchRequest{"Nola opening hours", {}}, actions, applied, current());
  EXPECT_EQ(applied.pipeline_notes, std::vector<std::string>{"Researched."});
  ASSERT_TRUE(details(booking));
  EXPECT_NE(details(booking)->find("Nola opens at 6pm"), std::string::npos);

  // Locked only now, after the details() calls above, which take the store lock themselves.
  auto db = h.state().store.lock();
  auto row = store::query_row(
      *db, "SELECT c.id, m.input_kind FROM captures c JOIN capture_local_meta m ON m.capture_id = c.id "
           "WHERE c.transcript = 'Researched this task.'",
      [](const store::Row& r) { return std::pair(r.text(0), r.text(1)); });
  // A row here shows that the findings became a capture with local metadata, not just an edit of
  // the task.
  ASSERT_TRUE(row);
  EXPECT_EQ(row->second, "typed");
}

TEST_F(Research, ABlankOrOpenRequestSearchesNothing) {
  auto actions = created();
  store::Applied applied;
  // Three reasons to do nothing, one per call: a question of blanks only, a need still open, and
  // no actions to find a booking task in.
  research_request_step(h.app(), "c1", prompt::ResearchRequest{"  \n", {}}, actions, applied, current());
  research_request_step(h.app(), "c1", prompt::ResearchRequest{"hours", {"which day"}}, actions, applied, current());
  research_request_step(h.app(), "c1", prompt::ResearchRequest{"hours", {}}, {}, applied, current());
  EXPECT_TRUE(h.gateway.requests().empty());
  EXPECT_TRUE(applied.pipeline_notes.empty());
}

TEST_F(Research, StaleFindingsAreSearchedAgainWithWhatChanged) {
  {
    // The inner scope gives the lock back before research_step reads the tasks.
    auto db = h.state().store.lock();
    ASSERT_TRUE(store::execute(*db, "INSERT INTO tasks (id, project_id, title, details) VALUES "
                                    "('t1', 'p1', 'Dinner', 'Location: Penang'), ('t2', 'p1', 'Lunch', NULL)"));
  }
  // "gone" has no task and uses up no reply, so t1 gets this answer and t2 gets the status 500.
  h.gateway.script({.body = FakeModelGateway::chat_answer("Try the night market.")});
  h.gateway.script({.status = 500, .body = "{}"});
  store::Applied applied;
  applied.research_stale = {{"gone", {"Date"}}, {"t1", {"Location", "Cuisine"}}, {"t2", {"Guests"}}};
  research_step(h.app(), "c1", applied, current());
  EXPECT_TRUE(applied.research_stale.empty());
  ASSERT_TRUE(details("t1"));
  // The line breaks on both sides prove that the note has a line of its own below the block's
  // first line. Penang comes from the task's "Location:" detail, and the two changed fields are
  // joined in lower case.
  EXPECT_NE(details("t1")->find("\n_Research redone for Penang - the location and cuisine changed._\n"),
            std::string::npos)
      << *details("t1");
  const std::vector<std::string> guests{"Guests"};
  // Three entries give two notes: t1 was written, t2 failed, and the missing task is passed over
  // silently.
  EXPECT_EQ(applied.pipeline_notes, (std::vector<std::string>{"Researched.", research::redo_failed_note(guests)}));
  EXPECT_EQ(h.gateway.requests().size(), 2u);
}

TEST_F(Research, TheOrganizerShowsTheStageAndNotesTheFindings) {
  // Stamped with whoever is signed in now, as a capture's first round does:
  // an earlier test may have left nobody signed in.
  auto p = h.payload("book a table at Nola and look up when it opens");
  ASSERT_TRUE(capture_recovery::store_payload(h.app(), p));
  // The first reply is the organizer's answer, which asks for research with no open needs; the
  // second reply answers the search.
  h.gateway.script({.body = FakeModelGateway::chat_answer(
                        R"({"actions":[{"type":"create_task","project":"Home","title":"Book a table at Nola"}],)"
                        R"("research":{"question":"Nola opening hours","needs":[]}})")});
  h.gateway.script({.body = FakeModelGateway::chat_answer("Nola opens at 6pm.")});
  auto outcome = run_organizer(std::move(p), h.app());
  ASSERT_TRUE(outcome) << outcome.error();
  auto states = h.widget_states();
  // Guards the size() - 2 index below, which would wrap around on a shorter list.
  ASSERT_GE(states.size(), 2u);
  // The researching stage has to be the last state before the final card.
  EXPECT_EQ(states[states.size() - 2],
            (std::pair<std::string, json::Value>{"processing", json::Value{{"stage", "researching"}}}));
  EXPECT_EQ(states.back().first, "done");
  EXPECT_EQ(states.back().second["applied"]["pipeline_notes"], json::Value::array({"Researched."}));
}

TEST(ResearchWithoutRoute, EveryStaleEntryGetsTheRedoFailedNote) {
  lib::test_support::TestApp app;
  store::Applied applied;
  // The second entry names no changed field, which covers the note's wording for an empty list as
  // well.
  applied.research_stale = {{"t1", {"Date"}}, {"t2", {}}};
  {
    auto db = app.state().store.lock();
    ASSERT_TRUE(store::execute(*db, "INSERT INTO projects (id, name) VALUES ('p1', 'Home')"));
    // Both tasks exist, so neither entry can drop out as a missing task and both must end in a
    // note.
    ASSERT_TRUE(store::execute(*db, "INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'p1', 'A'), "
                                    "('t2', 'p1', 'B')"));
  }
  app.state().settings.with([](settings::Settings& s) { s.ai_consent_at = "2026-01-01T00:00:00Z"; });
  research_step(app.app, "c1", applied,
                {app.state().capture_generation.load(), auth_coordinator::take_stamp(process_auth())});
  const std::vector<std::string> date{"Date"};
  EXPECT_EQ(applied.pipeline_notes, (std::vector<std::string>{research::redo_failed_note(date),
                                                              research::redo_failed_note({})}));
}

}  // namespace research_step_test
}  // namespace vantu::pipeline
