// The guard rows of the organizer's chain end to end: a held answer runs
// through the real chain over a temporary store, and each guard either stops
// the capture with its question or lets it commit as it corrected it.
#include "app/capture/checks/guard_rows.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/capture/commands/organizer.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/recovery_store.h"
#include "app/rules/snapshot.h"
#include "app/base/logging.h"
#include "core/store/projects.h"
#include "testing/capture_test_fixture.h"

namespace vantu::pipeline {
namespace guard_rows_test {


// Runs a capture through run_organizer with a prepared answer and then inspects the store, the
// widget states and the awaiting capture. The log capture lives as long as the fixture, so
// logged() counts lines over all runs of one test.
struct GuardRows : testing::CaptureTest {
  logging::LogCapture log;

  // Returns the new project's id, so a call can stand directly as the argument of task().
  // Arguments are evaluated before the body, so the two store locks do not overlap.
  std::string project(std::string_view name) {
    auto db = h.state().store.lock();
    std::vector<std::string> created;
    return store::create_project(*db, name, created).value().value();
  }
  void task(std::string_view id, std::string_view project_id, std::string_view title) {
    auto db = h.state().store.lock();
    ASSERT_TRUE(store::execute(*db, "INSERT INTO tasks (id, project_id, title) VALUES (?1, ?2, ?3)", id, project_id,
                               title));
  }

  // A saved capture of `words` whose answer is `answer`, held so that no
  // model is asked.
  capture_recovery::Pending payload(std::string_view words, std::string_view answer,
                                    std::vector<std::pair<std::string, std::string>> answers = {}) {
    // The answer goes through the JSON parser, so a typing mistake in a test's literal is reported
    // here. `answers` holds question and reply pairs from earlier rounds and is what makes a run
    // count as a later round.
    auto p = h.payload(words);
    p.answers = std::move(answers);
    auto held = prompt::llm_response_from_json(answer);
    EXPECT_TRUE(held) << held.error();
    p.held_answer = *held;
    h.store(p);
    return p;
  }

  void run(capture_recovery::Pending p) {
    auto outcome = run_organizer(std::move(p), h.app());
    ASSERT_TRUE(outcome) << outcome.error();
  }

  // The one question the capture stopped with, and the guard it recorded last.
  std::pair<prompt::Clarification, Guard> stopped() {
    // Compares the two places a stop shows up: the last widget state and the awaiting capture must
    // carry the same questions. Since this returns a value, the fatal ASSERT macros cannot be
    // used, and the early returns keep a failed check from reading a null pointer or an empty
    // list.
    auto states = h.widget_states();
    EXPECT_FALSE(states.empty());
    EXPECT_EQ(states.back().first, "clarify");
    auto waiting = h.state().awaiting.copy();
    EXPECT_TRUE(waiting);
    if (!waiting) return {};
    EXPECT_EQ(waiting->payload.clarifications.size(), 1u);
    EXPECT_EQ(states.back().second["clarifications"], list_to_json(waiting->payload.clarifications));
    EXPECT_FALSE(waiting->payload.guards.empty());
    if (waiting->payload.clarifications.empty() || waiting->payload.guards.empty()) return {};
    return {waiting->payload.clarifications.front(), waiting->payload.guards.back()};
  }

  std::size_t logged(std::string_view line) { return log.count(line); }
};

// The words name a project that does not exist, and the answer files under Home instead. Once the
// named project exists and is used, the same words go straight through.
TEST_F(GuardRows, ANamedProjectTheModelDidNotUseIsAskedAbout) {
  project("Home");
  run(payload("Add a task to the project called garden tools",
              R"({"actions":[{"type":"create_task","title":"Buy seeds","project":"Home"}],"summary":"Added."})"));
  auto [question, guard] = stopped();
  const std::string asked = "I couldn't find a project called \"garden tools\".";
  // The options cover both readings, creating the project named or keeping the model's choice, as
  // well as dropping the matter.
  EXPECT_EQ(question, (prompt::Clarification{"unnamed-project", asked,
                                             {"Create project 'garden tools'", "File under: Home", "Skip"}}));
  EXPECT_EQ(guard, (Guard{"misfiled_project", "Added.", asked}));
  EXPECT_EQ(logged("project: the user named one project, the model filed under another - asking"), 1u);
  // A stop commits nothing: there is no capture row until the question is settled.
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 0);

