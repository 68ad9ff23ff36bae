/*
 * Calls the command bodies directly, without the route table, and checks their answers, their
 * exact failure sentences and the rows left in the store. ProjectCommands counts announcements
 * with changes(), which also resets the count, so each check covers only the commands since the
 * last one. SignedInSidebar adds a signed-in account and a running background push, for the
 * commands that depend on either.
 */
#include "app/ipc/project_bodies.h"

#include <gtest/gtest.h>

#include "app/accounts/signed_in_app_test_fixture.h"
#include "app/ipc/task_bodies_test_fixture.h"
#include "app/sync/settings_push_sender.h"

namespace vantu::ipc {
namespace project_bodies_test {

class ProjectCommands : public testing::TaskBodiesTest {
 protected:
  // Creates the folder through the command and returns its id. A failure is reported with EXPECT
  // and gives an empty id, since a fatal gtest check cannot be used in a function that returns a
  // value.
  std::string folder(std::string_view name) {
    auto id = create_folder(ctx(), std::string(name));
    EXPECT_TRUE(id) << id.error();
    return id ? id->get<std::string>() : "";
  }
};

TEST_F(ProjectCommands, FoldersAreCleanedOrderedAndArchivedWithTheirProjects) {
  std::string work = folder("  Work stuff ");
  EXPECT_EQ(value("SELECT name FROM folders"), "Work stuff");
  EXPECT_EQ(create_folder(ctx(), "work STUFF").error(), "A folder named 'work STUFF' already exists");
  // A folder may be renamed to the name it already has; it does not count as its own duplicate.
  EXPECT_EQ(rename_folder(ctx(), work, "Work stuff"), json::Value(nullptr));
  std::string home = folder("Home");
  // Two creates and one rename; the refused duplicate announced nothing.
  EXPECT_EQ(changes(), 3);

  add_project("p1", "Alpha");
  add_project("p2", "Beta", "a2");
  add_project("p3", "Gamma", "a3");
  ASSERT_TRUE(set_project_folder(ctx(), "p1", work));
  ASSERT_TRUE(set_project_folder(ctx(), "p2", work));
  // Archived by itself before its folder is, so bringing the folder back must leave it archived:
  // p2=1 below.
  ASSERT_TRUE(set_project_archived(ctx(), "p2", true));
  // Drops the announcements of the setup so the next count starts at zero.
  changes();

  ASSERT_TRUE(set_folder_archived(ctx(), work, true));
  ASSERT_TRUE(set_folder_archived(ctx(), work, false));
  EXPECT_EQ(value("SELECT group_concat(id || '=' || (archived_at IS NOT NULL), ',') FROM projects ORDER BY id"),
            "p1=0,p2=1,p3=0");
  EXPECT_EQ(set_folder_collapsed(ctx(), work, true), json::Value(nullptr));
  // Archiving and unarchiving the folder count; collapsing it does not.
  EXPECT_EQ(changes(), 2);

  // Moving among the projects of one folder leaves the others' order alone.
  auto moved = move_project(ctx(), "p2", -1);
  ASSERT_TRUE(moved) << moved.error();
  auto listed = list_projects(ctx());
  ASSERT_TRUE(listed);
  std::string order;
  for (const auto& p : *listed) order += p["id"].get<std::string>();
  EXPECT_EQ(order, "p2p1p3");

  EXPECT_EQ(place_project(ctx(), "p1", std::nullopt, "p1").error(), "Cannot drop a project onto itself");
  // p1 is filed in the work folder, so it cannot mark a place inside home.
  EXPECT_EQ(place_project(ctx(), "p3", home, "p1").error(), "Drop target is not in the destination folder");

  ASSERT_TRUE(delete_folder(ctx(), work));
  // p1 and p2 fall back to the top level, and p3 never left it because its placing was refused.
  EXPECT_EQ(value("SELECT COUNT(*) FROM projects WHERE folder_id IS NULL"), "3");
}

TEST_F(ProjectCommands, FilingIntoASharedFolderSharesTheProject) {
  std::string shared = folder("Team");
  sql("UPDATE folders SET shared = 1 WHERE id = ?1", shared);
  add_project("p1", "Alpha");
  ASSERT_TRUE(set_project_folder(ctx(), "p1", shared));
  EXPECT_EQ(value("SELECT shared FROM projects"), "1");
  ASSERT_TRUE(set_project_folder(ctx(), "p1", std::nullopt));
  // Taking the project out of the shared folder clears folder_id but leaves shared at 1.
  EXPECT_EQ(value("SELECT coalesce(folder_id, 'none') || ' ' || shared FROM projects"), "none 1");
  EXPECT_EQ(set_project_folder(ctx(), "p1", "gone").error(), "Folder not found");
}

TEST_F(ProjectCommands, OriginsAliasesAndDeletes) {
  add_project("p1", "Alpha");
  add_project("p2", "Beta", "a2");
  add_task("t1", "p1", "One");
  add_task("t2", "p1", "Two");
  sql("UPDATE tasks SET origin = 'mcp' WHERE id = 't2'");
  changes();

  EXPECT_EQ(set_project_tasks_origin(ctx(), "p1", "voice").error(), "'voice' is not an origin a person can assign");
  EXPECT_EQ(fill_project_origins(ctx(), "p1", "Voice").error(), "unknown origin 'Voice'");
  // Only t1 lacks an origin, so one task changes and t2 keeps "mcp".
  EXPECT_EQ(fill_project_origins(ctx(), "p1", "voice"), json::Value(1));
  EXPECT_EQ(value("SELECT group_concat(origin, ',') FROM (SELECT origin FROM tasks ORDER BY id)"), "voice,mcp");
  // Both tasks already have an origin by now and both are overwritten, hence 2.
  EXPECT_EQ(set_project_tasks_origin(ctx(), "p1", "manual"), json::Value(2));
  // The two refused calls add nothing to the count.
  EXPECT_EQ(changes(), 2);

  EXPECT_EQ(add_project_alias(ctx(), "?!", "p1").error(), "\"?!\" has no letters or digits to match on");
  EXPECT_EQ(add_project_alias(ctx(), "BETA", "p1").error(),
            "\"BETA\" is already the name of the project \"Beta\" - an alias can never win against a real name");
  EXPECT_EQ(add_project_alias(ctx(), "the big one", "p1"), json::Value(nullptr));
  EXPECT_EQ((*project_aliases(ctx()))[0]["label"], "the big one");
  // The label is found whatever its case.
  EXPECT_EQ(delete_project_alias(ctx(), "The Big One"), json::Value(nullptr));
  EXPECT_TRUE(project_aliases(ctx())->empty());
  EXPECT_EQ(changes(), 0);

  sql("UPDATE projects SET shared = 1, others = 1 WHERE id = 'p2'");
  EXPECT_EQ(delete_project(ctx(), "p2").error(),
            "\"Beta\" is shared, so deleting it here would remove it for you only - everyone else would keep it and "
            "never hear about the delete. Stop sharing it first, then delete.");
  EXPECT_EQ(delete_project(ctx(), "p1"), json::Value(2));
  // Only the delete of p1 counts, not the refused one of p2.
  EXPECT_EQ(changes(), 1);
}

// The fake service receives what the background push sends.
class SignedInSidebar : public accounts_test::SignedInApp {
 protected:
  void SetUp() override {
    SignedInApp::SetUp();
    // Needs the application that the base SetUp creates, so it comes second.
    app->state().pushes.start(app->app.runtime().blocking, sync_loop::service_push_sender(&app->app));
  }
  void TearDown() override {
    // The sender holds a pointer to the application, so the pushes stop before the base class
    // takes it down.
    app->state().pushes.stop();
    SignedInApp::TearDown();
  }
  CallContext ctx() { return CallContext{"test", "dashboard", &app->app}; }
};

TEST_F(SignedInSidebar, MovingTheFirstFolderUpStillPushesTheOrder) {
  auto first = create_folder(ctx(), "First");
  ASSERT_TRUE(create_folder(ctx(), "Second"));
  ASSERT_TRUE(first);
  auto before = events().size();
  EXPECT_EQ(move_folder(ctx(), first->get<std::string>(), -1), json::Value(nullptr));
  EXPECT_EQ(events().size(), before + 1);
  EXPECT_EQ(move_folder(ctx(), "gone", 1).error(), "Folder not found");
  // The push runs in the background; without this wait the request might not have arrived yet.
  app->state().pushes.wait_idle();
  auto pushed = http.requests("POST /settings");
  // One request only: the failed move of "gone" pushed nothing.
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(json::parse(pushed[0].body).value(), (json::Value{{"folder_order", {"First", "Second"}}}));
}

TEST_F(SignedInSidebar, BlockedChangesBelongToTheSignedInAccountOnly) {
  EXPECT_EQ(list_blocked_project_changes(ctx()), json::Value::array());
  ASSERT_TRUE(permissions::set_owner_uid(*app->state().store.lock(), "someone-else"));
  EXPECT_EQ(list_blocked_project_changes(ctx()).error(), "The account changed. Sync before opening saved changes.");
  sign_out();
  // With nobody signed in and no owner recorded, the accounts agree and the list is answered.
  ASSERT_TRUE(permissions::set_owner_uid(*app->state().store.lock(), std::nullopt));
  EXPECT_EQ(list_blocked_project_changes(ctx()), json::Value::array());
}

}  // namespace project_bodies_test
}  // namespace vantu::ipc
