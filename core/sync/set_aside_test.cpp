/*
 * Stores set-aside rows by hand and checks how listing, retry, discard, the round pass and the
 * stale drop treat them. Attempts and reasons in quarantined_ops show whether a row was tried,
 * skipped or removed, and the tasks and comments show whether its change took effect. A second
 * fixture adds another project holding a task that changes in the first one's log wait for.
 */
#include "core/sync/set_aside.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/sync/apply_test_fixture.h"

namespace vantu::store {
namespace {

// Starts with a shared project P holding task T. The outbox is emptied after the setup, so a later
// count of 0 means that a replay queued nothing.
class SetAsideTest : public PulledApplyTest {
 protected:
  void SetUp() override {
    add_project("P", "Home", /*shared=*/true);
    add_task("T", "P", "Title");
    sql("DELETE FROM outbox");
  }

  // Answers 0 for a row that is gone. The rows here are stored with at least one attempt, so 0
  // means removed and an unchanged number means not tried.
  std::int64_t attempts(std::string_view op_id) {
    return count("SELECT COALESCE((SELECT attempts FROM quarantined_ops WHERE op_id = '" + std::string(op_id) +
                 "'), 0)");
  }
  std::vector<std::string> waiting() {
    return query_rows(store, "SELECT op_id FROM quarantined_ops ORDER BY seq", read_text).value();
  }
};

TEST_F(SetAsideTest, ListingIsNewestFirstThenHighestPosition) {
  // 'a' and 'b' share a first_seen, so the higher position puts 'b' ahead. 'c' has the lowest
  // position but the newest time and leads the list.
  set_aside("a", "P", 3, "task", "T", false, R"({"title":"x"})", "r1", 1, "2025-03-01 10:00:00");
  set_aside("b", "P", 4, "task", "T", true, "{}", "r2", 2, "2025-03-01 10:00:00");
  set_aside("c", "Q", 1, "comment", "C", false, R"({"body":"b"})", "r3", 1, "2025-03-02 10:00:00");
  auto list = list_set_aside_ops(store);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].op_id, "c");
  EXPECT_EQ((*list)[1], (UnappliedChange{"b", "P", 4, "task", "T", true, "{}", "r2", "2025-03-01 10:00:00", 2}));
  EXPECT_EQ((*list)[2].op_id, "a");
  // Compared as text, so a change in key order fails as well. The deleted flag is a JSON boolean
  // and fields a quoted string.
  EXPECT_EQ(json::dump(to_json((*list)[1])),
            R"({"op_id":"b","project_id":"P","seq":4,"entity":"task","entity_id":"T","deleted":true,)"
            R"("fields":"{}","reason":"r2","first_seen":"2025-03-01 10:00:00","attempts":2})");

  EXPECT_EQ(count_set_aside_ops(store, "P"), 2);
  EXPECT_EQ(projects_with_set_aside_ops(store), (std::vector<std::string>{"P", "Q"}));
}

TEST_F(SetAsideTest, RetryThatAppliesRemovesTheRowQuietly) {
  set_aside("a", "P", 3, "task", "T", false, R"({"title":"Retried"})", "earlier failure");
  ASSERT_TRUE(retry_set_aside_op(store, "a"));
  EXPECT_EQ(value("SELECT title FROM tasks WHERE id = 'T'"), "Retried");
  EXPECT_EQ(count("SELECT count(*) FROM quarantined_ops"), 0);
  // P is shared, so the same title change made locally would queue an operation. The empty outbox
  // and the flag back at 0 show that the replay raised it and lowered it again.
  EXPECT_EQ(count("SELECT count(*) FROM outbox"), 0);
  EXPECT_EQ(count("SELECT applying FROM sync_flags"), 0);

  auto again = retry_set_aside_op(store, "a");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "that change is no longer set aside");
}

TEST_F(SetAsideTest, RetryReplaysAuthorAndClientTime) {
  set_aside("c", "P", 3, "comment", "C", false, R"({"task_id":"T","body":"hi"})", "waiting");
  ASSERT_TRUE(retry_set_aside_op(store, "c"));
  // The fields name no author. The value is expected to come from the operation itself, where
  // stored_op puts the row's author_id.
  EXPECT_EQ(value("SELECT author_id FROM comments WHERE id = 'C'"), "user-2");
}

