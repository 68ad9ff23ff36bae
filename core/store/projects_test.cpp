/*
 * Runs the project functions against a real SQLite store that is opened anew for each test, so no
 * test sees another's rows. Projects mostly come from the fixture's create path, and raw SQL sets
 * up what that path refuses or does not offer, such as clashing names, sharing state and viewer
 * roles. Results are checked through the public reads and, where a side effect matters, by
 * counting rows. Order is checked by listing names or by comparing the stored keys.
 */
#include "core/store/projects.h"

#include <gtest/gtest.h>

#include "core/store/folders.h"
#include "core/store/project_store_test_fixture.h"

namespace vantu::store {
namespace {

// The query helpers return a value the tests do not expect when a query fails, -1 for a count and
// "?" for a key, so a comparison with a literal fails instead of reading an absent result.
class ProjectsTest : public ProjectStoreTest {
 protected:

  std::string folder(std::string_view name) {
    auto id = create_folder(s, name);
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return id.value_or("");
  }

  // A raw project row, for names the create path would not store.
  void raw_project(std::string_view id, std::string_view name, std::string_view key) {
    // ASSERT in a helper returns from the helper only; the test goes on with the failure recorded.
    ASSERT_TRUE(execute(s, "INSERT INTO projects (id, name, order_key) VALUES (?1, ?2, ?3)", id, name, key));
  }

  void task(std::string_view id, std::string_view project_id, std::string_view status,
            std::optional<std::string> origin = std::nullopt) {
    // An empty `origin` is stored as NULL, which stands for a task with no recorded origin.
    ASSERT_TRUE(execute(s, "INSERT INTO tasks (id, project_id, title, status, origin) VALUES (?1, ?2, ?3, ?4, ?5)",
                        id, project_id, std::string("task ") + std::string(id), status, origin));
  }

