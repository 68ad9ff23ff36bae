/*
 * Applies captures to a store, undoes them, and compares the returned UndoCounts and the rows left
 * behind with what is expected. A capture comes either from commit(), which hands back its actions
 * with the record fields filled in, or from add_old_capture(), which stores a hand-written JSON
 * log. Between the capture and the undo many tests write to the tables directly, playing the part
 * of a user or another program, and so decide whether undo may still touch a value. Because undo
 * walks the log backwards, expected lists name the last action first. The wording of the skipped
 * lines is compared exactly in nearly every test, so a changed message has to be changed here too.
 */
#include "core/actions/undo.h"

#include <fmt/format.h>

#include "core/compose/capture_commit_test_fixture.h"

namespace vantu::store {
namespace {

using CreateProject = Action::CreateProject;
using CreateTask = Action::CreateTask;
using UpdateTask = Action::UpdateTask;
using Strings = std::vector<std::string>;

// Gives the tests project 'Home' under the fixed id 'P1', so that actions can name the project as
// a speaker would while the SQL seeds refer to it by id.
class UndoTest : public CaptureStoreTest {
 protected:
  // This override does not call the base version, so preparation placed in CaptureStoreTest::SetUp
  // would not run for these tests.
  void SetUp() override { add_project("P1", "Home"); }
};

TEST_F(UndoTest, AProjectThatGainedATaskSinceIsKept) {
  // The task names a project that exists only once the action before it has run, so the order of
  // the two matters both here and, reversed, in the undo.
  CommittedCapture c =
      commit({CreateProject{.name = "Garden"}, CreateTask{.project = "Garden", .title = "Plant roses"}});
  // The id is made during the commit, so it is read back from the returned action. Both
  // dereferences rely on action 0 being the CreateProject and on it having taken effect.
  const std::string garden = *c.actions[0].get_if<CreateProject>()->created_id;
  // Garden now holds two tasks, one from the capture and one not. Undo removes 'Plant roses'
  // first, and the one remaining task is what keeps the project.
  add_task("MINE", garden, "Water the lawn");
  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.tasks_deleted, Strings{"Plant roses"});
  EXPECT_EQ(u.projects_deleted, Strings{});
  EXPECT_EQ(u.skipped, Strings{"project 'Garden' still has tasks - kept"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE id = ?1", garden), 1);
  // A project that stays must not leave a row in deleted_projects either.
  EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_projects"), 0);
}

// The folder is the later action, so it is removed first. The refusal met at the project then
// turns into a skipped line and does not roll back the folder's removal.
TEST_F(UndoTest, AProjectThatMayNoLongerBeChangedIsANoteNotAFailure) {
  CommittedCapture c = commit({CreateProject{.name = "Garden"}, Action::CreateFolder{.name = "Outside"}});
  const std::string garden = *c.actions[0].get_if<CreateProject>()->created_id;
  sql("UPDATE projects SET shared = 1 WHERE id = ?1", garden);
  sql("UPDATE project_permissions SET role = 'viewer' WHERE project_id = ?1", garden);
  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.folders_deleted, Strings{"Outside"});
  // Stops the test here if the list is empty, since indexing element 0 below would otherwise read
  // past the end.
  ASSERT_EQ(u.skipped.size(), 1u);
  // Just the beginning is compared: the error code is fixed, while the explanation after it may be
  // reworded without breaking this test.
  EXPECT_TRUE(u.skipped[0].starts_with("project 'Garden' was kept: project_read_only: ")) << u.skipped[0];
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE id = ?1", garden), 1);
  // The capture counts as undone even though one of its two actions was left in place.
  EXPECT_TRUE(value("SELECT undone_at FROM captures WHERE id = ?1", c.capture_id));
}

TEST_F(UndoTest, ADeletedTaskComesBackWithItsRepeat) {
  // The fields hold distinctive values, such as priority 'high' and a weekly repeat, so a restore
  // that recreated the row from id and title alone would fail the checks below.
  sql("INSERT INTO tasks (id, project_id, title, details, priority, status, due_date, due_time, repeat) "
      "VALUES ('T1', 'P1', 'Water plants', 'the ferns', 'high', 'open', '2025-03-03', '08:00', "
      "'weekly;from=2025-03-03')");
  add_task("T2", "P1", "Other");
  sql("INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('L1', 'T1', 'T2', 'related')");
  // Two files against one link make the note below use both the plural and the singular form.
  sql("INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES ('A1', 'T1', 'a.png', 'image/png', x'00'), "
      "('A2', 'T1', 'b.png', 'image/png', x'00')");
  sql("INSERT INTO calendar_events (task_id, event_id, title, date, start_time) "
      "VALUES ('T1', 'E1', 'Water plants', '2025-03-03', '08:00')");
  CommittedCapture c = commit({Action::DeleteTask{.task_id = "T1", .title = "Water plants"}});
  // Without this check the test could pass on a task that was never deleted, as the original row
  // would satisfy the comparisons after the undo.
  ASSERT_EQ(count("SELECT COUNT(*) FROM tasks WHERE id = 'T1'"), 0);

  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.tasks_reverted, Strings{"Water plants"});
  // What the restore cannot bring back is gathered in one line for the task, while the task itself
  // still counts as reverted under its title.
  EXPECT_EQ(u.skipped,
            Strings{"task 'Water plants' is back, but 2 attached files and 1 link and its calendar event did not come "
                    "with it"});
  EXPECT_EQ(value("SELECT repeat FROM tasks WHERE id = 'T1'"), "weekly;from=2025-03-03");
  // In SQLite, joining with || gives NULL as soon as one operand is NULL. One comparison therefore
  // covers four columns, and a lost value shows up as a missing result instead of a shorter
  // string.
  EXPECT_EQ(value("SELECT details || '|' || priority || '|' || due_date || '|' || due_time FROM tasks WHERE id = 'T1'"),
            "the ferns|high|2025-03-03|08:00");
  EXPECT_EQ(value("SELECT completed_at FROM tasks WHERE id = 'T1'"), std::nullopt);
}

TEST_F(UndoTest, ADeletedTaskWhoseIdIsTakenAgainStays) {
  add_task("T1", "P1", "Old");
  CommittedCapture c = commit({Action::DeleteTask{.task_id = "T1", .title = "Old"}});
  // The new task takes the id of the deleted one. Undo goes by the id, not the title, so it finds
  // T1 occupied and must not overwrite 'New' with 'Old'.
  add_task("T1", "P1", "New");
  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.skipped, Strings{"task 'Old' is already there - nothing to restore"});
  EXPECT_EQ(value("SELECT title FROM tasks WHERE id = 'T1'"), "New");
}

TEST_F(UndoTest, ADoneTaskBroughtBackIsDoneFromNow) {
  add_task("T1", "P1", "Filed");
  // The task was finished before the capture deleted it, so undo has to bring back a done task,
  // not an open one.
  sql("UPDATE tasks SET status = 'done', completed_at = '2025-01-01 00:00:00' WHERE id = 'T1'");
  CommittedCapture c = commit({Action::DeleteTask{.task_id = "T1", .title = "Filed"}});
  undo(c.capture_id);
  EXPECT_EQ(value("SELECT status FROM tasks WHERE id = 'T1'"), "done");
  // A done task must have a completion time. Its value is not compared, so the seeded 2025-01-01
  // is not required to return.
  EXPECT_TRUE(value("SELECT completed_at FROM tasks WHERE id = 'T1'"));
}

// The done time follows the status that undo writes back.
TEST_F(UndoTest, AStatusSetBackKeepsItsDoneTime) {
  add_task("OPEN", "P1", "Open one");
  add_task("DONE", "P1", "Done one");
  sql("UPDATE tasks SET status = 'done', completed_at = '2025-01-01 00:00:00' WHERE id = 'DONE'");
  sql("INSERT INTO tasks (id, project_id, title, repeat) VALUES ('REP', 'P1', 'Daily', 'daily;from=2025-01-01')");
  // Three directions are covered: open to done, done to open, and a repeating task marked done,
  // which also loses its repeat.
  CommittedCapture c =
      commit({UpdateTask{.task_id = "OPEN", .status = "done"}, UpdateTask{.task_id = "DONE", .status = "open"},
              UpdateTask{.task_id = "REP", .status = "done"}});
  // Both checks establish the starting point for the undo: OPEN has gained a done time and REP has
  // lost its repeat, so there is something to take back in each.
  ASSERT_TRUE(value("SELECT completed_at FROM tasks WHERE id = 'OPEN'"));
  ASSERT_EQ(value("SELECT repeat FROM tasks WHERE id = 'REP'"), std::nullopt);

  UndoCounts u = undo(c.capture_id);
  // The parentheses are needed because the preprocessor splits macro arguments at commas inside
  // braces. A list with one element gets by without them.
  EXPECT_EQ(u.tasks_reverted, (Strings{"REP", "DONE", "OPEN"}));
  EXPECT_EQ(value("SELECT status FROM tasks WHERE id = 'OPEN'"), "open");
  EXPECT_EQ(value("SELECT completed_at FROM tasks WHERE id = 'OPEN'"), std::nullopt);
  EXPECT_EQ(value("SELECT status FROM tasks WHERE id = 'DONE'"), "done");
  // DONE was reopened by the capture, so writing the status 'done' back must bring a completion
  // time along; a bare status would leave a done task without one.
  EXPECT_TRUE(value("SELECT completed_at FROM tasks WHERE id = 'DONE'"));
  EXPECT_EQ(value("SELECT status || '|' || repeat FROM tasks WHERE id = 'REP'"), "open|daily;from=2025-01-01");
  EXPECT_EQ(value("SELECT completed_at FROM tasks WHERE id = 'REP'"), std::nullopt);
}

