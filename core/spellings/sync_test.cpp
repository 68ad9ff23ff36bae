/*
 * Drives the store side of spelling sync against a fresh store, with the tests playing the
 * service's part by building pages and acknowledgments by hand. A test queues changes or applies
 * an answer through the sync calls, then reads the tables back with plain SQL to see bodies, seqs,
 * queue entries and the cursor. Steps inside a test build on the rows the earlier steps left, so
 * their order matters. Refusals are compared by their exact sentence, and most are followed by a
 * check that nothing was written.
 */
#include "core/spellings/sync.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/spellings/test_support.h"

namespace vantu::spellings {
namespace {

using namespace test;

// The sync calls take the bare uid "u1" while the tables hold this prefixed key, so the helpers
// below query with the key and the tests pass the uid.
const std::string kOwner = "user:u1";

class SpellingsSyncTest : public SpellingStoreTest {
 protected:
  Hint jon = hint("Jon", "John");
  // The id comes from the heard and written texts alone, so a hint with another context still
  // lands on the same row.
  std::string jon_id = spelling_id("Jon", "John");

  // The inner optional is the column: none means the row is a tombstone. A query that gives no
  // value also ends up as none, but the expectation has then already failed the test.
  std::optional<std::string> body_of(std::string_view id) {
    auto body = store::query_row(
        s, "SELECT body FROM learned_spellings WHERE owner_id = ?1 AND id = ?2",
        [](const store::Row& r) { return r.opt_text(0); }, kOwner, id);
    EXPECT_TRUE(body) << id;
    return body.value_or(std::nullopt);
  }
  // A failed read gives -1, which matches no seq the tests expect.
  std::int64_t seq_of(std::string_view id) {
    auto seq = store::query_row(s, "SELECT seq FROM learned_spellings WHERE owner_id = ?1 AND id = ?2",
                                store::read_int64, kOwner, id);
    return seq.value_or(-1);
  }
  // A count yields a row even when nothing matches, so 0 means an empty queue and -1 a failed
  // query.
  std::int64_t queued_for(std::string_view id) {
    auto n = store::query_row(s, "SELECT count(*) FROM learned_spelling_outbox WHERE owner_id = ?1 AND id = ?2",
                              store::read_int64, kOwner, id);
    return n.value_or(-1);
  }
  // The caller of queue_operation does not choose the op id, so a test that builds an
  // acknowledgment reads it back from the queue. Exactly one change must be queued; with none the
  // result is empty text and front() is not touched.
  std::string only_op_id() {
    auto ops = pending_operations(s, "u1");
    EXPECT_TRUE(ops && ops->size() == 1);
    return ops && !ops->empty() ? ops->front().op_id : std::string();
  }
};

TEST_F(SpellingsSyncTest, PendingOperationsHandDeletionsFirstAndAtMostAHundred) {
  // 60 bodies and 50 deletions make 110 changes, over the limit of 100. The answer should
  // therefore hold the 50 deletions and the first 50 bodies, with ids 50 to 59 left for later.
  for (int i = 0; i < 60; ++i) {
    // The heard texts repeat after 26 letters, but the ids are the loop number padded to 64 digits
    // and stay distinct.
    Hint h = hint(fmt::format("Ab{}", std::string(1, static_cast<char>('a' + i % 26))), "Zed");
    ASSERT_TRUE(queue_operation(s, "u1", fmt::format("{:064}", i), serialize_hint(h)));
  }
  // Queued after the bodies on purpose: coming out first shows that deletions go ahead of queue
  // order. Ids from 100 upwards do not collide with the bodies' 0 to 59.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(queue_operation(s, "u1", fmt::format("{:064}", 100 + i), std::nullopt));
  // Without the owner filter this deletion would take index 50 and push the first body back by
  // one.
  ASSERT_TRUE(queue_operation(s, "u2", std::string(64, 'f'), std::nullopt));

  auto ops = pending_operations(s, "u1");
  ASSERT_TRUE(ops) << ops.error();
  ASSERT_EQ(ops->size(), 100u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ((*ops)[i].id, fmt::format("{:064}", 100 + i));
    EXPECT_EQ((*ops)[i].body, std::nullopt);
  }
  EXPECT_EQ((*ops)[50].id, fmt::format("{:064}", 0));
  EXPECT_EQ((*ops)[99].id, fmt::format("{:064}", 49));
  ASSERT_TRUE((*ops)[50].body);
  EXPECT_EQ((*ops)[50].body->heard, "Aba");
  EXPECT_EQ((*ops)[50].error, std::nullopt);
  EXPECT_EQ((*ops)[50].operation(), (SpellingOperation{(*ops)[50].op_id, (*ops)[50].id, (*ops)[50].body}));

  // One unreadable body fails the whole call instead of being skipped, and the error keeps the
  // position the JSON parser gave.
  sql("UPDATE learned_spelling_outbox SET body = 'nope' WHERE ordinal = 1");
  auto broken = pending_operations(s, "u1");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("line 1 column"), std::string::npos) << broken.error();
}

TEST_F(SpellingsSyncTest, StoreRecordAgainstTheLocalRow) {
  Hint newer = jon;
  // Only the context differs, so both hints share an id and the stored text tells which side won.
  newer.context = "Call John today";
  std::string newer_text = serialize_hint(newer);

  // None locally: the record as it is.
  ASSERT_TRUE(store_record(s, "u1", Record{5, jon_id, newer}));
  EXPECT_EQ(body_of(jon_id), newer_text);
  EXPECT_EQ(seq_of(jon_id), 5);

  // A lower seq than the local row leaves the local body and keeps the seq.
  sql("UPDATE learned_spellings SET body = ?1", serialize_hint(jon));
  // Seq 3 against the local 5: the local body wins and the seq does not go back.
  ASSERT_TRUE(store_record(s, "u1", Record{3, jon_id, newer}));
  EXPECT_EQ(body_of(jon_id), serialize_hint(jon));
  EXPECT_EQ(seq_of(jon_id), 5);
  // An equal or higher seq takes the record's body.
  ASSERT_TRUE(store_record(s, "u1", Record{5, jon_id, newer}));
  EXPECT_EQ(body_of(jon_id), newer_text);
  ASSERT_TRUE(store_record(s, "u1", Record{8, jon_id, jon}));
  EXPECT_EQ(body_of(jon_id), serialize_hint(jon));
  EXPECT_EQ(seq_of(jon_id), 8);

  // A record forgotten at the service makes a tombstone and drops queued changes.
  ASSERT_TRUE(queue_operation(s, "u1", jon_id, serialize_hint(jon)));
  // Seq 9 is above the local 8 and carries no body. The queued edit has to go too, or a later pass
  // would still find it and push the forgotten spelling.
  ASSERT_TRUE(store_record(s, "u1", Record{9, jon_id, std::nullopt}));
  EXPECT_EQ(body_of(jon_id), std::nullopt);
  EXPECT_EQ(seq_of(jon_id), 9);
  EXPECT_EQ(queued_for(jon_id), 0);

  // A local tombstone is never given a body again; its queued deletion stays.
  ASSERT_TRUE(queue_operation(s, "u1", jon_id, std::nullopt));
  // This record is newer than the tombstone, 12 against 9, and still only the seq moves. It is not
  // a forgotten record, so the queued deletion stays to be pushed.
  ASSERT_TRUE(store_record(s, "u1", Record{12, jon_id, jon}));
  EXPECT_EQ(body_of(jon_id), std::nullopt);
  EXPECT_EQ(seq_of(jon_id), 12);
  EXPECT_EQ(queued_for(jon_id), 1);
}

TEST_F(SpellingsSyncTest, PullPages) {
  EXPECT_EQ(read_cursor(s, "u1"), 0u);
  Hint sean = hint("Shawn", "Sean");
  std::string sean_id = spelling_id("Shawn", "Sean");
  // The page's cursor equals the seq of its last record, here 4.
  ASSERT_TRUE(apply_pull_page(s, "u1", PullResult{"u1", {Record{2, jon_id, jon}, Record{4, sean_id, sean}}, true, 4}));
  EXPECT_EQ(read_cursor(s, "u1"), 4u);
  EXPECT_EQ(seq_of(sean_id), 4);

  // A page that fails its check writes nothing.
  Record bad{6, jon_id, std::nullopt};
  // Seq 3 lies below both the stored cursor 4 and the 6 of the record before it. The record with
  // seq 6 comes first in the page, so writing records while still checking would leave a trace.
  Record stale{3, sean_id, std::nullopt};
  EXPECT_EQ(failure(apply_pull_page(s, "u1", PullResult{"u1", {bad, stale}, false, 3})),
            "The spelling page did not advance.");
  EXPECT_EQ(failure(apply_pull_page(s, "u1", PullResult{"u2", {bad}, false, 6})),
            "The spelling page belongs to another account or is too large.");
  // The page ends at seq 6 but claims cursor 7, and the two must agree.
  EXPECT_EQ(failure(apply_pull_page(s, "u1", PullResult{"u1", {bad}, false, 7})), "Invalid spelling cursor.");
  // Each refused page held a record that forgets this spelling, so a body still in place shows
  // that none of them was partly applied.
  EXPECT_EQ(body_of(jon_id), serialize_hint(jon));
  EXPECT_EQ(read_cursor(s, "u1"), 4u);

  // An empty last page stores its cursor, which must be the one asked from.
  ASSERT_TRUE(apply_pull_page(s, "u1", PullResult{"u1", {}, false, 4}));
  EXPECT_EQ(read_cursor(s, "u1"), 4u);
  // One state row after two pages: the second page updates the row instead of adding another.
  EXPECT_EQ(count("SELECT count(*) FROM learned_spelling_state WHERE owner_id = 'user:u1' AND cursor = 4"), 1);
  // Other owners keep their own cursor.
  EXPECT_EQ(read_cursor(s, "u2"), 0u);

  // A blocked owner takes no page.
  ASSERT_TRUE(block_account(s, "u1"));
  // Blocking put the cursor back to 0, so a page ending at 1 would advance it. The refusal can
  // only come from the block.
  EXPECT_EQ(failure(apply_pull_page(s, "u1", PullResult{"u1", {Record{1, jon_id, jon}}, false, 1})),
            "This account's learned spellings were deleted.");
  EXPECT_EQ(count("SELECT count(*) FROM learned_spellings"), 0);
}

TEST_F(SpellingsSyncTest, PushAcknowledgments) {
  stored_spelling(kOwner, jon);
  ASSERT_TRUE(queue_operation(s, "u1", jon_id, serialize_hint(jon)));
  std::string op_id = only_op_id();

  EXPECT_EQ(failure(apply_push_result(s, "u1", PushResult{"u2", op_id, {Record{3, jon_id, jon}}, 3})),
            "The spelling acknowledgment belongs to another account.");
  // The record has seq 3 while the answer says 2, so the answer contradicts itself.
  EXPECT_EQ(failure(apply_push_result(s, "u1", PushResult{"u1", op_id, {Record{3, jon_id, jon}}, 2})),
            "The spelling acknowledgment did not match this change.");
  // Neither refusal drops the change, so it can be pushed again.
  EXPECT_EQ(queued_for(jon_id), 1);

  ASSERT_TRUE(apply_push_result(s, "u1", PushResult{"u1", op_id, {Record{3, jon_id, jon}}, 3}));
  EXPECT_EQ(seq_of(jon_id), 3);
  EXPECT_EQ(queued_for(jon_id), 0);
  EXPECT_EQ(read_cursor(s, "u1"), 0u);  // answers do not move the cursor
  // The same acknowledgment again finds nothing queued and changes nothing.
  ASSERT_TRUE(apply_push_result(s, "u1", PushResult{"u1", op_id, {Record{7, jon_id, std::nullopt}}, 7}));
  // The repeated answer carried a record that forgets the spelling at seq 7. With its op id gone
  // from the queue, that record is not looked at.
  EXPECT_EQ(body_of(jon_id), serialize_hint(jon));

  // A deletion answered with a body is refused.
  ASSERT_TRUE(queue_operation(s, "u1", jon_id, std::nullopt));
  std::string forget_op = only_op_id();
  EXPECT_EQ(failure(apply_push_result(s, "u1", PushResult{"u1", forget_op, {Record{4, jon_id, jon}}, 4})),
            "The spelling acknowledgment did not match this change.");
  ASSERT_TRUE(apply_push_result(s, "u1", PushResult{"u1", forget_op, {Record{4, jon_id, std::nullopt}}, 4}));
  EXPECT_EQ(body_of(jon_id), std::nullopt);
  EXPECT_EQ(queued_for(jon_id), 0);
}

TEST_F(SpellingsSyncTest, SyncErrorAndBlock) {
  bind("u1");
  ASSERT_TRUE(record_sync_error(s, "u1", "Learned spellings could not sync (HTTP 503)."));
  // Applied between setting and clearing the error, so the cursor of 2 read afterwards shows that
  // clearing leaves it alone.
  ASSERT_TRUE(apply_pull_page(s, "u1", PullResult{"u1", {Record{2, jon_id, jon}}, false, 2}));
  ASSERT_TRUE(record_sync_error(s, "u1", std::nullopt));
  auto list = list_spellings(s, "u1");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->error, std::nullopt);
  EXPECT_EQ(read_cursor(s, "u1"), 2u);