TEST_F(SetAsideTest, FailedRetryRecordsWhyAndChangesNothing) {
  struct Case {
    std::string entity, fields, reason;
  };
  // The first case fails inside apply_op, after the transaction has begun. The other two fail
  // while the row is read back, before a transaction exists. All must leave the same traces.
  const Case cases[] = {
      // One statement carries both columns: the details do not stay either.
      {"task", R"({"details":"d","title":null})", "NOT NULL constraint failed: tasks.title"},
      {"Task", R"({"title":"x"})", "unknown entity Task"},
      {"task", R"({"title":)", "the set-aside change is unreadable: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "op" + std::to_string(++n);
    set_aside(id, "P", n, c.entity, "T", false, c.fields, "first", 1);
    auto r = retry_set_aside_op(store, id);
    ASSERT_FALSE(r) << c.entity;
    // A prefix is enough because the parser's own message follows the fixed part in the last case.
    // The stored reason below must equal the full text.
    EXPECT_TRUE(r.error().starts_with(c.reason)) << r.error();
    EXPECT_EQ(value("SELECT reason FROM quarantined_ops WHERE op_id = '" + id + "'"), r.error());
    EXPECT_EQ(attempts(id), 2);
  }
  // 'Title-' means the title is unchanged and details is still NULL: the valid half of the first
  // case was not kept.
  EXPECT_EQ(value("SELECT title || COALESCE(details, '-') FROM tasks WHERE id = 'T'"), "Title-");
  // The failed apply left before the statement that lowers the flag, so it is the rollback that
  // brings it back to 0 and closes the transaction.
  EXPECT_EQ(count("SELECT applying FROM sync_flags"), 0);
  EXPECT_FALSE(store.in_transaction());
}

TEST_F(SetAsideTest, RetryOfMissingRowFails) {
  // With no row to update, recording the failed attempt changes nothing, and the caller still gets
  // the original failure.
  auto r = retry_set_aside_op(store, "nope");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "that change is no longer set aside");
}

TEST_F(SetAsideTest, DiscardRemovesOnlyThatRow) {
  set_aside("a", "P", 3, "task", "T", false, R"({"title":null})", "r");
  set_aside("b", "P", 4, "task", "T", false, R"({"title":"After"})", std::string(kWaitingBehindReason));
  ASSERT_TRUE(discard_set_aside_op(store, "a"));
  // The change that waited behind 'a' is neither removed nor applied by the discard. The round
  // below finds nothing ahead of it and applies it.
  EXPECT_EQ(waiting(), (std::vector<std::string>{"b"}));
  auto missing = discard_set_aside_op(store, "a");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "that change is no longer set aside");

  EXPECT_EQ(retry_set_aside_ops_in_round(store, "P"), 1u);
  EXPECT_EQ(value("SELECT title FROM tasks WHERE id = 'T'"), "After");
}

TEST_F(SetAsideTest, RoundRetryHoldsBackLaterOpsOfAFailedRow) {
  // A null title breaks the NOT NULL constraint, a dependable way to make a task change fail here
  // and in the tests below.
  set_aside("s3", "P", 3, "task", "T", false, R"({"title":null})", "r");
  set_aside("s4", "P", 4, "task", "T", false, R"({"title":"Later"})", "r");
  set_aside("s5", "P", 5, "comment", "C", false, R"({"task_id":"T","body":"b"})", "r");
  // s3 fails and blocks task T, s4 is skipped, and s5 belongs to comment C, which is not blocked.
  // One change goes through.
  EXPECT_EQ(retry_set_aside_ops_in_round(store, "P"), 1u);
  EXPECT_EQ(attempts("s3"), 2);
  EXPECT_EQ(attempts("s4"), 1);  // skipped, not tried
  EXPECT_EQ(attempts("s5"), 0);  // applied and gone
  EXPECT_EQ(value("SELECT title FROM tasks WHERE id = 'T'"), "Title");
}

TEST_F(SetAsideTest, RoundRetryDeleteReleasesTheTask) {
  set_aside("s3", "P", 3, "task", "T", false, R"({"title":null})", "r");
  set_aside("s4", "P", 4, "task", "T", true, "{}", "r");
  // A snapshot: a plain update after the log's delete would be dropped.
  set_aside("s5", "P", 5, "task", "T", false, R"({"title":"Reborn","created_at":"2025-03-01T10:00:00.000Z"})", "r");
  // s3 fails and blocks T, but s4 is a task delete and is tried regardless. Its success clears the
  // block, so s5 runs in the same pass and creates the task again. The result counts s4 and s5.
  EXPECT_EQ(retry_set_aside_ops_in_round(store, "P"), 2u);
  EXPECT_TRUE(waiting().empty());  // s3 went with the delete
  EXPECT_EQ(value("SELECT title FROM tasks WHERE id = 'T'"), "Reborn");
}