TEST_F(UndoTest, EditedFieldsGoBackAndOthersStay) {
  sql("INSERT INTO tasks (id, project_id, title, priority, due_date) VALUES ('T1', 'P1', 'Call', 'low', '2025-03-03')");
  add_project("P2", "Work");
  CommittedCapture c =
      commit({UpdateTask{.task_id = "T1", .title = "Call Bob", .project = "Work", .priority = "high"}});
  // The due date is changed after the capture, but the update never set it. Undo may therefore not
  // write the whole recorded before-state: that would turn 2025-04-04 back into 2025-03-03
  // although the capture had no part in it.
  sql("UPDATE tasks SET due_date = '2025-04-04' WHERE id = 'T1'");
  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.tasks_reverted, Strings{"T1"});
  // Title, priority and project return to Call, low and P1, while the date remains the one written
  // later.
  EXPECT_EQ(value("SELECT title || '|' || priority || '|' || project_id || '|' || due_date FROM tasks WHERE id = 'T1'"),
            "Call|low|P1|2025-04-04");
}

TEST_F(UndoTest, AppendedDetailsAreCutOffWhileTheyAreLast) {
  // The three tasks start differently: T1 is undone cleanly, T2 will be edited before the undo,
  // and T3 has no details, so its appended words become the whole text.
  sql("INSERT INTO tasks (id, project_id, title, details) VALUES ('T1', 'P1', 'Call', 'Ask about rent'), "
      "('T2', 'P1', 'Email', 'Draft'), ('T3', 'P1', 'Plain', NULL)");
  CommittedCapture c = commit({UpdateTask{.task_id = "T1", .append_details = " Bring the lease "},
                               UpdateTask{.task_id = "T2", .append_details = "Attach the invoice"},
                               UpdateTask{.task_id = "T3", .append_details = "First words"}});
  // The appended words are trimmed and joined to the old text by a blank line. Undo has to remove
  // that separator as well, or T1 would keep two trailing line breaks.
  ASSERT_EQ(value("SELECT details FROM tasks WHERE id = 'T1'"), "Ask about rent\n\nBring the lease");
  // Writing after the appended words means they are no longer the end of the text, so cutting them
  // off is no longer possible without touching the user's own words.
  sql("UPDATE tasks SET details = details || ' and the keys' WHERE id = 'T2'");
  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.details_trimmed, (Strings{"T3", "T1"}));
  EXPECT_EQ(u.skipped, Strings{"appended details on T2 were edited since - left alone"});
  EXPECT_EQ(value("SELECT details FROM tasks WHERE id = 'T1'"), "Ask about rent");
  EXPECT_EQ(value("SELECT details FROM tasks WHERE id = 'T2'"), "Draft\n\nAttach the invoice and the keys");
  // Nothing remains of T3's details once the words are cut, and the column must be NULL again. An
  // empty string would come back as a present value and fail here.
  EXPECT_EQ(value("SELECT details FROM tasks WHERE id = 'T3'"), std::nullopt);
}