  // Clears the first capture by hand, because the next run is a new capture and not a reply to the
  // question.
  h.state().awaiting.set(nullptr);
  // Differs in case from the words "garden tools", so this also checks that the match ignores
  // case.
  project("Garden Tools");
  run(payload("Add a task to the project called garden tools",
              R"({"actions":[{"type":"create_task","title":"Buy seeds","project":"Garden Tools"}]})"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title = 'Buy seeds'"), 1);
}

TEST_F(GuardRows, ASharedTitleIsAskedAboutAndTheAnswerPinsIt) {
  task("h1", project("Home"), "Call mum");
  task("w1", project("Work"), "Call mum");
  // The answer picks the Home task although the words fit both, which is the guess the guard has
  // to catch.
  constexpr std::string_view kOnHome = R"({"actions":[{"type":"complete_task","task_id":"h1"}],"summary":"Done."})";
  run(payload("tick off call mum", kOnHome));
  auto [question, guard] = stopped();
  const std::string asked = "There is more than one task called \"Call mum\" (Home, Work). Which one did you mean?";
  EXPECT_EQ(question, (prompt::Clarification{"ambiguous-task", asked, {"The one in Home", "The one in Work", "Skip"}}));
  EXPECT_EQ(guard, (Guard{"ambiguous_task", "Done.", asked}));
  EXPECT_EQ(logged("task: one title in 2 projects and nothing said picks one - asking"), 1u);

  // The answer names Work: the action on the Home task is left alone.
  h.state().awaiting.set(nullptr);
  // The answer now acts on both tasks. The reply pins Work, so w1 is completed, h1 stays open and
  // the note is put before the old summary "Done.".
  run(payload("tick off call mum",
              R"({"actions":[{"type":"complete_task","task_id":"h1"},{"type":"complete_task","task_id":"w1"}],)"
              R"("summary":"Done."})",
              {{asked, "The one in Work"}}));
  EXPECT_EQ(text("SELECT status FROM tasks WHERE id = 'w1'"), "done");
  EXPECT_EQ(text("SELECT status FROM tasks WHERE id = 'h1'"), "open");
  EXPECT_EQ(text("SELECT summary FROM captures"), "Left 'Call mum' alone: more than one task has that name. Done.");
  EXPECT_EQ(logged("task: leaving 1 task(s) alone - which one was never said"), 1u);
}

TEST_F(GuardRows, WordsNamingTheProjectAskNothing) {
  task("h1", project("Home"), "Call mum");
  task("w1", project("Work"), "Call mum");
  // "at work" is enough to pin the task in Work, again regardless of case.
  run(payload("tick off call mum at work", R"({"actions":[{"type":"complete_task","task_id":"w1"}]})"));
  EXPECT_EQ(text("SELECT status FROM tasks WHERE id = 'w1'"), "done");
  // The one capture row shows that the run committed and did not stop to ask.
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 1);
}

// 212 tasks, the plumber's among them, and a capture of copied text.
struct Unseen : GuardRows {
  // Serves both as the expected question and as the earlier question in later rounds, so it must
  // match the produced wording exactly. The number is the 211 tasks in Garden plus the plumber's.
  static constexpr std::string_view kAsked =
      "I could not see that task when I read your list. I looked through all 212 of your tasks - did you mean "
      "one of these?";

