/*
 * Calls the command bodies directly on a store of the test's own and checks three things: the
 * answer, the rows read back with plain SQL, and the number of change events. changes() counts
 * from its previous call, so a bare call throws away the events of the set-up before the step
 * under test. Error sentences are compared in full, so rewording one in the bodies means changing
 * it here too.
 */
#include "app/ipc/todo_bodies.h"

#include <gtest/gtest.h>

#include "app/ipc/task_bodies_test_fixture.h"

namespace vantu::ipc {
namespace todo_bodies_test {

using TodoCommands = testing::TaskBodiesTest;

TEST_F(TodoCommands, ListsAndLines) {
  EXPECT_EQ(todo_create_list(ctx(), "  ").error(), "A list needs a name");
  EXPECT_EQ(value("SELECT COUNT(*) FROM todo_lists"), "0");
  auto groceries = todo_create_list(ctx(), "Groceries");
  ASSERT_TRUE(groceries);
  // "the Groceries list" finds the list "Groceries" and answers its id. Both successful creates
  // announce a change though just one row exists, and the refused blank name announces none: two
  // events in all.
  EXPECT_EQ(todo_create_list(ctx(), "the Groceries list"), *groceries);
  EXPECT_EQ(value("SELECT COUNT(*) FROM todo_lists"), "1");
  EXPECT_EQ(changes(), 2);

  auto packing = todo_create_list(ctx(), "Packing");
  ASSERT_TRUE(packing);
  const std::string packing_id = packing->get<std::string>();
  // The clash is found regardless of case, and the message repeats the name as asked for, not as
  // stored.
  EXPECT_EQ(todo_rename_list(ctx(), packing_id, "groceries").error(), "There is already a list called groceries");
  EXPECT_EQ(todo_rename_list(ctx(), "gone", "Trip").error(), "That list is gone");

  EXPECT_EQ(todo_add_entry(ctx(), packing_id, " ").error(), "An empty line is not a line");
  auto line = todo_add_entry(ctx(), packing_id, "  milk and eggs ");
  ASSERT_TRUE(line);
  EXPECT_EQ(value("SELECT body FROM todo_entries"), "milk and eggs");
  changes();

  // Ticking or removing a line that does not exist still succeeds and still announces, hence two
  // events below.
  EXPECT_EQ(todo_set_done(ctx(), "gone", true), json::Value(nullptr));
  EXPECT_EQ(todo_remove_entry(ctx(), "gone"), json::Value(nullptr));
  EXPECT_EQ(changes(), 2);

  // Backdates both lists, so the tick that follows gives Packing the clearly newer time and puts
  // it first; lists made moments apart could tie.
  sql("UPDATE todo_lists SET updated_at = '2025-01-01 00:00:00'");
  ASSERT_TRUE(todo_set_done(ctx(), line->get<std::string>(), true));
  auto lists = todo_lists(ctx());
  ASSERT_TRUE(lists);
  EXPECT_EQ((*lists)[0]["name"], "Packing");  // just changed
  // Its single line has just been ticked, so nothing is left open.
  EXPECT_EQ((*lists)[0]["open_count"], 0);

  EXPECT_EQ(todo_delete_list(ctx(), packing_id), json::Value(nullptr));
  EXPECT_EQ(todo_delete_list(ctx(), packing_id).error(), "That list is already gone");
  // The deleted list's id now reads as an empty list rather than an error.
  EXPECT_TRUE(todo_entries(ctx(), packing_id)->empty());
}

TEST_F(TodoCommands, PromotingALineMakesATask) {
  add_project("p1", "Home");
  auto list = todo_create_list(ctx(), "Chores");
  ASSERT_TRUE(list);
  auto line = todo_add_entry(ctx(), list->get<std::string>(), "Fix the gate");
  ASSERT_TRUE(line);
  changes();

  EXPECT_EQ(todo_promote_entry(ctx(), line->get<std::string>(), "Home"), json::Value(nullptr));
  // One event for the whole promotion, though both a task and the line were written.
  EXPECT_EQ(changes(), 1);
  EXPECT_EQ(value("SELECT title || ' ' || project_id FROM tasks"), "Fix the gate p1");
  // Reads two flags as one text: the line is ticked, and its link equals the id of the only task.
  EXPECT_EQ(value("SELECT done || ' ' || (promoted_task_id = (SELECT id FROM tasks)) FROM todo_entries"), "1 1");

  EXPECT_EQ(todo_promote_entry(ctx(), "gone", "Home").error(), "That line is gone");
  EXPECT_EQ(changes(), 0);
}

// The picker names the project it showed and the line as it stood: what went
// or changed meanwhile fails the promote, the line stays a line, and no
// project is made under the name the picker still showed.
TEST_F(TodoCommands, APromoteAfterAnotherProgramsWriteMakesNothing) {
  add_project("p1", "Home");
  add_project("p2", "Garden", "a2");
  add_project("p3", "Shared", "a3");
  // Leaves the project in place but takes away the right to edit it, so the name is found and the
  // access check has to refuse.
  make_viewer("p3");
  auto list = todo_create_list(ctx(), "Chores");
  ASSERT_TRUE(list);
  auto line = todo_add_entry(ctx(), list->get<std::string>(), "Fix the gate");
  ASSERT_TRUE(line);
  const std::string entry = line->get<std::string>();
  changes();

  struct Case {
    std::string what, sql, project, error;
  };
  // The statements run in turn on the same store and their effects stay. "SELECT 1" changes
  // nothing, as the view-only project was prepared above.
  const Case cases[] = {
      {"renamed", "UPDATE projects SET name = 'Home and garden' WHERE id = 'p1'", "Home",
       "That project is gone or was renamed"},
      {"deleted", "DELETE FROM projects WHERE id = 'p2'", "Garden", "That project is gone or was renamed"},
      {"view only", "SELECT 1", "Shared", "That project is gone or was renamed"},
  };
  for (const auto& c : cases) {
    sql(c.sql);
    auto promoted = todo_promote_entry(ctx(), entry, c.project);
    ASSERT_FALSE(promoted) << c.what;
    EXPECT_EQ(promoted.error(), c.error) << c.what;
    // After the rename or delete no project bears the old name, so a count of 0 shows that none
    // was made again. "Shared" still exists, so it must stay at exactly 1.
    EXPECT_EQ(value("SELECT COUNT(*) FROM projects WHERE name = '" + c.project + "'"),
              c.project == "Shared" ? "1" : "0")
        << c.what;
    EXPECT_EQ(value("SELECT COUNT(*) FROM tasks"), "0") << c.what;
    // "0 1" means not ticked and not linked: the refusal left the line untouched.
    EXPECT_EQ(value("SELECT done || ' ' || (promoted_task_id IS NULL) FROM todo_entries"), "0 1") << c.what;
    EXPECT_EQ(changes(), 0) << c.what;
  }

  // Made a task elsewhere a moment before: the apply's reason, never a success.
  sql("INSERT INTO tasks (id, project_id, title) VALUES ('t9', 'p1', 'Fix the gate')");
  // The project is named by its new name from the first case, so it passes the project check and
  // the refusal comes from the line already being a task.
  sql("UPDATE todo_entries SET done = 1, promoted_task_id = 't9'");
  auto again = todo_promote_entry(ctx(), entry, "Home and garden");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "\"Fix the gate\" is already a task");
  EXPECT_EQ(value("SELECT COUNT(*) FROM tasks"), "1");
  EXPECT_EQ(changes(), 0);
}

}  // namespace todo_bodies_test
}  // namespace vantu::ipc
