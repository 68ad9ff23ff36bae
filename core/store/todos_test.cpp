/*
 * Runs the to-do functions against a real store in a temporary directory, and normalize_list_name
 * by itself. The helpers in the fixture create lists and entries through the public functions and
 * read order keys by SQL, since those are not part of the returned types. Because change times are
 * whole seconds, tests of the sort order first set them all to an old date and then make one
 * change.
 */
#include "core/store/todos.h"

#include <gtest/gtest.h>

#include "testing/temp_store.h"

namespace vantu::store {
namespace {

class TodosTest : public ::testing::Test {
 protected:
  // The directory is declared before the store, so the store is destroyed first and has let go of
  // its files when the directory goes.
  testing::TempDir dir;
  Store s = testing::open_test_store(dir);

  // A failure is recorded without ending the test, and the empty id then makes the later
  // expectations fail as well.
  std::string list(std::string_view name) {
    auto id = create_todo_list(s, name);
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return id.value_or("");
  }

  std::string entry(std::string_view list_id, std::string_view body) {
    auto id = add_todo_entry(s, list_id, body);
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return id.value_or("");
  }

  std::vector<std::string> keys(std::string_view list_id) {
    return query_rows(s, "SELECT order_key FROM todo_entries WHERE list_id = ?1 ORDER BY order_key", read_text,
                      list_id)
        .value_or(std::vector<std::string>{});
  }

  std::vector<TodoList> lists() { return list_todo_lists(s).value_or(std::vector<TodoList>{}); }

  // Moves every list's change time back, so that the next change stands out.
  void age_lists() { ASSERT_TRUE(execute(s, "UPDATE todo_lists SET updated_at = '2000-01-01 00:00:00'")); }

  // A failed query gives -1, which no COUNT can return, so it cannot pass for an empty table.
  std::int64_t count(std::string_view sql) { return query_row(s, sql, read_int64).value_or(-1); }
};

// In "THE  packing  LIST" the doubled spaces show that trimming follows each cut: "packing " is
// left after the suffix goes. A tab after "the" is not the prefix "the ", and "other list" merely
// contains it.
TEST(TodoListNames, Normalising) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"The Groceries List", "Groceries"}, {"  the shopping list  ", "shopping"}, {"the list", "list"},
      {"list", "list"},                    {"the", "the"},                       {"the the list", "the"},
      {"THE  packing  LIST", "packing"},   {"the\tlist x", "the\tlist x"},       {"other list", "other"},
      {"   ", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalize_list_name(in), out) << in;
}

TEST_F(TodosTest, CreateNormalisesAndFindsTheSameList) {
  std::string groceries = list("The Groceries List");
  EXPECT_EQ(query_row(s, "SELECT name FROM todo_lists", read_text), "Groceries");
  // Matching goes by the folded key, which drops the exclamation mark and the case, so this call
  // returns the existing id.
  EXPECT_EQ(list("groceries!"), groceries);
  EXPECT_EQ(list("the GROCERIES list"), groceries);
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_lists"), 1);

  // An empty comparison key never matches: punctuation-only names repeat.
  std::string first = list("!!!");
  std::string second = list("!!!");
  EXPECT_NE(first, second);
  EXPECT_EQ(find_todo_list_by_name(s, "!!!").value(), std::optional<std::string>());
  // Three keys for five calls: the two calls that found "Groceries" inserted nothing and used up
  // no key.
  EXPECT_EQ(query_rows(s, "SELECT order_key FROM todo_lists ORDER BY order_key", read_text),
            (std::vector<std::string>{"a0x", "a0xx", "a0xxx"}));
}

TEST_F(TodosTest, OldestMatchingListWins) {
  // The newer list is inserted first, so a search in insertion order would return the wrong one.
  ASSERT_TRUE(execute(s, "INSERT INTO todo_lists (id, name, created_at) VALUES "
                         "('newer', 'packing', '2024-02-01 00:00:00'), ('older', 'Packing', '2024-01-01 00:00:00')"));
  EXPECT_EQ(find_todo_list_by_name(s, "PACKING").value(), std::optional<std::string>("older"));
  // Whole keys are compared; containing "packing" is not a match.
  EXPECT_EQ(find_todo_list_by_name(s, "unpacking").value(), std::optional<std::string>());
}

TEST_F(TodosTest, RenameKeepsNamesApart) {
  std::string packing = list("Packing");
  std::string errands = list("Errands");
  // The name found belongs to the list being renamed, so a change of case goes through.
  EXPECT_EQ(rename_todo_list(s, packing, "the PACKING list"), true);
  auto clash = rename_todo_list(s, packing, "the errands list");
  ASSERT_FALSE(clash);
  // The message quotes the normalised request, not the stored "Errands".
  EXPECT_EQ(clash.error(), "There is already a list called errands");
  EXPECT_EQ(rename_todo_list(s, "no-such-list", "Fresh"), false);
  EXPECT_EQ(query_rows(s, "SELECT name FROM todo_lists ORDER BY name", read_text),
            (std::vector<std::string>{"Errands", "PACKING"}));
  EXPECT_EQ(delete_todo_list(s, errands), true);
  EXPECT_EQ(delete_todo_list(s, errands), false);
}

