// A fresh store for transcript-history tests, with short ways to make local
// captures, meta rows and history rows, and to read the history tables back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/outbox.h"
#include "core/store/store.h"
#include "core/store/captures.h"
#include "shared/capture_records.h"
#include "testing/temp_store.h"

namespace vantu::capture_history {

// Holds a row of either history table. The remote view has no dirty or sync_error column, so
// `remote` fills in false and nullopt.
struct HistoryRow {
  std::string body;
  std::int64_t revision = 0;
  std::int64_t seq = 0;
  bool dirty = false;
  std::optional<std::string> sync_error;
};

struct OutboxRow {
  std::int64_t ordinal = 0;
  std::string op_id;
  std::string record_ids;
  std::optional<std::string> error;
};

// Gives each test its own store. The helpers that seed history and meta rows insert with plain SQL
// and so bypass the rules of the production calls; the reading helpers report a failed query as a
// test failure and return a fallback value. A failing ASSERT in a helper ends just that helper,
// not the test that called it.
class HistoryTest : public ::testing::Test {
 public:
  // A small valid body.
  static captures::Body body(std::string transcript, std::string created_at = "2024-05-01T09:30:00Z") {
    captures::Body b;
    b.transcript = std::move(transcript);
    b.created_at = std::move(created_at);
    // The same platform and default input kind as add_meta writes.
    b.platform = "linux";
    b.input_kind = "voice";
    return b;
  }

 protected:
  HistoryTest() : db(vantu::testing::open_test_store(dir)) {}

  // Adds no meta row, so the capture has no owner until add_meta runs. The default time is the
  // same moment as in `body`, written with a space instead of T and Z.
  void add_capture(std::string_view id, std::string_view transcript = "buy milk",
                   std::string_view created_at = "2024-05-01 09:30:00") {
    store::NewCapture c;
    c.id = std::string(id);
    c.transcript = std::string(transcript);
    c.actions_json = "[]";
    c.created_at = std::string(created_at);
    ASSERT_TRUE(store::insert_capture(db, c));
  }

  // A nullopt owner stores null, which is a different case from having no meta row.
  void add_meta(std::string_view id, std::optional<std::string_view> owner, std::string_view input_kind = "voice") {
    auto r = store::execute(db,
                            "INSERT INTO capture_local_meta(capture_id,owner_id,platform,input_kind) "
                            "VALUES(?,?,?,?)",
                            id, owner, "linux", input_kind);
    ASSERT_TRUE(r) << r.error().message;
  }

  // A history row written directly, as earlier syncs would have left it.
  void put_row(std::string_view owner, std::string_view id, const captures::Body& b, std::int64_t revision = 0,
               std::int64_t seq = 0, bool dirty = true, std::optional<std::string_view> sync_error = std::nullopt) {
    auto r = store::execute(db,
                            "INSERT INTO capture_history(owner_id,id,body,revision,seq,dirty,sync_error) "
                            "VALUES(?,?,?,?,?,?,?)",
                            owner, id, captures::canonical_text(b), revision, seq, dirty, sync_error);
    ASSERT_TRUE(r) << r.error().message;
  }

  // Skips the contradiction test of apply_remote_record, so a test can start from any revision and
  // seq. A second call for the same owner and id fails on the primary key.
  void put_remote(std::string_view owner, std::string_view id, const captures::Body& b, std::int64_t revision,
                  std::int64_t seq) {
    auto r = store::execute(db,
                            "INSERT INTO capture_history_remote(owner_id,id,body,revision,seq) VALUES(?,?,?,?,?)",
                            owner, id, captures::canonical_text(b), revision, seq);
    ASSERT_TRUE(r) << r.error().message;
  }

  // Inserts a new state row with cursor 0 and initialized 0, so it fails when the owner already
  // has one.
  void block(std::string_view owner, std::string_view message) {
    auto r = store::execute(db, "INSERT INTO capture_history_state(owner_id,blocked_error) VALUES(?,?)", owner,
                            message);
    ASSERT_TRUE(r) << r.error().message;
  }

  // nullopt means no such row, or a failed query, which has then been reported.
  std::optional<HistoryRow> row(std::string_view owner, std::string_view id) {
    auto r = store::query_optional(
        db, "SELECT body,revision,seq,dirty,sync_error FROM capture_history WHERE owner_id=? AND id=?",
        [](const store::Row& x) { return HistoryRow{x.text(0), x.int64(1), x.int64(2), x.flag(3), x.opt_text(4)}; },
        owner, id);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : std::nullopt;
  }

  std::optional<HistoryRow> remote(std::string_view owner, std::string_view id) {
    auto r = store::query_optional(
        db, "SELECT body,revision,seq FROM capture_history_remote WHERE owner_id=? AND id=?",
        [](const store::Row& x) { return HistoryRow{x.text(0), x.int64(1), x.int64(2), false, std::nullopt}; },
        owner, id);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : std::nullopt;
  }

  // Ordinal order is the order in which the entries were inserted.
  std::vector<OutboxRow> outbox(std::string_view owner) {
    auto r = store::query_rows(
        db, "SELECT ordinal,op_id,record_ids,error FROM capture_history_outbox WHERE owner_id=? ORDER BY ordinal",
        [](const store::Row& x) { return OutboxRow{x.int64(0), x.text(1), x.text(2), x.opt_text(3)}; }, owner);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : std::vector<OutboxRow>{};
  }

  std::vector<std::string> outbox_ids(std::string_view owner) {
    std::vector<std::string> ids;
    for (const auto& r : outbox(owner)) ids.push_back(r.record_ids);
    return ids;
  }

  // -1 cannot be a real count, so a failed query does not pass for zero rows.
  std::int64_t count(std::string_view sql) {
    auto r = store::query_row(db, sql, store::read_int64);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : -1;
  }

  // Stages and fails the test on an error.
  void stage(std::string_view owner) {
    auto r = stage_outbox(db, owner);
    ASSERT_TRUE(r) << r.error();
  }

  // Must stay declared before db: members are built in declaration order, and the constructor
  // opens db from dir. On teardown db is then destroyed first.
  vantu::testing::TempDir dir;
  store::Store db;
};

}  // namespace vantu::capture_history
