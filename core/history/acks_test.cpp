#include "core/history/acks.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/history/meta.h"
#include "core/history/pull.h"
#include "core/history/test_fixture.h"
#include "shared/capture_checks.h"

namespace vantu::capture_history {
namespace {

class HistoryAckTest : public HistoryTest {
 protected:
  // Stages the given new rows of u1 and returns the mutation queued last.
  OutboxEntry staged(std::initializer_list<std::string_view> ids) {
    for (auto id : ids) put_row("u1", id, body(std::string(id)));
    stage("u1");
    auto pending = pending_mutations(db, "u1", 100).value();
    EXPECT_FALSE(pending.empty());
    return pending.empty() ? OutboxEntry{} : pending.back();
  }

  // The service's answer storing every change at its next revision.
  static captures::PushResult ack_of(const OutboxEntry& entry, std::uint64_t first_seq) {
    captures::PushResult ack{"u1", entry.op_id, {}, 0};
    std::uint64_t seq = first_seq;
    for (const auto& c : entry.mutation.changes) ack.captures.push_back({c.id, c.expected_revision + 1, seq++, c.body});
    ack.cursor = seq - 1;
    return ack;
  }

  static captures::CaptureError rejection(std::string code, std::optional<std::string> id) {
    return captures::CaptureError{std::move(code), "The record changed at the service.", std::move(id)};
  }
};

TEST_F(HistoryAckTest, AnAcknowledgmentSettlesItsRecords) {
  auto entry = staged({"a", "b"});
  ASSERT_TRUE(upsert_local_record(db, "u1", "b", body("b edited")));
  auto r = apply_acknowledgment(db, "u1", ack_of(entry, 7));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(outbox("u1").empty());

  auto a = row("u1", "a");
  EXPECT_EQ(a->revision, 1);
  EXPECT_EQ(a->seq, 7);
  EXPECT_FALSE(a->dirty);
  EXPECT_EQ(a->sync_error, std::nullopt);
  EXPECT_EQ(remote("u1", "a")->revision, 1);

  // b changed after staging: acknowledged but still dirty, sent next alone.
  auto b = row("u1", "b");
  EXPECT_EQ(b->revision, 1);
  EXPECT_EQ(b->seq, 8);
  EXPECT_TRUE(b->dirty);
  EXPECT_EQ(remote("u1", "b")->body, captures::canonical_text(body("b")));
  stage("u1");
  auto next = pending_mutations(db, "u1", 10).value();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].mutation.changes, (std::vector<captures::Change>{{"b", 1, body("b edited")}}));
}

TEST_F(HistoryAckTest, AnAcknowledgmentNeverWindsARevisionBack) {
  put_row("u1", "a", body("a"), 1, 5);
  stage("u1");
  auto entry = pending_mutations(db, "u1", 1).value().at(0);
  // A pull brought revision 5 while the mutation was pending.
  ASSERT_TRUE(store::execute(db, "UPDATE capture_history SET revision=5,seq=50,dirty=0"));
  put_remote("u1", "a", body("later"), 5, 50);
  ASSERT_TRUE(apply_acknowledgment(db, "u1", ack_of(entry, 10)));
  auto a = row("u1", "a");
  EXPECT_EQ(a->revision, 5);
  EXPECT_EQ(a->seq, 50);
  EXPECT_FALSE(a->dirty);
  EXPECT_TRUE(outbox("u1").empty());
}

TEST_F(HistoryAckTest, AnAcknowledgmentThatDoesNotMatchChangesNothing) {
  auto entry = staged({"a", "b"});
  auto unknown = ack_of(entry, 1);
  unknown.op_id = "01ARZ3NDEKTSV4RRFFQ69G5FAV";
  EXPECT_EQ(apply_acknowledgment(db, "u1", unknown).error(), kUnknownAcknowledgment);

  auto stale = ack_of(entry, 1);
  stale.captures[1].revision = 2;
  EXPECT_EQ(apply_acknowledgment(db, "u1", stale).error(), captures::kAckDiffersMessage);

  auto other = ack_of(entry, 1);
  other.user_id = "u2";
  EXPECT_EQ(apply_acknowledgment(db, "u1", other).error(), captures::kAckMismatchMessage);

  // A contradiction in the second record rolls back the first.
  put_remote("u1", "b", body("b"), 1, 9);
  EXPECT_EQ(apply_acknowledgment(db, "u1", ack_of(entry, 1)).error(), kContradiction);
  EXPECT_FALSE(remote("u1", "a"));
  EXPECT_EQ(row("u1", "a")->revision, 0);
  EXPECT_EQ(pending_mutations(db, "u1", 10).value(), std::vector<OutboxEntry>{entry});
}

