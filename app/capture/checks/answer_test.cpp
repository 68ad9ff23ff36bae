// The answer checks of the organizer run: each row on an answer of its own,
// and the stops and rounds they lead to, through the real run against the
// fake gateway.
#include "app/capture/checks/answer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/capture/commands/organizer.h"
#include "app/capture/commands/run_capture.h"
#include "app/capture/records/awaiting.h"
#include "app/capture/records/recovery_store.h"
#include "app/rules/snapshot.h"
#include "app/base/logging.h"
#include "core/store/folders.h"
#include "core/store/store.h"
#include "core/store/todos.h"
#include "testing/capture_harness.h"

namespace vantu::pipeline {
namespace answer_checks_test {

using testing::CaptureHarness;
using testing::FakeModelGateway;

// A parse error is reported as a failure, and an empty answer is returned in its place, so the
// caller does not read a value that is not there.
prompt::LlmResponse parse_answer(std::string_view text) {
  auto answer = prompt::llm_response_from_json(text);
  EXPECT_TRUE(answer) << answer.error();
  return answer.value_or(prompt::LlmResponse{});
}

// Keeps the order in which the guards were recorded, so a comparison also checks that order.
std::vector<std::string> guard_names(const capture_recovery::Pending& payload) {
  std::vector<std::string> names;
  for (const auto& guard : payload.guards) names.push_back(guard.guard);
  return names;
}

// Gives each test a fresh harness with the project Home and the task t1, "Dentist". There are two
// ways in: run() sends a payload through the whole organizer with a scripted model reply, while
// step_run() prepares a run for calling single rows. The rows before the one called do not run
// then, so a test has to set whatever they would have filled in.
struct AnswerChecks : ::testing::Test {
  CaptureHarness h;

  void SetUp() override {
    auto db = h.state().store.lock();
    ASSERT_TRUE(store::execute(*db, "INSERT INTO projects (id, name) VALUES ('p1', 'Home')"));
    ASSERT_TRUE(store::execute(*db, "INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'p1', 'Dentist')"));
  }

