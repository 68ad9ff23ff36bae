/*
 * Exercises the outbox against a database supplied by the HistoryTest fixture. Most tests put
 * history rows in with put_row, run staging, then compare the queue and the rows' sync errors with
 * what the grouping rules predict. Others write outbox rows by hand or through insert_mutation to
 * reach states that staging alone would not produce. Several expectations depend on id order, on
 * ordinals and on byte sizes computed from the real serializer, so changes to those rules show up
 * here.
 */
#include "core/history/outbox.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/history/test_fixture.h"
#include "core/base/ids.h"
#include "shared/capture_checks.h"

namespace vantu::capture_history {
namespace {

using HistoryOutboxTest = HistoryTest;

// Zero padding makes text order match number order: r002 sorts before r010, where r2 would sort
// after r10.
std::string id_of(int i) { return fmt::format("r{:03}", i); }

// A body whose change, sent at revision 0 under `id`, is exactly `size` bytes.
captures::Body body_of_change_size(std::string_view id, std::size_t size) {
  captures::Body b = HistoryTest::body("");
  const std::size_t bare = captures::json_text(captures::Change{std::string(id), 0, b}).size();
  // Each x takes one byte in JSON, so the padding adds exactly the missing bytes. The size must be
  // at least the bare size, or the unsigned subtraction wraps.
  b.transcript.assign(size - bare, 'x');
  return b;
}

TEST_F(HistoryOutboxTest, NewRowsQueueInIdOrderInMutationsOfFifty) {
  // Inserted from the highest id down, so the expected order can only come from the sort by id,
  // not from insertion.
  for (int i = 119; i >= 0; --i) put_row("u1", id_of(i), body(id_of(i)));
  stage("u1");
  auto rows = outbox("u1");
  ASSERT_EQ(rows.size(), 3u);
  const std::size_t sizes[] = {50, 50, 20};
  // Runs on across the mutations, so a record lost, repeated or moved at a batch boundary fails
  // the comparison.
  int next = 0;
  for (std::size_t m = 0; m < rows.size(); ++m) {
    if (m > 0) {
      EXPECT_EQ(rows[m].ordinal, rows[m - 1].ordinal + 1);
    }
    EXPECT_EQ(rows[m].error, std::nullopt);
    auto ids = read_record_ids(rows[m].record_ids).value();
    ASSERT_EQ(ids.size(), sizes[m]);
    for (const auto& id : ids) EXPECT_EQ(id, id_of(next++));
  }

  auto pending = pending_mutations(db, "u1", 100).value();
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0].op_id, rows[0].op_id);
  EXPECT_TRUE(ids::is_ulid(pending[0].op_id));
  EXPECT_EQ(pending[0].mutation.op_id, pending[0].op_id);
  EXPECT_EQ(pending[0].mutation.changes[0], (captures::Change{"r000", 0, body("r000")}));

  // The stored text is the canonical form; staging again queues nothing.
  auto stored = store::query_row(db, "SELECT mutation FROM capture_history_outbox WHERE ordinal=?",
                                 store::read_text, rows[2].ordinal);
  EXPECT_EQ(stored.value(), captures::canonical_text(pending[2].mutation));
  // The rows are still dirty after the first staging; their ids in the outbox are what keeps them
  // from being queued twice.
  stage("u1");
  EXPECT_EQ(outbox("u1").size(), 3u);
}

TEST_F(HistoryOutboxTest, KnownRecordsTravelAlone) {
  put_row("u1", "a", body("a"));
  // Revision 3 marks a record the service holds. It closes the batch with a and goes alone, so c
  // and d start a new batch instead of joining a.
  put_row("u1", "b", body("b"), 3, 7);
  put_row("u1", "c", body("c"));
  put_row("u1", "d", body("d"));
  // Neither of the next two may appear in the result: e is not dirty, and f belongs to another
  // owner.
  put_row("u1", "e", body("e"), 0, 0, false);
  put_row("u2", "f", body("f"));
  stage("u1");
  EXPECT_EQ(outbox_ids("u1"), (std::vector<std::string>{R"(["a"])", R"(["b"])", R"(["c","d"])"}));
  EXPECT_EQ(pending_mutations(db, "u1", 10).value()[1].mutation.changes[0].expected_revision, 3u);
}