  std::int64_t count(std::string_view sql) { return query_row(s, sql, read_int64).value_or(-1); }
  std::string key_of(std::string_view id) {
    return query_row(s, "SELECT order_key FROM projects WHERE id = ?1", read_text, id).value_or("?");
  }
  std::vector<std::string> names_in_order() {
    std::vector<std::string> out;
    auto list = list_projects(s);
    // `value()` throws if the list could not be read, and GoogleTest reports that as a failure of
    // the test.
    for (const auto& p : list.value()) out.push_back(p.name);
    return out;
  }
};

// Seven tasks with two done leave five open. Two have origin 'mcp', but t5 is done, so only t4
// counts as the agent's. The second project has no tasks and must still be listed, with zeros.
TEST_F(ProjectsTest, ListCountsOpenAndAgentTasks) {
  std::string home = project("Home");
  std::string empty = project("Empty");
  task("t1", home, "open");
  task("t2", home, "done");
  task("t3", home, "waiting");  // any status but 'done' counts as open
  task("t4", home, "open", "mcp");
  task("t5", home, "done", "mcp");
  task("t6", home, "open", "voice");
  task("t7", home, "open", "manual");

  auto list = list_projects(s);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  const Project& h = (*list)[0];
  EXPECT_EQ(h.id, home);
  EXPECT_EQ(h.open_count, 5);
  EXPECT_EQ(h.open_by_agent, 1);
  EXPECT_FALSE(h.folder_id);
  EXPECT_FALSE(h.folder_name);
  EXPECT_TRUE(h.can_edit);
  EXPECT_FALSE(h.read_only_reason);
  EXPECT_FALSE(h.membership_role);
  EXPECT_EQ((*list)[1].id, empty);
  EXPECT_EQ((*list)[1].open_count, 0);
  EXPECT_EQ((*list)[1].open_by_agent, 0);
}

// Both counts read the covering index and never a task row, so the project
// list costs a search per project however many tasks each holds.
TEST_F(ProjectsTest, ListCountsReadOnlyTheCoveringIndex) {
  // Column 3 of EXPLAIN QUERY PLAN holds the readable description of the step. Nothing has to be
  // inserted, as the plan is made without running the query.
  auto plan = query_rows(
      s, "EXPLAIN QUERY PLAN " + std::string(list_projects_sql()), [](const Row& r) { return r.text(3); });
  ASSERT_TRUE(plan) << plan.error().message;
  int covered = 0;
  for (const std::string& step : *plan) {
    EXPECT_EQ(step.find("SCAN t"), std::string::npos) << step;
    // Compared in full, because a plain "USING INDEX" step would mean SQLite goes back to the task
    // rows for a column the index lacks.
    if (step == "SEARCH t USING COVERING INDEX idx_tasks_project_status_origin (project_id=?)") ++covered;
  }
  // One step for each of the two count subqueries. If one of them stopped being covered, this
  // would drop to 1.
  EXPECT_EQ(covered, 2);
}

TEST_F(ProjectsTest, ProjectJsonKeepsFieldOrder) {
  std::string f = folder("Work");
  std::string p = project("Launch");
  ASSERT_TRUE(move_project_to_folder(s, p, f));
  ASSERT_TRUE(execute(s, "UPDATE projects SET shared = 1, others = 1 WHERE id = ?1", p));
  // The role alone is changed, yet the JSON below expects `can_edit` false and a reason as well:
  // both are derived from the role by `project_access`.
  ASSERT_TRUE(execute(s, "UPDATE project_permissions SET role = 'viewer' WHERE project_id = ?1", p));

  // The assignment goes through to_json for Project. Comparing the dumped text makes the test fail
  // on a changed key order as well as on a changed value.
  nlohmann::ordered_json j = list_projects(s).value().at(0);
  EXPECT_EQ(j.dump(), "{\"id\":\"" + p +
                          "\",\"name\":\"Launch\",\"open_count\":0,\"open_by_agent\":0,\"folder_id\":\"" + f +
                          "\",\"folder_name\":\"Work\",\"archived\":false,\"ai_excluded\":false,\"shared\":true,"
                          "\"shared_with_others\":true,\"can_edit\":false,\"read_only_reason\":\"This project is view "
                          "only. Ask its owner for Editor access to make changes.\",\"membership_role\":\"viewer\"}");
}

TEST_F(ProjectsTest, OthersThatIsNotAnIntegerReadsAsNotSharedWithOthers) {
  std::string p = project("Odd");
  // SQLite ranks text above every integer, so 'many' > 0 is true. Only the typeof check in the
  // query keeps this row from reading as shared with others.
  ASSERT_TRUE(execute(s, "UPDATE projects SET others = 'many' WHERE id = ?1", p));
  auto list = list_projects(s);
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_FALSE(list->at(0).shared_with_others);
}

TEST_F(ProjectsTest, AiListLeavesOutExcludedButKeepsArchived) {
  std::string hidden = project("Hidden");
  std::string old = project("Old");
  project("Plain");
  ASSERT_TRUE(set_project_ai_excluded(s, hidden, true));
  ASSERT_TRUE(set_project_archived(s, old, true));

  // The full list still has all three, which shows that exclusion is applied by the AI read and
  // does not touch the list itself.
  EXPECT_EQ(list_projects(s)->size(), 3u);
  auto ai = list_projects_for_ai(s);
  ASSERT_TRUE(ai);
  ASSERT_EQ(ai->size(), 2u);
  EXPECT_EQ((*ai)[0].name, "Old");
  EXPECT_TRUE((*ai)[0].archived);
  EXPECT_EQ((*ai)[1].name, "Plain");

  // Both setters tell an unknown id by the UPDATE matching no row, even when the value asked for
  // would be the default.
  EXPECT_EQ(set_project_ai_excluded(s, "nope", true).error(), "Project not found");
  EXPECT_EQ(set_project_archived(s, "nope", false).error(), "Project not found");
}

TEST_F(ProjectsTest, FindByNameUsesFoldKeysAndFirstInOrder) {
  EXPECT_EQ(*find_project_by_name(s, "anything"), std::nullopt);
  // Compared with `false` instead of negated: the result converts to true whenever the query
  // worked, so this form also fails on a database error.
  EXPECT_TRUE(project_exists(s, "x") == false);

  // Keys sort by byte, so "a" comes after "Z" and "Groceries!" is last although it was given a
  // lower-case key. Raw rows are needed because create_project would refuse "!!!" and would return
  // the first groceries project for the second.
  raw_project("p-groceries", "groceries", "V");
  raw_project("p-bang", "!!!", "W");
  raw_project("p-cafe", "cafe", "X");
  raw_project("p-smor", "smørrebrød", "Y");
  raw_project("p-smor-plain", "smorrebrod", "Z");
  raw_project("p-groceries2", "Groceries!", "a");

  struct Case {
    const char* name;
    std::optional<std::string> id;
  } cases[] = {
      {"  Groceries!!  ", "p-groceries"},  // earlier of the two that fold alike
      {"!!!", std::nullopt},
      {"", std::nullopt},
      {"Café", "p-cafe"},
      {"Smørrebrød", "p-smor"},
      {"nothing", std::nullopt},
  };
  // The "!!!" case finds nothing although a row with exactly that name exists, since an empty fold
  // key ends the lookup before the query.
  for (const auto& c : cases) EXPECT_EQ(find_project_by_name(s, c.name).value(), c.id) << c.name;
  EXPECT_TRUE(*project_exists(s, "p-cafe"));
}

TEST_F(ProjectsTest, CreateFindsExistingOrMakesOneLast) {
  std::string first = project("  Garden\tShed ");
  EXPECT_EQ(created, std::vector<std::string>{"  Garden\tShed "});  // as given
  // The stored name is the cleaned one: outer blanks are gone and the tab has become a single
  // space.
  EXPECT_EQ(query_row(s, "SELECT name FROM projects WHERE id = ?1", read_text, first).value(), "Garden Shed");
  EXPECT_EQ(key_of(first), "V");

  // Case and the hyphen vanish in the fold key, so both spellings return the first id, and
  // `created` stays at one entry because nothing was made.
  EXPECT_EQ(project("garden-shed"), first);
  EXPECT_EQ(project("GARDEN SHED"), first);
  EXPECT_EQ(created.size(), 1u);

  std::string second = project("Kitchen");
  EXPECT_EQ(key_of(second), "W");
  // `sort_order` is filled next to `order_key`: it starts at 0 in an empty table and goes up by
  // one.
  EXPECT_EQ(query_row(s, "SELECT sort_order FROM projects WHERE id = ?1", read_int64, first).value(), 0);
  EXPECT_EQ(query_row(s, "SELECT sort_order FROM projects WHERE id = ?1", read_int64, second).value(), 1);
  EXPECT_EQ(created.size(), 2u);
}

TEST_F(ProjectsTest, CreateRefusesNamesWithNothingToMatchOn) {
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"", "Project name cannot be empty"},
      {" \t ", "Project name cannot be empty"},
      {"!!!", "\"!!!\" has no letters or digits to match on"},
      {" -- ", "\"--\" has no letters or digits to match on"},
  };
  for (const auto& c : cases) {
    // Twice: a refused name must not be stored, or the second call would
    // fail on the table's uniqueness instead.
    for (int round = 0; round < 2; ++round) {
      // The outer result must hold a value and the inner one must not. Checking only one layer
      // would let a refusal pass for a store failure, or the reverse.
      auto id = create_project(s, c.name, created);
      ASSERT_TRUE(id) << c.name << ": " << id.error().message;  // a refusal, not a store failure
      ASSERT_FALSE(*id) << c.name;
      EXPECT_EQ(id->error(), c.error);
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0);
  EXPECT_TRUE(created.empty());
}

// The first two renames fold to the key the project already has, so they show that a project does
// not collide with itself.
TEST_F(ProjectsTest, Rename) {
  std::string home = project("home");
  project("Work");
  EXPECT_TRUE(rename_project(s, home, "Home"));
  EXPECT_TRUE(rename_project(s, home, " home! "));
  EXPECT_EQ(list_projects(s)->at(0).name, "home!");

  EXPECT_EQ(rename_project(s, home, " "), std::unexpected("Project name cannot be empty"));
  // The dots vanish in the fold key, so this meets "Work". The message repeats the name asked for,
  // not the one already stored.
  EXPECT_EQ(rename_project(s, home, "w.o.r.k"), std::unexpected("A project named 'w.o.r.k' already exists"));
  // The new name has to be a free one, because a taken name would be refused before the unknown id
  // is noticed.
  EXPECT_EQ(rename_project(s, "nope", "Fresh"), std::unexpected("Project not found"));
}

// The second project with its own task and attachment shows that the delete is limited to one id:
// one row of each must be left.
TEST_F(ProjectsTest, DeleteTakesTasksAttachmentsAndLeavesTombstone) {
  std::string p = project("Doomed");
  std::string other = project("Other");
  task("t1", p, "open");
  task("t2", other, "open");
  // The comment on t1 is there for the cascade: delete_project names no comments, so they have to
  // go with their task. Attachments need the explicit delete.
  ASSERT_TRUE(s.execute_batch(
      "INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES ('a1', 't1', 'x.png', 'image/png', x'00');"
      "INSERT INTO attachments (id, task_id, filename, mime, bytes) VALUES ('a2', 't2', 'y.png', 'image/png', x'00');"
      "INSERT INTO comments (id, task_id, body) VALUES ('c1', 't1', 'hi');"));

  auto deleted = delete_project(s, p);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachments"), 1);  // no orphan left behind
  EXPECT_EQ(count("SELECT COUNT(*) FROM comments"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_projects"), 1);

  // Deleting the same id again refreshes the tombstone.
  ASSERT_TRUE(execute(s, "UPDATE deleted_projects SET deleted_at = '2000-01-01 00:00:00', reshared_at = 'x'"));
  // create_project makes up its own ids, so a raw row is the way to bring the same id back.
  // Setting the old time by hand matters as well: datetime('now') counts whole seconds, and two
  // quick deletes could look the same.
  raw_project(p, "Doomed again", "z");
  ASSERT_TRUE(delete_project(s, p));
  auto tomb = query_row(
      s, "SELECT deleted_at, reshared_at FROM deleted_projects WHERE project_id = ?1",
      [](const Row& r) { return std::pair(r.text(0), r.opt_text(1)); }, p);
  ASSERT_TRUE(tomb);
  EXPECT_NE(tomb->first, "2000-01-01 00:00:00");
  EXPECT_FALSE(tomb->second);
}

TEST_F(ProjectsTest, DeleteRefusals) {
  // The unknown id is noticed only inside the transaction, so the empty tombstone table shows that
  // the function returned before leaving one.
  EXPECT_EQ(delete_project(s, "nope"), std::unexpected("Project not found"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_projects"), 0);

  std::string p = project("Team");
  task("t1", p, "open");
  // Any nonzero `others` is enough for the refusal, which comes before the transaction starts, so
  // the task is still there afterwards.
  ASSERT_TRUE(execute(s, "UPDATE projects SET others = 1 WHERE id = ?1", p));
  EXPECT_EQ(delete_project(s, p),
            std::unexpected("\"Team\" is shared, so deleting it here would remove it for you only - everyone else "
                            "would keep it and never hear about the delete. Stop sharing it first, then delete."));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_projects"), 0);
}

// The project is shared but `others` is left alone, so the early refusal does not apply and the
// error comes from the database while deleting. The counts show that no part of the delete stayed,
// and the last check that the failed call ended its transaction.
TEST_F(ProjectsTest, DeleteOfReadOnlyProjectRollsBackWhole) {
  std::string p = project("Viewed");
  task("t1", p, "open");
  ASSERT_TRUE(execute(s, "UPDATE projects SET shared = 1 WHERE id = ?1", p));
  ASSERT_TRUE(execute(s, "UPDATE project_permissions SET role = 'viewer' WHERE project_id = ?1", p));
  auto r = delete_project(s, p);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("project_read_only"), std::string::npos) << r.error();
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_projects"), 0);
  EXPECT_FALSE(s.in_transaction());
}

// Filing changes `folder_id` only. The key is compared before and after because the project has to
// keep its place in the whole order.
TEST_F(ProjectsTest, MoveToFolderKeepsKey) {
  std::string f = folder("Work");
  std::string p = project("Launch");
  std::string key = key_of(p);
  ASSERT_TRUE(move_project_to_folder(s, p, f));
  EXPECT_EQ(list_projects(s)->at(0).folder_name, "Work");
  EXPECT_EQ(key_of(p), key);
  ASSERT_TRUE(move_project_to_folder(s, p, std::nullopt));
  EXPECT_FALSE(list_projects(s)->at(0).folder_id);

  EXPECT_EQ(move_project_to_folder(s, p, "nope"), std::unexpected("Folder not found"));
  EXPECT_EQ(move_project_to_folder(s, "nope", f), std::unexpected("Project not found"));
  // With no folder given the folder check is skipped, so the missing project is caught by the
  // UPDATE itself.
  EXPECT_EQ(move_project_to_folder(s, "nope", std::nullopt), std::unexpected("Project not found"));
}

TEST_F(ProjectsTest, OneStepMovesStayAmongTheSameFolder) {
  std::string f = folder("Work");
  std::string a = project("A");
  std::string b = project("B");  // filed
  std::string c = project("C");
  std::string d = project("D");
  // Filing keeps the key, so the overall order is still A, B, C, D while B drops out of the
  // neighbour search of the others.
  ASSERT_TRUE(move_project_to_folder(s, b, f));

  // A and C are neighbours among the projects in no folder.
  ASSERT_TRUE(move_project(s, a, 1));
  // A's nearest later neighbours are C and D, and its new key lies between theirs. It passes B on
  // the way, which shows that filed projects do not count as a step.
  EXPECT_EQ(names_in_order(), (std::vector<std::string>{"B", "C", "A", "D"}));
  // -5 moves one step, not five. Only C lies earlier among the unfiled projects, so the new key
  // has no lower bound and also ends up ahead of B.
  ASSERT_TRUE(move_project(s, a, -5));
  EXPECT_EQ(names_in_order(), (std::vector<std::string>{"A", "B", "C", "D"}));

  // The only project of a folder has no neighbour: nothing is written.
  std::string bk = key_of(b);
  ASSERT_TRUE(move_project(s, b, 1));
  ASSERT_TRUE(move_project(s, b, -1));
  EXPECT_EQ(key_of(b), bk);

  // The last one moving later stays put.
  std::string dk = key_of(d);
  // A direction of 0 is taken as later, and D has nothing after it, so the call succeeds and the
  // key stays.
  ASSERT_TRUE(move_project(s, d, 0));
  EXPECT_EQ(key_of(d), dk);

  EXPECT_EQ(move_project(s, "nope", 1), std::unexpected("Project not found"));
}

TEST_F(ProjectsTest, PlaceProject) {
  std::string work = folder("Work");
  std::string empty = folder("Empty");
  std::string a = project("A");
  std::string b = project("B");
  std::string c = project("C");
  ASSERT_TRUE(move_project_to_folder(s, b, work));

  // No target, empty folder: after the last project of the whole order.
  ASSERT_TRUE(place_project(s, a, empty, std::nullopt));
  // With A taken out the list is B, C and none of them is in the empty folder, so the insertion
  // index is 2 and the key has no upper bound.
  EXPECT_EQ(names_in_order(), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(list_projects(s)->back().folder_id, empty);

  // No target: after the last project of the destination folder.
  ASSERT_TRUE(place_project(s, a, work, std::nullopt));
  // B is the last project filed under the folder, at index 0, so A goes in at 1, between B and C,
  // although C belongs to no folder.
  EXPECT_EQ(names_in_order(), (std::vector<std::string>{"B", "A", "C"}));

  // Before a target in the destination folder.
  ASSERT_TRUE(place_project(s, c, work, b));
  // Without C the list is B, A and the target is at index 0, so the new key has an upper bound
  // only. The same call changes C's folder.
  EXPECT_EQ(names_in_order(), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(list_projects(s)->front().folder_id, work);

  EXPECT_EQ(place_project(s, a, work, a), std::unexpected("Cannot drop a project onto itself"));
  // B exists but is filed, while the destination here is "no folder". A target has to be in the
  // folder the project is dropped into.
  EXPECT_EQ(place_project(s, a, std::nullopt, b), std::unexpected("Drop target is not in the destination folder"));
  EXPECT_EQ(place_project(s, a, work, "gone"), std::unexpected("Drop target no longer exists"));
  EXPECT_EQ(place_project(s, "nope", work, std::nullopt), std::unexpected("Project not found"));
  EXPECT_EQ(place_project(s, a, "nope", std::nullopt), std::unexpected("Folder not found"));
  // All but the first of these refusals happen after the transaction has begun, so this checks
  // that each early return ended it. The order below confirms that none of them moved a project.
  EXPECT_FALSE(s.in_transaction());
  EXPECT_EQ(names_in_order(), (std::vector<std::string>{"C", "B", "A"}));
}

}  // namespace
}  // namespace vantu::store
