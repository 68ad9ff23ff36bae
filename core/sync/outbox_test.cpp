#include "core/sync/outbox.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "core/compose/open.h"
#include "core/sync/apply.h"

namespace vantu::store {
namespace {

using sync_types::StoredOp;

class OutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = open(dir.file("vantu.db"));
    ASSERT_TRUE(s) << s.error().message;
    db = std::move(*s);
    run("INSERT INTO projects (id, name) VALUES ('mine', 'Mine'), ('ours', 'Ours'), ('team', 'Team');"
        "UPDATE projects SET shared = 1 WHERE id IN ('ours', 'team');"
        "INSERT INTO tasks (id, project_id, title, created_at) VALUES ('to', 'ours', 'Shared task', '2025-01-01');"
        "DELETE FROM outbox;");
  }

  void run(std::string_view sql) {
    auto r = db.execute_batch(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }

  // Queues a row as the triggers would, with a chosen queue time.
  void queue(std::string_view op_id, std::string_view project, std::string_view entity, std::string_view entity_id,
             std::string_view fields, int deleted = 0, std::string_view created_at = "2025-01-01 00:00:00",
             std::string_view client_ts = "2025-01-01T00:00:00.000Z") {
    auto r = execute(db,
                     "INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, deleted, client_ts, "
                     "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                     op_id, project, entity, entity_id, fields, deleted, client_ts, created_at);
    ASSERT_TRUE(r) << r.error().message;
  }

  std::vector<std::string> queued_ids() {
    return query_rows(db, "SELECT op_id FROM outbox ORDER BY created_at, rowid", read_text).value();
  }

  static std::vector<std::string> ids(const std::vector<StoredOp>& ops) {
    std::vector<std::string> out;
    for (const auto& op : ops) out.push_back(op.op_id);
    return out;
  }

  testing::TempDir dir;
  Store db;
};

using Ids = std::vector<std::string>;

TEST_F(OutboxTest, ReadsTheOldestInQueueOrder) {
  // Queued last by time though first by rowid; the rest tie on time, so the
  // rowid decides, whatever their ids say.
  queue("late", "ours", "task", "to", R"({"status":"done"})", 0, "2025-01-02 00:00:00");
  Ids expected;
  for (int i = 499; i >= 0; --i) {
    auto id = fmt::format("op{:03}", i);
    queue(id, "ours", "task", "to", R"({"title":"T"})");
    expected.push_back(id);
  }
  queue("other", "team", "task", "x", R"({"title":"T"})", 0, "2024-01-01 00:00:00");

  auto batch = read_outbox_for_push(db, "ours", 500);
  ASSERT_TRUE(batch) << batch.error();
  EXPECT_EQ(ids(*batch), expected);

  auto rest = read_outbox_for_push(db, "ours", 500);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->size(), 500u);  // reading removes nothing

  queue("gone", "ours", "comment", "c1", R"({"deleted_at":"2025-01-01T00:00:00.000Z"})", 1, "2020-01-01 00:00:00",
        "2025-01-01T01:02:03.456Z");
  auto first = read_outbox_for_push(db, "ours", 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (std::vector<StoredOp>{{"gone", "ours", sync_types::Entity::Comment, "c1",
                                            json::Value{{"deleted_at", "2025-01-01T00:00:00.000Z"}}, true,
                                            "2025-01-01T01:02:03.456Z"}}));
}

TEST_F(OutboxTest, DropsQueuedPlaceholdersOfTheProjectOnly) {
  queue("ph", "ours", "task", "ph", R"({"title":"ph","status":"open"})");
  queue("ph-deleted", "ours", "task", "ph", R"({"title":"ph"})", 1);
  queue("no-title", "ours", "task", "ph", R"({"status":"done"})");
  queue("comment", "ours", "comment", "ph", R"({"title":"ph"})");
  queue("ph-team", "team", "task", "ph", R"({"title":"ph"})");

  ::testing::internal::CaptureStderr();
  auto batch = read_outbox_for_push(db, "ours", 500);
  auto err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(batch) << batch.error();
  EXPECT_EQ(ids(*batch), (Ids{"ph-deleted", "no-title", "comment"}));
  EXPECT_EQ(err, "sync: dropped 1 queued placeholders for ours\n");
  EXPECT_EQ(queued_ids(), (Ids{"ph-deleted", "no-title", "comment", "ph-team"}));

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(read_outbox_for_push(db, "ours", 500));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // nothing dropped, nothing said
}

class UnsendableTest : public OutboxTest {
 protected:
  std::int64_t count(std::string_view sql) { return query_row(db, sql, read_int64).value(); }