TEST_F(HistoryOutboxTest, TheByteBudgetCountsAFullUlid) {
  const std::size_t empty = captures::json_text(captures::Mutation{std::string(kPlaceholderOpId), {}}).size();
  // Five changes (each small enough to fit as a record) and four commas fill
  // the budget exactly.
  const std::size_t room = captures::kMaxMutationBytes - empty - 4;
  const std::size_t each = room / 5;
  // Takes the remainder of the division so the sum is exact: a room of 1003 gives four changes of
  // 200 and a last one of 203.
  const std::size_t last = room - 4 * each;
  // The same five records for two owners, one byte apart: exactly at the limit they share a
  // mutation, and one byte more pushes the fifth into its own.
  for (auto [owner, extra] : {std::pair{"fits", std::size_t{0}}, {"over", std::size_t{1}}}) {
    for (int i = 0; i < 5; ++i) {
      const std::string id = id_of(i);
      put_row(owner, id, body_of_change_size(id, (i == 4 ? last + extra : each)));
    }
    stage(owner);
  }
  EXPECT_EQ(outbox_ids("fits"), std::vector<std::string>{R"(["r000","r001","r002","r003","r004"])"});
  EXPECT_EQ(outbox_ids("over"), (std::vector<std::string>{R"(["r000","r001","r002","r003"])", R"(["r004"])"}));
  // Checks the running sum against the stored text: it matches only if the commas are counted
  // right and the generated op id is as long as the placeholder.
  auto full = store::query_row(db, "SELECT length(mutation) FROM capture_history_outbox WHERE owner_id='fits'",
                               store::read_int64);
  EXPECT_EQ(full.value(), static_cast<std::int64_t>(captures::kMaxMutationBytes));
}

TEST_F(HistoryOutboxTest, RowsThatCannotSyncAreMarkedOrSkipped) {
  put_row("u1", "a", body("a"));
  captures::Body bad = body("b");
  bad.platform = "amiga";
  put_row("u1", "b", bad);
  put_row("u1", "c", body("c"));
  put_row("u1", "d", body("d"), 0, 0, true, "Earlier failure.");
  // A failed entry that names c. Its mutation is not a valid one, which does no harm here because
  // staging reads only the record_ids of existing entries.
  ASSERT_TRUE(store::execute(db,
                             "INSERT INTO capture_history_outbox(owner_id,op_id,mutation,record_ids,error) "
                             "VALUES('u1','old','{}','[\"c\"]','{}')"));
  stage("u1");
  // c appears only in the old entry, though its row is dirty and has no error. Only a is new: b
  // fails the check and d already carries an error.
  EXPECT_EQ(outbox_ids("u1"), (std::vector<std::string>{R"(["c"])", R"(["a"])"}));
  EXPECT_EQ(row("u1", "b")->sync_error, captures::kInvalidProvenanceMessage);
  // Marking must not clear dirty, or the record would not be staged again after a reset.
  EXPECT_TRUE(row("u1", "b")->dirty);
}

TEST_F(HistoryOutboxTest, AnUnreadableRowFailsTheWholeStaging) {
  put_row("u1", "a", body("a"));
  captures::Body bad = body("b");
  bad.platform = "amiga";
  put_row("u1", "b", bad);
  // Sorts after b, so staging has already marked b when it reaches this body. The NULL sync_error
  // expected on b below shows that the mark was rolled back.
  ASSERT_TRUE(store::execute(db, "INSERT INTO capture_history(owner_id,id,body) VALUES('u1','c','{not json')"));
  auto r = stage_outbox(db, "u1");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("line 1"), std::string::npos) << r.error();
  EXPECT_TRUE(outbox("u1").empty());
  EXPECT_EQ(row("u1", "b")->sync_error, std::nullopt);

  // The body is now readable, so the failure must come from the negative revision, which the row
  // mapper rejects while the rows are still being read.
  ASSERT_TRUE(store::execute(db, "UPDATE capture_history SET body=?,revision=-1 WHERE id='c'",
                             captures::canonical_text(body("c"))));
  r = stage_outbox(db, "u1");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("out of range"), std::string::npos) << r.error();
}

TEST_F(HistoryOutboxTest, ABlockedOwnerNeitherStagesNorResets) {
  put_row("u1", "a", body("a"), 0, 0, true, "Failed.");
  put_row("u1", "b", body("b"));
  // Gives the reset something to drop: without the block, this entry and the error on a would both
  // be gone.
  ASSERT_TRUE(store::execute(db,
                             "INSERT INTO capture_history_outbox(owner_id,op_id,mutation,record_ids,error) "
                             "VALUES('u1','old','{}','[\"a\"]','{}')"));
  block("u1", "Blocked.");
  // The block reason comes back unchanged as the error, with no prefix.
  EXPECT_EQ(stage_outbox(db, "u1").error(), "Blocked.");
  EXPECT_EQ(reset_sync_errors(db, "u1").error(), "Blocked.");
  EXPECT_EQ(outbox("u1").size(), 1u);
  EXPECT_EQ(row("u1", "a")->sync_error, "Failed.");
  EXPECT_EQ(blocked_error(db, "u1").value(), "Blocked.");
  EXPECT_EQ(blocked_error(db, "u2").value(), std::nullopt);
}