  // A NULL body is a tombstone, which a block has to delete as well as the live rows.
  sql("INSERT INTO learned_spellings (owner_id, id, body) VALUES ('user:u1', ?1, NULL)", std::string(64, 'a'));
  ASSERT_TRUE(queue_operation(s, "u1", std::string(64, 'a'), std::nullopt));
  add_project("p1", "Work");
  voice_created("c1", "t1", "Call Jon about invoice", "call jon about invoice", "u1");
  // Captured while signed out, so its link must outlive the block of "u1".
  voice_created("c2", "t2", "Ask Shawn now", "ask shawn now", std::nullopt);
  stored_spelling("local", jon);

  ASSERT_TRUE(block_account(s, "u1"));
  EXPECT_EQ(read_cursor(s, "u1"), 0u);
  EXPECT_EQ(count("SELECT count(*) FROM learned_spellings WHERE owner_id = 'user:u1'"), 0);  // tombstones too
  EXPECT_EQ(count("SELECT count(*) FROM learned_spelling_outbox WHERE owner_id = 'user:u1'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM task_capture_links"), 1);  // only the signed-out link stays
  EXPECT_EQ(count("SELECT count(*) FROM learned_spellings WHERE owner_id = 'local'"), 1);

  const std::string deleted = "This account's learned spellings were deleted.";
  list = list_spellings(s, "u1");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->spellings.empty());
  EXPECT_EQ(list->error, deleted);
  EXPECT_EQ(failure(ensure_not_blocked(s, "u1")), deleted);
  EXPECT_TRUE(ensure_not_blocked(s, std::nullopt));

  rename("t1", "Call John about invoice");
  EXPECT_EQ(failure(learn_from_title_correction(s, "u1", "t1", "Call Jon about invoice", "Call John about invoice",
                                                kNow)),
            deleted);
  EXPECT_EQ(failure(forget_spelling(s, "u1", jon_id)), deleted);
  // No change "op" was queued. An account that is not blocked would ignore such an answer, so the
  // error shows that the block is checked before the queue.
  EXPECT_EQ(failure(apply_push_result(s, "u1", PushResult{"u1", "op", {Record{1, jon_id, jon}}, 1})), deleted);

  // Clearing the error leaves the block, which then reports its own sentence.
  ASSERT_TRUE(record_sync_error(s, "u1", std::nullopt));
  EXPECT_EQ(failure(ensure_not_blocked(s, "u1")), deleted);
  ASSERT_TRUE(record_sync_error(s, "u1", "Something else."));
  // A blocked account reports its last recorded error; the fixed sentence stands in when there is
  // none.
  EXPECT_EQ(failure(ensure_not_blocked(s, "u1")), "Something else.");
}

}  // namespace
}  // namespace vantu::spellings
