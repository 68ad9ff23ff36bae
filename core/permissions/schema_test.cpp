/*
 * Exercises the permission schema against a real database in a temporary directory, mostly by
 * running plain SQL and comparing the outcome. The tests seed rows with sync_flags.applying
 * switched on, which silences the guard triggers, then switch it off and expect the same kinds of
 * writes to be refused with an exact message. Opening the store already installs the schema, so
 * the tests call ensure_schema only to check that it can be repeated. Unless a test sets an owner
 * uid, the current owner is 'local'.
 */
#include <gtest/gtest.h>

#include "core/permissions/permissions.h"
#include "core/permissions/test_texts.h"
#include "core/compose/open.h"
#include "testing/temp_dir.h"

namespace vantu::permissions {
namespace {

using store::query_row;
using store::read_int64;

using namespace test_texts;

class PermissionsTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a store that was
  // not opened.
  void SetUp() override {
    auto s = store::open(dir.file("vantu.db"));
    ASSERT_TRUE(s) << s.error().message;
    db = std::move(*s);
  }

  // A failed ASSERT in a helper returns only from the helper, so the test goes on. The SQL is
  // printed to show which call failed.
  void run(std::string_view sql) {
    auto r = db.execute_batch(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }
  // The failure text of a statement that must be refused.
  std::string refused(std::string_view sql) {
    // Returning a marker for success lets one EXPECT_EQ catch both a wrong message and a write
    // that went through. A statement accepted by mistake stays applied and can affect later
    // checks.
    auto r = db.execute_batch(sql);
    if (r) return "(accepted)";
    return r.error().message;
  }
  // Must be switched off again after seeding; otherwise the guards stay silent and later refusal
  // checks see their writes accepted.
  void set_applying(bool on) { run(on ? "UPDATE sync_flags SET applying = 1" : "UPDATE sync_flags SET applying = 0"); }
  // A shared project with exactly `role` for the current owner (none: no row).
  void shared_project(std::string_view id, std::optional<std::string_view> role) {
    // With applying off, the insert trigger would add a 'local' role because the name differs from
    // the id. That would spoil the case without a role and collide with the explicit permission
    // row below.
    set_applying(true);
    run(fmt::format("INSERT INTO projects (id, name, shared) VALUES ('{0}', 'name {0}', 1)", id));
    if (role) {
      // The owner is written as 'local', which matches the current owner only while no uid is set.
      run(fmt::format("INSERT INTO project_permissions VALUES ('local', '{}', '{}')", id, *role));
    }
    set_applying(false);
  }
  struct Access {
    // Empty for roles other than owner, editor and viewer, even where the project can be edited.
    std::optional<std::string> role;
    std::int64_t can_edit;
    std::optional<std::string> reason;
    bool operator==(const Access&) const = default;
    // GoogleTest finds this by argument lookup and uses it to print readable values when a
    // comparison fails.
    friend void PrintTo(const Access& a, std::ostream* os) {
      *os << a.role.value_or("NULL") << "|" << a.can_edit << "|" << a.reason.value_or("NULL");
    }
  };
  // Expects the project to exist. An error result makes value() throw, which fails the test.
  Access access(std::string_view project) {
    return query_row(
               db, "SELECT membership_role, can_edit, read_only_reason FROM project_access WHERE project_id = ?1",
               [](const store::Row& r) { return Access{r.opt_text(0), r.int64(1), r.opt_text(2)}; }, project)
        .value();
  }

  // Declared before db so that it is destroyed after it: the store closes before its directory
  // goes away.
  testing::TempDir dir;
  store::Store db;
};

TEST_F(PermissionsTest, AccessViewReasons) {
  run("INSERT INTO projects (id, name) VALUES ('private', 'My own')");
  // The insert above has already created a 'local' row through the trigger, so this update has a
  // row to change. It sets up an unshared project with a role that would block a shared one.
  run("UPDATE project_permissions SET role = 'viewer' WHERE project_id = 'private'");
  shared_project("none", std::nullopt);
  shared_project("unknown", "unknown");
  shared_project("local", "local");
  shared_project("owner", "owner");
  shared_project("viewer", "viewer");
  shared_project("removed", "removed");
  shared_project("editor_pending", "editor");
  shared_project("viewer_pending", "viewer");
  // o1 should lock an editor, o2 should not displace the viewer reason, and o3 should not matter
  // on an unshared project. o4 belongs to another owner, so it must stay invisible until the owner
  // is switched. The two permission rows for 'someone' check that the join filters by owner.
  run(R"(INSERT INTO project_blocked_changes (owner_id, op_id, project_id, entity, entity_id, operation_json, reason)
         VALUES ('local', 'o1', 'editor_pending', 'task', 't', '{}', 'r'),
                ('local', 'o2', 'viewer_pending', 'task', 't', '{}', 'r'),
                ('local', 'o3', 'private', 'task', 't', '{}', 'r'),
                ('someone', 'o4', 'owner', 'task', 't', '{}', 'r');
         INSERT INTO project_permissions VALUES ('someone', 'none', 'owner'), ('someone', 'viewer', 'owner');)");
  // A blocked change with recovered_at set no longer counts, so the project named 'local' must
  // remain editable.
  run(R"(INSERT INTO project_blocked_changes (owner_id, op_id, project_id, entity, entity_id, operation_json, reason,
           recovered_at) VALUES ('local', 'o5', 'local', 'task', 't', '{}', 'r', '2025-01-01T00:00:00.000Z'))");
  using S = std::string;
  EXPECT_EQ(access("private"), (Access{"viewer", 1, std::nullopt}));
  EXPECT_EQ(access("none"), (Access{std::nullopt, 0, S(kUnconfirmed)}));
  EXPECT_EQ(access("unknown"), (Access{std::nullopt, 0, S(kUnconfirmed)}));
  // Role 'local' grants editing without being reported as a membership.
  EXPECT_EQ(access("local"), (Access{std::nullopt, 1, std::nullopt}));
  EXPECT_EQ(access("owner"), (Access{"owner", 1, std::nullopt}));
  EXPECT_EQ(access("viewer"), (Access{"viewer", 0, S(kViewer)}));
  EXPECT_EQ(access("removed"), (Access{std::nullopt, 0, S(kRemoved)}));
  EXPECT_EQ(access("editor_pending"), (Access{"editor", 0, S(kReconciling)}));
  // The viewer text is tested ahead of the pending one in the view's CASE, so it wins when both
  // apply.
  EXPECT_EQ(access("viewer_pending"), (Access{"viewer", 0, S(kViewer)}));
  // Each project must appear once. A join that ignored the owner would return 'none' and 'viewer'
  // with the other owner's rows and raise the count.
  EXPECT_EQ(*query_row(db, "SELECT count(*) FROM project_access", read_int64),
            *query_row(db, "SELECT count(*) FROM projects", read_int64));