  // A payload as a capture's first round hands it to the organizer.
  capture_recovery::Pending payload(std::string_view transcript) {
    auto p = h.payload(transcript);
    // The payload is stored as well as returned; tests that build their own make the same call
    // before they run it.
    h.store(p);
    return p;
  }
  // One run with the model answering `answer`.
  void run(capture_recovery::Pending p, std::string_view answer) {
    // One reply is scripted per run. A failed ASSERT leaves only this helper, not the test that
    // called it, so the test's later checks fail too.
    h.gateway.script({.status = 200, .body = FakeModelGateway::chat_answer(answer)});
    auto outcome = run_organizer(std::move(p), h.app());
    ASSERT_TRUE(outcome) << outcome.error();
  }
  // The capture waiting for the user, taken out as the next command would.
  capture_recovery::Pending waiting() {
    // Taking the payload empties the slot, so a second call finds nothing until another run has
    // stopped to wait.
    auto slot = h.state().awaiting.take();
    EXPECT_TRUE(slot);
    return slot ? capture_recovery::clone_pending(slot->payload) : capture_recovery::Pending{};
  }
  std::pair<std::string, json::Value> last_card() {
    auto states = h.widget_states();
    // An empty pair stands for "no card yet"; calling back() on an empty list would be undefined.
    return states.empty() ? std::pair<std::string, json::Value>{} : states.back();
  }
  std::string last_widget_size() {
    std::string size;
    // Later calls overwrite earlier ones, so the last size wins; calls for other windows do not
    // match the prefix.
    for (const auto& call : h.desktop().windows->calls())
      if (call.starts_with("set_size widget")) size = call;
    return size;
  }
  // Reads the first column as text. A query that yields no value and a NULL both come back as
  // nullopt, so a test that must tell them apart has to do it in the SQL.
  std::optional<std::string> text(std::string_view sql) {
    auto db = h.state().store.lock();
    return store::query_row(*db, sql, [](const store::Row& r) { return r.opt_text(0); }).value_or(std::nullopt);
  }
  // A run over a parsed answer, for calling single rows.
  OrganizerRun step_run(std::string_view transcript, std::string_view answer) {
    OrganizerRun r{.app = h.app(), .payload = payload(transcript)};
    r.answer = parse_answer(answer);
    // Marks the answer as given by the model in this run, which correct_dates_step requires. The
    // clock, the reply language, the task views and the listed tasks keep their defaults unless a
    // test sets them.
    r.fresh_answer = true;
    return r;
  }
};

TEST_F(AnswerChecks, CaptureDatesOnlyForAFreshFirstRoundAnswer) {
  constexpr std::string_view kAnswer =
      R"({"actions":[{"type":"create_task","project":"Home","title":"Call the plumber","due_date":"2026-12-16"}]})";
  // The pointer is read unchecked, which holds because the first action of the answer above is a
  // create_task.
  auto due = [](const OrganizerRun& r) { return r.answer.actions[0].get_if<store::Action::CreateTask>()->due_date; };
  struct Case {
    bool fresh;
    bool answered;
    std::optional<std::string> due;
  };
  // Seen from Monday the 14th, Friday is the 18th, while the model said the 16th. Only the fresh
  // answer of a first round is corrected; a reused answer and an answered round keep the model's
  // date.
  for (auto c : {Case{true, false, "2026-12-18"}, Case{false, false, "2026-12-16"}, Case{true, true, "2026-12-16"}}) {
    auto r = step_run("add call the plumber on Friday", kAnswer);
    r.now = "2026-12-14 (Monday) 09:00";
    r.fresh_answer = c.fresh;
    if (c.answered) r.payload.answers.emplace_back("Which plumber?", "Mario");
    ASSERT_TRUE(correct_dates_step(r));
    EXPECT_EQ(due(r), c.due) << c.fresh << c.answered;
    // A guard appears exactly when the date moved.
    EXPECT_EQ(guard_names(r.payload).size(), c.due == "2026-12-18" ? 1u : 0u);
  }
}

TEST_F(AnswerChecks, TheReplyLanguageIsSettledAndWrittenBack) {
  struct Case {
    std::optional<std::string> model, payload, settled;
  };
  // A known language from the model beats the payload's. An unknown one gives way to the
  // payload's, and with none there the result is empty rather than the unknown code.
  for (const auto& c : {Case{"pt", "de", "pt"}, Case{"xx", "de", "de"}, Case{"xx", std::nullopt, std::nullopt}}) {
    auto r = step_run("hello", "{}");
    r.answer.language = c.model;
    r.payload.language = c.payload;
    ASSERT_TRUE(reply_language_step(r));
    EXPECT_EQ(r.answer.language, c.settled);
    EXPECT_EQ(r.payload.language, c.settled);
    EXPECT_EQ(r.reply_language, c.settled);
  }
}

TEST_F(AnswerChecks, AnUnrequestedDictionaryChangeIsDroppedAndAskedAboutOnce) {
  constexpr std::string_view kAnswer =
      R"({"actions":[{"type":"add_dictionary","heard":"tarragon","written":"Taragon"},)"
      R"({"type":"create_task","project":"Home","title":"Buy tarragon"}],"summary":"Added."})";
  // The words ask for the term, not for the spelling the model added.
  constexpr std::string_view kWords = "Add tarragon to my dictionary";
  auto r = step_run(kWords, kAnswer);
  ASSERT_EQ(dictionary_step(r), StepEnd::Ended);
  // "Added." would no longer be true once the change is gone, so the summary is replaced as well.
  EXPECT_EQ(r.answer.summary, "Unrequested dictionary changes were skipped.");
  ASSERT_EQ(r.payload.guards.size(), 1u);
  EXPECT_EQ(r.payload.guards[0].guard, "dictionary_intent");
  // The record holds the refused action as JSON, so what was dropped can still be read afterwards.
  EXPECT_NE(r.payload.guards[0].before->find(R"("type":"add_dictionary")"), std::string::npos);
  ASSERT_EQ(r.payload.clarifications.size(), 1u);
  EXPECT_EQ(r.payload.clarifications[0].id, "dictionary-intent");
  EXPECT_EQ(last_card().first, "clarify");

  // Once answered, the refusal is recorded again and nothing is asked.
  auto again = step_run(kWords, kAnswer);
  // The question is reused word for word, because the step recognises its own earlier question by
  // the text.
  again.payload.answers.emplace_back(r.payload.clarifications[0].question, "Leave my dictionary alone");
  ASSERT_EQ(dictionary_step(again), StepEnd::Next);
  EXPECT_EQ(guard_names(again.payload), (std::vector<std::string>{"dictionary_intent"}));
  // Not asking does not let the change through: of the two actions only the new task is left.
  EXPECT_EQ(again.answer.actions.size(), 1u);

  // With a question of the model's own, that question goes on instead.
  auto asking = step_run(kWords, kAnswer);
  // The step looks only at whether a question is there, not at what it asks.
  asking.answer.clarifications.push_back({"q", "Which shop?", {}});
  ASSERT_EQ(dictionary_step(asking), StepEnd::Next);
  EXPECT_EQ(asking.answer.clarifications.size(), 1u);
}

// The add the user approved in an answer, to the program's question or to
// the organizer's own, reaches the dictionary: the commit reads the
// transcript with its answers, as the guard before it did.
TEST_F(AnswerChecks, ADictionaryChangeApprovedInAnAnswerIsKeptAtCommit) {
  // The first question has the program's own form and the second is an ordinary one; the approval
  // has to count after either.
  for (std::string_view question : {"Do you want \"tarragon\", written \"taragon\" added to it?", "Which herb?"}) {
    SCOPED_TRACE(question);
    {
      auto db = h.state().store.lock();
      // Both passes add the same word. Without the clearing, the second could find the first one's
      // row and succeed without adding anything.
      ASSERT_TRUE(store::execute(*db, "DELETE FROM dictionary"));
    }
    // The transcript speaks of a herb list and never of the dictionary, so the request can come
    // only from the answer.
    auto p = h.payload("Add taragon to the herb list");
    p.answers.emplace_back(std::string(question), "Add tarragon to my dictionary");
    h.store(p);
    run(std::move(p), R"({"actions":[{"type":"add_dictionary","heard":"tarragon"}],)"
                      R"("summary":"Added tarragon to your dictionary."})");
    EXPECT_EQ(last_card().first, "done");
    EXPECT_EQ(text("SELECT heard FROM dictionary"), "tarragon");
    // Each pass leaves a capture of its own, so the newest row is the one to read.
    EXPECT_EQ(text("SELECT summary FROM captures ORDER BY rowid DESC LIMIT 1"), "Added tarragon to your dictionary.");
  }
}

TEST_F(AnswerChecks, APlanKeepsOnlyItsPlanAndEstimates) {
  auto r = step_run("plan my day",
                    R"({"actions":[{"type":"propose_plan","lines":["09:00 - 10:00 · Dentist"]},)"
                    R"({"type":"set_estimate","task_id":"t1","minutes":60},)"
                    R"({"type":"create_task","project":"Home","title":"Extra"}]})");
  // Created before the step, so that it sees the line the step logs.
  logging::LogCapture log;
  ASSERT_TRUE(plan_mode_step(r));
  ASSERT_EQ(r.answer.actions.size(), 2u);
  // The estimate stays beside the plan; the new task is the one that goes.
  EXPECT_TRUE(r.answer.actions[1].is<store::Action::SetEstimate>());
  EXPECT_EQ(log.count("plan mode: dropped 1 non-plan action(s) the model attached to a proposal"), 1u);
}

TEST_F(AnswerChecks, AQuestionHoldsBackEverythingAndTheSearchSurvivesIntoANote) {
  constexpr std::string_view kAsks =
      R"({"actions":[{"type":"create_task","project":"Home","title":"Dinner"},)"
      R"({"type":"create_task","project":"Home","title":"Flowers"}],)"
      R"("clarifications":[{"id":"q","question":"Which night?","options":["Friday","Saturday"]}],)"
      R"("research":{"question":" Best pizza in Soho ","needs":[]},"summary":"Planned dinner."})";
  run(payload("dinner and flowers, and find the best pizza in Soho"), kAsks);
  EXPECT_EQ(last_card().first, "clarify");
  auto p = waiting();
  constexpr std::string_view kNote =
      "\nHeld back 2 actions and a research request until you answer - a question means nothing has been saved yet.";
  // The guard keeps the summary from before the hold as its first text and the note as its second.
  // The note counts both new tasks and names the search apart from them.
  ASSERT_EQ(p.guards.size(), 1u);
  EXPECT_EQ(p.guards[0], (Guard{"ask_first", "Planned dinner.", std::string(kNote)}));
  EXPECT_EQ(p.notes, std::vector<std::string>{std::string(kNote)});
  ASSERT_TRUE(p.held_research);
  // The request waits exactly as the model wrote it, outer spaces included; they are trimmed only
  // in the note written later.
  EXPECT_EQ(p.held_research->question, " Best pizza in Soho ");

  // The next round neither asks nor researches: the held search becomes a note.
  p.answers.emplace_back("Which night?", "Friday");
  // Done by hand what answering does between rounds: the reply is added and the open question
  // removed. The reply is also what makes the next run a later round.
  p.clarifications.clear();
  run(std::move(p), R"({"actions":[{"type":"create_task","project":"Home","title":"Dinner"}],"summary":"Added."})");
  auto [state, card] = last_card();
  ASSERT_EQ(state, "done");
  auto notes = card["applied"]["pipeline_notes"];
  // The first note is the one about held-back work, carried in the payload from the round before;
  // the lost search comes second.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1], "I did not look this up: Best pizza in Soho Say \"research it\" and I will.");

  // At the row itself: the held request is cleared with the note.
  auto r = step_run("find pizza", R"({"actions":[]})");
  // The answer is needed here because the step is told whether a round has already been answered,
  // and a held search counts as never run only then.
  r.payload.answers.emplace_back("Which night?", "Friday");
  r.payload.held_research = prompt::ResearchRequest{"Best pizza", {}};
  ASSERT_TRUE(unfulfilled_search_step(r));
  EXPECT_FALSE(r.payload.held_research);
  EXPECT_EQ(r.payload.notes.size(), 1u);
}

TEST_F(AnswerChecks, AnAnswerThatAsksAgainKeepsTheHeldSearch) {
  auto r = step_run("find pizza", R"({"clarifications":[{"id":"q","question":"Where?","options":[]}]})");
  r.payload.answers.emplace_back("Which night?", "Friday");
  r.payload.held_research = prompt::ResearchRequest{"Best pizza", {}};
  // The two rows run in chain order. The first must not report the search as lost while a question
  // is open, and the second finds no work to hold, so it leaves the waiting request alone.
  ASSERT_TRUE(unfulfilled_search_step(r));
  ASSERT_TRUE(held_back_step(r));
  EXPECT_TRUE(r.payload.held_research);
  EXPECT_TRUE(r.payload.notes.empty());
  EXPECT_TRUE(r.payload.guards.empty());  // a question holding nothing records nothing

  // A new request of the answer's own replaces the held one.
  auto own = step_run("find pizza", R"({"research":{"question":"Pizza in Soho","needs":[]}})");
  // No question is open, so nothing is held back, and the answer's own request takes the place of
  // the older one.
  own.payload.held_research = prompt::ResearchRequest{"Best pizza", {}};
  ASSERT_TRUE(held_back_step(own));
  EXPECT_FALSE(own.payload.held_research);
}

TEST_F(AnswerChecks, CalendarEventsWithoutASpokenTimeAskForOne) {
  // A task sits between the two events to show that it is neither asked about nor counted.
  constexpr std::string_view kEvents =
      R"({"actions":[{"type":"create_calendar_event","title":"Dentist","date":"2026-05-01","start_time":"09:00"},)"
      R"({"type":"create_task","project":"Home","title":"Floss"},)"
      R"({"type":"create_calendar_event","title":"Gym","date":"2026-05-02","start_time":"18:00"}]})";
  logging::LogCapture log;
  run(payload("dentist on May first and gym the day after, and remember to floss"), kEvents);
  auto [state, card] = last_card();
  ASSERT_EQ(state, "clarify");
  auto questions = card["clarifications"];
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0], (json::Value{{"id", "invented-time-0"},
                                       {"question", "What time is \"Dentist\" on 2026-05-01?"},
                                       {"options", {"09:00", "12:00", "15:00", "18:00"}}}));
  // Ids count questions, not actions: Gym is the third action but gets number 1.
  EXPECT_EQ(questions[1]["id"], "invented-time-1");
  // Two questions need a card 424 high; the single question of the repeat test gets 304.
  EXPECT_EQ(last_widget_size(), "set_size widget 440x424");
  EXPECT_EQ(log.count("calendar: refusing 2 invented time(s) - the user named none"), 1u);
  // The step stops the run without recording a guard.
  EXPECT_TRUE(waiting().guards.empty());