  // Every queued row with all its columns, in queue order; long fields by
  // their length and ending, so that a failure stays readable.
  std::vector<std::string> queue_contents() {
    return query_rows(db,
                      "SELECT rowid || '|' || op_id || '|' || project_id || '|' || entity || '|' || entity_id || '|' || "
                      "CASE WHEN length(fields) > 200 THEN length(fields) || ' bytes ...' || substr(fields, -120) "
                      "ELSE fields END || '|' || deleted || '|' || client_ts || '|' || created_at FROM outbox "
                      "ORDER BY created_at, rowid",
                      read_text)
        .value();
  }
};

TEST_F(UnsendableTest, SkipsThemAndLeavesThemQueuedUntouched) {
  // Details are not capped, so a real task can outgrow the wire limit.
  run(fmt::format("INSERT INTO tasks (id, project_id, title, details, created_at) "
                  "VALUES ('big', 'ours', 'Big', '{}', '2025-01-01')",
                  std::string(70000, 'x')));
  run("UPDATE outbox SET op_id = 'u-big', created_at = '2024-01-01 00:00:00'");
  queue("u-json", "ours", "task", "to", R"({"title":)", 0, "2024-01-02 00:00:00");
  queue("u-entity", "ours", "Task", "to", "{}", 0, "2024-01-03 00:00:00");
  queue("u-occ", "ours", "occurrence", "to@bad", R"({"task_id":"to","slot":"soon"})", 0, "2024-01-04 00:00:00");
  queue("u-ts", "ours", "attachment", "a1", "{}", 0, "2024-01-05 00:00:00", "");
  queue("good1", "ours", "task", "to", R"({"status":"done"})");
  queue("good2", "ours", "task", "to", R"({"status":"open"})");
  queue("u-after", "ours", "task", "to", "[]", 0, "2025-02-01 00:00:00");
  const Ids everything{"u-big", "u-json", "u-entity", "u-occ", "u-ts", "good1", "good2", "u-after"};
  const auto before = queue_contents();

  ::testing::internal::CaptureStderr();
  auto batch = read_outbox_for_push(db, "ours", 2);
  auto err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(batch) << batch.error();
  EXPECT_EQ(ids(*batch), (Ids{"good1", "good2"}));  // the limit counts sendable rows only
  EXPECT_NE(err.find("outbox: op u-big is unsendable (fields is "), std::string::npos) << err;
  EXPECT_NE(err.find("outbox: op u-json has unreadable fields, skipping: "), std::string::npos) << err;
  EXPECT_NE(err.find("outbox: op u-entity has unknown entity Task, skipping\n"), std::string::npos) << err;
  EXPECT_NE(err.find("outbox: op u-occ is unsendable (occurrence slot is not YYYY-MM-DD or YYYY-MM-DDTHH:MM), "
                     "skipping\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("outbox: op u-ts is unsendable (client_ts is empty), skipping\n"), std::string::npos) << err;

  // Nothing left the queue or changed in it, nothing was set aside, and the
  // project stays editable.
  EXPECT_EQ(queued_ids(), everything);
  EXPECT_EQ(queue_contents(), before);
  EXPECT_EQ(count("SELECT count(*) FROM project_blocked_changes"), 0);
  EXPECT_EQ(count("SELECT can_edit FROM project_access WHERE project_id = 'ours'"), 1);
  EXPECT_TRUE(outbox_has_ops(db).value());

  // Every later read meets them again and still sends the rest.
  ASSERT_EQ(delete_acknowledged_ops(db, "ours", *batch, Ids{"good1", "good2"}).value(), 2);
  queue("good3", "ours", "task", "to", R"({"status":"done"})", 0, "2025-03-01 00:00:00");
  ::testing::internal::CaptureStderr();
  auto next = read_outbox_for_push(db, "ours", 2);
  err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(ids(*next), Ids{"good3"});
  EXPECT_NE(err.find("outbox: op u-big is unsendable ("), std::string::npos) << err;
  EXPECT_NE(err.find("outbox: op u-after is unsendable (fields must be a JSON object), skipping\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(queued_ids(), (Ids{"u-big", "u-json", "u-entity", "u-occ", "u-ts", "u-after", "good3"}));
  EXPECT_EQ(count("SELECT count(*) FROM project_blocked_changes"), 0);
}

TEST_F(UnsendableTest, ListsWhatAPushSkipsUntilTheTaskIsShortenedOrGone) {
  const std::string huge(70000, 'x');
  run(fmt::format("INSERT INTO tasks (id, project_id, title, details, created_at) "
                  "VALUES ('big', 'ours', 'Big', '{}', '2025-01-01')",
                  huge));
  run("UPDATE outbox SET op_id = 'u-big', created_at = '2024-01-01 00:00:00'");
  queue("u-json", "team", "task", "to", R"({"title":)", 0, "2024-01-02 00:00:00");
  queue("good", "ours", "task", "to", R"({"status":"done"})");
  const auto before = queue_contents();

  ::testing::internal::CaptureStderr();
  auto listed = list_unsendable_ops(db);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].op_id, "u-big");
  EXPECT_EQ((*listed)[0].entity_id, "big");
  EXPECT_TRUE((*listed)[0].too_large);
  EXPECT_EQ((*listed)[0].reason.rfind("fields is ", 0), 0u) << (*listed)[0].reason;
  EXPECT_EQ((*listed)[1].op_id, "u-json");
  EXPECT_EQ((*listed)[1].project_id, "team");
  EXPECT_FALSE((*listed)[1].too_large);
  EXPECT_EQ(queue_contents(), before);

  // Shortening the details queues a change that fits; the big row stays
  // queued but no longer asks for anything.
  run("UPDATE tasks SET details = 'short now' WHERE id = 'big'");
  listed = list_unsendable_ops(db);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).op_id, "u-json");

  // The new change is too large as well; the first, its details changed
  // since, no longer waits for them, whatever the task holds now.
  run(fmt::format("UPDATE tasks SET details = '{}' WHERE id = 'big'", huge));
  EXPECT_EQ(list_unsendable_ops(db).value().size(), 2u);
  run("DELETE FROM tasks WHERE id = 'big'");
  EXPECT_EQ(list_unsendable_ops(db).value().size(), 1u);
}

// Judged key by key, by what happened since and never by the values: a
// later change of a key, queued here or applied from elsewhere, takes that key
// from the held row, even when it set the value the row holds (this device's
// own earlier change pulled back is no later change); the row stays
// held while its too-large value stands, goes under its own id once it fits,
// and leaves once no value is left.
TEST_F(UnsendableTest, AHeldTaskRowGoesWithTheKeysNoLaterChangeTook) {
  const std::string huge(70000, 'x');
  const std::string held = fmt::format(R"({{"title":"Mine","priority":"high","details":"{}"}})", huge);
  struct Case {
    std::string name;
    std::vector<std::string> here;           // changes made on this device after the row was queued
    std::optional<std::string> applied;      // then the fields of an operation from another device
    std::optional<std::string> sent_fields;  // none: nothing of it goes
    bool still_held;
    bool own = false;  // the applied operation is one this device pushed before the row was queued
  };
  const std::vector<Case> cases = {
      {"nothing changed since", {}, std::nullopt, std::nullopt, true},
      {"a small value changed, the large one stands", {"title = 'Other'"}, std::nullopt, std::nullopt, true},
      {"the large value changed here", {"details = 'short'"}, std::nullopt, R"({"title":"Mine","priority":"high"})",
       false},
      {"the large value changed elsewhere", {}, R"({"details":"short"})", R"({"title":"Mine","priority":"high"})",
       false},
      {"a value set away and back", {"priority = 'low'", "priority = 'high'", "details = 'short'"}, std::nullopt,
       R"({"title":"Mine"})", false},
      {"another device set the same value", {"details = 'short'"}, R"({"priority":"high"})", R"({"title":"Mine"})",
       false},
      {"every value changed", {"details = NULL", "title = 'Other'"}, R"({"priority":"low"})", std::nullopt, false},
      {"this device's own earlier change pulled back", {"details = 'short'"}, R"({"title":"Earlier"})",
       R"({"title":"Mine","priority":"high"})", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run(fmt::format("UPDATE tasks SET title = 'Mine', priority = 'high', details = '{}' WHERE id = 'to'", huge));
    run("DELETE FROM outbox");
    sync_types::Op op;
    op.op_id = c.own ? "mine" : "theirs";
    op.project_id = "ours";
    op.entity = sync_types::Entity::Task;
    op.entity_id = "to";
    op.client_ts = "2025-01-02T00:00:00.000Z";
    if (c.own) {
      op.fields = json::parse(c.applied.value()).value();
      const std::vector<StoredOp> pushed = {op};
      ASSERT_TRUE(delete_acknowledged_ops(db, "ours", pushed, Ids{"mine"}));
    }
    queue("held", "ours", "task", "to", held, 0, "2024-01-01 00:00:00");
    for (const auto& change : c.here) run(fmt::format("UPDATE tasks SET {} WHERE id = 'to'", change));
    if (c.applied) {
      op.fields = json::parse(*c.applied).value();
      ApplyReport report;
      run("UPDATE sync_flags SET applying = 1 WHERE id = 1");
      auto applied = apply_op(db, "ours", op, report);
      run("UPDATE sync_flags SET applying = 0 WHERE id = 1");
      ASSERT_TRUE(applied) << applied.error();
    }
    const auto later = static_cast<std::int64_t>(c.here.size());

    ::testing::internal::CaptureStderr();
    auto batch = read_outbox_for_push(db, "ours", 500);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(batch) << batch.error();
    const auto held_op = std::ranges::find(*batch, std::string("held"), &StoredOp::op_id);
    if (c.sent_fields) {
      ASSERT_NE(held_op, batch->end());
      EXPECT_EQ(held_op, batch->begin());  // its own place, under its own id should its answer be lost
      EXPECT_EQ(json::dump(held_op->fields), *c.sent_fields);
      EXPECT_EQ(query_row(db, "SELECT fields FROM outbox WHERE op_id = 'held'", read_text).value(), *c.sent_fields);
    } else {
      EXPECT_EQ(held_op, batch->end());
    }
    EXPECT_EQ(batch->size(), static_cast<std::size_t>(later) + (c.sent_fields ? 1 : 0));
    EXPECT_EQ(count("SELECT count(*) FROM outbox"), later + (c.still_held || c.sent_fields ? 1 : 0));
    EXPECT_EQ(list_unsendable_ops(db).value().size(), c.still_held ? 1u : 0u);
  }
}

// A held row goes only to the log of the project its entity is in, and only
// while that entity exists here; a queued delete is left as it is.
TEST_F(UnsendableTest, AHeldRowOfAnEntityGoneOrMovedIsDropped) {
  const std::string huge(70000, 'x');
  run("INSERT INTO tasks (id, project_id, title) VALUES ('other', 'team', 'Other');"
      "INSERT INTO comments (id, task_id, body) VALUES ('c1', 'to', 'Note');"
      "INSERT INTO occurrences (id, task_id, slot) VALUES ('to@2025-01-01', 'to', '2025-01-01');"
      "DELETE FROM outbox");
  const std::string task_row = fmt::format(R"({{"title":"Mine","details":"{}"}})", huge);
  const std::string comment_row = fmt::format(R"({{"task_id":"to","body":"{}"}})", huge);
  struct Case {
    std::string name;
    std::string entity, entity_id, fields, change;
    std::string line;  // the end of what is said on standard error
  };
  const std::vector<Case> cases = {
      {"a task deleted here", "task", "to", task_row, "DELETE FROM tasks WHERE id = 'to'", "its task is gone"},
      {"a task moved away", "task", "to", task_row, "UPDATE tasks SET project_id = 'team' WHERE id = 'to'",
       "its task has moved to another project"},
      {"a comment deleted here", "comment", "c1", comment_row, "DELETE FROM comments WHERE id = 'c1'",
       "its comment is gone"},
      {"an occurrence whose task went", "occurrence", "to@2025-01-01", comment_row, "DELETE FROM tasks WHERE id = 'to'",
       "its occurrence is gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run("SAVEPOINT each");
    queue("held", "ours", c.entity, c.entity_id, c.fields, 0, "2024-01-01 00:00:00");
    EXPECT_EQ(list_unsendable_ops(db).value().size(), 1u);
    run(c.change);
    EXPECT_TRUE(list_unsendable_ops(db).value().empty());
    const auto queued_by_change = count("SELECT count(*) FROM outbox WHERE op_id <> 'held'");

    ::testing::internal::CaptureStderr();
    auto batch = read_outbox_for_push(db, "ours", 500);
    auto err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(batch) << batch.error();
    EXPECT_EQ(std::ranges::count(*batch, std::string("held"), &StoredOp::op_id), 0);
    EXPECT_NE(err.find("dropped queued change held of ours: too large to send, and " + c.line), std::string::npos)
        << err;
    EXPECT_EQ(count("SELECT count(*) FROM outbox WHERE op_id = 'held'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM outbox"), queued_by_change);  // the deletes and departures stay
    run("ROLLBACK TO each; RELEASE each");
  }

  // A comment not sent yet goes with its task into the task's new log, held there as it was.
  queue("held", "ours", "comment", "c1", comment_row, 0, "2024-01-01 00:00:00");
  run("UPDATE tasks SET project_id = 'team' WHERE id = 'to'");
  EXPECT_EQ(count("SELECT count(*) FROM outbox WHERE project_id = 'ours' AND entity = 'comment'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM outbox WHERE project_id = 'team' AND entity = 'comment'"), 1);
  ASSERT_EQ(list_unsendable_ops(db).value().size(), 1u);
  EXPECT_EQ(list_unsendable_ops(db).value().front().project_id, "team");
}

// Each held row looks for the later rows of its own entity; on the project
// index that look would read every row queued after it.
TEST_F(OutboxTest, TheLookForAHeldRowsLaterChangesGoesThroughTheEntityIndex) {
  for (int i = 0; i < 50; ++i) queue(fmt::format("op{:02}", i), "ours", "task", fmt::format("t{}", i % 5), "{}");
  // Whether or not the store holds the planner's statistics.
  for (bool analyzed : {false, true}) {
    SCOPED_TRACE(analyzed ? "with statistics" : "without statistics");
    if (analyzed) run("ANALYZE");
    auto plan = query_rows(db, "EXPLAIN QUERY PLAN SELECT rowid FROM outbox " + std::string(detail::kLaterChangesWhere),
                           [](const Row& r) { return r.text(3); }, "t1", "ours", "task", "2025-01-01 00:00:00",
                           std::int64_t{3});
    ASSERT_TRUE(plan) << plan.error().message;
    ASSERT_EQ(plan->size(), 1u) << ::testing::PrintToString(*plan);
    EXPECT_EQ(plan->front(), "SEARCH outbox USING INDEX idx_outbox_entity (entity_id=?)");
  }
}

// A task's whole row dropped takes every row that waited for it, those the
// batch did not reach too, in one line; rows of other tasks stay.
TEST_F(UnsendableTest, AWholeRowDroppedTakesWhatWaitedForItBeyondTheBatch) {
  run(fmt::format("INSERT INTO tasks (id, project_id, title, details) VALUES ('big', 'ours', 'Big', '{}')",
                  std::string(70000, 'x')));
  run("UPDATE outbox SET op_id = 'u-big', created_at = '2024-01-01 00:00:00'");
  queue("s1", "ours", "task", "to", R"({"status":"done"})", 0, "2024-01-02 00:00:00");
  queue("s2", "ours", "task", "to", R"({"status":"open"})", 0, "2024-01-03 00:00:00");
  queue("w-comment", "ours", "comment", "c1", R"({"task_id":"big","body":"Note"})", 0, "2024-01-04 00:00:00");
  queue("w-delete", "ours", "comment", "c1", R"({"deleted_at":"2024-01-05T00:00:00.000Z"})", 1,
        "2024-01-05 00:00:00");
  queue("w-tick", "ours", "occurrence", "big@2024-01-06", R"({"slot":"2024-01-06"})", 0, "2024-01-06 00:00:00");
  queue("s3", "ours", "comment", "c9", R"({"deleted_at":"2024-01-07T00:00:00.000Z"})", 1, "2024-01-07 00:00:00");
  run("DELETE FROM tasks WHERE id = 'big'");  // queues the task's delete last

  ::testing::internal::CaptureStderr();
  auto batch = read_outbox_for_push(db, "ours", 1);
  auto err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(batch) << batch.error();
  EXPECT_EQ(ids(*batch), Ids{"s1"});
  EXPECT_NE(err.find("sync: dropped 4 queued changes of ours that waited behind u-big, the whole row of task big: "
                     "its task is gone\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(queued_ids(), (Ids{"s1", "s2", "s3"}));
}

// A read that reached the end of the queue takes no row it already put in
// the batch for one that waited: a departure of the task before its whole
// row goes, while the whole row and what came after it are dropped.
TEST_F(UnsendableTest, ADepartureBeforeADroppedWholeRowStillGoes) {
  run(fmt::format("INSERT INTO tasks (id, project_id, title, details) VALUES ('big', 'team', 'Big', '{}')",
                  std::string(70000, 'x')));
  run("DELETE FROM outbox");
  queue("leave", "ours", "task", "big", "{}", 1, "2024-01-01 00:00:00");
  run("UPDATE tasks SET project_id = 'ours' WHERE id = 'big'");  // back: its whole row, too large
  run("DELETE FROM outbox WHERE project_id = 'team'");
  run("DELETE FROM tasks WHERE id = 'big'");

  ::testing::internal::CaptureStderr();
  auto batch = read_outbox_for_push(db, "ours", 500);
  auto err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(batch) << batch.error();
  EXPECT_EQ(ids(*batch), Ids{"leave"});
  EXPECT_NE(err.find("sync: dropped 1 queued changes of ours that waited behind"), std::string::npos) << err;
  EXPECT_EQ(queued_ids(), Ids{"leave"});
}

TEST_F(UnsendableTest, A501stSendableRowBehindABadOneStillWaits) {
  queue("bad", "ours", "task", "to", "not json", 0, "2024-01-01 00:00:00");
  for (int i = 0; i < 501; ++i) queue(fmt::format("op{:03}", i), "ours", "task", "to", R"({"title":"T"})");
  ::testing::internal::CaptureStderr();
  auto batch = read_outbox_for_push(db, "ours", 500);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(batch) << batch.error();
  ASSERT_EQ(batch->size(), 500u);
  EXPECT_EQ(batch->front().op_id, "op000");
  EXPECT_EQ(batch->back().op_id, "op499");
  auto queued = queued_ids();
  EXPECT_EQ(queued.size(), 502u);
  EXPECT_EQ(queued.front(), "bad");
}

TEST_F(OutboxTest, AnUnreadableRowFailsTheWholeRead) {
  queue("ok", "ours", "task", "to", R"({"title":"T"})");
  run("INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, client_ts) "
      "VALUES ('blob', 'ours', 'task', 'to', X'7B7D', 'x')");
  auto batch = read_outbox_for_push(db, "ours", 500);
  ASSERT_FALSE(batch);
  EXPECT_FALSE(batch.error().empty());
  EXPECT_EQ(queued_ids(), (Ids{"ok", "blob"}));
}

TEST_F(OutboxTest, AcknowledgmentDeletesOnlyThePushedBatchOfThatProject) {
  queue("a", "ours", "task", "to", "{}");
  queue("b", "ours", "task", "to", "{}");
  queue("c", "ours", "task", "to", "{}");
  auto batch = read_outbox_for_push(db, "ours", 500).value();
  queue("d", "ours", "task", "to", "{}");  // queued after the read: not pushed yet
  queue("t", "team", "task", "x", "{}");
  // The service names ids of another project, of a row never pushed, unknown
  // ones and one twice: only a and b are this batch's.
  auto deleted = delete_acknowledged_ops(db, "ours", batch, Ids{"a", "t", "d", "zz", "b", "a"});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, 2);
  EXPECT_EQ(queued_ids(), (Ids{"c", "d", "t"}));
  // A batch id that is gone already adds nothing.
  EXPECT_EQ(delete_acknowledged_ops(db, "ours", batch, Ids{"a", "c"}).value(), 1);
  // The batch of another project does not reach into this one.
  std::vector<StoredOp> other = batch;
  for (auto& op : other) op.project_id = "team";
  EXPECT_EQ(delete_acknowledged_ops(db, "team", other, Ids{"a", "b", "c"}).value(), 0);
}

TEST_F(OutboxTest, NothingToDeleteOpensNoTransaction) {
  queue("a", "ours", "task", "to", "{}");
  auto batch = read_outbox_for_push(db, "ours", 500).value();
  // Inside an open transaction BEGIN IMMEDIATE would fail; these never get there.
  run("BEGIN");
  EXPECT_EQ(delete_acknowledged_ops(db, "ours", batch, Ids{}).value(), 0);
  EXPECT_EQ(delete_acknowledged_ops(db, "ours", batch, Ids{"zz"}).value(), 0);
  EXPECT_EQ(delete_acknowledged_ops(db, "ours", {}, Ids{"a"}).value(), 0);
  run("COMMIT");
  EXPECT_EQ(queued_ids(), Ids{"a"});
}

TEST_F(OutboxTest, AFailedDeleteLeavesEveryRowQueued) {
  queue("a", "ours", "task", "to", "{}");
  queue("b", "ours", "task", "to", "{}");
  auto batch = read_outbox_for_push(db, "ours", 500).value();
  run("CREATE TEMP TRIGGER refuse_b BEFORE DELETE ON outbox WHEN OLD.op_id = 'b' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto deleted = delete_acknowledged_ops(db, "ours", batch, Ids{"a", "b"});
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "refused");
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(queued_ids(), (Ids{"a", "b"}));
}

TEST_F(OutboxTest, HasOpsAcrossProjects) {
  EXPECT_EQ(outbox_has_ops(db).value(), false);
  queue("t", "team", "task", "x", "{}");
  EXPECT_EQ(outbox_has_ops(db).value(), true);
}

}  // namespace
}  // namespace vantu::store
