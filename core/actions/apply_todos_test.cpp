/*
 * Runs lists of to-do actions against a fresh store and checks three things: the lines reported,
 * the rows left in the database, and the fields the applier writes back into the actions. The
 * fixture seeds one list with three entries, and the actions of one test run in order, so later
 * ones see what earlier ones changed. The last test calls the entry lookup directly on a store of
 * its own, without the applier.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/actions/apply.h"
#include "core/actions/apply_test_fixture.h"
#include "core/compose/open.h"

namespace vantu::store {
namespace {

// L1 and its three entries are present in each test, so the row counts below start from one list
// and three lines.
class TodoApplyTest : public ApplyTest {
 protected:
  void SetUp() override {
    sql("INSERT INTO todo_lists (id, name) VALUES ('L1', 'Groceries')");
    entry("E1", "Milk");
    entry("E2", "oat milk");
    entry("E3", "Bread");
  }

  // The id is bound once and used twice, as id and as order_key, so entries sort by their ids.
  void entry(std::string_view id, std::string_view body, std::string_view list = "L1") {
    sql("INSERT INTO todo_entries (id, list_id, body, order_key) VALUES (?1, ?2, ?3, ?1)", id, list, body);
  }

  std::int64_t done_of(std::string_view id) {
    return count("SELECT done FROM todo_entries WHERE id = '" + std::string(id) + "'");
  }
};

// The first add has to make its list, named "Hardware" from "The Hardware list"; the second
// reaches L1 despite the lower case. The note repeats the list as it was spoken, "groceries", not
// as it is stored.
TEST_F(TodoApplyTest, AddingMakesTheListWhenMissing) {
  std::vector<Action> list{Action::TodoAdd{.list = "The Hardware list", .body = " Nails "},
                           Action::TodoAdd{.list = "groceries", .body = "Eggs"}};
  Applied applied = apply(list);
  EXPECT_EQ(applied.todo_notes,
            (std::vector<std::string>{"Added \"Nails\" to Hardware", "Added \"Eggs\" to groceries"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_lists WHERE name = 'Hardware'"), 1);
  // The helper takes the vector by reference, so the id the applier recorded can be read from the
  // same action afterwards.
  auto nails = list[0].get_if<Action::TodoAdd>()->created_id;
  ASSERT_TRUE(nails);
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_entries WHERE id = '" + *nails + "' AND body = 'Nails'"), 1);
  // Three seeded lines plus "Eggs" make 4; a second list made for "groceries" would leave 3 here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_entries WHERE list_id = 'L1'"), 4);
}

TEST_F(TodoApplyTest, CheckingFindsTheEntryItMeans) {
  std::vector<Action> list{
      Action::TodoCheck{.list = "the groceries list", .entry = "MILK"},  // the equal entry, not oat milk
      Action::TodoCheck{.list = "Groceries", .entry = "bread", .done = false},
      Action::TodoCheck{.list = "Groceries", .entry = "", .entry_id = "E2"},
  };
  Applied applied = apply(list);
  // The notes quote the words of the action, not the stored body, so the check made by id with
  // blank words reads as an empty quotation.
  EXPECT_EQ(applied.todo_notes,
            (std::vector<std::string>{"Ticked off \"MILK\"", "Put back \"bread\"", "Ticked off \"\""}));
  // The line was found by its words, yet the id is written back, since undo works from it.
  EXPECT_EQ(list[0].get_if<Action::TodoCheck>()->entry_id, "E1");
  EXPECT_EQ(list[0].get_if<Action::TodoCheck>()->previous_done, false);
  EXPECT_EQ(done_of("E1"), 1);
  EXPECT_EQ(done_of("E2"), 1);
  EXPECT_EQ(done_of("E3"), 0);

  // With this line added, "ilk" lies inside the bodies of E1, E2 and E4 and equals none of them,
  // so near_count is 3 and the lookup answers none.
  entry("E4", "Soy milk");
  std::vector<Action> refused{
      Action::TodoCheck{.list = "Groceries", .entry = "ilk", .done = false},  // two near matches
      Action::TodoCheck{.list = "Groceries", .entry = "Milk", .entry_id = "E9"},  // an id never falls back
      Action::TodoCheck{.list = "Hardware", .entry = "nails"},
  };
  applied = apply(refused);
  EXPECT_EQ(applied.todo_problems,
            (std::vector<std::string>{"Nothing matching \"ilk\" on Groceries", "Nothing matching \"Milk\" on Groceries",
                                      "No list called Hardware"}));
  EXPECT_TRUE(applied.todo_notes.empty());
  // E2 was ticked above and the refused "ilk" action asked for done = false, so a wrong match on
  // it would show here as 0.
  EXPECT_EQ(done_of("E2"), 1);
}

TEST_F(TodoApplyTest, PromotingMakesATaskAndMarksTheEntry) {
  Action promote = Action::TodoPromote{.list = "Groceries", .entry = "bread", .project = "Errands",
                                       .due_date = "2025-03-07", .due_time = "9:00"};
  // The helper copies the action into a list and back again, which is how created_id reaches
  // promote.
  Applied applied = apply_one(promote, TaskOrigin::Manual);
  const auto& task_id = promote.get_if<Action::TodoPromote>()->created_id;
  ASSERT_TRUE(task_id);
  EXPECT_EQ(applied.projects_created, std::vector<std::string>{"Errands"});
  EXPECT_EQ(applied.tasks_created, std::vector<std::string>{"Bread"});
  // A promotion reports its task in tasks_created and in the to-do notes, but leaves
  // tasks_created_where empty.
  EXPECT_TRUE(applied.tasks_created_where.empty());
  EXPECT_EQ(applied.todo_notes, std::vector<std::string>{"Made \"Bread\" a task in Errands"});
  EXPECT_EQ(column(*task_id, "title"), "Bread");
  EXPECT_EQ(column(*task_id, "due_time"), "09:00");
  // The column stays null although the actions were applied as Manual, because the promotion's
  // insert does not name it.
  EXPECT_EQ(column(*task_id, "origin"), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_entries WHERE id = 'E3' AND done = 1 AND promoted_task_id = '" +
                  *task_id + "'"),
            1);

  // A promoted entry stays a task, and is neither ticked nor removed.
  std::vector<Action> again{
      Action::TodoPromote{.list = "Groceries", .entry = "Bread", .project = "Errands", .title = "Bake"},
      Action::TodoCheck{.list = "Groceries", .entry = "Bread", .done = false},
      Action::TodoRemove{.list = "Groceries", .entry = "Bread"},
      Action::TodoPromote{.list = "Nowhere", .entry = "Bread", .project = "Errands"},
  };
  // The four refusals differ in their wording: a second promotion, a check and a removal each get
  // their own ending, while an unknown list is reported as nothing matching.
  applied = apply(again);
  EXPECT_EQ(applied.todo_problems,
            (std::vector<std::string>{"\"Bread\" is already a task", "\"Bread\" is already a task - left on the list",
                                      "\"Bread\" is already a task - not removed",
                                      "Nothing matching \"Bread\" on Nowhere"}));
  // A second task titled "Bake" would make this 2.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 1);
  EXPECT_EQ(done_of("E3"), 1);

  // The entry is found, but the project name has nothing to match on, so the action stops before
  // any task is inserted and Milk keeps its open state.
  Action nameless = Action::TodoPromote{.list = "Groceries", .entry = "Milk", .project = "***", .title = "Get milk"};
  applied = apply_one(nameless);
  EXPECT_EQ(applied.todo_problems, std::vector<std::string>{"\"***\" has no letters or digits to match on"});
  EXPECT_EQ(done_of("E1"), 0);
}

TEST_F(TodoApplyTest, RemovingRenamingAndDeletingLists) {
  sql("INSERT INTO todo_lists (id, name) VALUES ('L2', 'Hardware')");
  // The order matters. The refused rename to "Hardware" leaves L1 as "Groceries", so the next
  // action still finds it; the first delete takes L2, so the second has nothing left to find.
  std::vector<Action> list{
      Action::TodoRemove{.list = "Groceries", .entry = "bread"},
      Action::TodoRenameList{.list = "groceries", .name = "Hardware"},
      Action::TodoRenameList{.list = "the groceries list", .name = "The Food List"},
      Action::TodoRenameList{.list = "Nothing", .name = "Else"},
      Action::TodoDeleteList{.list = "hardware"},
      Action::TodoDeleteList{.list = "hardware"},
  };
  Applied applied = apply(list);
  EXPECT_EQ(applied.todo_notes, (std::vector<std::string>{"Removed \"bread\"", "Renamed groceries to Food",
                                                          "Deleted the hardware list"}));
  EXPECT_EQ(applied.todo_problems, (std::vector<std::string>{"There is already a list called Hardware",
                                                             "No list called Nothing", "No list called hardware"}));
  // A refused rename records no before-state.
  EXPECT_FALSE(list[1].get_if<Action::TodoRenameList>()->previous);
  // The earlier name is the stored "Groceries", not the spoken "the groceries list".
  EXPECT_EQ(list[2].get_if<Action::TodoRenameList>()->previous, (PrevTodoList{"L1", "Groceries"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_lists WHERE name = 'Food'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_lists"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_entries WHERE id = 'E3'"), 0);
}

// Lines are found by their words whatever the runs of white space between
// them, and a blank line or list name is refused as the commands refuse it.
TEST_F(TodoApplyTest, LinesByTheirWordsAndNeverABlankOne) {
  entry("E4", "pick up  the dry cleaning");
  // An empty string is found inside any key, so without the skip for blank bodies the removal of
  // "eggs" below would hit this line.
  entry("E5", "");
  // The zero-width space counts as an empty line. "the list" comes down to the name "list" and is
  // accepted, while a name made of a space is refused.
  std::vector<Action> list{
      Action::TodoCheck{.list = "Groceries", .entry = "Pick up the dry cleaning"},
      Action::TodoRemove{.list = "Groceries", .entry = "eggs"},
      Action::TodoAdd{.list = "Groceries", .body = "  "},
      Action::TodoAdd{.list = "Groceries", .body = "\u200b"},
      Action::TodoAdd{.list = " ", .body = "Nails"},
      Action::TodoAdd{.list = "the list", .body = "Nails"},
      Action::TodoRenameList{.list = "Groceries", .name = "  "},
  };
  Applied applied = apply(list);
  EXPECT_EQ(applied.todo_notes, (std::vector<std::string>{"Ticked off \"Pick up the dry cleaning\"",
                                                          "Added \"Nails\" to list"}));
  EXPECT_EQ(applied.todo_problems, (std::vector<std::string>{
                                       "Nothing matching \"eggs\" on Groceries",
                                       "Didn't add an empty line to Groceries",
                                       "Didn't add an empty line to Groceries",
                                       "Didn't add \"Nails\": a list needs a name",
                                       "Didn't rename Groceries: a list needs a name",
                                   }));
  EXPECT_EQ(done_of("E4"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_entries WHERE id = 'E5'"), 1);
  // Three seeded lines plus E4 and E5; neither the removal nor the blank adds changed the number.
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_entries WHERE list_id = 'L1'"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_lists WHERE trim(name) = ''"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_lists WHERE name = 'Groceries'"), 1);
}

TEST_F(TodoApplyTest, PlansAndMovesTouchNothing) {
  std::vector<Action> list{
      Action::ProposePlan{.lines = {"09:00-09:45 · Old plan"}},
      Action::MoveMatching{.about = {"invoices"}, .project = " Finance "},
      Action::ProposePlan{.lines = {"09:00-09:30 · Email", "10:00-11:00 · Fix flaky login test"}},
  };
  Applied applied = apply(list);
  // The second plan replaces the first instead of being added to it.
  EXPECT_EQ(applied.plan_lines,
            (std::vector<std::string>{"09:00-09:30 · Email", "10:00-11:00 · Fix flaky login test"}));
  EXPECT_EQ(applied.pipeline_notes,
            std::vector<std::string>{"Didn't move anything to Finance: the list to confirm was never shown"});
  // Naming "Finance" in a move does not create the project.
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0);
}

TEST(FindTodoEntry, ByWordsWhenNoIdIsGiven) {
  testing::TempDir dir;
  auto store = open(dir.file("vantu.db"));
  ASSERT_TRUE(store);
  ASSERT_TRUE(execute(*store, "INSERT INTO todo_lists (id, name) VALUES ('L1', 'Shop')"));
  ASSERT_TRUE(execute(*store,
                      "INSERT INTO todo_entries (id, list_id, body, order_key) VALUES ('A', 'L1', 'Tea', 'a'), "
                      "('B', 'L1', 'TEA', 'b'), ('C', 'L1', 'Green beans', 'c')"));
  // The expectation separates a store error from an empty answer, since both would come back from
  // this helper as nullopt.
  auto found = [&](std::optional<std::string> id, std::string_view words) -> std::optional<std::string> {
    auto e = find_todo_entry(*store, "L1", id, words);
    EXPECT_TRUE(e);
    return e && *e ? std::optional((*e)->id) : std::nullopt;
  };
  EXPECT_EQ(found(std::nullopt, "tea"), std::nullopt);  // two equal bodies
  EXPECT_EQ(found(std::nullopt, "  beans "), "C");
  EXPECT_EQ(found(std::nullopt, "green beans and rice"), "C");  // the body is inside the words
  EXPECT_EQ(found(std::nullopt, " "), std::nullopt);
  EXPECT_EQ(found(" ", "beans"), "C");  // a blank id is no id
  // The id wins even though the words point to another line, C.
  EXPECT_EQ(found("B", "beans"), "B");
  EXPECT_EQ(found("Z", "beans"), std::nullopt);
}

}  // namespace
}  // namespace vantu::store