  // Switching the owner hides the other owner's rows.
  ASSERT_TRUE(set_owner_uid(db, "someone"));
  EXPECT_EQ(current_owner_id(db).value(), "someone");
  EXPECT_EQ(access("none"), (Access{"owner", 1, std::nullopt}));
  // 'someone' has no role here but does have the open change o4, and the reconciling reason comes
  // before the unconfirmed one.
  EXPECT_EQ(access("owner"), (Access{std::nullopt, 0, S(kReconciling)}));
  ASSERT_TRUE(set_owner_uid(db, std::nullopt));
  EXPECT_EQ(current_owner_id(db).value(), "local");
}

TEST_F(PermissionsTest, LocalRoleForProjectsMadeOrSharedHere) {
  // p2 has a name equal to its id, which the insert trigger treats as a placeholder and gives no
  // role.
  run("INSERT INTO projects (id, name) VALUES ('p1', 'Made here'), ('p2', 'p2')");
  set_applying(true);
  run("INSERT INTO projects (id, name) VALUES ('p3', 'From the service')");
  set_applying(false);
  // Only p1 qualifies: p2 is a placeholder and p3 arrived while applying was on.
  EXPECT_EQ(store::query_rows(db, "SELECT project_id || '|' || role FROM project_permissions ORDER BY 1",
                              store::read_text)
                .value(),
            std::vector<std::string>{"p1|local"});
  run("DELETE FROM project_permissions");
  // The guard on shared runs before the change, while the project is still unshared and so
  // editable. The AFTER trigger then adds the 'local' role, which keeps it editable once shared.
  run("UPDATE projects SET shared = 1 WHERE id = 'p1'");
  run("UPDATE projects SET shared = 1 WHERE id = 'p2'");  // a placeholder still gets its row when shared
  EXPECT_EQ(*query_row(db, "SELECT count(*) FROM project_permissions WHERE role = 'local'", read_int64), 2);
}

TEST_F(PermissionsTest, FixedTriggersRefuseWritesToReadOnlyProjects) {
  const std::string message(kReadOnlyMessage);
  run("INSERT INTO projects (id, name) VALUES ('open', 'Open')");
  shared_project("shut", std::nullopt);
  shared_project("view", "viewer");
  set_applying(true);
  // Rows inside the read-only projects can only be seeded while applying is on.
  run("INSERT INTO tasks (id, project_id, title) VALUES ('ts', 'shut', 'In shut'), ('tv', 'view', 'In view')");
  run("INSERT INTO tasks (id, project_id, title) VALUES ('to', 'open', 'In open')");
  run("INSERT INTO comments (id, task_id, body) VALUES ('cs', 'ts', 'hi'), ('co', 'to', 'hi')");
  set_applying(false);

  EXPECT_EQ(refused("INSERT INTO tasks (id, project_id, title) VALUES ('n', 'shut', 'x')"), message);
  // An unknown project has no row in the view, and COALESCE turns that into not editable, so the
  // permission message appears instead of a foreign key error.
  EXPECT_EQ(refused("INSERT INTO tasks (id, project_id, title) VALUES ('n', 'no-such-project', 'x')"), message);
  EXPECT_EQ(refused("UPDATE tasks SET title = 'y' WHERE id = 'tv'"), message);
  // Moving a task out is refused by the OLD project and moving one in, as in the next check, by
  // the NEW project. Each needs its own half of the OR.
  EXPECT_EQ(refused("UPDATE tasks SET project_id = 'open' WHERE id = 'ts'"), message);
  EXPECT_EQ(refused("UPDATE tasks SET project_id = 'view' WHERE id = 'to'"), message);
  EXPECT_EQ(refused("DELETE FROM tasks WHERE id = 'ts'"), message);
  // The project guard watches name, archived_at and shared; this check and the next two cover one
  // column each.
  EXPECT_EQ(refused("UPDATE projects SET name = 'Other' WHERE id = 'shut'"), message);
  EXPECT_EQ(refused("UPDATE projects SET archived_at = '2025-01-01' WHERE id = 'view'"), message);
  EXPECT_EQ(refused("UPDATE projects SET shared = 0 WHERE id = 'view'"), message);
  EXPECT_EQ(refused("DELETE FROM projects WHERE id = 'shut'"), message);
  EXPECT_EQ(refused("INSERT INTO comments (id, task_id, body) VALUES ('n', 'ts', 'x')"), message);
  // The comment starts on an editable task, so only the NEW half of the condition can refuse this.
  EXPECT_EQ(refused("UPDATE comments SET task_id = 'ts' WHERE id = 'co'"), message);
  EXPECT_EQ(refused("DELETE FROM comments WHERE id = 'cs'"), message);
  // Moves, placement and AI exclusion of a read-only project are not checked.
  run("UPDATE projects SET order_key = 'V', ai_excluded = 1 WHERE id = 'shut'");
  // A task whose project does not exist may be deleted.
  set_applying(true);
  run("PRAGMA foreign_keys = OFF; INSERT INTO tasks (id, project_id, title) VALUES ('orphan', 'gone', 'x');"
      "PRAGMA foreign_keys = ON;");
  set_applying(false);
  // The delete guard looks for a view row with can_edit=0 and finds none for 'gone'. The COALESCE
  // form used for inserts would refuse this.
  run("DELETE FROM tasks WHERE id = 'orphan'");
  run("UPDATE tasks SET title = 'fine' WHERE id = 'to'");

  set_applying(true);
  // Repeats kinds of writes refused above, now accepted because applying is on. Id 'n' is still
  // free because the earlier inserts were aborted.
  run("INSERT INTO tasks (id, project_id, title) VALUES ('n', 'shut', 'x');"
      "UPDATE tasks SET title = 'y' WHERE id = 'tv';"
      "DELETE FROM comments WHERE id = 'cs';"
      "UPDATE projects SET name = 'Renamed remotely' WHERE id = 'shut';");
  set_applying(false);
}

TEST_F(PermissionsTest, GeneratedTriggersGuardAttachmentsAndTaskLinks) {
  const std::string message(kReadOnlyLinkedMessage);
  run("INSERT INTO projects (id, name) VALUES ('open', 'Open')");
  shared_project("shut", std::nullopt);
  set_applying(true);
  // Link 'ls' touches the read-only project on its from_task side, while 'lo' joins two editable
  // tasks. That lets the updates below test the old and new values separately.
  run("INSERT INTO tasks (id, project_id, title) VALUES ('ts', 'shut', 'S'), ('to', 'open', 'O'), ('to2', 'open', 'P');"
      "INSERT INTO attachments (id, task_id, filename, mime) VALUES ('as', 'ts', 'a.png', 'image/png');"
      "INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('ls', 'ts', 'to', 'related'),"
      "  ('lo', 'to', 'to2', 'related');");
  set_applying(false);
  EXPECT_EQ(refused("INSERT INTO attachments (id, task_id, filename, mime) VALUES ('n', 'ts', 'b', 'image/png')"),
            message);
  EXPECT_EQ(refused("UPDATE attachments SET filename = 'c' WHERE id = 'as'"), message);
  EXPECT_EQ(refused("DELETE FROM attachments WHERE id = 'as'"), message);
  EXPECT_EQ(refused("UPDATE task_links SET from_task = 'to2' WHERE id = 'ls'"), message);  // the OLD side
  EXPECT_EQ(refused("UPDATE task_links SET to_task = 'ts' WHERE id = 'lo'"), message);     // the NEW side
  // The read-only task stands in to_task here, so a predicate on from_task alone would miss it.
  EXPECT_EQ(refused("INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('n', 'to', 'ts', 'blocks')"),
            message);
  // A missing or NULL task reference never aborts.
  run("INSERT INTO attachments (id, task_id, filename, mime) VALUES ('free', NULL, 'f', 'image/png');"
      "UPDATE attachments SET filename = 'g' WHERE id = 'free';");
  set_applying(true);
  run("INSERT INTO attachments (id, task_id, filename, mime) VALUES ('n', 'ts', 'b', 'image/png')");
  set_applying(false);
}

TEST_F(PermissionsTest, PredicatesAndGeneratedTriggerText) {
  std::array<std::string_view, 2> aliases{"OLD", "NEW"};
  std::array<std::string_view, 2> columns{"from_task", "to_task"};
  auto predicates = task_write_predicates(aliases, columns);
  // Two aliases times two columns, with the alias varying slowest: OLD.from_task, OLD.to_task,
  // NEW.from_task, NEW.to_task.
  ASSERT_EQ(predicates.size(), 4u);
  EXPECT_EQ(predicates[0],
            "EXISTS(SELECT 1 FROM tasks t JOIN project_access a ON a.project_id=t.project_id WHERE t.id=OLD.from_task "
            "AND a.can_edit=0)");
  EXPECT_NE(predicates[3].find("t.id=NEW.to_task "), std::string::npos);
  // sqlite_master keeps the statement without IF NOT EXISTS and without the final semicolon, so
  // the expected text differs from the generated string in those two places. Spacing and line
  // breaks are kept and must match exactly.
  auto sql = query_row(db, "SELECT sql FROM sqlite_master WHERE name = 'project_access_attachments_insert'",
                       store::read_text);
  EXPECT_EQ(sql.value(),
            "CREATE TRIGGER project_access_attachments_insert BEFORE INSERT ON attachments\n"
            "              WHEN (SELECT applying FROM sync_flags WHERE id=1)=0 AND (EXISTS(SELECT 1 FROM tasks t JOIN "
            "project_access a ON a.project_id=t.project_id WHERE t.id=NEW.task_id AND a.can_edit=0))\n"
            "              BEGIN SELECT RAISE(ABORT,'project_read_only: This project cannot be changed. Ask its owner "
            "for Editor access.'); END");
}

TEST_F(PermissionsTest, EnsureSchemaIsRepeatableAndSkipsMissingTables) {
  auto triggers = [&] {
    return store::query_rows(db,
                             "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'project_access_%' "
                             "ORDER BY name",
                             store::read_text)
        .value();
  };
  auto before = triggers();
  // Twelve fixed triggers plus three events for each of the two task-referencing tables. Adding a
  // trigger with this prefix or another such table changes the number.
  EXPECT_EQ(before.size(), 18u);
  ASSERT_TRUE(ensure_schema(db));
  EXPECT_EQ(triggers(), before);
  // Dropping a table also drops its triggers, so the next call must succeed without the table and
  // must not bring them back.
  run("DROP TABLE task_links");
  ASSERT_TRUE(ensure_schema(db));
  EXPECT_EQ(*query_row(db, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'project_access_task_links_%'",
                       read_int64),
            0);
  // Skipping the missing table must leave the other table's three triggers in place.
  EXPECT_EQ(*query_row(db, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'project_access_attachments_%'",
                       read_int64),
            3);
}

}  // namespace
}  // namespace vantu::permissions