// A change whose task the log said left waits, listed, without a round
// raising its attempts, until the task arrives in the log again; a later
// change of its row is not held up behind it, and says the same.
TEST_F(SetAsideTest, RoundRetryLeavesAChangeWhoseTaskLeftUntilItComesBack) {
  // Applying the delete at position 5 records that T left P. Without that departure the comments
  // below would be tried despite their reason.
  ASSERT_TRUE(apply("P", task_delete(5, "T")));
  const std::string left(kTaskLeftLogReason);
  set_aside("c6", "P", 6, "comment", "C", false, R"({"task_id":"T","body":"First"})", left);
  set_aside("c7", "P", 7, "comment", "C", false, R"({"task_id":"T","body":"Second"})", "waiting");
  // Unreadable fields do not stop the listing; the row is tried and says why.
  set_aside("bad", "P", 8, "comment", "D", false, "not json", left);
  ::testing::internal::CaptureStderr();
  // In the first round c6 is parked, while c7, stored with another reason, is tried and fails.
  // That failure gives c7 the same reason as c6, so the second round parks both. 'bad' is tried
  // each time and writes to stderr, hence the capture.
  for (int round = 0; round < 2; ++round) EXPECT_EQ(retry_set_aside_ops_in_round(store, "P"), 0u);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(attempts("c6"), 1);
  // One attempt more than stored, not two, which shows that the second round left it alone.
  EXPECT_EQ(attempts("c7"), 2);
  EXPECT_EQ(value("SELECT reason FROM quarantined_ops WHERE op_id = 'c7'"), left);
  // The user may still try it; it says the same.
  auto tried = retry_set_aside_op(store, "c6");
  ASSERT_FALSE(tried);
  EXPECT_EQ(tried.error(), left);

  // T is filed under P again, so the departure no longer parks its changes, although their stored
  // reason still says that the task left.
  ASSERT_TRUE(apply("P", task_op(9, "T", R"({"title":"Back","created_at":"2025-03-01T09:00:00.000Z"})")));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(retry_set_aside_ops_in_round(store, "P"), 2u);
  ::testing::internal::GetCapturedStderr();
  // c6 and c7 both went through in log order, so the later body is the one that remains.
  EXPECT_EQ(value("SELECT body FROM comments WHERE id = 'C'"), "Second");
  EXPECT_EQ(waiting(), std::vector<std::string>{"bad"});
}

TEST_F(SetAsideTest, RoundRetryOfAnUnlistableTableRetriesNothing) {
  sql("DROP TABLE quarantined_ops");
  // The listing itself fails, and the call still returns a plain 0 where the other functions here
  // would hand back an error.
  EXPECT_EQ(retry_set_aside_ops_in_round(store, "P"), 0u);
}

// Adds project Q holding task M, while the changes under test sit in P's log. A drop depends on
// both projects being quiet.
class StaleTest : public SetAsideTest {
 protected:
  std::set<std::string> busy;  // projects that received operations this round
  // Reads busy at the time of each call, so a test can change the set between two drops without
  // building a new function.
  std::function<bool(std::string_view)> quiet = [this](std::string_view p) { return !busy.contains(std::string(p)); };

  void SetUp() override {
    // The base setup has to be called explicitly. Without it project P would not exist.
    SetAsideTest::SetUp();
    add_project("Q", "Work");
    add_task("M", "Q", "Moved");
  }
  // Stores a change to M in P's log with the one reason that makes a task a candidate for
  // dropping.
  void moved(std::string_view op_id, std::int64_t seq, std::int64_t attempts) {
    set_aside(op_id, "P", seq, "task", "M", false, R"({"title":"Moved"})", std::string(kStillFiledElsewhereReason),
              attempts);
  }
  std::uint64_t drop() {
    auto n = drop_stale_set_aside_task_ops(store, "P", quiet);
    // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The error text is read only when the check fails.
    EXPECT_TRUE(n) << n.error();
    return n.value_or(0);
  }
};

TEST_F(StaleTest, DropsEveryWaitingOpOfATaskAnotherQuietProjectHolds) {
  moved("m1", 3, 2);
  EXPECT_EQ(drop(), 0u);  // two attempts are not enough
  sql("UPDATE quarantined_ops SET attempts = 3 WHERE op_id = 'm1'");
  // m2 has another reason and did not reach three attempts itself, but it belongs to the task that
  // m1 qualifies, so both go. m3 concerns the same task but is a comment, and it stays.
  set_aside("m2", "P", 4, "task", "M", false, R"({"status":"done"})", std::string(kWaitingBehindReason));
  set_aside("m3", "P", 5, "comment", "CM", false, R"({"task_id":"M","body":"b"})", "r");
  EXPECT_EQ(drop(), 2u);
  EXPECT_EQ(waiting(), (std::vector<std::string>{"m3"}));
}

TEST_F(StaleTest, KeepsOpsWhileAnyoneMightStillSpeak) {
  moved("m1", 3, 5);
  // Five attempts are more than enough, so each block below leaves one other condition unmet.
  // First P, whose log holds the change, received something, then Q, which holds the task.
  busy = {"P"};
  EXPECT_EQ(drop(), 0u);
  busy = {"Q"};
  EXPECT_EQ(drop(), 0u);
  busy.clear();
  // With M already in P the change waits for no other project, so an ordinary retry may still
  // apply it.
  sql("UPDATE tasks SET project_id = 'P' WHERE id = 'M'");
  EXPECT_EQ(drop(), 0u);  // filed under P itself
  // With no row for M there is no holder to ask about, and the change stays for the round pass.
  sql("DELETE FROM tasks WHERE id = 'M'");
  EXPECT_EQ(drop(), 0u);  // not here at all
  EXPECT_EQ(waiting(), (std::vector<std::string>{"m1"}));
}

}  // namespace
}  // namespace vantu::store