TEST_F(HistoryOutboxTest, FailingAndResetting) {
  // Only d has a revision, so staging makes two entries: a, b and c together, then d alone.
  for (auto id : {"a", "b", "c", "d"}) put_row("u1", id, body(id), id == std::string_view("d") ? 1 : 0);
  stage("u1");
  auto pending = pending_mutations(db, "u1", 10).value();
  ASSERT_EQ(pending.size(), 2u);
  ASSERT_TRUE(fail_mutation(db, "u1", pending[0], "Service said no."));
  for (auto id : {"a", "b", "c"}) EXPECT_EQ(row("u1", id)->sync_error, "Service said no.");
  EXPECT_EQ(outbox("u1")[0].error, R"({"message":"Service said no.","conflict":true})");
  EXPECT_EQ(read_outbox_entry(db, "u1", pending[0].op_id).value()->error, outbox("u1")[0].error);
  // The failed entry leaves the pending list without holding up the one behind it.
  EXPECT_EQ(pending_mutations(db, "u1", 10).value(), std::vector<OutboxEntry>{pending[1]});
  EXPECT_EQ(read_outbox_entry(db, "u1", "nope").value(), std::nullopt);

  ASSERT_TRUE(reset_sync_errors(db, "u1"));
  // The reset drops the failed entry but does not queue its records again; that takes the next
  // staging.
  EXPECT_EQ(outbox_ids("u1"), std::vector<std::string>{R"(["d"])"});
  for (auto id : {"a", "b", "c"}) EXPECT_EQ(row("u1", id)->sync_error, std::nullopt);
  stage("u1");
  // The retried records get a new entry at the end of the queue, so they now follow d although
  // their ids sort first.
  EXPECT_EQ(outbox_ids("u1"), (std::vector<std::string>{R"(["d"])", R"(["a","b","c"])"}));
}

TEST_F(HistoryOutboxTest, PendingReadsAreBounded) {
  EXPECT_EQ(read_cursor(db, "u1").value(), 0u);
  // insert_mutation opens no savepoint of its own, so the loop runs in one transaction that is
  // committed at the end.
  auto tx = store::begin_immediate(db);
  ASSERT_TRUE(tx);
  const captures::Change change{"a", 0, body("a")};
  for (int i = 0; i < 1003; ++i) {
    // The same record goes in every time, which insert_mutation accepts because it checks ids
    // within a mutation, not against the queue. The first entry carries an error, leaving 1002
    // pending.
    auto entry = insert_mutation(db, "u1", std::span(&change, 1),
                                 i == 0 ? std::optional<std::string_view>("{}") : std::nullopt);
    ASSERT_TRUE(entry) << entry.error();
  }
  ASSERT_TRUE(tx->commit());
  auto pending = pending_mutations(db, "u1", 5000).value();
  ASSERT_EQ(pending.size(), kMaxPendingRead);
  auto rows = outbox("u1");
  EXPECT_EQ(pending.front().op_id, rows[1].op_id);
  // The failed row 0 is skipped, so the 1000 entries returned are rows 1 to 1000; rows 1001 and
  // 1002 fall past the cap even though 5000 were asked for.
  EXPECT_EQ(pending.back().op_id, rows[1000].op_id);
  for (const auto& p : pending) EXPECT_EQ(p.error, std::nullopt);
}

TEST_F(HistoryOutboxTest, InsertingChecksTheMutation) {
  EXPECT_EQ(insert_mutation(db, "u1", {}, std::nullopt).error(), captures::kInvalidOperationMessage);
  // The bodies differ but the id repeats, and that alone makes the mutation invalid.
  const captures::Change twice[] = {{"a", 0, body("a")}, {"a", 0, body("b")}};
  EXPECT_EQ(insert_mutation(db, "u1", twice, std::nullopt).error(), captures::kInvalidChangeMessage);
  // Both calls were refused before the insert, so nothing was left behind even without a
  // surrounding savepoint.
  EXPECT_TRUE(outbox("u1").empty());
}

}  // namespace
}  // namespace vantu::capture_history