  void SetUp() override {
    const std::string garden = project("Garden");
    // Enough tasks to keep the plumber's out of the list the model is shown. Their titles share no
    // word with the copied text, so just one task can be offered.
    for (int i = 0; i < 211; ++i) task(fmt::format("f{}", i), garden, fmt::format("Water ferns {}", i));
    task("p1", project("Home"), "Call the plumber");
  }
  capture_recovery::Pending copied(std::string_view answer, std::vector<std::pair<std::string, std::string>> answers) {
    auto p = payload("make a task from this", answer, std::move(answers));
    // Set on the returned Pending after payload() has stored the capture, so the copied text
    // reaches the chain through the value given to run().
    p.clip_text = "Call the plumber about the leak";
    return p;
  }
};

TEST_F(Unseen, ATaskOutsideTheWindowIsOffered) {
  // The answer has no actions and denies knowing the task, while the copied text names it.
  run(copied(R"({"actions":[],"summary":"I couldn't find that task."})", {}));
  auto [question, guard] = stopped();
  EXPECT_EQ(question,
            (prompt::Clarification{"unseen-task", std::string(kAsked), {"Call the plumber (Home)", "Skip"}}));
  EXPECT_EQ(guard, (Guard{"unseen_task", "I couldn't find that task.", std::string(kAsked)}));
  EXPECT_EQ(logged("task: not in the window, named in pasted context - asking (1)"), 1u);
}

TEST_F(Unseen, TheRoundAfterNeitherRecreatesNorDenies) {
  const std::vector<std::pair<std::string, std::string>> answered{{std::string(kAsked), "Call the plumber (Home)"}};
  // The user picked the stored task, yet the answer creates it again. The count stays at 1, and
  // "Added." gives way to the note because nothing was added.
  run(copied(R"({"actions":[{"type":"create_task","title":"Call the plumber","project":"Home"}],"summary":"Added."})",
             answered));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title = 'Call the plumber'"), 1);
  EXPECT_EQ(text("SELECT summary FROM captures"), "Left 'Call the plumber' alone: it already exists.");
  EXPECT_EQ(logged("task: not creating 1 task(s) that already exist - asked about it last round"), 1u);

  // A second capture in the same store, hence the newest row in the query below. The false claim
  // is replaced while the rest of the summary, "Anything else?", is kept.
  run(copied(R"({"actions":[],"summary":"I couldn't find that task. Anything else?"})", answered));
  EXPECT_EQ(text("SELECT summary FROM captures ORDER BY rowid DESC LIMIT 1"),
            "'Call the plumber' (Home) is in your list. Anything else?");
  EXPECT_EQ(logged("task: rewrote [\"summary\"] - it claimed a task was missing that the store has"), 1u);
}

TEST_F(Unseen, TheRoundAfterOffersTheStoredTaskInTheModelsOwnQuestion) {
  // Even after "Skip" the model may not offer to create a task that is already stored.
  const std::vector<std::pair<std::string, std::string>> answered{{std::string(kAsked), "Skip"}};
  run(copied(R"({"actions":[],"clarifications":[{"id":"q","question":"Should I create it?",)"
             R"("options":["Create 'Call the plumber'"]}]})",
             answered));
  auto [question, guard] = stopped();
  // The id "ask-0" marks this as the model's own question, not the guard's "unseen-task". Its text
  // and its option to create the task have been replaced by the stored task.
  EXPECT_EQ(question, (prompt::Clarification{"ask-0", std::string(kAsked), {"Call the plumber (Home)", "Skip"}}));
  EXPECT_EQ(logged("task: rewrote [\"chip\"] - it claimed a task was missing that the store has"), 1u);
}

TEST_F(GuardRows, APromisedSearchAsksForItsNeedsOnce) {
  project("Home");
  // Two open needs make the guard ask. The same answer is used in both rounds, so the reply is the
  // one thing that differs.
  constexpr std::string_view kAnswer =
      R"({"actions":[{"type":"create_task","title":"Book dinner","project":"Home"}],)"
      R"("research":{"question":"Restaurants in Lisbon with a table","needs":["date","party size"]},"summary":"Soon."})";
  run(payload("book dinner in Lisbon", kAnswer));
  auto [question, guard] = stopped();
  const std::string asked = "I can look that up, but not yet. Tell me: date, party size.";
  EXPECT_EQ(question, (prompt::Clarification{"promised-search", asked, {}}));
  EXPECT_EQ(guard, (Guard{"promised_search", "Soon.", asked}));
  EXPECT_EQ(logged("research: 2 need(s) and nobody was asked - asking"), 1u);

  h.state().awaiting.set(nullptr);
  // The needs are still listed, but the question has been answered, so the run goes on and creates
  // the task.
  run(payload("book dinner in Lisbon", kAnswer, {{asked, "Friday, four of us"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title = 'Book dinner'"), 1);
}

TEST_F(GuardRows, AVaguePlaceAsksWhereToLookOnce) {
  project("Home");
  // With no open needs the promised-search row has nothing to ask, and the answer gets as far as
  // the place row.
  constexpr std::string_view kAnswer =
      R"({"actions":[{"type":"create_task","title":"Find coffee","project":"Home"}],)"
      R"("research":{"question":"Coffee shops near my office","needs":[]}})";
  run(payload("find coffee shops near my office", kAnswer));
  auto [quoted, guard] = stopped();
  const std::string asked =
      "I need to know which area to search. You said \"near my office\" - which town or area should I look in?";
  EXPECT_EQ(quoted, (prompt::Clarification{"unresolved-place", asked, {}}));
  EXPECT_EQ(guard, (Guard{"unresolved_place", std::nullopt, asked}));
  EXPECT_EQ(logged("place: a 14-character phrase names nowhere a searcher could go - asking"), 1u);

  h.state().awaiting.set(nullptr);
  // These words lack "near my office", which now stands just in the answer's research, so the
  // question does not claim that the user said it.
  run(payload("find me some coffee", kAnswer));
  EXPECT_EQ(stopped().first.question, "I need to know which area to search. Which town or area should I look in?");

  h.state().awaiting.set(nullptr);
  // "somewhere" is no more precise than before, but having asked once is enough and the task is
  // created.
  run(payload("find me some coffee", kAnswer, {{asked, "somewhere"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title = 'Find coffee'"), 1);
}

TEST_F(GuardRows, AnAnswerWithItsOwnQuestionSkipsTheStretch) {
  project("Home");
  // The same mismatch of projects as in the first test, now with a question of the model's own.
  // That question is the one put to the user, and no "misfiled_project" guard is recorded.
  run(payload("Add a task to the project called garden tools",
              R"({"actions":[{"type":"create_task","title":"Buy seeds","project":"Home"}],)"
              R"("clarifications":[{"id":"q","question":"Which day?","options":["Today"]}]})"));
  auto waiting = h.state().awaiting.copy();
  ASSERT_TRUE(waiting);
  ASSERT_EQ(waiting->payload.clarifications.size(), 1u);
  EXPECT_EQ(waiting->payload.clarifications[0].id, "ask-0");
  // Only the held-back row, which parks the answer's work behind its question.
  ASSERT_EQ(waiting->payload.guards.size(), 1u);
  EXPECT_EQ(waiting->payload.guards[0].guard, "ask_first");
}

}  // namespace guard_rows_test
}  // namespace vantu::pipeline