// An add undone deletes only the entry it made; one that changed an entry
// sets it back, and one that was refused touches nothing.
TEST_F(UndoTest, DictionaryAddsAreTakenBackAsTheyHappened) {
  sql("INSERT INTO dictionary (id, heard, written) VALUES ('D1', 'kubernetes', 'Kubernetes'), "
      "('D2', 'vantu', NULL), ('D3', 'postgres', 'Postgres')");
  // The four adds take four paths: a new entry, a changed spelling found despite the capital K, a
  // first spelling for an entry that had none, and a refused one that differs from the stored
  // 'Postgres' only in case.
  CommittedCapture c = commit({Action::AddDictionary{.heard = "grafana", .written = "Grafana"},
                               Action::AddDictionary{.heard = "Kubernetes", .written = "K8s"},
                               Action::AddDictionary{.heard = "vantu", .written = "Vantu"},
                               Action::AddDictionary{.heard = "postgres", .written = "postgres"}});
  // Three seeded entries plus 'grafana' make four; the other adds created no row.
  ASSERT_EQ(count("SELECT COUNT(*) FROM dictionary"), 4);
  EXPECT_TRUE(c.actions[0].get_if<Action::AddDictionary>()->created_id);
  // An empty string records that the entry existed without a spelling, while an absent value
  // records no change. Merging the two would make undo treat the refused add of 'postgres' like
  // the change to 'vantu'.
  EXPECT_EQ(c.actions[2].get_if<Action::AddDictionary>()->previous, "");
  EXPECT_FALSE(c.actions[3].get_if<Action::AddDictionary>()->previous);
  EXPECT_FALSE(c.actions[3].get_if<Action::AddDictionary>()->created_id);

  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.dictionary_removed, Strings{"grafana"});
  // Entries set back to an earlier spelling are reported among the skipped lines, although they
  // were restored. Just the deleted entry appears in dictionary_removed, and the refused add
  // produces no line at all.
  EXPECT_EQ(u.skipped, (Strings{"dictionary 'vantu' restored without a spelling",
                                "dictionary 'Kubernetes' restored to 'Kubernetes'"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary WHERE heard = 'grafana'"), 0);
  EXPECT_EQ(value("SELECT written FROM dictionary WHERE id = 'D1'"), "Kubernetes");
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary WHERE id = 'D2' AND written IS NULL"), 1);
  EXPECT_EQ(value("SELECT written FROM dictionary WHERE id = 'D3'"), "Postgres");
}

TEST_F(UndoTest, AnOlderLogsDictionaryAddWithoutRecordKeepsTheEntry) {
  sql("INSERT INTO dictionary (id, heard, written) VALUES ('D1', 'vantu', 'Vantu')");
  // The log has a null previous value and no created_id, so nothing shows whether the capture
  // added the entry or found it there. Undo keeps it, although its words and spelling match the
  // action exactly.
  add_old_capture("OLD", R"([{"type":"add_dictionary","heard":"vantu","written":"Vantu","previous":null}])");
  UndoCounts u = undo("OLD");
  EXPECT_EQ(u.dictionary_removed, Strings{});
  EXPECT_EQ(u.skipped, Strings{"dictionary 'vantu' kept - this capture did not record adding it"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary"), 1);
}

// A create the applier passed over carries no id; a task of that title made
// later by someone else must survive the undo.
TEST_F(UndoTest, APassedOverCreateIsNeverUndoneByTitle) {
  // 'sometimes' is not a repeat the applier accepts, so the action stays in the log without having
  // made a task.
  CommittedCapture c = commit({CreateTask{.project = "Home", .title = "Stretch", .repeat = "sometimes"}});
  ASSERT_FALSE(c.actions[0].get_if<CreateTask>()->created_id);
  // The far-off time puts this task after the capture, where the search by title and time used for
  // older logs would pick it up. The missing id must not send undo down that path.
  add_task("MINE", "P1", "Stretch", "2099-01-01 00:00:00");
  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.tasks_deleted, Strings{});
  EXPECT_EQ(u.skipped, Strings{"task 'Stretch' was not added by this capture - nothing to remove"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE id = 'MINE'"), 1);
}

TEST_F(UndoTest, AnOlderLogFindsItsCreatedTasksByTitle) {
  add_task("BEFORE", "P1", "Milk", "2025-03-01 08:00:00");  // older than the capture
  // This is the one 'Milk' made after the capture, so the title leads to a single task. Of the
  // two, the one from 08:00 is too old to have come from it.
  add_task("MADE", "P1", "Milk", "2025-03-01 09:00:05");
  // Two tasks titled 'Eggs' both fall after the capture. Nothing tells which one it made, and
  // deleting the wrong one would lose a user's task, so both stay.
  add_task("TWIN1", "P1", "Eggs", "2025-03-01 09:00:05");
  add_task("TWIN2", "P1", "Eggs", "2025-03-01 09:00:06");
  sql("INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES ('A1', 'MADE', 'a.png', 'image/png', "
      "x'00')");
  // These entries have no created_id key at all, which is what leads undo to look for the tasks by
  // title. 'HOME' also has to find the project 'Home', so the name is matched without regard to
  // case.
  add_old_capture("OLD", R"([{"type":"create_task","project":"HOME","title":"Milk"},)"
                         R"({"type":"create_task","project":"Home","title":"Eggs"},)"
                         R"({"type":"create_task","project":"Home","title":"Bread"}])");
  UndoCounts u = undo("OLD");
  EXPECT_EQ(u.tasks_deleted, Strings{"Milk"});
  EXPECT_EQ(u.skipped, (Strings{"task 'Bread' no longer exists (deleted or renamed since)",
                                "task 'Eggs' matches several tasks - not deleting any"}));
  // Four tasks were seeded and one was deleted: BEFORE, TWIN1 and TWIN2 remain.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE id = 'MADE'"), 0);
  // The file outlives its task. It keeps the title of the deleted task, so the user can still tell
  // where it belonged.
  EXPECT_EQ(value("SELECT orphaned_from FROM attachments WHERE id = 'A1'"), "Milk");
}

TEST_F(UndoTest, CompletionsTicksEstimatesRemindersAndLinks) {
  sql("INSERT INTO tasks (id, project_id, title, estimate_minutes, remind_offset, due_date, due_time, repeat) VALUES "
      "('T1', 'P1', 'Report', 30, '1h', '2025-03-03', '09:00', NULL), "
      "('T2', 'P1', 'Gym', NULL, NULL, '2025-03-03', NULL, 'daily;from=2025-01-01'), "
      "('T3', 'P1', 'Reopened since', NULL, NULL, NULL, NULL, NULL)");
  // T2 repeats and T3 does not. The estimate, the reminder and one end of the link all sit on T1,
  // so their reverts must not disturb one another.
  CommittedCapture c = commit({Action::CompleteTask{.task_id = "T2"}, Action::CompleteTask{.task_id = "T3"},
                               Action::SetEstimate{.task_id = "T1", .minutes = 90},
                               Action::SetReminder{.task_id = "T1", .offset = "15m"},
                               Action::LinkTasks{.from_task_id = "T1", .to_task_id = "T3", .kind = "blocks"}});
  // Reopens T3 by hand, which leaves undo nothing to reopen. It must report that and not count T3
  // in tasks_reopened.
  sql("UPDATE tasks SET status = 'open', completed_at = NULL WHERE id = 'T3'");
  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.links_removed, 1);
  EXPECT_EQ(u.reminders_reverted, 1);
  EXPECT_EQ(u.estimates_reverted, 1);
  EXPECT_EQ(u.tasks_reopened, Strings{"Gym"});
  EXPECT_EQ(u.skipped, Strings{"completed task T3 is gone or already reopened"});
  // Estimate and reminder go back to the recorded values, 90 to 30 and 15m to 1h, and are not
  // simply cleared.
  EXPECT_EQ(value("SELECT estimate_minutes || '|' || remind_offset FROM tasks WHERE id = 'T1'"), "30|1h");
  EXPECT_EQ(value("SELECT status || '|' || repeat FROM tasks WHERE id = 'T2'"), "open|daily;from=2025-01-01");
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_links"), 0);
}

TEST_F(UndoTest, ListsArchivesAndTicks) {
  sql("INSERT INTO tasks (id, project_id, title, due_date, repeat) "
      "VALUES ('GYM', 'P1', 'Gym', '2020-01-01', 'daily;from=2020-01-01')");
  // The actions build on each other: a line is added, ticked and turned into a task, then its list
  // is renamed and the task's project archived. Taking them back in any other order would look for
  // the list under a name it does not have at that point.
  CommittedCapture c = commit({Action::TodoAdd{.list = "groceries", .body = "milk"},
                               Action::TodoCheck{.list = "groceries", .entry = "milk"},
                               Action::TodoPromote{.list = "groceries", .entry = "milk", .project = "Home"},
                               Action::TodoRenameList{.list = "groceries", .name = "Food"},
                               Action::TickOccurrence{.task_id = "GYM"}, Action::ArchiveProject{.name = "Home"}});
  ASSERT_TRUE(c.actions[2].get_if<Action::TodoPromote>()->created_id);
  ASSERT_TRUE(c.actions[4].get_if<Action::TickOccurrence>()->ticked);
  ASSERT_TRUE(value("SELECT archived_at FROM projects WHERE id = 'P1'"));

  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.archives_reverted, Strings{"'Home' restored"});
  EXPECT_EQ(u.tasks_reverted, Strings{"GYM"});
  EXPECT_EQ(u.todo_reverted, (Strings{"Renamed Food back to groceries", "Put back \"milk\""}));
  EXPECT_EQ(u.tasks_deleted, Strings{"milk"});
  // The line was ticked when it became a task, and the promotion keeps that.
  EXPECT_EQ(u.skipped, Strings{"\"milk\" stays ticked off, as it was before it became a task"});
  EXPECT_EQ(value("SELECT archived_at FROM projects WHERE id = 'P1'"), std::nullopt);
  EXPECT_EQ(value("SELECT due_date FROM tasks WHERE id = 'GYM'"), "2020-01-01");
  // Taking back the tick clears the done mark as well as moving the due date back to 2020-01-01; a
  // date reset alone would leave the day counted as done.
  EXPECT_EQ(count("SELECT COUNT(*) FROM occurrences WHERE done_at IS NOT NULL"), 0);
  EXPECT_EQ(value("SELECT name FROM todo_lists"), "groceries");
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_entries"), 0);
  // The seeded Gym task is the one left, as the task made from 'milk' has been deleted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 1);
}

TEST_F(UndoTest, ActionsWithoutAWayBackBecomeNotes) {
  // The log covers different reasons why nothing can be reverted: no recorded before-state, a
  // missing entry id, a link whose kind was not kept, a message that is already posted, and an
  // event with created set to false.
  add_old_capture("OLD", R"([{"type":"rename_project","from":"A","to":"B"},)"
                         R"({"type":"unlink_tasks","from_task_id":"T1","to_task_id":"T2"},)"
                         R"({"type":"post_to_slack","channel":"general","text":"hi","posted":true},)"
                         R"({"type":"create_calendar_event","task_id":null,"task_title":null,"title":"Dentist",)"
                         R"("date":"2025-03-03","start_time":"09:00","duration_minutes":null,"created":false},)"
                         R"({"type":"todo_remove","list":"groceries","entry":" milk ","entry_id":null},)"
                         R"({"type":"todo_rename_list","list":"the shopping list","name":"Food"}])");
  UndoCounts u = undo("OLD");
  // Six actions give six lines, last action first. The names appear as logged, except that ' milk
  // ' is trimmed for display.
  EXPECT_EQ(u.skipped, (Strings{
                           "renamed the shopping list to Food (no before-state recorded)",
                           "removed \"milk\" from a list",
                           "calendar event 'Dentist' was never created (the insert failed) - nothing to remove",
                           "the Slack message in 'general' stays posted - delete it in Slack if needed",
                           "the removed link between T1 and T2 kept no kind - re-link by voice if needed",
                           "rename 'A' -> 'B' left as-is (later references may use the new name)",
                       }));
}

// One failing statement rolls back the reverts already done in that call.
TEST_F(UndoTest, AFailureMidwayLeavesTheCaptureApplied) {
  add_task("T1", "P1", "Kept");
  add_task("T2", "P1", "Made");
  // The create_task stands last, so T2 is deleted first. The update then has to restore a status,
  // because it set one, but its recorded previous status is null, and writing that breaks the
  // column's NOT NULL constraint.
  add_old_capture("OLD", R"([{"type":"update_task","task_id":"T1","task_title":null,"title":null,"project":null,)"
                         R"("details":null,"previous":{"title":"Kept","details":null,"priority":"normal",)"
                         R"("due_date":null,"due_time":null,"project_id":"P1","status":null,"repeat":null},)"
                         R"("append_details":null,"priority":null,"status":"done","due_date":null,"due_time":null},)"
                         R"({"type":"create_task","project":"Home","title":"Made","created_id":"T2"}])");
  std::string error = undo_error("OLD");
  // Confirms that the failure comes from that constraint and not from an earlier refusal, which
  // would leave T2 in place without testing the rollback.
  EXPECT_NE(error.find("NOT NULL"), std::string::npos) << error;
  // T2 had already been deleted inside the transaction when the second revert failed, so finding
  // it here shows that the deletion was rolled back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE id = 'T2'"), 1);
  EXPECT_EQ(value("SELECT undone_at FROM captures WHERE id = 'OLD'"), std::nullopt);
}

TEST_F(UndoTest, CapturesThatCannotBeUndone) {
  EXPECT_EQ(undo_error("NOPE"), "Capture not found");
  // The row is inserted without an action log, which is a different refusal from a capture that
  // does not exist.
  sql("INSERT INTO captures (id, transcript) VALUES ('NOLOG', 'x')");
  EXPECT_EQ(undo_error("NOLOG"), "This capture predates the decision log - nothing to undo");
  add_old_capture("BAD", R"([{"type":"explode"}])");
  EXPECT_TRUE(undo_error("BAD").starts_with("actions log unreadable: unknown variant `explode`"));
  // This log is readable. The local row with undo_capable set to 0 is what causes the refusal, so
  // the flag has to be checked apart from the log's content.
  add_old_capture("PASSIVE", R"([{"type":"create_project","name":"X","created_id":null}])");
  sql("INSERT INTO capture_local_meta (capture_id, undo_capable) VALUES ('PASSIVE', 0)");
  EXPECT_EQ(undo_error("PASSIVE"), "This transcript contains passive history only; its actions cannot be undone here.");
}

// An add or a removal meets the entry the dictionary itself matches, inner
// runs of white space collapsed, so undo sets that entry back rather than
// deleting it as new.
TEST_F(UndoTest, SpokenDictionaryChangesMeetTheUsersOwnEntry) {
  // The extra space is on the stored side in one case and on the spoken side in another, so both
  // texts must be normalized before they are compared. The third pair differs only in case.
  struct Case {
    const char* stored;
    const char* heard;
  } cases[] = {{"new york", "new  york"}, {"new  york", "new york"}, {"New York", "new york"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.heard);
    // The cases reuse the id D1, so the table is emptied before each round.
    sql("DELETE FROM dictionary");
    sql("INSERT INTO dictionary (id, heard, written) VALUES ('D1', ?1, 'NYC')", k.stored);
    CommittedCapture c = commit({Action::AddDictionary{.heard = k.heard, .written = "New York City"}});
    const auto& added = *c.actions[0].get_if<Action::AddDictionary>();
    // A previous spelling together with no created_id marks a changed entry. Were the match to
    // fail, the add would make a second row and undo would delete that one, leaving 'NYC'
    // untouched by accident.
    EXPECT_EQ(added.previous, "NYC");
    EXPECT_FALSE(added.created_id);
    ASSERT_EQ(value("SELECT written FROM dictionary WHERE id = 'D1'"), "New York City");

    UndoCounts u = undo(c.capture_id);
    EXPECT_EQ(u.dictionary_removed, Strings{});
    // The line quotes the words from the action, not the stored form: the first case reports 'new
    // york' with two spaces although the entry says 'new york'.
    EXPECT_EQ(u.skipped, Strings{fmt::format("dictionary '{}' restored to 'NYC'", k.heard)});
    EXPECT_EQ(value("SELECT written FROM dictionary WHERE id = 'D1'"), "NYC");
  }

  sql("DELETE FROM dictionary");
  sql("INSERT INTO dictionary (id, heard, written) VALUES ('D1', 'new  york', 'NYC')");
  CommittedCapture c = commit({Action::RemoveDictionary{.heard = "new york"}});
  EXPECT_EQ(value("SELECT summary FROM captures WHERE id = ?1", c.capture_id), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary"), 0);
  UndoCounts u = undo(c.capture_id);
  // The removal is logged with the heard words but not the spelling 'NYC', so undo can report the
  // loss but cannot rebuild the entry.
  EXPECT_EQ(u.skipped, Strings{"removed dictionary entry 'new york' cannot be restored (its spelling was not kept)"});
}

// A labelled line restated in appended text rewrote the details in place;
// undo brings back the details from before, while nothing changed them since.
TEST_F(UndoTest, DetailsRewrittenByAMergedLineComeBack) {
  // In the first case the labelled line follows other text, and in the second it is the whole of
  // the details. In both the line is replaced, so the merged text ends with the new words while
  // the old address is gone.
  struct Case {
    const char* before;
    const char* merged;
  } cases[] = {
      {"Bring gloves\n- Location: 12 Harbour Road", "Bring gloves\n- Location: Pier 39"},
      {"- Location: 12 Harbour Road", "- Location: Pier 39"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.before);
    sql("DELETE FROM tasks");
    sql("INSERT INTO tasks (id, project_id, title, details) VALUES ('T1', 'P1', 'Visit', ?1), "
        "('T2', 'P1', 'Meet', ?1)",
        k.before);
    // T1 gets appended text alone and T2 also a new priority. That difference decides where the
    // result is reported: T1 in details_trimmed, T2 in tasks_reverted.
    CommittedCapture c =
        commit({UpdateTask{.task_id = "T1", .append_details = "- Location: Pier 39"},
                UpdateTask{.task_id = "T2", .append_details = "- Location: Pier 39", .priority = "high"}});
    // Cutting the appended line off the end would leave 'Bring gloves' and lose '12 Harbour Road'.
    // That is why undo must write back the recorded earlier details here.
    ASSERT_EQ(value("SELECT details FROM tasks WHERE id = 'T1'"), k.merged);
    ASSERT_EQ(value("SELECT details FROM tasks WHERE id = 'T2'"), k.merged);

    UndoCounts u = undo(c.capture_id);
    EXPECT_EQ(u.details_trimmed, Strings{"T1"});
    EXPECT_EQ(u.tasks_reverted, Strings{"T2"});
    EXPECT_EQ(u.skipped, Strings{});
    EXPECT_EQ(value("SELECT details FROM tasks WHERE id = 'T1'"), k.before);
    EXPECT_EQ(value("SELECT details FROM tasks WHERE id = 'T2'"), k.before);
    EXPECT_EQ(value("SELECT priority FROM tasks WHERE id = 'T2'"), "normal");
  }

  sql("DELETE FROM tasks");
  sql("INSERT INTO tasks (id, project_id, title, details) VALUES ('T1', 'P1', 'Visit', '- Location: Home')");
  CommittedCapture c = commit({UpdateTask{.task_id = "T1", .append_details = "- Location: Pier 39"}});
  // Restoring the earlier details would throw away '(north gate)', so a rewritten text is put back
  // only while it still reads exactly as the capture left it.
  sql("UPDATE tasks SET details = details || ' (north gate)' WHERE id = 'T1'");
  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.details_trimmed, Strings{});
  EXPECT_EQ(u.skipped, Strings{"appended details on T1 were edited since - left alone"});
  EXPECT_EQ(value("SELECT details FROM tasks WHERE id = 'T1'"), "- Location: Pier 39 (north gate)");
}

// Appended words are stored cleaned, and undo looks for them as stored.
TEST_F(UndoTest, AppendedWordsWithInvisibleCharactersAreTakenBack) {
  // The three inputs hold a tab, a zero-width space (U+200B), a no-break space (U+00A0) and a line
  // separator (U+2028), in the middle or at an edge. After cleaning they all read 'Bring the
  // lease'.
  for (const char* appended : {"Bring\tthe lease", "Bring\u200bthe lease\t", "\u00a0Bring the\u2028lease"}) {
    SCOPED_TRACE(appended);
    sql("DELETE FROM tasks");
    sql("INSERT INTO tasks (id, project_id, title, details) VALUES ('T1', 'P1', 'Call', 'Ask about rent')");
    CommittedCapture c = commit({UpdateTask{.task_id = "T1", .append_details = appended}});
    // The stored text differs from the words in the action, so a search for the raw words would
    // find nothing and undo would wrongly report that the details were edited since.
    ASSERT_EQ(value("SELECT details FROM tasks WHERE id = 'T1'"), "Ask about rent\n\nBring the lease");
    UndoCounts u = undo(c.capture_id);
    EXPECT_EQ(u.details_trimmed, Strings{"T1"});
    EXPECT_EQ(u.skipped, Strings{});
    EXPECT_EQ(value("SELECT details FROM tasks WHERE id = 'T1'"), "Ask about rent");
  }
}

// What already stood as the action asked was not changed by the capture, so
// undo leaves it as it is and says so.
TEST_F(UndoTest, WhatAlreadyStoodAsAskedIsLeftAsItWas) {
  // One old time is used for the done and archived rows, so a later comparison shows whether the
  // commit or the undo stamped a new time over it.
  const std::string when = "2025-01-01 00:00:00";
  add_task("T1", "P1", "Filed");
  sql("UPDATE tasks SET status = 'done', completed_at = ?1 WHERE id = 'T1'", when);
  sql("INSERT INTO projects (id, name, order_key, archived_at) VALUES ('P2', 'Old', 'a1', ?1)", when);
  sql("INSERT INTO folders (id, name, order_key, archived_at) VALUES ('F1', 'Attic', 'a0', ?1), "
      "('F2', 'Desk', 'a1', NULL)",
      when);
  sql("INSERT INTO todo_lists (id, name) VALUES ('L1', 'groceries')");
  sql("INSERT INTO todo_entries (id, list_id, body, done, order_key) VALUES ('E1', 'L1', 'milk', 1, 'a0x'), "
      "('E2', 'L1', 'eggs', 1, 'a1x')");
  // Six of the seven actions ask for a state that already holds. The promotion is the exception:
  // it does create a task, though its line was already ticked.
  CommittedCapture c = commit({Action::CompleteTask{.task_id = "T1"}, Action::UnarchiveProject{.name = "Home"},
                               Action::ArchiveProject{.name = "Old"}, Action::ArchiveFolder{.name = "Attic"},
                               Action::UnarchiveFolder{.name = "Desk"},
                               Action::TodoPromote{.list = "groceries", .entry = "milk", .project = "Home"},
                               Action::TodoCheck{.list = "groceries", .entry = "eggs"}});
  // The commit must leave the old completion time alone too. Once it were overwritten, undo could
  // not bring it back.
  EXPECT_EQ(value("SELECT completed_at FROM tasks WHERE id = 'T1'"), when);
  EXPECT_EQ(value("SELECT archived_at FROM projects WHERE id = 'P2'"), when);

  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.tasks_reopened, Strings{});
  EXPECT_EQ(u.archives_reverted, Strings{});
  EXPECT_EQ(u.todo_reverted, Strings{});
  // The task made by the promotion is deleted as usual; just the tick on its line is left, because
  // it was there before.
  EXPECT_EQ(u.tasks_deleted, Strings{"milk"});
  EXPECT_EQ(u.skipped, (Strings{
                           "\"eggs\" was ticked off already - left as it was",
                           "\"milk\" stays ticked off, as it was before it became a task",
                           "folder 'Desk' was not archived - left as it was",
                           "folder 'Attic' was archived already - left as it was",
                           "'Old' was archived already - left as it was",
                           "'Home' was not archived - left as it was",
                           "task 'Filed' was done already - left as it was",
                       }));
  // Reopening this task would destroy a completion from before the capture, so both the status and
  // its original time have to survive.
  EXPECT_EQ(value("SELECT status || '|' || completed_at FROM tasks WHERE id = 'T1'"), "done|" + when);
  EXPECT_EQ(value("SELECT archived_at FROM projects WHERE id = 'P1'"), std::nullopt);
  EXPECT_EQ(value("SELECT archived_at FROM projects WHERE id = 'P2'"), when);
  EXPECT_EQ(value("SELECT archived_at FROM folders WHERE id = 'F1'"), when);
  EXPECT_EQ(value("SELECT archived_at FROM folders WHERE id = 'F2'"), std::nullopt);
  // Both lines are still ticked and neither points at a task, so the link from 'milk' went away
  // together with the promoted task.
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_entries WHERE done = 1 AND promoted_task_id IS NULL"), 2);
}

// Logs written before the applier recorded whether a change took place read
// as if it did.
TEST_F(UndoTest, AnOlderLogWithoutTheRecordUndoesAsBefore) {
  // The seeds describe the state after the old capture ran: the task is done, and the project and
  // folder are archived.
  add_task("T1", "P1", "Filed");
  sql("UPDATE tasks SET status = 'done', completed_at = '2025-01-01 00:00:00' WHERE id = 'T1'");
  sql("UPDATE projects SET archived_at = '2025-01-01 00:00:00' WHERE id = 'P1'");
  sql("INSERT INTO folders (id, name, order_key, archived_at) VALUES ('F1', 'Attic', 'a0', '2025-01-01 00:00:00')");
  // The archived_with_folder mark ties this project to its folder's archiving. Restoring the
  // folder must bring it back as well, without a line of its own in archives_reverted.
  sql("INSERT INTO projects (id, name, order_key, folder_id, archived_at, archived_with_folder) VALUES "
      "('P2', 'Boxes', 'a1', 'F1', '2025-01-01 00:00:00', 1)");
  // None of the three entries has a changed field. Reading the missing field as 'nothing changed'
  // would leave all of them skipped and make old captures impossible to undo.
  add_old_capture("OLD", R"([{"type":"complete_task","task_id":"T1"},{"type":"archive_project","name":"Home"},)"
                         R"({"type":"archive_folder","name":"Attic"}])");
  UndoCounts u = undo("OLD");
  EXPECT_EQ(u.archives_reverted, (Strings{"folder 'Attic' restored", "'Home' restored"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE archived_at IS NOT NULL"), 0);
  EXPECT_EQ(value("SELECT archived_at FROM folders WHERE id = 'F1'"), std::nullopt);
  EXPECT_EQ(u.tasks_reopened, Strings{"Filed"});
  EXPECT_EQ(u.skipped, Strings{});
}

// A task moved out of a project the user has deleted since stays where it
// is; the rest of the capture is undone all the same.
TEST_F(UndoTest, AMoveFromAProjectThatIsGoneIsSkippedAndTheRestUndone) {
  add_project("P2", "Work");
  add_project("P3", "Errands");
  add_task("T1", "P3", "Call the bank");
  CommittedCapture c = commit({UpdateTask{.task_id = "T1", .project = "Work", .priority = "high"},
                               CreateTask{.project = "Work", .title = "Pay rent"}});
  // The task has already moved to Work, so deleting Errands does not remove it. It does remove the
  // place where undo would want to put it back.
  sql("DELETE FROM projects WHERE id = 'P3'");

  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.tasks_deleted, Strings{"Pay rent"});
  // T1 is listed as reverted and also has a skipped line, because its priority went back while its
  // move did not.
  EXPECT_EQ(u.tasks_reverted, Strings{"T1"});
  EXPECT_EQ(u.skipped, Strings{"task T1 stays where it is - the project it came from is gone"});
  // The task remains in P2. Writing the recorded P3 would point it at a project that no longer
  // exists.
  EXPECT_EQ(value("SELECT project_id || '|' || priority FROM tasks WHERE id = 'T1'"), "P2|normal");
  EXPECT_TRUE(value("SELECT undone_at FROM captures WHERE id = ?1", c.capture_id));
}

// Record fields are the applier's alone: the same ones arriving in the
// model's answer must not reach the log and steer the undo.
TEST_F(UndoTest, RecordFieldsInTheAnswerNeverReachTheLog) {
  sql("INSERT INTO tasks (id, project_id, title, details) VALUES ('T1', 'P1', 'Call', 'Ask about rent'), "
      "('T2', 'P1', 'Pay', NULL)");
  add_project("P2", "Old");
  sql("INSERT INTO todo_lists (id, name) VALUES ('L1', 'groceries')");
  sql("INSERT INTO todo_entries (id, list_id, body, done, order_key) VALUES ('E1', 'L1', 'milk', 0, 'a0x')");
  // Each action arrives with a record field already set to a misleading value. If changed = false
  // got through, for example, undo would take the completion of T2 for one that stood before and
  // leave the task done.
  CommittedCapture c = commit({UpdateTask{.task_id = "T1", .append_details = "Bring the lease", .merged_details = "true"},
                               Action::CompleteTask{.task_id = "T2", .changed = false},
                               Action::ArchiveProject{.name = "Old", .changed = false},
                               Action::TodoPromote{.list = "groceries", .entry = "milk", .project = "Home",
                                                   .previous_done = true},
                               UpdateTask{.task_id = "NOPE", .priority = "high", .after = PrevTask{}}});
  // The applier must drop or overwrite the incoming values: T1's text was plainly appended, not
  // merged, so merged_details has to be empty.
  EXPECT_FALSE(c.actions[0].get_if<UpdateTask>()->merged_details);
  EXPECT_EQ(c.actions[1].get_if<Action::CompleteTask>()->changed, true);
  EXPECT_EQ(c.actions[2].get_if<Action::ArchiveProject>()->changed, true);
  EXPECT_EQ(c.actions[3].get_if<Action::TodoPromote>()->previous_done, false);
  // Task NOPE does not exist, so nothing was written and there is no after-state to record,
  // although the action brought one along.
  EXPECT_FALSE(c.actions[4].get_if<UpdateTask>()->after);

  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.details_trimmed, Strings{"T1"});
  EXPECT_EQ(u.tasks_reopened, Strings{"Pay"});
  EXPECT_EQ(u.archives_reverted, Strings{"'Old' restored"});
  EXPECT_EQ(u.skipped, Strings{"edits to task NOPE have no stored before-state"});
  EXPECT_EQ(value("SELECT details FROM tasks WHERE id = 'T1'"), "Ask about rent");
  EXPECT_EQ(value("SELECT status FROM tasks WHERE id = 'T2'"), "open");
  EXPECT_EQ(value("SELECT archived_at FROM projects WHERE id = 'P2'"), std::nullopt);
  // The line is open again. A previous_done of true taken from the answer would have left it
  // ticked.
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_entries WHERE id = 'E1' AND done = 0 AND promoted_task_id IS NULL"), 1);
}

// A folder stands "archived as asked" only with every project in it
// archived too. One taken out of the archive by hand since is archived
// again, and undo takes back only that, leaving the folder as it was.
TEST_F(UndoTest, ArchivingAnArchivedFolderTakesAlongWhatWasLeftOut) {
  const std::string when = "2025-01-01 00:00:00";
  sql("INSERT INTO folders (id, name, order_key, archived_at) VALUES ('F1', 'Attic', 'a0', ?1)", when);
  // Alpha is still archived. Beta was archived with the folder and then taken out by hand, and
  // Gamma was never archived, so the last two are the ones this capture has to change.
  sql("INSERT INTO projects (id, name, order_key, folder_id, archived_at, archived_with_folder) VALUES "
      "('PA', 'Alpha', 'a1', 'F1', ?1, 1), ('PB', 'Beta', 'a2', 'F1', NULL, 1), ('PC', 'Gamma', 'a3', 'F1', NULL, 0)",
      when);
  CommittedCapture c = commit({Action::ArchiveFolder{.name = "Attic"}});
  const auto& archived = *c.actions[0].get_if<Action::ArchiveFolder>();
  EXPECT_EQ(archived.changed, true);
  // The record lists the projects this action archived and omits Alpha. Without the list, undo
  // could not tell Alpha from the others and would restore a project that had been archived long
  // before.
  EXPECT_EQ(archived.projects_archived, (Strings{"PB", "PC"}));
  EXPECT_EQ(c.applied.archived, Strings{"Attic (folder)"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE folder_id = 'F1' AND archived_at IS NULL"), 0);
  EXPECT_EQ(value("SELECT archived_at FROM folders WHERE id = 'F1'"), when);
  EXPECT_EQ(value("SELECT archived_at FROM projects WHERE id = 'PA'"), when);

  UndoCounts u = undo(c.capture_id);
  // Both lines come from one action and follow the order of projects_archived. The reversal
  // applies to actions, not to the projects within one.
  EXPECT_EQ(u.archives_reverted, (Strings{"'Beta' restored", "'Gamma' restored"}));
  EXPECT_EQ(u.skipped, Strings{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE id IN ('PB', 'PC') AND archived_at IS NULL"), 2);
  EXPECT_EQ(value("SELECT archived_at FROM projects WHERE id = 'PA'"), when);
  EXPECT_EQ(value("SELECT archived_at FROM folders WHERE id = 'F1'"), when);

  // With everything in it archived, it stood as asked.
  sql("UPDATE projects SET archived_at = ?1 WHERE folder_id = 'F1'", when);
  c = commit({Action::ArchiveFolder{.name = "Attic"}});
  // An unchanged archive is recorded with changed = false and no project list, which differs from
  // having an empty one.
  EXPECT_EQ(c.actions[0].get_if<Action::ArchiveFolder>()->changed, false);
  EXPECT_FALSE(c.actions[0].get_if<Action::ArchiveFolder>()->projects_archived);
}

// Undo sets back the entry the add changed, found by its id: an older store
// can hold 'new york' and 'new  york' side by side, and looking the words up
// again could meet the other one. A spoken removal removes both.
TEST_F(UndoTest, DictionaryChangesMeetEveryEntryTheirWordsName) {
  sql("INSERT INTO dictionary (id, heard, written) VALUES ('D1', 'new york', 'NYC'), ('D2', 'new  york', 'NY')");
  CommittedCapture c = commit({Action::AddDictionary{.heard = "new york", .written = "New York City"}});
  EXPECT_EQ(c.actions[0].get_if<Action::AddDictionary>()->entry_id, "D1");
  // With D1 gone, a search by words would arrive at D2, whose words are the same once the spaces
  // are collapsed. Undo would then overwrite 'NY' with 'NYC' in an entry the capture never
  // touched.
  sql("DELETE FROM dictionary WHERE id = 'D1'");
  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.skipped, Strings{"dictionary 'new york' was removed since - nothing to restore"});
  EXPECT_EQ(value("SELECT written FROM dictionary WHERE id = 'D2'"), "NY");

  sql("INSERT INTO dictionary (id, heard, written) VALUES ('D3', 'New York', 'NYC')");
  c = commit({Action::RemoveDictionary{.heard = "new york"}});
  // The removal matches both 'new  york' and 'New York', and each deleted entry counts as one
  // sidebar update.
  EXPECT_EQ(c.applied.sidebar_updates, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary"), 0);

  // A log from before the id was recorded finds the entry by its words.
  sql("INSERT INTO dictionary (id, heard, written) VALUES ('D4', 'vantu', 'Vantoo')");
  // Without an entry_id the lookup falls back to the heard words. The stored 'Vantoo' is still
  // what the action wrote, so the earlier 'Vantu' may be put back.
  add_old_capture("OLD", R"([{"type":"add_dictionary","heard":"vantu","written":"Vantoo","previous":"Vantu"}])");
  u = undo("OLD");
  EXPECT_EQ(u.skipped, Strings{"dictionary 'vantu' restored to 'Vantu'"});
  EXPECT_EQ(value("SELECT written FROM dictionary WHERE id = 'D4'"), "Vantu");
}

// What an update appended goes with the undo, whatever else it changed: the
// words of append_details, and the line that keeps a cut title whole.
TEST_F(UndoTest, AppendedTextGoesWhateverElseTheUpdateChanged) {
  add_project("P2", "Health");
  // At 600 characters the title is too long to be stored whole. The full text then goes into the
  // details, which therefore grow even in the case without append_details.
  const std::string long_title(600, 'd');
  struct Case {
    std::string name;
    UpdateTask update;
  };
  // Every case changes at least one of the title, project or priority besides the details. Undo
  // then restores fields and removes appended text in the same step, and the two must not get in
  // each other's way.
  const std::vector<Case> cases = {
      {"a move", UpdateTask{.task_id = "T1", .project = "Health", .append_details = "Bring the insurance card"}},
      {"a priority", UpdateTask{.task_id = "T1", .append_details = "Bring the insurance card", .priority = "high"}},
      {"a title", UpdateTask{.task_id = "T1", .title = "Dentist at nine", .append_details = "Bring the card"}},
      {"a cut title", UpdateTask{.task_id = "T1", .title = long_title}},
      {"a cut title and words", UpdateTask{.task_id = "T1", .title = long_title, .append_details = "Bring it"}},
  };
  const auto row = "SELECT title || '|' || project_id || '|' || priority || '|' || details FROM tasks WHERE id = 'T1'";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM tasks");
    sql("INSERT INTO tasks (id, project_id, title, details) VALUES ('T1', 'P1', 'Dentist', 'Tuesday')");
    const auto before = value(row);
    CommittedCapture committed = commit({c.update});
    // Without these two checks a commit that changed nothing would pass, as the row would equal
    // its earlier state anyway.
    ASSERT_NE(value(row), before);
    ASSERT_NE(value("SELECT details FROM tasks WHERE id = 'T1'"), "Tuesday");

    UndoCounts u = undo(committed.capture_id);
    // With other fields involved the task is reported in tasks_reverted, not in details_trimmed,
    // which serves updates that just appended text.
    EXPECT_EQ(u.tasks_reverted, Strings{"T1"});
    EXPECT_EQ(u.skipped, Strings{});
    EXPECT_EQ(value(row), before);
  }

  // Edited since, the details stay as they are, and the rest is undone.
  sql("DELETE FROM tasks");
  sql("INSERT INTO tasks (id, project_id, title, details) VALUES ('T1', 'P1', 'Dentist', 'Tuesday')");
  // Uses the move again: the project can go back to P1 even though the details can no longer be
  // cut.
  CommittedCapture committed = commit({cases[0].update});
  sql("UPDATE tasks SET details = details || ' and the form' WHERE id = 'T1'");
  UndoCounts u = undo(committed.capture_id);
  EXPECT_EQ(u.tasks_reverted, Strings{"T1"});
  EXPECT_EQ(u.skipped, Strings{"appended details on T1 were edited since - left alone"});
  EXPECT_EQ(value(row), "Dentist|P1|normal|Tuesday\n\nBring the insurance card and the form");
}

// A field changed after the capture (by the user, another program or another
// device) is left as it is, with a line; the update's other fields go back.
TEST_F(UndoTest, AFieldChangedSinceIsLeftAloneAndTheRestPutBack) {
  add_project("P2", "Work");
  add_project("P3", "Errands");
  // The name in what is also inserted into the expected message, so it has to be the exact word
  // undo uses for the field, such as 'due date' and not 'due_date'.
  struct Case {
    std::string what;
    UpdateTask update;
    std::string later;  // the write after the capture
    std::string row;    // the task afterwards
  };
  // Each update sets two fields, of which later overwrites one. In the first case the title goes
  // Call, Call Bob, Ring Bob: undo finds neither its own value nor the earlier one and leaves it,
  // while the priority still returns from high to low.
  const std::vector<Case> cases = {
      {"title", UpdateTask{.task_id = "T1", .title = "Call Bob", .priority = "high"},
       "UPDATE tasks SET title = 'Ring Bob' WHERE id = 'T1'", "Ring Bob|Notes|low|2025-03-03|09:00||P1"},
      {"details", UpdateTask{.task_id = "T1", .details = "New notes", .priority = "high"},
       "UPDATE tasks SET details = 'Mine' WHERE id = 'T1'", "Call|Mine|low|2025-03-03|09:00||P1"},
      {"priority", UpdateTask{.task_id = "T1", .title = "Call Bob", .priority = "high"},
       "UPDATE tasks SET priority = 'critical' WHERE id = 'T1'", "Call|Notes|critical|2025-03-03|09:00||P1"},
      {"due date", UpdateTask{.task_id = "T1", .priority = "high", .due_date = "2025-04-01"},
       "UPDATE tasks SET due_date = '2025-05-05' WHERE id = 'T1'", "Call|Notes|low|2025-05-05|09:00||P1"},
      {"due time", UpdateTask{.task_id = "T1", .priority = "high", .due_time = "10:30"},
       "UPDATE tasks SET due_time = '11:00' WHERE id = 'T1'", "Call|Notes|low|2025-03-03|11:00||P1"},
      {"repeat", UpdateTask{.task_id = "T1", .priority = "high", .repeat = "daily"},
       "UPDATE tasks SET repeat = 'weekly;from=2025-03-03' WHERE id = 'T1'",
       "Call|Notes|low|2025-03-03|09:00|weekly;from=2025-03-03|P1"},
      {"project", UpdateTask{.task_id = "T1", .project = "Work", .priority = "high"},
       "UPDATE tasks SET project_id = 'P3' WHERE id = 'T1'", "Call|Notes|low|2025-03-03|09:00||P3"},
  };
  // COALESCE stands around repeat because most rows here have none, and a NULL would make the
  // whole joined string NULL. An empty repeat shows as two bars in a row before the project.
  const auto row =
      "SELECT title || '|' || details || '|' || priority || '|' || due_date || '|' || due_time || '|' || "
      "COALESCE(repeat, '') || '|' || project_id FROM tasks WHERE id = 'T1'";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sql("DELETE FROM tasks");
    sql("INSERT INTO tasks (id, project_id, title, details, priority, due_date, due_time) "
        "VALUES ('T1', 'P1', 'Call', 'Notes', 'low', '2025-03-03', '09:00')");
    CommittedCapture committed = commit({c.update});
    // The write goes to the table directly, so undo can learn of it just by comparing the field
    // with what the capture recorded.
    sql(c.later);
    UndoCounts u = undo(committed.capture_id);
    EXPECT_EQ(u.skipped, Strings{fmt::format("the {} of T1 was changed since - left alone", c.what)});
    EXPECT_EQ(u.tasks_reverted, Strings{"T1"});
    EXPECT_EQ(value(row), c.row);
  }
}

// Every field the capture set was written again by another program since:
// nothing is put back, the answer says so, and the other program's values
// stand, its details too.
TEST_F(UndoTest, AnotherProgramsLaterChangesAreNotOverwritten) {
  sql("INSERT INTO tasks (id, project_id, title, details, due_date) "
      "VALUES ('T45', 'P1', 'seed task 45', 'seed', '2025-03-03')");
  CommittedCapture c = commit({UpdateTask{.task_id = "T45", .title = "Seed task 45 renamed", .due_date = "2025-03-10"}},
                              TaskOrigin::Manual, {.transcript = "rename seed task 45 and move it to the tenth"});
  // Details are changed too, but the capture never set them, so they get no skipped line.
  sql("UPDATE tasks SET title = 'From the other program', details = 'Its notes', due_date = '2025-04-01' "
      "WHERE id = 'T45'");

  UndoCounts u = undo(c.capture_id);
  // Comparing the whole struct shows that the other lists are empty and the counters zero. Since
  // its operator== is defaulted, fields added to UndoCounts later are covered without a change
  // here.
  UndoCounts nothing_but_notes;
  nothing_but_notes.skipped = {"the title of T45 was changed since - left alone",
                               "the due date of T45 was changed since - left alone"};
  EXPECT_EQ(u, nothing_but_notes);
  EXPECT_EQ(value("SELECT title || '|' || details || '|' || due_date FROM tasks WHERE id = 'T45'"),
            "From the other program|Its notes|2025-04-01");
  // Even an undo that reverted nothing is stamped, as the skipped lines are its complete result.
  EXPECT_TRUE(value("SELECT undone_at FROM captures WHERE id = ?1", c.capture_id));
}

// Estimates, reminders, ticks, list names and spellings follow the same rule.
TEST_F(UndoTest, OtherValuesChangedSinceAreLeftAlone) {
  sql("INSERT INTO tasks (id, project_id, title, estimate_minutes, remind_offset, due_date, due_time) "
      "VALUES ('T1', 'P1', 'Report', 30, '1h', '2025-03-03', '09:00')");
  sql("INSERT INTO tasks (id, project_id, title, due_date, repeat) "
      "VALUES ('GYM', 'P1', 'Gym', '2020-01-01', 'daily;from=2020-01-01')");
  sql("INSERT INTO todo_lists (id, name) VALUES ('L1', 'groceries')");
  sql("INSERT INTO dictionary (id, heard, written) VALUES ('D1', 'vantu', 'Vantoo')");
  CommittedCapture c = commit({Action::SetEstimate{.task_id = "T1", .minutes = 90},
                               Action::SetReminder{.task_id = "T1", .offset = "15m"},
                               Action::TickOccurrence{.task_id = "GYM"},
                               Action::TodoRenameList{.list = "groceries", .name = "Food"},
                               Action::AddDictionary{.heard = "vantu", .written = "Vantu"}});
  // Makes sure an occurrence was really ticked; otherwise the empty count at the end would hold
  // without undo having done anything.
  ASSERT_TRUE(c.actions[2].get_if<Action::TickOccurrence>()->ticked);
  sql("UPDATE tasks SET estimate_minutes = 45, remind_offset = '2h' WHERE id = 'T1'");
  // Moves the date but not the tick. The action has two effects, and undo must judge them
  // separately: the tick comes off, and the date stays at 2030-01-01 with a line.
  sql("UPDATE tasks SET due_date = '2030-01-01' WHERE id = 'GYM'");
  sql("UPDATE todo_lists SET name = 'Pantry' WHERE id = 'L1'");
  sql("UPDATE dictionary SET written = 'VANTU' WHERE id = 'D1'");

  UndoCounts u = undo(c.capture_id);
  // Five actions give five lines, from the dictionary back to the estimate. For the estimate the
  // values ran 30, 90, 45, and as 45 is not what the capture wrote, it stays.
  EXPECT_EQ(u.skipped, (Strings{"the spelling of dictionary 'vantu' was changed since - left alone",
                                "the Food list was renamed since - left alone",
                                "the due date of GYM was changed since - left alone",
                                "the reminder of T1 was changed since - left alone",
                                "the estimate of T1 was changed since - left alone"}));
  EXPECT_EQ(u.estimates_reverted, 0);
  EXPECT_EQ(u.reminders_reverted, 0);
  EXPECT_EQ(u.todo_reverted, Strings{});
  EXPECT_EQ(u.tasks_reverted, Strings{"GYM"});  // its tick, untouched since, is taken back
  EXPECT_EQ(value("SELECT estimate_minutes || '|' || remind_offset FROM tasks WHERE id = 'T1'"), "45|2h");
  EXPECT_EQ(value("SELECT due_date FROM tasks WHERE id = 'GYM'"), "2030-01-01");
  EXPECT_EQ(count("SELECT COUNT(*) FROM occurrences WHERE done_at IS NOT NULL"), 0);
  EXPECT_EQ(value("SELECT name FROM todo_lists WHERE id = 'L1'"), "Pantry");
  EXPECT_EQ(value("SELECT written FROM dictionary WHERE id = 'D1'"), "VANTU");
}

// A value already set back to what it was before the capture counts as put
// back, with no line.
TEST_F(UndoTest, AValueSetBackByHandCountsAsPutBack) {
  sql("INSERT INTO tasks (id, project_id, title, priority, estimate_minutes, remind_offset, due_date, due_time) "
      "VALUES ('T1', 'P1', 'Report', 'low', 30, '1h', '2025-03-03', '09:00')");
  sql("INSERT INTO tasks (id, project_id, title, due_date, repeat) "
      "VALUES ('GYM', 'P1', 'Gym', '2020-01-01', 'daily;from=2020-01-01')");
  sql("INSERT INTO todo_lists (id, name) VALUES ('L1', 'groceries')");
  CommittedCapture c = commit({UpdateTask{.task_id = "T1", .title = "Quarterly report", .priority = "high"},
                               Action::SetEstimate{.task_id = "T1", .minutes = 90},
                               Action::SetReminder{.task_id = "T1", .offset = "15m"},
                               Action::TickOccurrence{.task_id = "GYM"},
                               Action::TodoRenameList{.list = "groceries", .name = "Food"}});
  // These values equal the recorded before-state, not what the capture wrote. Undo therefore has
  // to compare with both sides: a check against the written value alone would report four changes
  // made since.
  sql("UPDATE tasks SET title = 'Report', priority = 'low', estimate_minutes = 30, remind_offset = '1h' "
      "WHERE id = 'T1'");
  sql("UPDATE tasks SET due_date = '2020-01-01' WHERE id = 'GYM'");
  // Takes the tick back by hand too, so both effects of the tick action are already undone when
  // undo reaches it.
  sql("UPDATE occurrences SET done_at = NULL");
  sql("UPDATE todo_lists SET name = 'groceries' WHERE id = 'L1'");

  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.skipped, Strings{});
  EXPECT_EQ(u.tasks_reverted, (Strings{"GYM", "T1"}));
  // The estimate already stood at 30 and is counted all the same, because the counters report what
  // now holds its earlier value.
  EXPECT_EQ(u.estimates_reverted, 1);
  EXPECT_EQ(u.reminders_reverted, 1);
  EXPECT_EQ(u.todo_reverted, Strings{"Renamed Food back to groceries"});
  EXPECT_EQ(value("SELECT title || '|' || priority || '|' || estimate_minutes || '|' || remind_offset "
                  "FROM tasks WHERE id = 'T1'"),
            "Report|low|30|1h");
}

// The log holds the organizer's words; undo compares with what the applier
// made of them (a cleaned title, an anchored repeat, a clamped estimate, a
// project found by name, a list name without "the ... list").
TEST_F(UndoTest, WhatTheApplierMadeOfTheWordsIsWhatUndoLooksFor) {
  add_project("P2", "Work");
  sql("INSERT INTO tasks (id, project_id, title, estimate_minutes, remind_offset, due_date, due_time) "
      "VALUES ('T1', 'P1', 'Call', 30, '1h', '2025-03-03', '09:00')");
  sql("INSERT INTO todo_lists (id, name) VALUES ('L1', 'groceries')");
  // The words differ from the stored result on purpose: extra white space in the title, 'work' for
  // Work, 'HIGH' for high, 1000 minutes, and a list name with filler around it. A comparison with
  // these words would take the capture's own values for later changes.
  CommittedCapture c = commit({UpdateTask{.task_id = "T1", .title = " Call\tBob ", .project = "work",
                                          .priority = "HIGH", .due_time = "9:30", .repeat = "daily"},
                               Action::SetEstimate{.task_id = "T1", .minutes = 1000},
                               Action::SetReminder{.task_id = "T1", .offset = "off"},
                               Action::TodoRenameList{.list = "groceries", .name = "the Food list"}});
  // The after-state is what undo compares with the current row. It refers into c.actions, so c
  // must not be reassigned while this reference is in use.
  const auto& after = c.actions[0].get_if<UpdateTask>()->after;
  ASSERT_TRUE(after);
  EXPECT_EQ(after->project_id, "P2");
  EXPECT_NE(after->title, " Call\tBob ");
  // The 1000 minutes were clamped to 480. Undo looks for 480, finds it, and writes the earlier 30
  // back.
  EXPECT_EQ(c.actions[1].get_if<Action::SetEstimate>()->after, PrevEstimate{480});
  // 'off' leaves no reminder, which is recorded as an empty after-state. That differs from having
  // no record, as undo still has to recognize the missing reminder as the capture's work.
  EXPECT_EQ(c.actions[2].get_if<Action::SetReminder>()->after, PrevReminder{});
  EXPECT_EQ(c.actions[3].get_if<Action::TodoRenameList>()->after, (PrevTodoList{"L1", "Food"}));

  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.skipped, Strings{});
  EXPECT_EQ(u.tasks_reverted, Strings{"T1"});
  // The dash stands for no repeat: the task had none before the capture, so the daily one must be
  // gone.
  EXPECT_EQ(value("SELECT title || '|' || project_id || '|' || priority || '|' || due_time || '|' || "
                  "COALESCE(repeat, '-') || '|' || estimate_minutes || '|' || remind_offset FROM tasks WHERE id = 'T1'"),
            "Call|P1|normal|09:00|-|30|1h");
  EXPECT_EQ(value("SELECT name FROM todo_lists WHERE id = 'L1'"), "groceries");
}

// A log from before the applier recorded what it wrote undoes as it always
// did: the before-values are written whatever the fields hold now.
TEST_F(UndoTest, AnOlderLogWithoutWhatItWroteWritesItsBeforeValues) {
  // The current title 'Changed since' matches neither 'Call' nor 'Call Bob', and 45 matches
  // neither 30 nor 90. With a recorded after-state both would be left alone; without one they are
  // overwritten.
  sql("INSERT INTO tasks (id, project_id, title, estimate_minutes) VALUES ('T1', 'P1', 'Changed since', 45)");
  add_old_capture("OLD", R"([{"type":"update_task","task_id":"T1","task_title":null,"title":"Call Bob",)"
                         R"("project":null,"details":null,"previous":{"title":"Call","details":null,)"
                         R"("priority":"normal","due_date":null,"due_time":null,"project_id":"P1","status":"open",)"
                         R"("repeat":null},"append_details":null,"priority":null,"status":null,"due_date":null,)"
                         R"("due_time":null},)"
                         R"({"type":"set_estimate","task_id":"T1","minutes":90,"previous":{"value":30}}])");
  UndoCounts u = undo("OLD");
  EXPECT_EQ(u.skipped, Strings{});
  EXPECT_EQ(u.tasks_reverted, Strings{"T1"});
  EXPECT_EQ(u.estimates_reverted, 1);
  EXPECT_EQ(value("SELECT title || '|' || estimate_minutes FROM tasks WHERE id = 'T1'"), "Call|30");
}

// A task the capture made is deleted only while nothing was added to it: a
// comment or a tick since keeps it (deleting it would take them with it on
// every device); a file attached since is orphaned and does not.
TEST_F(UndoTest, ACreatedTaskAddedToSinceStays) {
  struct Case {
    std::string name;
    std::string later;  // ?1 is the created task
    bool kept;
  };
  // The two tick cases differ in done_at alone: with a value the occurrence counts as something
  // added, without one it is a leftover that does not protect the task.
  const std::vector<Case> cases = {
      {"a comment", "INSERT INTO comments (id, task_id, body) VALUES ('C1', ?1, 'They close at five')", true},
      {"a tick", "INSERT INTO occurrences (id, task_id, slot, done_at) VALUES ('O1', ?1, '2025-03-03', 'x')", true},
      {"a tick taken back", "INSERT INTO occurrences (id, task_id, slot) VALUES ('O1', ?1, '2025-03-03')", false},
      {"a file", "INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES ('A1', ?1, 'a.png', "
                 "'image/png', x'00')",
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sql("DELETE FROM tasks");
    // An attachment survives the deletion of its task, so clearing the tasks does not remove it
    // and it needs its own statement.
    sql("DELETE FROM attachments");
    CommittedCapture c = commit({CreateTask{.project = "Home", .title = "Call the venue", .repeat = "daily"}});
    // Each round creates a new task with its own id, which is then bound to ?1 in the later write.
    const std::string id = *c.actions[0].get_if<CreateTask>()->created_id;
    sql(k.later, id);
    UndoCounts u = undo(c.capture_id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE id = ?1", id), k.kept ? 1 : 0);
    EXPECT_EQ(u.tasks_deleted, k.kept ? Strings{} : Strings{"Call the venue"});
    EXPECT_EQ(u.skipped, k.kept ? Strings{"task 'Call the venue' has been added to since - left alone"} : Strings{});
  }
  // The file case is the last in the list, so its row is still there after the loop. Placed
  // earlier, it would be cleared by the next round.
  EXPECT_EQ(value("SELECT orphaned_from FROM attachments WHERE id = 'A1'"), "Call the venue");

  // A promoted line's task stays promoted with it; an older log's task found
  // by its title stays too.
  sql("INSERT INTO todo_lists (id, name) VALUES ('L1', 'groceries')");
  sql("INSERT INTO todo_entries (id, list_id, body, done, order_key) VALUES ('E1', 'L1', 'milk', 0, 'a0x')");
  CommittedCapture c = commit({Action::TodoPromote{.list = "groceries", .entry = "milk", .project = "Home"}});
  const std::string promoted = *c.actions[0].get_if<Action::TodoPromote>()->created_id;
  sql("INSERT INTO comments (id, task_id, body) VALUES ('C2', ?1, 'Oat milk')", promoted);
  UndoCounts u = undo(c.capture_id);
  EXPECT_EQ(u.tasks_deleted, Strings{});
  // The single line shows that undo stops at the kept task and does not go on to deal with the
  // tick on the line it came from.
  EXPECT_EQ(u.skipped, Strings{"task 'milk' has been added to since - left alone"});
  // The line must keep pointing at the task. Clearing the link while the task stays would leave
  // 'milk' both in the list and as a task with no connection between them.
  EXPECT_EQ(value("SELECT promoted_task_id FROM todo_entries WHERE id = 'E1'"), promoted);

  add_task("MADE", "P1", "Eggs", "2025-03-01 09:00:05");
  sql("INSERT INTO comments (id, task_id, body) VALUES ('C3', 'MADE', 'A dozen')");
  // This task is found by title, not by id, so the check for later additions has to apply on that
  // path as well.
  add_old_capture("OLD", R"([{"type":"create_task","project":"Home","title":"Eggs"}])");
  u = undo("OLD");
  EXPECT_EQ(u.skipped, Strings{"task 'Eggs' has been added to since - left alone"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE id = 'MADE'"), 1);
}

// Needs no store, so it is a plain test outside the fixture.
TEST(UndoCountsJson, KeysInOrder) {
  UndoCounts counts;
  counts.tasks_deleted = {"a"};
  counts.links_removed = 2;
  // The text is compared as a whole, which fixes the order of the keys and requires empty lists
  // and zero counters to be written out, not omitted.
  EXPECT_EQ(json::dump(to_json(counts)),
            R"({"tasks_deleted":["a"],"tasks_reopened":[],"projects_deleted":[],"folders_deleted":[],)"
            R"("details_trimmed":[],"dictionary_removed":[],"archives_reverted":[],"links_removed":2,)"
            R"("estimates_reverted":0,"reminders_reverted":0,"tasks_reverted":[],"todo_reverted":[],"skipped":[]})");
}

}  // namespace
}  // namespace vantu::store
