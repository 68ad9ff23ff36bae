/*
 * Runs lists of actions through the apply calls and checks the three places a result shows: the
 * returned Applied record, the fields written back into each action, and the rows in the database.
 * The first tests cover what holds for a whole list, namely transactions, rollback, preconditions
 * and clearing of result fields; the later ones cover creating and updating tasks. The fixture's
 * helpers seed rows, apply actions and read columns back as optional text, where nullopt stands
 * for SQL null. Many tests apply several actions in turn to the same row, so the order of their
 * steps matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/actions/apply.h"
#include "core/actions/apply_test_fixture.h"
#include "core/store/time.h"

namespace vantu::store {
namespace {

using CreateTask = Action::CreateTask;
using UpdateTask = Action::UpdateTask;
using Strings = std::vector<std::string>;

// ---- The frame ---------------------------------------------------------------------

TEST_F(ApplyTest, NothingToApplyChangesNothing) {
  // An empty list must give a record equal to a default one, with no notes and no counts.
  std::vector<Action> none;
  EXPECT_EQ(apply(none), Applied{});

  // The pipeline's own kinds do nothing here, and what the answer claimed
  // about them is not believed.
  std::vector<Action> outside{
      Action::PostToSlack{.channel = "general", .text = "hi", .posted = true},
      Action::CreateCalendarEvent{.title = "Dentist", .date = "2025-03-07", .start_time = "09:00", .created = true},
  };
  EXPECT_EQ(apply(outside), Applied{});
  EXPECT_FALSE(outside[0].get_if<Action::PostToSlack>()->posted);
  EXPECT_FALSE(outside[1].get_if<Action::CreateCalendarEvent>()->created);
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0);
}

// Each action is told apart as done or passed over: a task gone, a project
// never there, a confirmation-only kind change nothing and are not done.
TEST_F(ApplyTest, EachActionIsReportedDoneOrPassedOver) {
  std::vector<Action> list{
      CreateTask{.project = "Home", .title = "Water plants"},
      Action::CompleteTask{.task_id = "gone"},
      Action::RenameProject{.from = "Nowhere", .to = "Somewhere"},
      Action::MoveMatching{.about = {"plants"}, .project = "Home"},
      Action::ProposePlan{.lines = {"09:00-09:30 Water plants"}},
  };
  // Starts with a leftover true to show that the call replaces the vector's contents: five actions
  // must give exactly five entries, not six.
  std::vector<bool> changed{true};
  auto applied = apply_actions(store, list, TaskOrigin::Voice, &changed);
  ASSERT_TRUE(applied) << applied.error().message;
  // One entry for each action, in list order. Proposing a plan counts as done although it is not a
  // change to a task or project.
  EXPECT_EQ(changed, (std::vector<bool>{true, false, false, false, true}));
}

// What must still hold is asked once the write lock is held; its refusal
// writes nothing and reaches the caller as the error's sentence.
TEST_F(ApplyTest, APreconditionRefusedInsideTheTransactionAppliesNothing) {
  using Holds = std::expected<void, std::string>;
  std::vector<Action> list{Action::CreateProject{.name = "Fresh"}};
  // Counts the calls of the first precondition only. The second call below passes its own lambda,
  // so the count must still be 1 at the end.
  int asked = 0;
  auto refused = apply_actions_in_transaction(store, list, TaskOrigin::Manual, [&](Store& s) {
    ++asked;
    EXPECT_TRUE(s.in_transaction());
    // The outer DbResult says the check itself ran, and the inner expected carries its answer. A
    // refusal is therefore a successful check with a negative answer, told apart from a store
    // error.
    return DbResult<Holds>(Holds(std::unexpected(std::string("That project is gone"))));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "That project is gone");
  EXPECT_FALSE(store.in_transaction());
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0);
  // The same list goes through once the check agrees, which shows that the refusal alone held it
  // back.
  auto held = apply_actions_in_transaction(store, list, TaskOrigin::Manual,
                                           [](Store&) { return DbResult<Holds>(Holds()); });
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
}

// Checks that apply_actions leaves the transaction to its caller: it reports the error, and the
// rollback comes from the guard going out of scope without a commit.
TEST_F(ApplyTest, AFailureInTheFifthOfTenLeavesNothingAfterRollback) {
  // The trigger fails one chosen insert inside SQLite, so the error comes from the store and not
  // from a check on the action.
  sql("CREATE TRIGGER refuse_boom BEFORE INSERT ON tasks WHEN NEW.title = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'boom refused'); END");
  std::vector<Action> list;
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    // Each task names its own project, so "Home 0" to "Home 3" are already inserted, with their
    // tasks, when i == 4 fails. The counts of zero below then prove that the earlier work was
    // undone as well.
    list.push_back(CreateTask{.project = "Home " + n, .title = i == 4 ? "boom" : "t" + n});
  }
  {
    auto tx = begin_immediate(store);
    ASSERT_TRUE(tx);
    auto applied = apply_actions(store, list, TaskOrigin::Voice);
    ASSERT_FALSE(applied);
    EXPECT_NE(applied.error().message.find("boom refused"), std::string::npos);
  }  // the caller's rollback
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0);
}

// A store that cannot place a new project is a failure of the call, not a
// refusal of one action's name: nothing of the list may stay.
TEST_F(ApplyTest, AStoreFailureWhileCreatingAProjectFailsTheWholeList) {
  add_project("P1", "Home");
  // The order key is a blob where other rows hold text. This row sets up the failure to place
  // "Garden", the first project in the list that does not exist yet.
  sql("INSERT INTO projects (id, name, order_key) VALUES ('P2', 'Broken', X'7A30')");
  std::vector<Action> list{
      CreateTask{.project = "Home", .title = "Water plants"},
      CreateTask{.project = "Garden", .title = "Weed"},
      Action::CreateProject{.name = "Errands"},
      CreateTask{.project = "Errands", .title = "Post the letter"},
  };
  auto applied = apply_actions_in_transaction(store, list, TaskOrigin::Voice);
  ASSERT_FALSE(applied) << "applied with notes: " << ::testing::PrintToString(applied->pipeline_notes);
  EXPECT_FALSE(applied.error().message.empty());
  EXPECT_FALSE(store.in_transaction());
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
  // Only the two seeded projects remain. The first action alone would have been fine, but its task
  // must go with the rest.
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 2);
}

// Covers the three ways the self-contained call can end: committed, refused because a transaction
// is already open, and rolled back after a failure.
TEST_F(ApplyTest, InATransactionOfItsOwn) {
  std::vector<Action> list{CreateTask{.project = "Home", .title = "Water plants"}};
  auto applied = apply_actions_in_transaction(store, list, TaskOrigin::Manual);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(applied->tasks_created, std::vector<std::string>{"Water plants"});
  EXPECT_FALSE(store.in_transaction());
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE origin = 'manual'"), 1);
  // The caller's list is only read.
  EXPECT_FALSE(list[0].get_if<CreateTask>()->created_id);

  // Inside someone else's transaction it refuses at once and leaves it be.
  auto outer = begin_immediate(store);
  ASSERT_TRUE(outer);
  // An uncommitted write of the outer transaction. It must survive the refused call, which the
  // count after the commit confirms.
  sql("INSERT INTO projects (id, name, order_key) VALUES ('P9', 'Outer', 'z9')");
  EXPECT_FALSE(apply_actions_in_transaction(store, list, TaskOrigin::Manual));
  EXPECT_TRUE(store.in_transaction());
  ASSERT_TRUE(outer->commit());
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE id = 'P9'"), 1);
  // Still the single task from the first call, so the refused one inserted nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 1);

  // A failure rolls its own transaction back.
  sql("CREATE TRIGGER refuse_all BEFORE INSERT ON tasks BEGIN SELECT RAISE(ABORT, 'no'); END");
  // The project comes first so that there is a successful write to undo when the trigger rejects
  // the task after it.
  std::vector<Action> failing{Action::CreateProject{.name = "Fresh"}, CreateTask{.project = "Fresh", .title = "x"}};
  EXPECT_FALSE(apply_actions_in_transaction(store, failing, TaskOrigin::Manual));
  EXPECT_FALSE(store.in_transaction());
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE name = 'Fresh'"), 0);
}

TEST_F(ApplyTest, ALaterActionFindsTheTaskJustCreatedByItsTitle) {
  add_project("P1", "Errands");
  add_task("OLD", "P1", "Buy milk", "2030-01-01 00:00:00");  // newer by date, but not this capture's
  // The reminder names its task by title only, in other letter case and with a trailing space. It
  // must resolve to the task made one step earlier in the list, although the stored "OLD" has the
  // same title.
  std::vector<Action> list{
      CreateTask{.project = "Errands", .title = "Buy milk", .due_time = "9:30"},
      Action::SetReminder{.task_title = "BUY MILK ", .offset = "15m"},
  };
  Applied applied = apply(list);
  // Copied out of the action once applied, since the id is generated during the insert and cannot
  // be known beforehand.
  const std::string created = *list[0].get_if<CreateTask>()->created_id;
  EXPECT_EQ(list[1].get_if<Action::SetReminder>()->task_id, created);
  EXPECT_EQ(column(created, "remind_offset"), "15m");
  EXPECT_EQ(column("OLD", "remind_offset"), std::nullopt);
  // No due date, so the due time went too and the reminder has nothing to
  // count back from.
  EXPECT_EQ(column(created, "due_time"), std::nullopt);
  // The reminder counts as set even though it cannot fire yet; the note tells the organizer why.
  EXPECT_EQ(applied.reminders_set, 1u);
  EXPECT_EQ(applied.pipeline_notes,
            std::vector<std::string>{"That task has no time of day, so the reminder has nothing to count back from and "
                                     "will not fire until you give it one."});
}

// Record fields that arrive with the answer must not survive an action that
// was passed over, or undo would act on rows this capture never made.
TEST_F(ApplyTest, RecordFieldsFromTheAnswerAreClearedWhenPassedOver) {
  add_project("P1", "Home");
  add_task("T1", "P1", "Plain");
  sql("INSERT INTO folders (id, name, order_key) VALUES ('F1', 'Work', 'a0')");
  // A before-record that matches no stored row. If it survived on any action below, it could only
  // have come from the input.
  PrevTask invented{.title = "invented"};
  // Every entry arrives with a result field already filled in and is built to be passed over: an
  // unknown id or name, a repeat or offset that cannot be read, a folder or project that exists
  // already, a task linked to itself, or a blank word. Fields of the same kind appear on several
  // actions because each must clear its own. The checks below go by position, so new entries
  // belong at the end.
  std::vector<Action> list{
      CreateTask{.project = "Home", .title = "x", .repeat = "sometimes", .created_id = "T1"},
      Action::CreateFolder{.name = "work", .created_id = "F1"},
      Action::CreateProject{.name = "home", .created_id = "P1"},
      Action::LinkTasks{.from_task_id = "T1", .to_task_id = "T1", .kind = "blocks", .link_id = "L1"},
      Action::TodoCheck{.list = "Nope", .entry = "eggs", .entry_id = "E1", .previous_done = true},
      Action::TodoPromote{.list = "Nope", .entry = "eggs", .project = "Home", .created_id = "T1"},
      Action::TodoRenameList{.list = "Nope", .name = "Other", .previous = PrevTodoList{"L1", "Old"}},
      Action::DeleteTask{.task_id = "gone", .title = "Gone", .previous = invented, .lost = DeletedWith{1, 1, true}},
      Action::CompleteTask{.task_id = "gone", .stopped_repeat = "daily;from=2025-01-01"},
      Action::TickOccurrence{.task_id = "T1", .ticked = Ticked{"T1@2025-01-01", "2025-01-01"}},
      Action::SetEstimate{.task_id = "gone", .minutes = 30, .previous = PrevEstimate{10}},
      Action::SetReminder{.task_id = "T1", .offset = "whenever", .previous = PrevReminder{"1h"}},
      UpdateTask{.task_id = "gone", .title = "New", .previous = invented},
      UpdateTask{.task_id = "T1", .previous = invented, .repeat = "sometimes"},
      Action::AddDictionary{.heard = "  ", .previous = "kept", .created_id = "D1", .entry_id = "D1"},
      Action::CompleteTask{.task_id = "gone", .changed = true},
      Action::ArchiveProject{.name = "Nowhere", .changed = true},
      Action::UnarchiveProject{.name = "Nowhere", .changed = true},
      Action::ArchiveFolder{.name = "Nowhere", .changed = true, .projects_archived = Strings{"P1"}},
      Action::UnarchiveFolder{.name = "Nowhere", .changed = true},
      Action::TodoPromote{.list = "Nope", .entry = "eggs", .project = "Home", .previous_done = true},
      UpdateTask{.task_id = "gone", .append_details = "more", .merged_details = "invented"},
  };
  apply(list);

  EXPECT_FALSE(list[0].get_if<CreateTask>()->created_id);
  EXPECT_FALSE(list[1].get_if<Action::CreateFolder>()->created_id);
  EXPECT_FALSE(list[2].get_if<Action::CreateProject>()->created_id);
  EXPECT_FALSE(list[3].get_if<Action::LinkTasks>()->link_id);
  EXPECT_FALSE(list[4].get_if<Action::TodoCheck>()->previous_done);
  EXPECT_EQ(list[4].get_if<Action::TodoCheck>()->entry_id, "E1");  // a request field too
  EXPECT_FALSE(list[5].get_if<Action::TodoPromote>()->created_id);
  EXPECT_FALSE(list[6].get_if<Action::TodoRenameList>()->previous);
  EXPECT_FALSE(list[7].get_if<Action::DeleteTask>()->previous);
  EXPECT_FALSE(list[7].get_if<Action::DeleteTask>()->lost);
  EXPECT_FALSE(list[8].get_if<Action::CompleteTask>()->stopped_repeat);
  EXPECT_FALSE(list[9].get_if<Action::TickOccurrence>()->ticked);
  EXPECT_FALSE(list[10].get_if<Action::SetEstimate>()->previous);
  EXPECT_FALSE(list[11].get_if<Action::SetReminder>()->previous);
  EXPECT_FALSE(list[12].get_if<UpdateTask>()->previous);
  EXPECT_FALSE(list[13].get_if<UpdateTask>()->previous);
  EXPECT_FALSE(list[14].get_if<Action::AddDictionary>()->previous);
  EXPECT_FALSE(list[14].get_if<Action::AddDictionary>()->created_id);
  EXPECT_FALSE(list[14].get_if<Action::AddDictionary>()->entry_id);
  EXPECT_FALSE(list[15].get_if<Action::CompleteTask>()->changed);
  EXPECT_FALSE(list[16].get_if<Action::ArchiveProject>()->changed);
  EXPECT_FALSE(list[17].get_if<Action::UnarchiveProject>()->changed);
  EXPECT_FALSE(list[18].get_if<Action::ArchiveFolder>()->changed);
  EXPECT_FALSE(list[18].get_if<Action::ArchiveFolder>()->projects_archived);
  EXPECT_FALSE(list[19].get_if<Action::UnarchiveFolder>()->changed);
  EXPECT_FALSE(list[20].get_if<Action::TodoPromote>()->previous_done);
  EXPECT_FALSE(list[21].get_if<UpdateTask>()->merged_details);
  // None of the updates in the list may have reached the one real task.
  EXPECT_EQ(column("T1", "title"), "Plain");
}

// ---- create_task -----------------------------------------------------------------

TEST_F(ApplyTest, ALongTitleIsCutAndKeptWholeInTheDetails) {
  // One character over the limit of 500, the shortest title that gets cut.
  const std::string long_title(501, 'x');
  Action bare = CreateTask{.project = "Home", .title = long_title};
  Applied applied = apply_one(bare, TaskOrigin::Voice);
  const std::string id = *bare.get_if<CreateTask>()->created_id;
  EXPECT_EQ(column(id, "title"), std::string(500, 'x'));
  // With no details given, the saved line stands alone, without a blank line in front.
  EXPECT_EQ(column(id, "details"), "Full title: " + long_title);
  EXPECT_EQ(column(id, "origin"), "voice");
  EXPECT_EQ(applied.pipeline_notes,
            std::vector<std::string>{
                "That title was 501 characters - kept the first 500 and put the whole thing in the task's details. "
                "Titles are re-sent in every later capture, so a long one costs more than the capture it arrived on."});
  // The record keeps the title as it was given, while the row holds the cut one.
  EXPECT_EQ(applied.tasks_created, std::vector<std::string>{long_title});

  // The zero-width space becomes a plain space and the line break survives, since details are
  // cleaned as multi-line text. The full title then follows after a blank line.
  Action detailed = CreateTask{.project = "Home", .title = long_title, .details = "Call\u200bfirst\nthen go"};
  apply_one(detailed, TaskOrigin::Mcp);
  const std::string id2 = *detailed.get_if<CreateTask>()->created_id;
  EXPECT_EQ(column(id2, "details"), "Call first\nthen go\n\nFull title: " + long_title);
  EXPECT_EQ(column(id2, "origin"), "mcp");
}

TEST_F(ApplyTest, CreateTaskNormalisesItsFields) {
  // The anchor expected for a repeat without a due date, worked out in the same time zone setting
  // that the create step uses.
  const auto today = occurrences::format_date(today_date(current_timezone()));
  struct Case {
    CreateTask action;
    std::string priority;
    std::optional<std::string> due_date, due_time, estimate, repeat;
  };
  // In "a", "9:5" is padded to "09:05" and 2 minutes rise to 5. In "b" the unknown priority falls
  // back to normal, and the unreadable date takes a perfectly good time with it. In "c" only the
  // impossible time is lost, and the repeat starts from the due date. In "d" the repeat is trimmed
  // and starts from today.
  std::vector<Case> cases{
      {{.title = "a", .priority = "HIGH", .due_date = "2025-03-07", .due_time = "9:5", .estimate_minutes = 2},
       "high", "2025-03-07", "09:05", "5", std::nullopt},
      {{.title = "b", .priority = "urgent", .due_date = "7 March", .due_time = "09:00", .estimate_minutes = 1000},
       "normal", std::nullopt, std::nullopt, "480", std::nullopt},
      {{.title = "c", .due_date = "2025-03-07", .due_time = "25:00", .repeat = "weekly:fri"},
       "normal", "2025-03-07", std::nullopt, std::nullopt, "weekly:fri;from=2025-03-07"},
      {{.title = "d", .repeat = " daily "}, "normal", std::nullopt, std::nullopt, std::nullopt, "daily;from=" + today},
  };
  for (auto& c : cases) {
    // The project is the same for every case, so it is filled in here and left out of the table.
    c.action.project = "Home";
    Action action = c.action;
    apply_one(action);
    const std::string id = *action.get_if<CreateTask>()->created_id;
    EXPECT_EQ(column(id, "priority"), c.priority) << c.action.title;
    EXPECT_EQ(column(id, "due_date"), c.due_date) << c.action.title;
    EXPECT_EQ(column(id, "due_time"), c.due_time) << c.action.title;
    // The estimate is an integer column, so it is cast to be compared as text like the others.
    EXPECT_EQ(column(id, "CAST(estimate_minutes AS TEXT)"), c.estimate) << c.action.title;
    EXPECT_EQ(column(id, "repeat"), c.repeat) << c.action.title;
    EXPECT_EQ(column(id, "details"), std::nullopt) << c.action.title;
  }
}

TEST_F(ApplyTest, CreateTaskRecordsWhereItLanded) {
  add_project("P1", "Home Life");
  std::vector<Action> list{
      CreateTask{.project = "home life", .title = "Fix tap", .due_date = "2025-03-07"},
      CreateTask{.project = "Garden", .title = " Weed ", .due_date = "soon"},
  };
  Applied applied = apply(list);
  EXPECT_EQ(applied.projects_created, std::vector<std::string>{"Garden"});
  // The first entry shows the stored spelling of the project, not the requested "home life". The
  // second keeps the title's spaces as given and has no date, because "soon" is not in date form.
  EXPECT_EQ(applied.tasks_created_where, (std::vector<Landed>{{"Fix tap", "Home Life", "2025-03-07"},
                                                             {" Weed ", "Garden", std::nullopt}}));
  EXPECT_EQ(column(*list[0].get_if<CreateTask>()->created_id, "project_id"), "P1");
}

// Each action fails at a different step: the repeat, the title, then the project name. The first
// two name projects that do not exist, so the zero count of projects shows that those checks run
// before a project would be created.
TEST_F(ApplyTest, CreateTaskPassesOverWhatItCannotKeep) {
  std::vector<Action> list{
      CreateTask{.project = "Only Here", .title = "Stretch\u200b", .repeat = "now and then"},
      CreateTask{.project = "Also Here", .title = " \u200b\t"},
      CreateTask{.project = "?!", .title = "Fine"},
  };
  Applied applied = apply(list);
  // The name in the first note ends in a space because the zero-width character in the title is
  // replaced, not removed.
  EXPECT_EQ(applied.pipeline_notes,
            (std::vector<std::string>{"Not added: 'Stretch ' asked to repeat in a way Vantu can't keep",
                                      "Not added: a task in 'Also Here' had no title",
                                      "\"?!\" has no letters or digits to match on"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
  EXPECT_TRUE(applied.tasks_created.empty());
}

// ---- update_task -----------------------------------------------------------------

class UpdateTaskTest : public ApplyTest {
 protected:
  // Gives each update test one open task of normal priority, without details, due date or repeat.
  // Tests that need more set it with SQL first.
  void SetUp() override {
    add_project("P1", "Home");
    add_task("T1", "P1", "Original");
  }
};

TEST_F(UpdateTaskTest, RecordsTheRowBeforeAndChangesTheGivenFields) {
  sql("UPDATE tasks SET details = 'old', due_date = '2025-03-01', due_time = '08:00' WHERE id = 'T1'");
  // Names the task by title in another letter case. The project has spaces around it and does not
  // exist yet, so it is trimmed and created on the way.
  Action action = UpdateTask{.task_title = "original", .title = "Renamed", .project = " Work ", .priority = "Low",
                             .status = "done", .due_date = "2025-03-09"};
  Applied applied = apply_one(action);
  const auto& a = *action.get_if<UpdateTask>();
  EXPECT_EQ(a.task_id, "T1");
  // The record holds the row from before the update. Its project is still P1 and its status open,
  // although both change in the same statement.
  EXPECT_EQ(a.previous, (PrevTask{"Original", "old", "normal", "2025-03-01", "08:00", "P1", "open", std::nullopt}));
  EXPECT_EQ(applied.tasks_updated, 1u);
  EXPECT_EQ(applied.projects_created, std::vector<std::string>{"Work"});
  EXPECT_EQ(column("T1", "title"), "Renamed");
  EXPECT_EQ(column("T1", "priority"), "low");
  EXPECT_EQ(column("T1", "status"), "done");
  EXPECT_NE(column("T1", "completed_at"), std::nullopt);
  EXPECT_EQ(column("T1", "due_date"), "2025-03-09");
  // A new date without a new time keeps the stored time, and the details not mentioned are kept
  // too.
  EXPECT_EQ(column("T1", "due_time"), "08:00");
  EXPECT_EQ(column("T1", "details"), "old");
  EXPECT_EQ(column("T1", "project_id"), project_id_of("Work"));

  // Reopening must also clear completed_at, or the task would be open and still carry a completion
  // time.
  Action reopen = UpdateTask{.task_id = "T1", .status = "open"};
  apply_one(reopen);
  EXPECT_EQ(column("T1", "status"), "open");
  EXPECT_EQ(column("T1", "completed_at"), std::nullopt);
}

TEST_F(UpdateTaskTest, StatusAndRepeat) {
  sql("UPDATE tasks SET repeat = 'daily;from=2025-01-01', due_date = '2025-03-01' WHERE id = 'T1'");
  // The capital letter makes the status unknown, so it is ignored and the task stays open with its
  // repeat.
  Action capital = UpdateTask{.task_id = "T1", .status = "Done"};
  apply_one(capital);
  EXPECT_EQ(column("T1", "status"), "open");

  // Finishing normally ends the repeat, but a rule given in the same update takes precedence and
  // is stored.
  Action replaced = UpdateTask{.task_id = "T1", .status = "done", .repeat = "weekly:mon"};
  apply_one(replaced);
  EXPECT_EQ(column("T1", "repeat"), "weekly:mon;from=2025-03-01");  // anchored on the stored due date
  EXPECT_EQ(column("T1", "status"), "done");

  // The same status without a rule now ends the weekly repeat stored by the previous step.
  Action stopped = UpdateTask{.task_id = "T1", .status = "done"};
  apply_one(stopped);
  EXPECT_EQ(column("T1", "repeat"), std::nullopt);

  // An unreadable repeat passes over the entire update, so the valid new title beside it is not
  // written either.
  Action refused = UpdateTask{.task_id = "T1", .title = "Never", .repeat = "when I feel like it"};
  Applied applied = apply_one(refused);
  EXPECT_EQ(applied.pipeline_notes, std::vector<std::string>{"Not changed: that isn't a repeat Vantu can keep"});
  EXPECT_EQ(column("T1", "title"), "Original");
}

TEST_F(UpdateTaskTest, ADueTimeNeedsADueDate) {
  // The time is readable, but neither the update nor the row has a date, so it is stored as null.
  // Once the row has a date, the very same request is kept.
  Action no_date = UpdateTask{.task_id = "T1", .due_time = "10:30"};
  apply_one(no_date);
  EXPECT_EQ(column("T1", "due_time"), std::nullopt);
  sql("UPDATE tasks SET due_date = '2025-03-01' WHERE id = 'T1'");
  Action dated = UpdateTask{.task_id = "T1", .due_time = "10:30"};
  apply_one(dated);
  EXPECT_EQ(column("T1", "due_time"), "10:30");
  // An unreadable date counts as not given: the stored one stays and is not cleared.
  Action unreadable = UpdateTask{.task_id = "T1", .due_date = "next week"};
  apply_one(unreadable);
  EXPECT_EQ(column("T1", "due_date"), "2025-03-01");
}

TEST_F(UpdateTaskTest, TheTaskMustBeTold) {
  struct Case {
    UpdateTask action;
    std::string note;
  };
  // The note names the task by its title when one was given and by the id otherwise.
  std::vector<Case> cases{
      // A wrong id does not fall back to the title.
      {{.task_id = "nope", .task_title = "Original", .title = "X"},
       "Couldn't tell which task to update (Original), so nothing was changed."},
      {{.task_id = "nope", .title = "X"}, "Couldn't tell which task to update (nope), so nothing was changed."},
  };
  for (auto& c : cases) {
    Action action = c.action;
    Applied applied = apply_one(action);
    EXPECT_EQ(applied.pipeline_notes, std::vector<std::string>{c.note});
    // The id stays as it was given, since nothing was resolved to replace it.
    EXPECT_EQ(action.get_if<UpdateTask>()->task_id, "nope");
  }
  EXPECT_EQ(column("T1", "title"), "Original");
}

TEST_F(UpdateTaskTest, ABlankTitleOrAnUnmatchableProjectChangesNothingOfThem) {
  // A no-break space and a zero-width space also clean down to nothing. Only the title is skipped:
  // the priority is still written, and no note is made.
  Action blank = UpdateTask{.task_id = "T1", .title = " \u00a0\u200b", .priority = "high"};
  Applied applied = apply_one(blank);
  EXPECT_EQ(column("T1", "title"), "Original");
  EXPECT_EQ(column("T1", "priority"), "high");
  EXPECT_TRUE(applied.pipeline_notes.empty());

  // Unlike a blank title, a project name that cannot be matched stops the whole update, so the
  // priority stays high from the step before.
  Action nameless = UpdateTask{.task_id = "T1", .project = "--", .priority = "low"};
  applied = apply_one(nameless);
  EXPECT_EQ(applied.pipeline_notes, std::vector<std::string>{"\"--\" has no letters or digits to match on"});
  EXPECT_EQ(column("T1", "priority"), "high");
  // No before-record, because the update was passed over before its statement ran.
  EXPECT_FALSE(nameless.get_if<UpdateTask>()->previous);
}

TEST_F(UpdateTaskTest, DetailsAreReplacedOrAppended) {
  // The details start out null, so the trimmed text is stored alone, with no blank line before it.
  Action first = UpdateTask{.task_id = "T1", .append_details = "  Bring\u200bcake  "};
  apply_one(first);
  EXPECT_EQ(column("T1", "details"), "Bring cake");
  Action second = UpdateTask{.task_id = "T1", .append_details = "And candles"};
  apply_one(second);
  EXPECT_EQ(column("T1", "details"), "Bring cake\n\nAnd candles");
  // When both are given, the replacement wins and the appended text is dropped.
  Action replace = UpdateTask{.task_id = "T1", .details = "Only this", .append_details = "ignored"};
  apply_one(replace);
  EXPECT_EQ(column("T1", "details"), "Only this");

  const std::string long_title(600, 'y');
  // No details are given here, yet the cut title adds its full line to the stored ones through the
  // append path.
  Action cut = UpdateTask{.task_id = "T1", .title = long_title};
  Applied applied = apply_one(cut);
  EXPECT_EQ(column("T1", "title"), std::string(500, 'y'));
  EXPECT_EQ(column("T1", "details"), "Only this\n\nFull title: " + long_title);
  ASSERT_EQ(applied.pipeline_notes.size(), 1u);
  EXPECT_TRUE(applied.pipeline_notes[0].starts_with("That title was 600 characters - kept the first 500"));
}

TEST_F(UpdateTaskTest, ARestatedSlotLineReplacesItsLineAndStalesTheResearch) {
  // Two slot lines, then a research block that ends at its closing marker. Both parts are needed:
  // the restated slot triggers the merge, and the block is what can go stale.
  const std::string details =
      "Dinner with Sam\n- Location: Soho\n- Guests: 4\n\n**Research**\n- Try Rosa's\n<!-- /research -->";
  sql("UPDATE tasks SET details = ?1 WHERE id = 'T1'", details);
  Action action = UpdateTask{.task_id = "T1", .append_details = "- location: Camden\nBook for 8pm"};
  Applied applied = apply_one(action);
  // The location line is replaced where it stood, Guests is untouched, the research block is gone,
  // and the remaining new line goes to the end after a blank line.
  EXPECT_EQ(column("T1", "details"), "Dinner with Sam\n- location: Camden\n- Guests: 4\n\nBook for 8pm");
  // The slot is reported in its canonical spelling "Location", although the request wrote it in
  // lower case.
  EXPECT_EQ(applied.research_stale, (std::vector<StaleResearch>{{"T1", {"Location"}}}));

  // Without research findings the line is replaced in place all the same.
  Action again = UpdateTask{.task_id = "T1", .append_details = "- Guests: 6"};
  // The block was stripped by the first update, so no line counts as research now. The guests line
  // changes from 4 to 6 in place, and nothing is reported stale.
  applied = apply_one(again);
  EXPECT_EQ(column("T1", "details"), "Dinner with Sam\n- location: Camden\n- Guests: 6\n\nBook for 8pm");
  EXPECT_TRUE(applied.research_stale.empty());
}

}  // namespace
}  // namespace vantu::store
