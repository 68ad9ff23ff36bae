/*
 * Runs commit_capture and undo_capture against a real SQLite file, then reads the rows back with
 * plain SQL to check what was stored. Most tests go through the fixture's commit(), which expects
 * success; those that expect a failure call commit_capture directly and then check that no
 * transaction is open or no rows remain. Two harder cases need more than one connection: a commit
 * made to wait on another writer's lock, and a child process killed in the middle of its
 * transaction. The summary tests compare the caller's claim with the actions that were really
 * applied.
 */
#include "core/compose/capture_commit.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/store/action_json.h"
#include "core/compose/capture_commit_test_fixture.h"
#include "core/history/local.h"
#include "core/compose/open.h"
#include "core/store/projects.h"

namespace vantu::store {
namespace {

using CreateProject = Action::CreateProject;
using CreateTask = Action::CreateTask;

// Adds nothing to the shared fixture; it gives these tests their own suite name and is the base of
// the lock-waiting fixture further down.
class CommitTest : public CaptureStoreTest {};

TEST_F(CommitTest, WritesTheCaptureWithItsRecordsAndUndoTakesItBack) {
  const std::vector<Action> asked{CreateProject{.name = "Garden"},
                                  CreateTask{.project = "Garden", .title = "Plant roses"}};
  CommittedCapture c = commit(asked, TaskOrigin::Mcp, {.transcript = "Plant roses in the garden", .summary = "Done."});
  ASSERT_EQ(c.capture_id.size(), 26u);
  EXPECT_EQ(asked[0].get_if<CreateProject>()->created_id, std::nullopt);  // the caller's list is left alone

  // The created ids exist only in the returned copy of the actions, so the row lookups below have
  // to start from c.actions and not from the list passed in.
  const auto project_id = c.actions[0].get_if<CreateProject>()->created_id;
  const auto task_id = c.actions[1].get_if<CreateTask>()->created_id;
  ASSERT_TRUE(project_id && task_id);
  EXPECT_EQ(c.applied.tasks_created, std::vector<std::string>{"Plant roses"});

  // The stored log is the applied list, created ids and all.
  auto stored = value("SELECT actions_json FROM captures WHERE id = ?1", c.capture_id);
  ASSERT_TRUE(stored);
  // Parsing the stored JSON back and comparing whole actions also proves that the ids survive the
  // round trip, which undo needs in order to find the rows.
  EXPECT_EQ(actions_from_json(*stored).value(), c.actions);
  EXPECT_EQ(value("SELECT summary FROM captures WHERE id = ?1", c.capture_id), "Done.");
  EXPECT_EQ(value("SELECT answers_json FROM captures WHERE id = ?1", c.capture_id), std::nullopt);
  EXPECT_EQ(value("SELECT origin FROM tasks WHERE id = ?1", *task_id), "mcp");

  auto meta = capture_history::read_local_meta(store, c.capture_id);
  ASSERT_TRUE(meta && *meta);
  // The first field is the owner, empty because no account is recorded in this store; the
  // owned-capture test below shows it filled with the uid.
  EXPECT_EQ(**meta, (capture_history::CaptureLocalMeta{std::nullopt, "linux", "mcp", false, true}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM capture_history"), 0);  // nobody to stage it for
  EXPECT_EQ(value("SELECT source_title FROM task_capture_links WHERE task_id = ?1 AND capture_id = ?2", *task_id,
                  c.capture_id),
            "Plant roses");

  // Undo takes back the task and the project that this one capture created, and an empty skipped
  // list means that nothing had to be left in place.
  UndoCounts undone = undo(c.capture_id);
  EXPECT_EQ(undone.tasks_deleted, std::vector<std::string>{"Plant roses"});
  EXPECT_EQ(undone.projects_deleted, std::vector<std::string>{"Garden"});
  EXPECT_EQ(undone.skipped, std::vector<std::string>{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE id = ?1", *task_id), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE id = ?1", *project_id), 0);
  // A deleted project leaves a row in deleted_projects, so undo is more than the reverse of the
  // inserts.
  EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_projects WHERE project_id = ?1", *project_id), 1);
  EXPECT_TRUE(value("SELECT undone_at FROM captures WHERE id = ?1", c.capture_id));

  // The undone_at stamp checked above stays on the capture, and a second undo is refused with a
  // message instead of running again with nothing to delete.
  EXPECT_EQ(undo_error(c.capture_id), "This capture was already undone");
}

TEST_F(CommitTest, AnEmptyListStillWritesACapture) {
  CommittedCapture c = commit({}, TaskOrigin::Mcp, {.transcript = "Nothing", .summary = "Added three tasks."});
  EXPECT_EQ(value("SELECT actions_json FROM captures WHERE id = ?1", c.capture_id), "[]");
  // No action was asked for, so the claim is not checked.
  EXPECT_EQ(value("SELECT summary FROM captures WHERE id = ?1", c.capture_id), "Added three tasks.");
  EXPECT_EQ(undo_error(c.capture_id), "The AI took no actions on this capture");
  // The refused undo must not stamp the capture: undone_at stays NULL.
  EXPECT_EQ(value("SELECT undone_at FROM captures WHERE id = ?1", c.capture_id), std::nullopt);
}

TEST_F(CommitTest, TheSummaryIsCheckedAgainstWhatWasApplied) {
  add_project("P1", "Home");
  // The second create has no title, so it is passed over with a note.
  CommittedCapture c = commit({CreateTask{.project = "Home", .title = "Milk"}, CreateTask{.project = "Home"}},
                              TaskOrigin::Manual, {.transcript = "milk", .summary = "Added two tasks."});
  // Two tasks were claimed but only one was applied, so the caller's text is replaced by a counted
  // sentence, with the reason for the skipped action appended in brackets.
  EXPECT_EQ(value("SELECT summary FROM captures WHERE id = ?1", c.capture_id),
            "Changed 1 task. (Not added: a task in 'Home' had no title)");

  CommittedCapture kept = commit({CreateTask{.project = "Home", .title = "Eggs"}}, TaskOrigin::Manual,
                                 {.transcript = "eggs", .summary = "Added one task."});
  // Here the claim of one task matches the one applied, so the caller's wording is stored
  // untouched.
  EXPECT_EQ(value("SELECT summary FROM captures WHERE id = ?1", kept.capture_id), "Added one task.");

  CommittedCapture none = commit({CreateTask{.project = "Home", .title = "Bread"}});
  // The default input carries no summary, and none is made up for it: the column stays NULL.
  EXPECT_EQ(value("SELECT summary FROM captures WHERE id = ?1", none.capture_id), std::nullopt);
}

TEST_F(CommitTest, AVoiceCaptureSkipsDictionaryChangesNobodyAskedFor) {
  CommittedCapture c = commit({CreateTask{.project = "Home", .title = "Buy milk"},
                               Action::AddDictionary{.heard = "kubernetes", .written = "Kubernetes"}},
                              TaskOrigin::Voice, {.transcript = "Buy milk", .summary = "Added a task."});
  // The skipped action is dropped from the applied list altogether, so two actions asked for
  // become one in the result and one in the stored log.
  EXPECT_EQ(c.actions.size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary"), 0);
  EXPECT_EQ(value("SELECT summary FROM captures WHERE id = ?1", c.capture_id),
            "Unrequested dictionary changes were skipped.");
  EXPECT_EQ(actions_from_json(*value("SELECT actions_json FROM captures WHERE id = ?1", c.capture_id))->size(), 1u);
  EXPECT_EQ(capture_history::read_local_meta(store, c.capture_id).value()->input_kind, "voice");
}

// A change the user approved in an answer, to the program's own question or
// to the organizer's, is a request the commit keeps.
TEST_F(CommitTest, AVoiceCaptureKeepsADictionaryChangeApprovedInAnAnswer) {
  // Both question ids must work, since an approval counts whichever of the two questions it
  // answers.
  for (const char* question : {"dictionary-intent", "organizer-1"}) {
    SCOPED_TRACE(question);
    // Clears the row left by the previous round; otherwise the check of the first dictionary row
    // below could pass on old data.
    sql("DELETE FROM dictionary");
    // The transcript only mentions a herb list and never the dictionary, so the approval can come
    // from nowhere but the answer.
    CommittedCapture c = commit({Action::AddDictionary{.heard = "tarragon"}}, TaskOrigin::Voice,
                                {.transcript = "Add taragon to the herb list",
                                 .summary = "Added tarragon to your dictionary.",
                                 .answers = {{question, "Add tarragon to my dictionary"}}});
    EXPECT_EQ(c.actions.size(), 1u);
    EXPECT_EQ(value("SELECT heard FROM dictionary"), "tarragon");
    EXPECT_EQ(value("SELECT summary FROM captures WHERE id = ?1", c.capture_id), "Added tarragon to your dictionary.");
  }
  // Declined in the answer: still skipped.
  CommittedCapture declined = commit({Action::AddDictionary{.heard = "basil"}}, TaskOrigin::Voice,
                                     {.transcript = "Add basil to my dictionary",
                                      .answers = {{"dictionary-intent", "Leave my dictionary alone"}}});
  // The transcript does ask for the dictionary change, yet the later refusal in the answer wins
  // over it.
  EXPECT_EQ(declined.actions.size(), 0u);
  // Filtered by word because the row for tarragon from the last loop round is still in the table.
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary WHERE heard = 'basil'"), 0);
}

TEST_F(CommitTest, StoresAnswersRuleUsageAudioAndTheInputKind) {
  rules::RuleUsage usage{.version = 1, .source = "active", .rules = {{"r1", 2, "Be brief"}}};
  CaptureInput input{.transcript = "from an image",
                     .had_image = true,
                     .audio = std::vector<std::uint8_t>{'R', 'I', 'F', 'F'},
                     .answers = {{"c1", "yes"}, {"c2", "the \"blue\" one"}},
                     .stt_ms = 5,
                     .total_ms = 9,
                     .rule_usage = usage};
  CommittedCapture c = commit({}, TaskOrigin::Manual, input);
  // Answers are stored as an array of id and text pairs in the order given, with quotes inside an
  // answer escaped.
  EXPECT_EQ(value("SELECT answers_json FROM captures WHERE id = ?1", c.capture_id),
            R"([["c1","yes"],["c2","the \"blue\" one"]])");
  EXPECT_EQ(value("SELECT rule_usage_json FROM captures WHERE id = ?1", c.capture_id),
            rules::serialize_rule_usage(usage));
  EXPECT_EQ(count("SELECT length(audio_wav) FROM captures WHERE id = ?1", c.capture_id), 4);
  // 5 + 9 = 14. If either column were NULL the sum would be NULL too, so one query covers both
  // timings.
  EXPECT_EQ(count("SELECT stt_ms + total_ms FROM captures WHERE id = ?1", c.capture_id), 14);
  EXPECT_EQ(capture_history::read_local_meta(store, c.capture_id).value()->input_kind, "image");

  CommittedCapture typed = commit({});
  EXPECT_EQ(capture_history::read_local_meta(store, typed.capture_id).value()->input_kind, "typed");
}

TEST_F(CommitTest, AnOwnedCaptureIsStagedIntoItsOwnersHistory) {
  // The owner row has to be there before the commit, which reads it to decide whose history
  // receives the capture.
  sql("INSERT INTO project_access_owner (id, uid) VALUES (1, 'u1')");
  CommittedCapture c = commit({}, TaskOrigin::Mcp, {.transcript = "hello"});
  EXPECT_EQ(capture_history::read_local_meta(store, c.capture_id).value()->owner_id, "u1");
  EXPECT_EQ(count("SELECT dirty FROM capture_history WHERE owner_id = 'u1' AND id = ?1", c.capture_id), 1);
  EXPECT_EQ(value("SELECT json_extract(body, '$.transcript') FROM capture_history WHERE id = ?1", c.capture_id),
            "hello");
  EXPECT_EQ(value("SELECT json_extract(body, '$.platform') FROM capture_history WHERE id = ?1", c.capture_id), "linux");
}

// Commits on the fixture's connection while a second connection holds the
// write lock; once the commit is in its busy wait, `meanwhile` runs in the
// held transaction, which then commits and lets the commit go on.
class WaitingCommitTest : public CommitTest {
 protected:
  // Forces a commit to overlap another writer in a fixed order: take the lock, start the commit on
  // a second thread, wait until it is blocked, change the data, release the lock, join. Failing to
  // get the lock is returned as an error before any thread starts.
  std::expected<CommittedCapture, std::string> commit_while_locked(std::vector<Action> actions,
                                                                   const std::function<void(Store&)>& meanwhile,
                                                                   const CommitChecks& checks = {}) {
    Store other = testing::open_test_store(dir);
    auto held = begin_immediate(other);
    if (!held) return std::unexpected(held.error().message);

    std::atomic<bool> waiting{false};
    // SQLite calls this handler each time the commit's connection meets the lock, which makes it
    // the signal that the commit is really waiting. Returning 1 tries again after a millisecond's
    // sleep; from try 5000 on it returns 0, so a lock that is never released ends in a busy error
    // and not a hang.
    sqlite3_busy_handler(
        store.raw(),
        [](void* flag, int tries) {
          static_cast<std::atomic<bool>*>(flag)->store(true);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return tries < 5000 ? 1 : 0;
        },
        &waiting);
    // Lets the polling loop end when the commit returns without ever waiting; without it such a
    // commit would leave the loop spinning forever.
    std::atomic<bool> done{false};
    std::expected<CommittedCapture, std::string> result;
    std::thread committer([&] {
      result = commit_capture(store, actions, {.transcript = "x"}, TaskOrigin::Mcp, checks);
      done = true;
    });
    while (!waiting && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A non-fatal check, because the lock must still be released and the thread joined: destroying
    // a joinable std::thread terminates the process.
    EXPECT_TRUE(waiting) << "the commit did not wait for the write lock";
    meanwhile(other);
    // Must come before the join, since the committer cannot go on until this transaction gives up
    // the lock.
    EXPECT_TRUE(held->commit());
    committer.join();
    // A connection has one busy handler, so setting a timeout replaces the one above. That has to
    // happen before returning, as the handler holds a pointer to the local `waiting`.
    sqlite3_busy_timeout(store.raw(), 5000);
    return result;
  }
};

// The owner is read before the transaction and again inside it; a sign-in
// recorded while the commit waited for the write lock must fail it.
TEST_F(WaitingCommitTest, AnOwnerRecordedWhileWaitingFailsTheCommit) {
  auto result = commit_while_locked({}, [](Store& other) {
    ASSERT_TRUE(execute(other, "INSERT INTO project_access_owner (id, uid) VALUES (1, 'u1')"));
  });
  ASSERT_FALSE(result);
  // No owner was found before the wait and u1 after it; that difference alone fails the commit,
  // even with an empty action list.
  EXPECT_EQ(result.error(), kCaptureAccountChanged);
  EXPECT_FALSE(store.in_transaction());
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 0);
}

// The caller's after_begin check reads the store as the actions will, after
// the wait: a project renamed in it fails the check, and nothing is written.
TEST_F(WaitingCommitTest, TheAfterBeginCheckSeesWhatChangedWhileWaiting) {
  add_project("P1", "Home");
  // Runs on the committer's thread and reads through the same store the commit is using, so it
  // sees the state inside that transaction. A failed query and a missing project are reported
  // apart.
  const CommitChecks checks{.after_begin = [&]() -> std::expected<void, std::string> {
    auto found = find_project_by_name(store, "Home");
    if (!found) return std::unexpected(found.error().message);
    if (!*found) return std::unexpected("Home is gone");
    return {};
  }};
  auto result = commit_while_locked(
      {CreateTask{.project = "Home", .title = "Plant roses"}},
      [](Store& other) { ASSERT_TRUE(execute(other, "UPDATE projects SET name = 'House' WHERE id = 'P1'")); },
      checks);
  ASSERT_FALSE(result);
  // The check's own message comes back as the commit's error, unchanged.
  EXPECT_EQ(result.error(), "Home is gone");
  EXPECT_FALSE(store.in_transaction());
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 0);
}

TEST_F(CommitTest, ALateFailureLeavesNothingBehind) {
  // Without this table the commit fails only when it links the task to its capture, so there is
  // earlier work to roll back.
  sql("DROP TABLE task_capture_links");
  auto c = commit_capture(store, std::vector<Action>{CreateTask{.project = "Garden", .title = "Plant roses"}},
                          {.transcript = "x"}, TaskOrigin::Mcp);
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().find("task_capture_links"), std::string::npos) << c.error();
  EXPECT_FALSE(store.in_transaction());
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM capture_local_meta"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0);
}

// A process that dies in the middle of a commit, after the actions, the
// capture row and its metadata were written, leaves the file as it was.
TEST_F(CommitTest, DyingInsideTheTransactionLeavesTheStoreAsItWas) {
  add_project("P1", "Home");
  // SQLite connections must not be carried across a fork, so the parent closes its own first; P1
  // is already in the file and survives this.
  store = Store();  // no connection of ours crosses the fork

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  // The child leaves only through _exit, which skips destructors and test teardown that would
  // otherwise run a second time, such as the temporary directory's. Each way out has its own code:
  // 10 for a failed open, 11 for the trigger, 12 for a commit error, 0 for a commit that finished.
  if (child == 0) {
    auto s = open(path);
    if (!s) _exit(10);
    sqlite3_create_function(
        s->raw(), "die_now", 0, SQLITE_UTF8, nullptr, [](sqlite3_context*, int, sqlite3_value**) { _exit(3); }, nullptr,
        nullptr);
    // A TEMP trigger belongs to this connection alone and is not written to the database file, so
    // the parent's reopened store never meets die_now.
    if (!s->execute_batch("CREATE TEMP TRIGGER die_midway AFTER INSERT ON capture_local_meta "
                          "BEGIN SELECT die_now(); END")) {
      _exit(11);
    }
    auto c = commit_capture(
        *s, std::vector<Action>{CreateTask{.project = "Home", .title = "Plant roses"}, CreateProject{.name = "Garden"}},
        {.transcript = "x"}, TaskOrigin::Mcp);
    _exit(c ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Only die_now exits with 3, so this proves the child died at the intended point and the empty
  // tables below are not the result of an earlier failure.
  ASSERT_EQ(WEXITSTATUS(status), 3);

  store = testing::open_test_store(dir);
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM capture_local_meta"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
  // The one project is Home, added before the fork; Garden, from the dead commit, is not there.
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
}

// The image flag matters only for manual captures: with Mcp or Voice the origin decides, even when
// the flag is true.
TEST(CaptureInputKind, ByOrigin) {
  EXPECT_EQ(capture_input_kind(TaskOrigin::Mcp, true), "mcp");
  EXPECT_EQ(capture_input_kind(TaskOrigin::Voice, true), "voice");
  EXPECT_EQ(capture_input_kind(TaskOrigin::Manual, true), "image");
  EXPECT_EQ(capture_input_kind(TaskOrigin::Manual, false), "typed");
}

}  // namespace
}  // namespace vantu::store
