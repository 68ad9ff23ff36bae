/*
 * Applies hand-built pages to a test store and reads the working copy, the remote view and the
 * cursor back. The tests seed rows through the fixture's helpers or SQL, so apply_pull_page meets
 * dirty rows, blocked owners and stored revisions without earlier pulls having run. Where a page
 * is refused, they also check that rows or the cursor stayed as they were.
 */
#include "core/history/pull.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/history/meta.h"
#include "core/history/test_fixture.h"
#include "shared/capture_checks.h"

namespace vantu::capture_history {
namespace {

class HistoryPullTest : public HistoryTest {
 protected:
  static captures::PullResult page(std::vector<captures::Record> records, std::uint64_t cursor,
                                   std::string user = "u1") {
    return captures::PullResult{std::move(user), std::move(records), cursor, false};
  }

  // Gives -1 when the owner has no initialized row, so a stored cursor of 0 can be told from no
  // completed pull.
  std::int64_t stored_cursor(std::string_view owner) {
    auto r = store::query_optional(db, "SELECT cursor FROM capture_history_state WHERE owner_id=? AND initialized=1",
                                   store::read_int64, owner);
    return r.value().value_or(-1);
  }
};

TEST_F(HistoryPullTest, NewRecordsArriveCleanInBothViews) {
  auto r = apply_pull_page(db, "u1", page({{"a", 1, 3, body("a")}, {"b", 2, 5, body("b")}}, 5));
  ASSERT_TRUE(r) << r.error();
  for (auto [id, rev, seq] : {std::tuple{"a", 1, 3}, {"b", 2, 5}}) {
    auto working = row("u1", id);
    ASSERT_TRUE(working);
    EXPECT_EQ(working->body, captures::canonical_text(body(id)));
    EXPECT_EQ(working->revision, rev);
    EXPECT_EQ(working->seq, seq);
    EXPECT_FALSE(working->dirty);
    auto r2 = remote("u1", id);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->body, working->body);
    EXPECT_EQ(r2->revision, rev);
    EXPECT_EQ(r2->seq, seq);
  }
  EXPECT_EQ(stored_cursor("u1"), 5);
  EXPECT_EQ(read_cursor(db, "u1").value(), 5u);
}

TEST_F(HistoryPullTest, ALocalChangeKeepsItsBodyButTakesTheNewerRevision) {
  // The three rows take the three ways through the working upsert: `dirty` (seq 2 against 4) keeps
  // its body, `clean` (3 against 6) is replaced, and `newer` (9 against 7) fails the seq condition
  // and stays whole. None has a remote row, so there is nothing to contradict.
  put_row("u1", "dirty", body("mine"), 1, 2, true, "Earlier failure.");
  put_row("u1", "clean", body("old"), 1, 3, false);
  put_row("u1", "newer", body("local"), 5, 9, false);
  ASSERT_TRUE(apply_pull_page(
      db, "u1", page({{"dirty", 2, 4, body("theirs")}, {"clean", 2, 6, body("new")}, {"newer", 4, 7, body("x")}}, 7)));

  auto dirty = row("u1", "dirty");
  EXPECT_EQ(dirty->body, captures::canonical_text(body("mine")));
  EXPECT_EQ(dirty->revision, 2);
  EXPECT_EQ(dirty->seq, 4);
  EXPECT_TRUE(dirty->dirty);
  EXPECT_EQ(dirty->sync_error, "Earlier failure.");

  auto clean = row("u1", "clean");
  EXPECT_EQ(clean->body, captures::canonical_text(body("new")));
  EXPECT_EQ(clean->revision, 2);
  EXPECT_EQ(clean->seq, 6);

  auto newer = row("u1", "newer");
  EXPECT_EQ(newer->body, captures::canonical_text(body("local")));
  EXPECT_EQ(newer->revision, 5);
  EXPECT_EQ(newer->seq, 9);
}

TEST_F(HistoryPullTest, PulledVersionsMustAgreeWithTheStoredRemote) {
  struct Case {
    std::uint64_t revision;
    std::uint64_t seq;
    std::string transcript;
    bool accepted;
    std::int64_t stored_seq;  // the remote view afterwards
  };
  // Each case meets a stored revision 3, seq 40. Both numbers must rise or fall together, as in
  // 4/41 and 2/39, or both stay equal with the same body; the other five cases are refused.
  const Case cases[] = {
      {3, 41, "same", false, 40}, {4, 41, "same", true, 41}, {2, 39, "same", true, 40},
      {3, 40, "same", true, 40},  {3, 40, "other", false, 40}, {4, 40, "same", false, 40},
      {2, 41, "same", false, 40}, {3, 39, "same", false, 40},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh owner for each case keeps the rows and cursor of one case out of the next.
    const std::string owner = fmt::format("u{}", ++n);
    put_remote(owner, "a", body("same"), 3, 40);
    // Cursor 10 lies below the seqs tried here, so an accepted page shows as a move to c.seq and a
    // refused one as 10.
    ASSERT_TRUE(store::execute(db, "INSERT INTO capture_history_state(owner_id,cursor) VALUES(?,10)", owner));
    auto r = apply_pull_page(db, owner, page({{"a", c.revision, c.seq, body(c.transcript)}}, c.seq, owner));
    if (c.accepted) {
      EXPECT_TRUE(r) << c.revision << "/" << c.seq << ": " << r.error();
      EXPECT_EQ(read_cursor(db, owner).value(), c.seq);
    } else {
      EXPECT_EQ(r.error(), kContradiction) << c.revision << "/" << c.seq;
      EXPECT_EQ(read_cursor(db, owner).value(), 10u);
      EXPECT_FALSE(row(owner, "a"));
    }
    // The accepted older record (2/39) leaves the remote view at 40 although the cursor is set to
    // 39.
    EXPECT_EQ(remote(owner, "a")->seq, c.stored_seq);
  }
}

TEST_F(HistoryPullTest, APageIsAllOrNothing) {
  put_remote("u1", "b", body("b"), 3, 4);
  // `a` is applied first; then `b` brings seq 5 with the stored revision 3 and is refused, so the
  // rows of `a` must be rolled back.
  auto r = apply_pull_page(db, "u1", page({{"a", 1, 2, body("a")}, {"b", 3, 5, body("b")}}, 5));
  EXPECT_EQ(r.error(), kContradiction);
  EXPECT_FALSE(row("u1", "a"));
  EXPECT_FALSE(remote("u1", "a"));
  EXPECT_EQ(stored_cursor("u1"), -1);

  // The page check runs against the stored cursor before anything is written.
  EXPECT_EQ(apply_pull_page(db, "u2", page({{"a", 1, 2, body("a")}}, 2, "u1")).error(),
            captures::kUnverifiedPageMessage);
  EXPECT_EQ(apply_pull_page(db, "u1", page({{"a", 1, 2, body("a")}}, 3)).error(), captures::kCursorSkipsMessage);
  // An empty page still sets initialized, which turns the -1 above into 0.
  ASSERT_TRUE(apply_pull_page(db, "u1", page({}, 0)));
  EXPECT_EQ(stored_cursor("u1"), 0);
}

TEST_F(HistoryPullTest, ABlockedOwnerPullsNothing) {
  block("u1", "Blocked.");
  EXPECT_EQ(apply_pull_page(db, "u1", page({{"a", 1, 1, body("a")}}, 1)).error(), "Blocked.");
  EXPECT_FALSE(row("u1", "a"));
}

TEST_F(HistoryPullTest, ADeletionMarkerDeletesTheTranscriptHere) {
  for (auto id : {"a", "b", "c"}) {
    add_capture(id);
    add_meta(id, "u1");
    ASSERT_TRUE(stage_capture(db, id));
  }
  stage("u1");
  put_remote("u1", "b", body("buy milk", "2024-05-01T09:30:00Z"), 1, 3);
  ASSERT_TRUE(store::execute(db, "INSERT INTO capture_history_state(owner_id,cursor) VALUES('u1',3)"));

  const captures::Body marker = captures::deleted_body(body("buy milk"));
  auto r = apply_pull_page(db, "u1", page({{"b", 2, 4, marker}}, 4));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(count("SELECT count(*) FROM captures WHERE id='b'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM capture_local_meta WHERE capture_id='b'"), 0);
  EXPECT_FALSE(row("u1", "b"));
  // The outbox is empty for the whole owner, yet `a` is still dirty, so its local change remains
  // recorded in the working copy.
  EXPECT_TRUE(outbox("u1").empty());
  EXPECT_TRUE(row("u1", "a")->dirty);
  auto stored = remote("u1", "b");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->body, captures::canonical_text(marker));
  EXPECT_EQ(stored->revision, 2);
  EXPECT_EQ(stored->seq, 4);
}

TEST_F(HistoryPullTest, ADeletionMarkerLeavesCapturesOutsideThisOwnersHistory) {
  add_capture("theirs");
  add_meta("theirs", "u2");
  add_capture("nobody");
  add_meta("nobody", std::nullopt);
  add_capture("nometa");
  put_row("u1", "theirs", body("buy milk"), 1, 1, false);
  const captures::Body marker = captures::deleted_body(body("buy milk"));
  // None of these captures belongs to u1: one has meta for u2, one a null owner, one no meta row.
  // The markers remove u1's history row and enter its remote view, but the captures and meta rows
  // stay.
  auto r = apply_pull_page(db, "u1",
                           page({{"theirs", 2, 2, marker}, {"nobody", 1, 3, marker}, {"nometa", 1, 4, marker}}, 4));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(count("SELECT count(*) FROM captures"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM capture_local_meta"), 2);
  EXPECT_FALSE(row("u1", "theirs"));
  EXPECT_EQ(remote("u1", "nometa")->seq, 4);
}

}  // namespace
}  // namespace vantu::capture_history
