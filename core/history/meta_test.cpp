/*
 * Tests the local history functions of both local.h and meta.h against a real store, using the
 * helpers of HistoryTest to plant captures, meta rows, history rows and blocks. Most cases set up
 * rows for u1, u2 and nobody, make one call and then check which rows changed and which stayed.
 * HistoryDeleteTest adds a queued outbox mutation, because deletion has to take such a mutation
 * apart.
 */
#include "core/history/meta.h"

#include <gtest/gtest.h>

#include "core/history/test_fixture.h"
#include "shared/capture_checks.h"

namespace vantu::capture_history {
namespace {

using HistoryMetaTest = HistoryTest;

// This repeats the text in upsert_local_record, so the two have to change together.
constexpr std::string_view kInvalidOwner = "Invalid transcript owner or identity.";

TEST_F(HistoryMetaTest, UpsertWritesNewRowsAndChangesOnlyOnANewBody) {
  ASSERT_TRUE(upsert_local_record(db, "u1", "c1", body("one")));
  auto first = row("u1", "c1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, captures::canonical_text(body("one")));
  EXPECT_EQ(first->revision, 0);
  EXPECT_TRUE(first->dirty);
  EXPECT_EQ(first->sync_error, std::nullopt);

  // The same text again touches nothing, not even a stale error.
  ASSERT_TRUE(store::execute(db, "UPDATE capture_history SET dirty=0,revision=4,sync_error='old'"));
  ASSERT_TRUE(upsert_local_record(db, "u1", "c1", body("one")));
  EXPECT_FALSE(row("u1", "c1")->dirty);
  EXPECT_EQ(row("u1", "c1")->sync_error, "old");

  // A changed body is dirty again, keeps its revision and loses the error.
  ASSERT_TRUE(upsert_local_record(db, "u1", "c1", body("two")));
  auto changed = row("u1", "c1");
  EXPECT_TRUE(changed->dirty);
  EXPECT_EQ(changed->revision, 4);
  EXPECT_EQ(changed->sync_error, std::nullopt);
  EXPECT_EQ(changed->body, captures::canonical_text(body("two")));
}

TEST_F(HistoryMetaTest, UpsertRecordsWhyARowCannotSync) {
  // The block belongs to u2 alone, so the upserts for u1 below are judged by their body only.
  block("u2", "Your account was deleted.");
  ASSERT_TRUE(upsert_local_record(db, "u2", "c1", body("one")));
  EXPECT_EQ(row("u2", "c1")->sync_error, "Your account was deleted.");
  EXPECT_TRUE(row("u2", "c1")->dirty);

  // The transcript alone fills the whole limit, so the other fields push the body over it. The row
  // is still written, with the reason in sync_error.
  captures::Body huge = body(std::string(captures::kMaxBodyBytes, 'a'));
  ASSERT_TRUE(upsert_local_record(db, "u1", "big", huge));
  EXPECT_EQ(row("u1", "big")->sync_error, captures::kTooLargeMessage);

  // An empty owner, an empty id, a space and a slash are each refused. The streamed pair shows
  // which one failed.
  for (auto [owner, id] : {std::pair{"", "c1"}, {"u1", ""}, {"u1", "a b"}, {"u1", "a/b"}}) {
    EXPECT_EQ(upsert_local_record(db, owner, id, body("x")).error(), kInvalidOwner) << owner << id;
  }
  // There is no space or slash in this id, so it is refused for its length.
  const std::string long_id(129, 'x');
  EXPECT_EQ(upsert_local_record(db, "u1", long_id, body("x")).error(), kInvalidOwner);
  // The two rows are c1 of u2 and big of u1, so none of the refused calls wrote anything.
  EXPECT_EQ(count("SELECT count(*) FROM capture_history"), 2);
}

TEST_F(HistoryMetaTest, StagingACaptureNeedsAnOwner) {
  add_capture("nometa");
  add_capture("nobody");
  add_meta("nobody", std::nullopt);
  // Both calls succeed without writing, one for lack of a meta row and the other for lack of an
  // owner in it.
  ASSERT_TRUE(stage_capture(db, "nometa"));
  ASSERT_TRUE(stage_capture(db, "nobody"));
  EXPECT_EQ(count("SELECT count(*) FROM capture_history"), 0);

  // A meta row with an owner but no capture behind it is an error, not a silent skip.
  add_meta("gone", "u1");
  EXPECT_EQ(stage_capture(db, "gone").error(), "Capture not found.");

  add_capture("mine", "call mum");
  add_meta("mine", "u1", "typed");
  ASSERT_TRUE(stage_capture(db, "mine"));
  auto staged = captures::body_from_json(row("u1", "mine")->body).value();
  EXPECT_EQ(staged.transcript, "call mum");
  EXPECT_EQ(staged.created_at, "2024-05-01T09:30:00Z");
  EXPECT_EQ(staged.input_kind, "typed");
}

TEST_F(HistoryMetaTest, ImportClaimsOnlyUnownedCapturesAndOnlyOnce) {
  add_capture("a");
  add_capture("b");
  add_meta("b", std::nullopt, "typed");
  add_capture("theirs");
  add_meta("theirs", "u2");

  auto first = import_local_captures(db, "u1", std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, 2u);
  // The first import gave a and b an owner, so nothing is left to claim.
  EXPECT_EQ(import_local_captures(db, "u1", std::nullopt).value(), 0u);

  auto a = captures::body_from_json(row("u1", "a")->body).value();
  EXPECT_EQ(a.platform, "unknown");
  EXPECT_EQ(a.input_kind, "unknown");
  EXPECT_EQ(captures::body_from_json(row("u1", "b")->body).value().input_kind, "typed");
  EXPECT_EQ(row("u1", "theirs"), std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM capture_local_meta WHERE owner_id='u1' AND imported=1"), 2);
  // Capture a had no meta row and gets a new one from its body, while b keeps the platform its row
  // already had.
  EXPECT_EQ(count("SELECT count(*) FROM capture_local_meta WHERE capture_id='a' AND platform='unknown'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM capture_local_meta WHERE capture_id='b' AND platform='linux'"), 1);
}

TEST_F(HistoryMetaTest, ImportWithAListSkipsOtherAccountsAndUnlistedCaptures) {
  add_capture("a");
  add_capture("b");
  add_capture("theirs");
  add_meta("theirs", "u2");
  // theirs is listed but belongs to u2, and b is free but not listed, so only a is imported.
  const std::vector<std::string> ids{"a", "theirs"};
  EXPECT_EQ(import_local_captures(db, "u1", ids).value(), 1u);
  EXPECT_TRUE(row("u1", "a"));
  EXPECT_FALSE(row("u1", "b"));
  EXPECT_FALSE(row("u1", "theirs"));
}

TEST_F(HistoryMetaTest, ImportIsAllOrNothing) {
  add_capture("good", "x", "2024-05-01 09:00:00");
  // The space makes this id invalid for the history. Its failure must also leave no history or
  // meta row for the valid capture.
  add_capture("bad id", "y", "2024-05-01 10:00:00");
  EXPECT_EQ(import_local_captures(db, "u1", std::nullopt).error(), kInvalidOwner);
  EXPECT_EQ(count("SELECT count(*) FROM capture_history"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM capture_local_meta"), 0);

  ASSERT_TRUE(store::execute(db, "DELETE FROM captures WHERE id='bad id'"));
  // With the bad capture gone, only the block stands in the way, and the import fails instead of
  // storing rows that carry the block as their error.
  block("u1", "Blocked.");
  EXPECT_EQ(import_local_captures(db, "u1", std::nullopt).error(), "Blocked.");
  EXPECT_EQ(count("SELECT count(*) FROM capture_local_meta"), 0);
}

TEST_F(HistoryMetaTest, OriginalTranscriptBelongsToItsOwner) {
  add_capture("nometa");
  add_capture("nobody");
  add_meta("nobody", std::nullopt);
  add_capture("mine");
  add_meta("mine", "u1");
  // This meta row has no capture, so u1 passes the owner check and then fails the existence check.
  add_meta("ghost", "u1");

  struct Case {
    std::optional<std::string_view> owner;
    std::string_view id;
    std::optional<std::string_view> error;
  };
  // missing is asked for while signed out because a signed-in caller would be told to claim it
  // before its existence is looked at.
  const Case cases[] = {
      {std::nullopt, "nometa", std::nullopt},
      {std::nullopt, "nobody", std::nullopt},
      {std::nullopt, "mine", kOriginalOfAnotherAccount},
      {std::nullopt, "missing", kNoLocalEvidence},
      {"u1", "nometa", kClaimBeforeUse},
      {"u1", "nobody", kClaimBeforeUse},
      {"u1", "mine", std::nullopt},
      {"u2", "mine", kOriginalOfAnotherAccount},
      {"u1", "ghost", kNoLocalEvidence},
  };
  for (const auto& c : cases) {
    auto r = check_original_transcript(db, c.owner, c.id);
    if (c.error) {
      EXPECT_EQ(r.error(), *c.error) << c.id;
    } else {
      EXPECT_TRUE(r) << c.id << ": " << r.error();
    }
  }
  // nometa has no row to return, so the answer is built from default_meta.
  EXPECT_EQ(check_original_transcript(db, std::nullopt, "nometa").value(),
            (CaptureLocalMeta{std::nullopt, "unknown", "unknown", false, true}));
  EXPECT_EQ(check_original_transcript(db, "u1", "mine").value().owner_id, "u1");
}

class HistoryDeleteTest : public HistoryTest {
 protected:
  // A capture of u1 queued with two others in one pending mutation.
  void SetUp() override {
    for (auto id : {"a", "b", "c"}) {
      add_capture(id);
      add_meta(id, "u1");
      ASSERT_TRUE(stage_capture(db, id));
    }
    stage("u1");
    ASSERT_EQ(outbox_ids("u1"), std::vector<std::string>{R"(["a","b","c"])"});
    // Gives a and c an error that restaging has to clear. b is left out because it is the record
    // the tests delete from the mutation.
    ASSERT_TRUE(store::execute(db, "UPDATE capture_history SET sync_error='stale' WHERE id<>'b'"));
  }
};

TEST_F(HistoryDeleteTest, DeletingDropsTheMutationAndRestagesItsOtherRecords) {
  // other belongs to u1 as well but has another id, so it has to outlive the deletion of b.
  ASSERT_TRUE(store::execute(db,
                             "INSERT INTO capture_recovery(id,owner_id,payload,created_at) VALUES"
                             "('b','u1','{}','t'),('other','u1','{}','t')"));
  // Both rows are for b. The one without an owner goes with the capture, and the one of u2 stays.
  ASSERT_TRUE(store::execute(db,
                             "INSERT INTO capture_diagnostics(capture_id,owner_id,body,created_at) VALUES"
                             "('b',NULL,'{}','t'),('b','u2','{}','t')"));
  put_remote("u1", "b", body("buy milk"), 1, 1);
  ASSERT_TRUE(delete_transcript(db, "u1", "b", true));

  EXPECT_EQ(count("SELECT count(*) FROM captures WHERE id='b'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM capture_local_meta WHERE capture_id='b'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM capture_recovery"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM capture_diagnostics WHERE owner_id='u2'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM capture_diagnostics"), 1);
  EXPECT_FALSE(row("u1", "b"));
  EXPECT_FALSE(remote("u1", "b"));
  // The only mutation named b, so it is dropped whole instead of being rewritten.
  EXPECT_TRUE(outbox("u1").empty());
  for (auto id : {"a", "c"}) {
    EXPECT_TRUE(row("u1", id)->dirty);
    EXPECT_EQ(row("u1", id)->sync_error, std::nullopt);
  }
  // They are queued again without the deleted record.
  stage("u1");
  EXPECT_EQ(outbox_ids("u1"), std::vector<std::string>{R"(["a","c"])"});
}

TEST_F(HistoryDeleteTest, StrictDeletionRefusesAnotherAccountsCapture) {
  // Being signed out gives no more right to u1's capture than being signed in as u2.
  EXPECT_EQ(delete_transcript(db, "u2", "a", true).error(), kTranscriptOfAnotherAccount);
  EXPECT_EQ(delete_transcript(db, std::nullopt, "a", true).error(), kTranscriptOfAnotherAccount);
  EXPECT_EQ(count("SELECT count(*) FROM captures WHERE id='a'"), 1);

  // Captures of nobody are the user's own to delete.
  add_capture("nometa");
  add_capture("nobody");
  add_meta("nobody", std::nullopt);
  // A capture without a meta row and one whose meta has no owner can both be deleted, whether or
  // not the caller is signed in.
  ASSERT_TRUE(delete_transcript(db, "u2", "nometa", true));
  ASSERT_TRUE(delete_transcript(db, std::nullopt, "nobody", true));
  EXPECT_EQ(count("SELECT count(*) FROM captures WHERE id IN ('nometa','nobody')"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM capture_local_meta WHERE capture_id='nobody'"), 0);
}

TEST_F(HistoryDeleteTest, APulledDeletionReachesOnlyThisOwnersCaptures) {
  // Another account's capture: only u2's own history of it goes.
  put_row("u2", "a", body("buy milk"));
  ASSERT_TRUE(delete_transcript(db, "u2", "a", false));
  EXPECT_EQ(count("SELECT count(*) FROM captures WHERE id='a'"), 1);
  EXPECT_FALSE(row("u2", "a"));
  EXPECT_TRUE(row("u1", "a"));

  // Captures in nobody's history are not the service's to delete.
  add_capture("nometa");
  add_capture("nobody");
  add_meta("nobody", std::nullopt);
  // The same kinds of capture that strict deletion removes are kept here, and the call still
  // succeeds.
  ASSERT_TRUE(delete_transcript(db, "u1", "nometa", false));
  ASSERT_TRUE(delete_transcript(db, "u1", "nobody", false));
  EXPECT_EQ(count("SELECT count(*) FROM captures WHERE id IN ('nometa','nobody')"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM capture_local_meta WHERE capture_id='nobody'"), 1);

  // The meta row of a names u1, so this pulled deletion does reach the local capture.
  ASSERT_TRUE(delete_transcript(db, "u1", "a", false));
  EXPECT_EQ(count("SELECT count(*) FROM captures WHERE id='a'"), 0);
}

TEST_F(HistoryDeleteTest, AnUnreadableOutboxRowFailsTheDeletion) {
  // The cut-off list cannot tell whether it names b, so the deletion fails instead of skipping the
  // row. The error carries the parser's position.
  ASSERT_TRUE(store::execute(db, "UPDATE capture_history_outbox SET record_ids='[\"a\",'"));
  auto r = delete_transcript(db, "u1", "b", true);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("line 1"), std::string::npos) << r.error();
}

TEST_F(HistoryTest, AudioCoversTheOwnerAndNobody) {
  // With no recordings at all, the sum has to come back as 0 and not as NULL.
  EXPECT_EQ(audio_usage(db, "u1").value(), AudioUsage{});
  for (auto id : {"nometa", "nobody", "mine", "theirs"}) add_capture(id);
  add_meta("nobody", std::nullopt);
  add_meta("mine", "u1");
  add_meta("theirs", "u2");
  ASSERT_TRUE(store::execute(db, "UPDATE captures SET audio_wav=zeroblob(10)"));
  ASSERT_TRUE(store::execute(db,
                             "INSERT INTO capture_recovery(id,owner_id,payload,created_at,audio_wav) VALUES"
                             "('r1',NULL,'{}','t',zeroblob(3)),('r2','u1','{}','t',zeroblob(4)),"
                             "('r3','u2','{}','t',zeroblob(5))"));

  // nometa, nobody and mine have 10 bytes each, r1 has 3 and r2 has 4: 37 bytes in 5 recordings.
  // Those of u2 are left out.
  EXPECT_EQ(audio_usage(db, "u1").value(), (AudioUsage{10 + 10 + 10 + 3 + 4, 5}));
  EXPECT_EQ(audio_usage(db, std::nullopt).value(), (AudioUsage{10 + 10 + 3, 3}));
  // Clears nometa, nobody and r1, which leaves u1 with mine and r2: 14 bytes in 2 recordings.
  EXPECT_EQ(drop_all_audio(db, std::nullopt).value(), 3u);
  EXPECT_EQ(audio_usage(db, "u1").value(), (AudioUsage{10 + 4, 2}));
  EXPECT_EQ(drop_all_audio(db, "u1").value(), 2u);
  // Neither call touched u2's own recordings, theirs with 10 bytes and r3 with 5.
  EXPECT_EQ(audio_usage(db, "u2").value(), (AudioUsage{10 + 5, 2}));
}

TEST_F(HistoryTest, StatusWhileSignedOutCountsLocalCaptures) {
  add_capture("c1");
  add_meta("c1", std::nullopt);
  auto status = history_status(db, std::nullopt);
  ASSERT_TRUE(status) << status.error();
  // The values follow the order of the struct's fields: errors, pending, local_only, cursor. The
  // meta row of c1 has no owner, so c1 counts as local only.
  EXPECT_EQ(*status, (HistorySyncStatus{{}, 0, 1, 0}));
}

TEST_F(HistoryTest, StatusListsRowErrorsThenTheBlock) {
  add_capture("local");
  add_capture("claimed");
  add_meta("claimed", "u1");
  // b goes in before a so that the expected order can only come from sorting by id.
  put_row("u1", "b", body("b"), 0, 0, true, "Too big.");
  put_row("u1", "a", body("a"), 0, 0, true, "Invalid.");
  put_row("u1", "c", body("c"), 2, 9, false);
  put_row("u2", "d", body("d"), 0, 0, true, "Not mine.");
  ASSERT_TRUE(store::execute(db, "INSERT INTO capture_history_state(owner_id,cursor,blocked_error) "
                                 "VALUES('u1',42,'Your account was deleted.')"));
  auto status = history_status(db, "u1").value();
  const std::vector<HistoryErrorEntry> errors{
      {"a", "Invalid."}, {"b", "Too big."}, {"history", "Your account was deleted."}};
  // Pending is 2 because a and b are dirty and c is not, local_only is 1 for the unclaimed
  // capture, and 42 is the stored cursor. The row of u2 appears nowhere.
  EXPECT_EQ(status, (HistorySyncStatus{errors, 2, 1, 42}));
  EXPECT_EQ(count_dirty(db, "u2").value(), 1u);
  // Comparing the dumped text also fixes the order of the keys, which starts with pending although
  // the struct starts with errors.
  EXPECT_EQ(json::dump(to_json(HistorySyncStatus{{{"a", "m"}}, 1, 2, 3})),
            R"({"pending":1,"errors":[{"id":"a","message":"m"}],"local_only":2,"cursor":3})");
}

}  // namespace
}  // namespace vantu::capture_history