TEST_F(HistoryAckTest, AConflictNamingOneChangeSplitsTheMutation) {
  put_row("u1", "z", body("z"), 2, 2);
  stage("u1");
  auto entry = staged({"a", "b", "c"});
  const auto before = outbox("u1");
  ASSERT_EQ(before.size(), 2u);

  ASSERT_TRUE(apply_rejection(db, "u1", entry, rejection("conflict", "b")));
  auto rows = outbox("u1");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].op_id, before[0].op_id);
  EXPECT_EQ(rows[1].record_ids, R"(["a"])");
  EXPECT_EQ(rows[2].record_ids, R"(["b"])");
  EXPECT_EQ(rows[3].record_ids, R"(["c"])");
  EXPECT_GT(rows[1].ordinal, before[1].ordinal);
  EXPECT_EQ(rows[1].error, std::nullopt);
  EXPECT_EQ(rows[2].error, R"({"message":"The record changed at the service.","conflict":true,"code":"conflict"})");
  EXPECT_EQ(rows[3].error, std::nullopt);
  EXPECT_EQ(row("u1", "b")->sync_error, "The record changed at the service.");
  EXPECT_EQ(row("u1", "a")->sync_error, std::nullopt);
  auto pending = pending_mutations(db, "u1", 10).value();
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[1].mutation.changes, std::vector<captures::Change>{entry.mutation.changes[0]});
}

TEST_F(HistoryAckTest, OtherRejectionsFailTheMutationInPlace) {
  struct Case {
    std::string code;
    std::optional<std::string> id;
    std::initializer_list<std::string_view> ids;
  };
  const Case cases[] = {
      {"conflict", "a", {"a"}},
      {"conflict", std::nullopt, {"a", "b"}},
      {"conflict", "zz", {"a", "b"}},
      {"invalid", "a", {"a", "b"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store::execute(db, "DELETE FROM capture_history"));
    ASSERT_TRUE(store::execute(db, "DELETE FROM capture_history_outbox"));
    auto entry = staged(c.ids);
    ASSERT_TRUE(apply_rejection(db, "u1", entry, rejection(c.code, c.id)));
    auto rows = outbox("u1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].op_id, entry.op_id);
    EXPECT_EQ(rows[0].error, R"({"message":"The record changed at the service.","conflict":true})") << c.code;
    for (auto id : c.ids) EXPECT_EQ(row("u1", id)->sync_error, "The record changed at the service.");
  }
}

TEST_F(HistoryAckTest, ARejectionOfThirtyChangesMarksThemAll) {
  for (int i = 0; i < 30; ++i) put_row("u1", fmt::format("r{}", 100 + i), body("x"));
  stage("u1");
  auto entry = pending_mutations(db, "u1", 1).value().at(0);
  ASSERT_TRUE(apply_rejection(db, "u1", entry, rejection("quota", std::nullopt)));
  EXPECT_EQ(count("SELECT count(*) FROM capture_history WHERE sync_error='The record changed at the service.'"), 30);
  EXPECT_TRUE(pending_mutations(db, "u1", 10).value().empty());
}

TEST_F(HistoryAckTest, ASplitNeedsTheMutationAsItWasPushed) {
  auto entry = staged({"a", "b"});
  auto changed = entry;
  changed.mutation.changes[0].body.transcript = "edited";
  EXPECT_EQ(apply_rejection(db, "u1", changed, rejection("conflict", "b")).error(), kChangedWhilePending);

  ASSERT_TRUE(store::execute(db, "DELETE FROM capture_history_outbox"));
  EXPECT_EQ(apply_rejection(db, "u1", entry, rejection("conflict", "b")).error(), kNoLongerPending);
  EXPECT_TRUE(outbox("u1").empty());
  EXPECT_EQ(row("u1", "b")->sync_error, std::nullopt);
}

TEST_F(HistoryAckTest, ABlockStopsEveryExchangeOfThatOwner) {
  auto entry = staged({"a", "b"});
  put_row("u1", "c", body("c"), 1, 1, false);
  ASSERT_TRUE(fail_mutation(db, "u1", entry, "Failed."));
  put_row("u1", "d", body("d"));
  stage("u1");
  put_row("u2", "a", body("a"));

  ASSERT_TRUE(block_history_sync(db, "u1", "This account was deleted."));
  ASSERT_TRUE(block_history_sync(db, "u1", "This account is gone."));
  const std::string message = "This account is gone.";
  EXPECT_EQ(blocked_error(db, "u1").value(), message);
  EXPECT_EQ(count("SELECT count(*) FROM capture_history WHERE owner_id='u1' AND sync_error='This account is gone.'"),
            4);
  for (const auto& r : outbox("u1")) {
    EXPECT_EQ(r.error, R"({"message":"This account is gone.","conflict":true,"code":"account_deleted"})");
  }
  EXPECT_EQ(outbox("u1").size(), 2u);

  EXPECT_EQ(reset_sync_errors(db, "u1").error(), message);
  EXPECT_EQ(stage_outbox(db, "u1").error(), message);
  EXPECT_EQ(apply_acknowledgment(db, "u1", ack_of(entry, 1)).error(), message);
  EXPECT_EQ(apply_rejection(db, "u1", entry, rejection("conflict", "a")).error(), message);
  EXPECT_TRUE(pending_mutations(db, "u1", 10).value().empty());

  // A body edited locally afterwards carries the block too.
  ASSERT_TRUE(upsert_local_record(db, "u1", "c", body("c edited")));
  EXPECT_EQ(row("u1", "c")->sync_error, message);

  EXPECT_EQ(blocked_error(db, "u2").value(), std::nullopt);
  EXPECT_EQ(row("u2", "a")->sync_error, std::nullopt);
}

}  // namespace
}  // namespace vantu::capture_history