  // Words with a time of day, or a question already open, ask nothing here.
  for (auto [words, asks] : {std::pair{"dentist at 9:30 and gym in the evening", false},
                             std::pair{"dentist and gym", true}}) {
    // The first words name times and the second name none, so the second case passes only because
    // of the question added below.
    auto r = step_run(words, kEvents);
    if (asks) r.answer.clarifications.push_back({"q", "Which gym?", {}});
    EXPECT_EQ(invented_time_step(r), StepEnd::Next) << words;
  }
}

TEST_F(AnswerChecks, ADatedBookingAsOneTaskGetsTheBookingNote) {
  constexpr std::string_view kNote = "No booking task was made for this - say \"add a booking task\" if you want one.";
  auto one = step_run("book a table for Friday",
                      R"({"actions":[{"type":"create_task","project":"Home","title":"Table at Luigi's",)"
                      R"("due_date":"2026-12-18"}],"summary":"Added the table. "})");
  // No place answers are carried here, yet the step still has to set the flag that
  // booking_note_step reads.
  ASSERT_TRUE(carry_answers_step(one));
  one.answer.actions.clear();  // later rows do not change the flag
  ASSERT_TRUE(booking_note_step(one));
  // The model's summary ends in a space, and still only one space stands before the note.
  EXPECT_EQ(one.answer.summary, "Added the table. " + std::string(kNote));
  EXPECT_EQ(one.payload.guards, (std::vector<Guard>{{"booking_task", std::nullopt, std::string(kNote)}}));

  auto two = step_run("book a table for Friday",
                      R"({"actions":[{"type":"create_task","project":"Home","title":"Table","due_date":"2026-12-18"},)"
                      R"({"type":"create_task","project":"Home","title":"Call Luigi's"}],"summary":"Added."})");
  ASSERT_TRUE(carry_answers_step(two));
  // The second task, the call, means the booking did not come back as a single one, so no note is
  // due.
  ASSERT_TRUE(booking_note_step(two));
  EXPECT_EQ(two.answer.summary, "Added.");
  EXPECT_TRUE(two.payload.guards.empty());
}

TEST_F(AnswerChecks, AnEstimateFollowsTheSpokenNumberOnlyInTheFirstRound) {
  constexpr std::string_view kAnswer = R"({"actions":[{"type":"set_estimate","task_id":"t1","minutes":480}]})";
  // The window gives t1 its title, which the answer lacks, so that the estimate can be matched to
  // "the dentist". It is declared outside the loop and outlives the runs whose views are built
  // from it.
  std::vector<store::Task> window{store::Task{.id = "t1", .title = "Dentist"}};
  for (bool answered : {false, true}) {
    auto r = step_run("set the estimate for the dentist to half a day, four hours", kAnswer);
    r.views = make_task_views(window);
    if (answered) r.payload.answers.emplace_back("Which task?", "Dentist");
    ASSERT_TRUE(estimate_step(r));
    // Four hours are 4 x 60 = 240 minutes. The model's 480 stands once a question has been
    // answered.
    EXPECT_EQ(r.answer.actions[0].get_if<store::Action::SetEstimate>()->minutes, answered ? 480 : 240);
    EXPECT_EQ(r.payload.guards.size(), answered ? 0u : 1u);
  }
}

TEST_F(AnswerChecks, AnUnreadableRepeatIsAskedAboutAndDeclinedNextRound) {
  constexpr std::string_view kAnswer =
      R"({"actions":[{"type":"create_task","project":"Home","title":"Water the plants",)"
      R"("repeat":"every second blue moon"}],"summary":"Added."})";
  run(payload("water the plants every second blue moon"), kAnswer);
  auto [state, card] = last_card();
  ASSERT_EQ(state, "clarify");
  ASSERT_EQ(card["clarifications"].size(), 1u);
  EXPECT_EQ(card["clarifications"][0],
            (json::Value{{"id", "ask-0"},
                         {"question", "How often should \"Water the plants\" repeat?"},
                         {"options", {"Every day", "Every weekday", "Every week", "Every month", "Don't repeat"}}}));
  EXPECT_EQ(last_widget_size(), "set_size widget 440x304");
  auto p = waiting();
  // The guard pairs the model's summary with the question put to the user.
  EXPECT_EQ(p.guards, (std::vector<Guard>{{"how_often", "Added.", "How often should \"Water the plants\" repeat?"}}));

  // "Don't repeat": the model's unreadable rule is dropped and the task filed once.
  p.answers.emplace_back(p.clarifications[0].question, "Don't repeat");
  p.clarifications.clear();
  // The model repeats the same unreadable rule, so only the user's reply can keep the question
  // from coming back.
  run(std::move(p), kAnswer);
  EXPECT_EQ(last_card().first, "done");
  // COALESCE tells a task saved without a rule, which gives "none", from a task that was not
  // saved, which gives no value.
  EXPECT_EQ(text("SELECT COALESCE(repeat, 'none') FROM tasks WHERE title = 'Water the plants'"), "none");

  // At the row: the declined title is recorded once; a readable rule asks nothing.
  auto declined = step_run("water the plants", kAnswer);
  // The same action twice checks that its title is recorded once.
  declined.answer.actions.push_back(declined.answer.actions[0]);
  // The run has no reply language set, and the Portuguese refusal is still understood.
  declined.payload.answers.emplace_back("How often should \"Water the plants\" repeat?", "Não repetir");
  ASSERT_TRUE(repeat_step(declined));
  EXPECT_EQ(declined.payload.guards, (std::vector<Guard>{{"repeat_declined", std::nullopt, "Water the plants"}}));
  auto weekly = step_run("water the plants weekly",
                         R"({"actions":[{"type":"create_task","project":"Home","title":"Water","repeat":"weekly:mon,thu"}]})");
  ASSERT_TRUE(repeat_step(weekly));
  EXPECT_TRUE(weekly.answer.clarifications.empty());
  EXPECT_TRUE(weekly.payload.guards.empty());
}

TEST_F(AnswerChecks, ARepeatOnATaskBeyondTheWindowIsAskedAboutByItsTitle) {
  // The model named the task by id alone; the task is in the prompt's list
  // but not among the rows it was shown.
  auto r = step_run("make it repeat whenever it rains",
                    R"({"actions":[{"type":"update_task","task_id":"t9","repeat":"whenever it rains"}]})");
  // t9 is neither in the database nor in the run's views, so its title can come only from this
  // list.
  r.shown.listed = TaskList::owning({TaskSummary{"t9", "Water the plants", "Home"}});
  ASSERT_TRUE(repeat_step(r));
  ASSERT_EQ(r.answer.clarifications.size(), 1u);
  EXPECT_EQ(r.answer.clarifications[0].question, "How often should \"Water the plants\" repeat?");
}

TEST_F(AnswerChecks, DoneIsACompletionUnlessTheWordsSayDelete) {
  constexpr std::string_view kAnswer =
      R"({"actions":[{"type":"delete_task","task_id":"t1","title":"Dentist"}],"summary":"Done."})";
  logging::LogCapture log;
  // The run reaches "done" without a confirm card, because the deletion has become a completion by
  // the time deletions are checked.
  run(payload("Finished the dentist"), kAnswer);
  EXPECT_EQ(last_card().first, "done");
  EXPECT_EQ(text("SELECT status FROM tasks WHERE id = 't1'"), "done");
  // The sentence about the completion goes in front of the model's own "Done.".
  EXPECT_EQ(text("SELECT summary FROM captures"), "Marked 'Dentist' done. Done.");
  EXPECT_EQ(log.count("task: completing 1 instead of deleting - the sentence said done, not delete"), 1u);
  auto r = step_run("Finished the dentist", kAnswer);
  // The row is called alone to read its guard from the run, which the finished capture above no
  // longer offers.
  ASSERT_TRUE(done_not_deleted_step(r));
  EXPECT_EQ(r.payload.guards, (std::vector<Guard>{{"done_not_deleted", std::nullopt, "Dentist"}}));

  auto deleting = step_run("Finished the dentist, delete it", kAnswer);
  ASSERT_TRUE(done_not_deleted_step(deleting));
  // "delete it" outweighs "Finished": the deletion stays as it was and then needs the user's
  // confirmation.
  EXPECT_TRUE(deleting.answer.actions[0].is<store::Action::DeleteTask>());
  ASSERT_EQ(confirm_deletions_step(deleting), StepEnd::Ended);
  EXPECT_EQ(last_card().first, "confirm");
}

TEST_F(AnswerChecks, DeletionsWaitForConfirmationThenCommitWithoutAskingAgain) {
  {
    // The lock is held only inside these braces, so it is released before the run works on the
    // store.
    auto db = h.state().store.lock();
    ASSERT_TRUE(store::create_folder(*db, "Old"));
    ASSERT_TRUE(store::create_todo_list(*db, "Packing"));
  }
  constexpr std::string_view kAnswer =
      R"({"actions":[{"type":"delete_task","task_id":"t1","title":"Dentist"},)"
      R"({"type":"delete_folder","name":"Old"},{"type":"todo_delete_list","list":"Packing"},)"
      R"({"type":"create_task","project":"Home","title":"A"},{"type":"create_task","project":"Home","title":"B"}]})";
  run(payload("delete the dentist task, the old folder and the packing list, and add A and B"), kAnswer);
  auto [state, card] = last_card();
  ASSERT_EQ(state, "confirm");
  // Comparing the dumped text fixes the order of the keys as well as that of the items, which
  // follows the actions. The 2 counts the new tasks A and B, which are not deletions.
  EXPECT_EQ(json::dump(card), R"({"deletions":[{"kind":"task","title":"Dentist"},{"kind":"folder","title":"Old"},)"
                              R"({"kind":"list","title":"Packing"}],"others":2})");
  EXPECT_EQ(last_widget_size(), "set_size widget 440x304");

  auto p = waiting();
  // The answer waits in the payload, which lets the confirmed run go on without asking the model
  // again; the request count below checks that.
  ASSERT_TRUE(p.held_answer);
  p.confirmed = true;
  auto requests = h.gateway.request_count();
  // Called directly and not through run(), which would script a model reply that this round must
  // not ask for.
  auto outcome = run_organizer(std::move(p), h.app());
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(h.gateway.request_count(), requests);
  EXPECT_EQ(last_card().first, "done");
  // Appending an empty string turns the count into text, the type the helper reads.
  EXPECT_EQ(text("SELECT COUNT(*) || '' FROM tasks WHERE id = 't1'"), "0");
  EXPECT_EQ(text("SELECT COUNT(*) || '' FROM folders"), "0");
  // Dentist is gone and A and B are there once each, so the first run saved nothing before the
  // confirmation.
  EXPECT_EQ(text("SELECT group_concat(title, ',') FROM tasks"), "A,B");
}

}  // namespace answer_checks_test
}  // namespace vantu::pipeline