TEST_F(TodosTest, EntriesAppendWithGrowingKeys) {
  std::string l = list("Groceries");
  std::string milk = entry(l, "  milk\u200b ");
  entry(l, "eggs");
  EXPECT_EQ(keys(l), (std::vector<std::string>{"a0x", "a0xx"}));
  // With the last entry gone the greatest key is "a0x" again, so "bread" gets the "a0xx" that
  // "eggs" had.
  ASSERT_TRUE(delete_todo_entry(s, query_row(s, "SELECT id FROM todo_entries WHERE body = 'eggs'", read_text).value()));
  entry(l, "bread");
  EXPECT_EQ(keys(l), (std::vector<std::string>{"a0x", "a0xx"}));

  auto entries = list_todo_entries(s, l);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0], (TodoEntry{milk, l, "milk", false, std::nullopt}));
  EXPECT_EQ((*entries)[1].body, "bread");
  EXPECT_EQ(json::dump(to_json((*entries)[0])),
            R"({"id":")" + milk + R"(","list_id":")" + l + R"(","body":"milk","done":false,"promoted_task_id":null})");

  auto orphan = add_todo_entry(s, "no-such-list", "x");
  ASSERT_FALSE(orphan);
  // The text is SQLite's own, passed through unchanged.
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
}

TEST_F(TodosTest, ChangesLiftTheirListAndCountsFollow) {
  std::string a = list("Alpha");
  std::string b = list("Beta");
  std::string c = list("Gamma");
  std::string one = entry(b, "one");
  entry(b, "two");
  entry(b, "three");
  age_lists();
  // Lists changed in the same second are ordered by name.
  EXPECT_EQ(lists()[0].id, a);

  // Beta is now the one list with a current stamp; Alpha and Gamma share the old one and fall back
  // to name order.
  ASSERT_TRUE(set_todo_entry_done(s, one, true));
  auto listed = lists();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, b);
  // Three entries less the ticked one.
  EXPECT_EQ(listed[0].open_count, 2);
  EXPECT_EQ(listed[0].total_count, 3);
  EXPECT_EQ(listed[1].id, a);
  EXPECT_EQ(listed[2].id, c);
  EXPECT_EQ(listed[2].total_count, 0);
  EXPECT_EQ(json::dump(to_json(listed[2])),
            R"({"id":")" + c + R"(","name":"Gamma","open_count":0,"total_count":0,"updated_at":"2000-01-01 00:00:00"})");

  // Removing an entry touches its list before the entry goes.
  std::string g = entry(c, "gone soon");
  // Adding the entry has just lifted Gamma, so the times are set back again to show that the
  // delete lifts it by itself.
  age_lists();
  ASSERT_TRUE(delete_todo_entry(s, g));
  EXPECT_EQ(lists()[0].id, c);
  // Unknown entries write nothing and are not failures.
  EXPECT_TRUE(set_todo_entry_done(s, "nope", true));
  EXPECT_TRUE(delete_todo_entry(s, "nope"));
  EXPECT_TRUE(promote_todo_entry(s, "nope", "t1"));
}

TEST_F(TodosTest, PromotedEntriesOutliveTheirTaskAndListsTakeTheirEntries) {
  // The rows are made in order of reference: the task names the project, and the entry will name
  // the task.
  ASSERT_TRUE(execute(s, "INSERT INTO projects (id, name) VALUES ('p1', 'Home')"));
  ASSERT_TRUE(execute(s, "INSERT INTO tasks (id, project_id, title) VALUES ('t1', 'p1', 'Buy a ladder')"));
  std::string l = list("Errands");
  std::string ladder = entry(l, "ladder");
  ASSERT_TRUE(promote_todo_entry(s, ladder, "t1"));
  EXPECT_EQ(list_todo_entries(s, l)->at(0), (TodoEntry{ladder, l, "ladder", true, "t1"}));
  ASSERT_TRUE(set_todo_entry_done(s, ladder, false));
  // Unticking leaves the link to the task in place.
  EXPECT_EQ(list_todo_entries(s, l)->at(0).promoted_task_id, "t1");
  ASSERT_TRUE(set_todo_entry_done(s, ladder, true));

  ASSERT_TRUE(execute(s, "DELETE FROM tasks WHERE id = 't1'"));
  // Deleting the task clears the link but keeps the entry and its tick.
  EXPECT_EQ(list_todo_entries(s, l)->at(0), (TodoEntry{ladder, l, "ladder", true, std::nullopt}));

  ASSERT_TRUE(delete_todo_list(s, l));
  EXPECT_EQ(count("SELECT COUNT(*) FROM todo_entries"), 0);
}

}  // namespace
}  // namespace vantu::store
