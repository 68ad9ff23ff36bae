/*
 * Runs the role and set-aside functions against a real SQLite store in a temporary directory, with
 * the schema and triggers that store::open installs. Rows the triggers would refuse or queue are
 * written through remote(), while outbox rows are placed by hand with chosen ids and times, so a
 * test knows exactly what is queued. After the call under test, the tables are mostly read back
 * with plain SQL instead of through the functions being tested. A fresh store is bound to "local",
 * which is why the expected rows name that owner until a test binds another.
 */
#include "core/permissions/roles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/permissions/permissions.h"
#include "core/permissions/test_texts.h"
#include "core/compose/open.h"
#include "shared/base/json.h"
#include "testing/temp_dir.h"

namespace vantu::permissions {
namespace {

using store::query_row;
using store::query_rows;
using store::read_int64;
using store::read_text;

using namespace test_texts;

// The role is free text on purpose: store_roles has to cope with values outside its three known
// ones.
sync::Membership member(std::string project_id, std::string role) {
  sync::Membership m;
  m.project_id = std::move(project_id);
  m.role = std::move(role);
  return m;
}

// Only the id is filled in, because ops_still_queued looks at nothing else in an operation.
sync_types::StoredOp stored_op(std::string op_id) {
  sync_types::StoredOp op;
  op.op_id = std::move(op_id);
  return op;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own directory
// and an empty store.
class StoreRolesTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running on a store that did not open.
  void SetUp() override {
    auto s = store::open(dir.file("vantu.db"));
    ASSERT_TRUE(s) << s.error().message;
    db = std::move(*s);
  }

  // ASSERT_TRUE leaves this helper alone, not the calling test: a failing statement marks the test
  // failed, but its next lines still run.
  void run(std::string_view sql) {
    auto r = db.execute_batch(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }
  // Rows written as the sync engine would, so no trigger queues or refuses them.
  void remote(std::string_view sql) {
    // If the middle statement fails, only that inner run() ends early, so the flag is still set
    // back to 0 and later local writes are checked again.
    run("UPDATE sync_flags SET applying = 1");
    run(sql);
    run("UPDATE sync_flags SET applying = 0");
  }
  // A shared project with exactly `role` for the current owner (empty: no row).
  void shared_project(std::string_view id, std::string_view role) {
    // With `shared` at 1 the view goes by the role row. The private projects in the tests leave
    // that column at its default and need no role.
    remote(fmt::format("INSERT INTO projects (id, name, shared) VALUES ('{0}', 'name {0}', 1)", id));
    if (!role.empty()) remote(fmt::format("INSERT INTO project_permissions VALUES ('local', '{}', '{}')", id, role));
  }
  // Written as a remote change so that the insert queues nothing itself; the outbox then holds
  // just the rows placed by queued().
  void task(std::string_view id, std::string_view project) {
    remote(fmt::format("INSERT INTO tasks (id, project_id, title) VALUES ('{0}', '{1}', 'title {0}')", id, project));
  }
  // The entity need not exist as a row, since the queue is only text to these functions. Doubled
  // braces are fmt's escape, so `fields` is stored as {"title":"x"}.
  void queued(std::string_view op_id, std::string_view project, std::string_view entity, std::string_view entity_id,
              std::string_view created_at) {
    run(fmt::format(
        "INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, deleted, client_ts, created_at) "
        "VALUES ('{}', '{}', '{}', '{}', '{{\"title\":\"x\"}}', 0, '2024-01-02T03:04:05.000Z', '{}')",
        op_id, project, entity, entity_id, created_at));
  }
  // Looks at the "local" owner whatever account is bound. A failed query also reads as "(none)",
  // which is no role text and so cannot pass for one.
  std::string role(std::string_view project) {
    return query_row(db, "SELECT role FROM project_permissions WHERE owner_id = 'local' AND project_id = ?1",
                     read_text, project)
        .value_or("(none)");
  }
  // value() throws when the query fails, so a broken statement fails the test instead of passing
  // as a count of 0.
  std::int64_t count(std::string_view sql) { return query_row(db, sql, read_int64).value(); }
  std::vector<std::string> texts(std::string_view sql) { return query_rows(db, sql, read_text).value(); }
  // A NULL reason comes back as an empty optional, while a project that the view does not list
  // makes value() throw.
  std::optional<std::string> reason(std::string_view project) {
    return query_row(db, "SELECT read_only_reason FROM project_access WHERE project_id = ?1",
                     [](const store::Row& r) { return r.opt_text(0); }, project)
        .value();
  }

  // Members are destroyed in reverse order, so the store closes its file before the directory goes
  // away.
  testing::TempDir dir;
  store::Store db;
};

// Mixes new, unchanged, unlisted and repeated projects in one list, and gives another owner a row
// for the same project "a" to show that roles are kept per owner.
TEST_F(StoreRolesTest, StoreRolesMapsTextsAndWritesOnlyChanges) {
  shared_project("a", "");
  shared_project("b", "");
  shared_project("c", "viewer");
  shared_project("kept", "owner");
  remote("INSERT INTO project_permissions VALUES ('someone', 'a', 'viewer')");

  // Project "a" appears twice with different roles, while "Editor" and "admin" reach 'unknown' by
  // a wrong letter case and by a foreign word.
  std::vector<sync::Membership> list{member("a", "viewer"), member("b", "Editor"), member("c", "viewer"),
                                     member("d", "admin"), member("a", "editor")};
  auto n = store_roles(db, list);
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(*n, 3u);  // a, b and d; c already held its role
  EXPECT_EQ(role("a"), "editor");  // the later membership wins
  EXPECT_EQ(role("b"), "unknown");  // letter case counts
  EXPECT_EQ(role("c"), "viewer");
  EXPECT_EQ(role("d"), "unknown");  // a role row needs no project row
  EXPECT_EQ(role("kept"), "owner");
  EXPECT_EQ(count("SELECT count(*) FROM project_permissions WHERE owner_id = 'someone' AND role = 'viewer'"), 1);

  // The mapped text is what gets compared, so "admin" matches the stored 'unknown' and the same
  // list writes nothing the second time.
  EXPECT_EQ(store_roles(db, list).value(), 0u);
  // An empty list means no news, not that all memberships ended; nothing is removed.
  EXPECT_EQ(store_roles(db, {}).value(), 0u);
}

// The same project has one role row per owner, and binding an account switches which of them
// counts.
TEST_F(StoreRolesTest, RolesFollowTheOwnerBinding) {
  shared_project("p", "editor");
  ASSERT_TRUE(set_owner_uid(db, "uid-ann"));
  // A new owner without a role row for the project may not change it yet.
  EXPECT_FALSE(can_edit_project(db, "p").value());
  EXPECT_EQ(reason("p"), kUnconfirmed);

  std::vector<sync::Membership> list{member("p", "owner")};
  // One row is written although "local" already has a role for p, because the stored roles are
  // read for uid-ann alone.
  EXPECT_EQ(store_roles(db, list).value(), 1u);
  EXPECT_TRUE(can_edit_project(db, "p").value());
  EXPECT_EQ(count("SELECT count(*) FROM project_permissions WHERE owner_id = 'uid-ann' AND role = 'owner'"), 1);
  EXPECT_EQ(role("p"), "editor");  // the signed-out owner's row stays as it was
}

// Covers a private project, a shared one without a role, with a role that may write and with one
// that may not, and an id that exists nowhere.
TEST_F(StoreRolesTest, CanEditProject) {
  run("INSERT INTO projects (id, name) VALUES ('private', 'Mine')");
  shared_project("none", "");
  shared_project("editor", "editor");
  shared_project("viewer", "viewer");
  EXPECT_TRUE(can_edit_project(db, "private").value());
  EXPECT_FALSE(can_edit_project(db, "none").value());
  EXPECT_EQ(reason("none"), kUnconfirmed);
  EXPECT_TRUE(can_edit_project(db, "editor").value());
  EXPECT_FALSE(can_edit_project(db, "viewer").value());
  // There is no view row for this id, so the answer comes from the COALESCE default of 0 and is a
  // plain false, not an error.
  EXPECT_FALSE(can_edit_project(db, "missing").value());
}

// Each refusal has a single cause, so that the project check and the queue check are tested apart.
TEST_F(StoreRolesTest, CanPushOpsNeedsEveryOpStillQueued) {
  shared_project("p", "editor");
  shared_project("other", "editor");
  shared_project("viewer", "viewer");
  queued("o1", "p", "task", "t1", "2024-01-01 00:00:00");
  queued("o2", "p", "task", "t2", "2024-01-01 00:00:00");
  queued("o3", "other", "task", "t3", "2024-01-01 00:00:00");
  queued("o4", "viewer", "task", "t4", "2024-01-01 00:00:00");

  std::vector<sync_types::StoredOp> both{stored_op("o1"), stored_op("o2")};
  // o3 is queued, but under another project, so the count is 1 against a batch of 2.
  std::vector<sync_types::StoredOp> foreign{stored_op("o1"), stored_op("o3")};
  std::vector<sync_types::StoredOp> gone{stored_op("o1"), stored_op("o9")};
  // o4 is still queued in its own project; the viewer role alone refuses this batch.
  std::vector<sync_types::StoredOp> viewer_ops{stored_op("o4")};
  EXPECT_TRUE(can_push_ops(db, "p", both).value());
  EXPECT_FALSE(can_push_ops(db, "p", foreign).value());
  EXPECT_FALSE(can_push_ops(db, "p", gone).value());
  EXPECT_TRUE(can_push_ops(db, "p", {}).value());
  EXPECT_FALSE(can_push_ops(db, "viewer", viewer_ops).value());
  // The empty batch does not bypass the role check, which runs first.
  EXPECT_FALSE(can_push_ops(db, "viewer", {}).value());

  // The same batch that passed above now finds one row for two operations, as it would after o2
  // was sent or set aside by another step.
  run("DELETE FROM outbox WHERE op_id = 'o2'");
  EXPECT_FALSE(can_push_ops(db, "p", both).value());
}

// Follows one refused write through the whole chain: role, queue, copies, error text and uploads.
TEST_F(StoreRolesTest, WriteRefusalSetsTheQueueAsideInOrderAndHoldsUploads) {
  shared_project("P", "editor");
  shared_project("Q", "editor");
  task("t1", "P");
  task("t2", "P");
  remote("INSERT INTO attachments (id, task_id, filename, mime, bytes) "
         "VALUES ('a1', 't1', 'f.png', 'image/png', x'00')");
  // `held` and `last_error` are left at their defaults, so the values checked at the end must come
  // from the block.
  run("INSERT INTO attachment_uploads (attachment_id, project_id, task_id, op_id, filename, mime, size) "
      "VALUES ('a1', 'P', 't1', 'up', 'f.png', 'image/png', 1)");
  // created_at order differs from op_id order; equal times fall back to op_id.
  queued("o3", "P", "task", "t1", "2024-01-01 00:00:01");
  queued("o1", "P", "task", "t2", "2024-01-01 00:00:02");
  queued("o2", "P", "task", "t1", "2024-01-01 00:00:02");
  // The oldest row of all belongs to a project that stays editable; it must neither move nor
  // disturb the order of the others.
  queued("q1", "Q", "task", "tq", "2024-01-01 00:00:00");

  // The stored role is still editor, so without the mark the project would be editable and nothing
  // would move.
  auto keys = block_project_changes(db, "P", true);
  ASSERT_TRUE(keys) << keys.error();
  // Three operations touch two tasks: o3 and o2 both concern t1 and fold into one key.
  EXPECT_EQ(*keys, (std::vector<EntityKey>{{"task", "t1"}, {"task", "t2"}}));
  EXPECT_EQ(role("P"), "unknown");
  EXPECT_FALSE(can_edit_project(db, "P").value());
  // The role is unknown and rows are pending at this point; the view is expected to report the
  // second state, not the kUnconfirmed that a missing role gives.
  EXPECT_EQ(reason("P"), kReconciling);
  EXPECT_FALSE(db.in_transaction());

  EXPECT_EQ(texts("SELECT op_id FROM outbox"), std::vector<std::string>{"q1"});
  // rowid follows the order of insertion, which shows the order of the moves: o3 at second 1, then
  // o1 and o2, which tie at second 2.
  EXPECT_EQ(texts("SELECT op_id FROM project_blocked_changes ORDER BY rowid"),
            (std::vector<std::string>{"o3", "o1", "o2"}));
  EXPECT_EQ(texts("SELECT DISTINCT owner_id || '|' || project_id || '|' || reason FROM project_blocked_changes"),
            std::vector<std::string>{"local|P|" + std::string(kSetAsideReason)});
  // In LIKE an underscore stands for exactly one character, so this checks the shape of the time
  // the table fills in: a T, milliseconds and a closing Z.
  EXPECT_EQ(count("SELECT count(*) FROM project_blocked_changes WHERE recovered_at IS NULL AND created_at LIKE "
                  "'____-__-__T__:__:__.___Z'"),
            3);
  // Compared as whole text, which pins the member order, the escaping of the queued fields and
  // `deleted` as a number.
  EXPECT_EQ(texts("SELECT operation_json FROM project_blocked_changes WHERE op_id = 'o1'"),
            std::vector<std::string>{
                R"({"op_id":"o1","project_id":"P","entity":"task","entity_id":"t2","fields":"{\"title\":\"x\"}",)"
                R"("deleted":0,"client_ts":"2024-01-02T03:04:05.000Z"})"});
  EXPECT_EQ(texts("SELECT held || '|' || last_error FROM attachment_uploads"),
            std::vector<std::string>{"1|" + std::string(kSetAsideReason)});
}

// Same setup as a refused write but with the role left at editor, so block_unsent_changes has to
// return before it touches the queue.
TEST_F(StoreRolesTest, EditableProjectIsLeftAlone) {
  shared_project("P", "editor");
  task("t1", "P");
  remote("INSERT INTO attachments (id, task_id, filename, mime, bytes) "
         "VALUES ('a1', 't1', 'f.png', 'image/png', x'00')");
  run("INSERT INTO attachment_uploads (attachment_id, project_id, task_id, op_id, filename, mime, size) "
      "VALUES ('a1', 'P', 't1', 'up', 'f.png', 'image/png', 1)");
  queued("o1", "P", "task", "t1", "2024-01-01 00:00:00");

  auto keys = block_project_changes(db, "P", false);
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_TRUE(keys->empty());
  EXPECT_EQ(count("SELECT count(*) FROM outbox"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM project_blocked_changes"), 0);
  // Both columns still hold their defaults, which shows that the hold step was never reached.
  EXPECT_EQ(count("SELECT count(*) FROM attachment_uploads WHERE held = 0 AND last_error IS NULL"), 1);
}

// The role row is written for a project that is not shared, but the view does not go by it there,
// so the project stays editable and its queue stays put.
TEST_F(StoreRolesTest, MarkingAPrivateProjectUnknownSetsNothingAside) {
  run("INSERT INTO projects (id, name) VALUES ('mine', 'Mine')");
  queued("o1", "mine", "task", "t1", "2024-01-01 00:00:00");
  ASSERT_TRUE(block_unsent_changes(db, "mine", true));
  EXPECT_EQ(role("mine"), "unknown");
  EXPECT_TRUE(can_edit_project(db, "mine").value());
  EXPECT_EQ(count("SELECT count(*) FROM outbox"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM project_blocked_changes"), 0);
}

// Breaks the final statement so that the role mark, the copy and the delete have all been carried
// out when the error arrives; the checks then look for each of them undone.
TEST_F(StoreRolesTest, FailureRollsTheWholeBlockBack) {
  shared_project("P", "editor");
  queued("o1", "P", "task", "t1", "2024-01-01 00:00:00");
  run("DROP TABLE attachment_uploads");  // the last step of the move fails

  auto keys = block_project_changes(db, "P", true);
  ASSERT_FALSE(keys);
  // SQLite names the missing table in its message, so finding that name shows that the hold step
  // failed and not an earlier one.
  EXPECT_NE(keys.error().find("attachment_uploads"), std::string::npos) << keys.error();
  EXPECT_FALSE(db.in_transaction());
  // Back to editor although the mark had already been written inside the transaction.
  EXPECT_EQ(role("P"), "editor");
  EXPECT_EQ(count("SELECT count(*) FROM outbox"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM project_blocked_changes"), 0);
}

// Two closed projects lie among two open ones. The entities have no rows of their own, and an
// occurrence has no snapshot at all, yet their operations must move too.
TEST_F(StoreRolesTest, ReadOnlyProjectsAreSetAsideOnMembershipRefresh) {
  shared_project("viewer", "viewer");
  shared_project("editor", "editor");
  shared_project("unconfirmed", "");
  run("INSERT INTO projects (id, name) VALUES ('mine', 'Mine')");
  queued("v1", "viewer", "comment", "c1", "2024-01-01 00:00:00");
  queued("e1", "editor", "task", "t1", "2024-01-01 00:00:00");
  queued("u1", "unconfirmed", "occurrence", "t2@2024-01-01", "2024-01-01 00:00:00");
  queued("m1", "mine", "task", "t3", "2024-01-01 00:00:00");

  ASSERT_TRUE(block_read_only_projects(db));
  EXPECT_EQ(texts("SELECT op_id FROM outbox ORDER BY op_id"), (std::vector<std::string>{"e1", "m1"}));
  EXPECT_EQ(texts("SELECT op_id FROM project_blocked_changes ORDER BY op_id"),
            (std::vector<std::string>{"u1", "v1"}));
  // The walk passes false for the mark, so a project found read only keeps the role it had.
  EXPECT_EQ(role("viewer"), "viewer");
}

// The table of set-aside changes is keyed by owner and operation, and an existing copy wins over a
// later one.
TEST_F(StoreRolesTest, SettingAsideTwiceKeepsTheFirstCopy) {
  shared_project("P", "viewer");
  queued("o1", "P", "task", "t1", "2024-01-01 00:00:00");
  auto rows = outbox_rows_to_set_aside(db, "P").value();
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(set_aside_outbox_rows(db, "local", "P", rows, "first"));
  // The same operation returns to the queue, so the next call meets its own earlier copy.
  queued("o1", "P", "task", "t1", "2024-01-01 00:00:00");
  ASSERT_TRUE(set_aside_outbox_rows(db, "local", "P", rows, "second"));
  EXPECT_EQ(texts("SELECT reason FROM project_blocked_changes"), std::vector<std::string>{"first"});
  // The second pass inserted nothing but still had to take the operation off the queue.
  EXPECT_EQ(count("SELECT count(*) FROM outbox"), 0);

  // Another owner gets its own copy.
  ASSERT_TRUE(set_aside_outbox_rows(db, "uid-ann", "P", rows, "theirs"));
  // The outbox was already empty for the third call; a delete that matches no row is not an error,
  // and the copy is stored all the same.
  EXPECT_EQ(count("SELECT count(*) FROM project_blocked_changes"), 2);
}

// Uses values that do not fit JSON directly, to show what each storage class turns into.
TEST_F(StoreRolesTest, SnapshotsFollowTheRowAndNeverCarryFileBytes) {
  shared_project("P", "editor");
  // x'41C3' is the letter A followed by a UTF-8 lead byte with nothing after it, and 9e999 is
  // beyond the range of a double, so SQLite stores infinity.
  remote("INSERT INTO tasks (id, project_id, title, estimate_minutes, created_at) "
         "VALUES ('t1', 'P', CAST(x'41C3' AS TEXT), 9e999, '2024-01-01 00:00:00')");
  remote("INSERT INTO attachments (id, task_id, filename, mime, bytes, created_at) "
         "VALUES ('a1', 't1', 'f.png', 'image/png', zeroblob(1234), '2024-01-01 00:00:00')");
  // An attachment without bytes must show null, to keep it apart from one whose file is present
  // with some length.
  remote("INSERT INTO attachments (id, task_id, filename, mime, bytes, created_at) "
         "VALUES ('a2', 't1', 'g.png', 'image/png', NULL, '2024-01-01 00:00:00')");
  remote("INSERT INTO comments (id, task_id, body, created_at) VALUES ('c1', 't1', 'hi', '2024-01-01 00:00:00')");

  // The full text is compared, so a new, renamed or moved column of this table changes the
  // expected string.
  EXPECT_EQ(entity_snapshot(db, "attachment", "a1").value(),
            R"({"id":"a1","task_id":"t1","filename":"f.png","mime":"image/png",)"
            R"("bytes":{"bytes_preserved_on_device":1234},"created_at":"2024-01-01 00:00:00","orphaned_from":null})");
  EXPECT_EQ(entity_snapshot(db, "attachment", "a2").value(),
            R"({"id":"a2","task_id":"t1","filename":"g.png","mime":"image/png","bytes":null,)"
            R"("created_at":"2024-01-01 00:00:00","orphaned_from":null})");
  EXPECT_EQ(entity_snapshot(db, "comment", "c1").value(),
            R"({"id":"c1","task_id":"t1","body":"hi","author_id":null,"author_email":null,"origin":null,)"
            R"("created_at":"2024-01-01 00:00:00"})");

  auto task = entity_snapshot(db, "task", "t1").value();
  ASSERT_TRUE(task);
  auto parsed = json::parse(*task).value();
  EXPECT_EQ(parsed["title"], "A\xEF\xBF\xBD");   // the broken byte becomes U+FFFD
  EXPECT_TRUE(parsed["estimate_minutes"].is_null());  // infinity has no JSON form
  // Iteration over the parsed object keeps the order of the text, which lets the keys be compared
  // with the column order SQLite reports.
  std::vector<std::string> keys;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, texts("SELECT name FROM pragma_table_info('tasks') ORDER BY cid"));

  // Two value() calls: the first opens the result, the second the optional inside it.
  auto project = json::parse(entity_snapshot(db, "project", "P").value().value()).value();
  EXPECT_EQ(project["name"], "name P");
  EXPECT_EQ(project["shared"], 1);

  EXPECT_EQ(entity_snapshot(db, "task", "gone").value(), std::nullopt);
  // "P" is the id of an existing project, yet the kind decides which table is read, and a folder
  // has none.
  EXPECT_EQ(entity_snapshot(db, "folder", "P").value(), std::nullopt);
  EXPECT_EQ(entity_snapshot(db, "task_link", "l1").value(), std::nullopt);
  EXPECT_EQ(entity_snapshot(db, "occurrence", "t1@2024-01-01").value(), std::nullopt);
}

// The rows are inserted out of order: b and a share a time, c is newer and already recovered, and
// d is the newest but belongs to another account.
TEST_F(StoreRolesTest, ListingShowsTheOwnersChangesNewestFirst) {
  shared_project("P", "editor");
  run(R"(INSERT INTO project_blocked_changes
           (owner_id, op_id, project_id, entity, entity_id, operation_json, snapshot_json, reason, created_at,
            recovered_at)
         VALUES ('local', 'b', 'P', 'task', 't1', '{"op":1}', '{"id":"t1"}', 'r', '2024-01-01T00:00:01.000Z', NULL),
                ('local', 'a', 'P', 'task', 't2', '{"op":2}', NULL, 'r', '2024-01-01T00:00:01.000Z', NULL),
                ('local', 'c', 'Gone', 'folder', 'f1', '{"op":3}', NULL, 'r', '2024-01-01T00:00:02.000Z',
                 '2024-01-02T00:00:00.000Z'),
                ('uid-ann', 'd', 'P', 'task', 't1', '{}', NULL, 'r', '2024-01-01T00:00:03.000Z', NULL))");

  auto list = list_blocked_changes(db);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  // c comes first by time and is listed despite its recovery. No project row "Gone" exists, so the
  // id stands in for the name.
  EXPECT_EQ((*list)[0], (BlockedProjectChange{"c", "Gone", "Gone", "folder", "f1", R"({"op":3})", std::nullopt, "r",
                                              "2024-01-01T00:00:02.000Z", "2024-01-02T00:00:00.000Z"}));
  EXPECT_EQ((*list)[1], (BlockedProjectChange{"a", "P", "name P", "task", "t2", R"({"op":2})", std::nullopt, "r",
                                              "2024-01-01T00:00:01.000Z", std::nullopt}));
  // b follows a because equal times are ordered by op_id, not by the order of insertion.
  EXPECT_EQ((*list)[2].op_id, "b");
  EXPECT_EQ((*list)[2].snapshot_json, R"({"id":"t1"})");

  // Pending rows of the signed-in owner alone decide what is blocked.
  EXPECT_EQ(blocked_entities(db, "P").value(), (std::vector<EntityKey>{{"task", "t1"}, {"task", "t2"}}));
  // The one change of this project is recovered, so it is listed above but blocks nothing.
  EXPECT_TRUE(blocked_entities(db, "Gone").value().empty());
}

// A value of the wrong storage class must end the read with an error, not be skipped or turned
// into a default.
TEST_F(StoreRolesTest, AnUnreadableRowFailsTheWholeRead) {
  shared_project("P", "viewer");
  // 'yes' cannot be converted to a number, so SQLite keeps it as text in `deleted`, and reading
  // that column as an integer fails.
  run("INSERT INTO outbox (op_id, project_id, entity, entity_id, fields, deleted, client_ts) "
      "VALUES ('o1', 'P', 'task', 't1', '{}', 0, 'ts'), ('o2', 'P', 'task', 't2', '{}', 'yes', 'ts')");
  EXPECT_FALSE(outbox_rows_to_set_aside(db, "P"));
  auto keys = block_project_changes(db, "P", false);
  EXPECT_FALSE(keys);
  // All rows are read before the first one moves, so the readable o1 also stays queued.
  EXPECT_EQ(count("SELECT count(*) FROM outbox"), 2);

  run("INSERT INTO project_blocked_changes (owner_id, op_id, project_id, entity, entity_id, operation_json, reason) "
      "VALUES ('local', 'x', 'P', 'task', 't1', '{}', 'r')");
  // Puts a blob where the listing expects text; one such row is enough to fail the whole list.
  run("UPDATE project_blocked_changes SET reason = x'00'");
  EXPECT_FALSE(list_blocked_changes(db));
}

}  // namespace
}  // namespace vantu::permissions
