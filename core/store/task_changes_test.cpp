/*
 * Checks the task change log against a real store: which ids it reports after a mark, in what
 * order, and when it declares itself unable to answer. The tests write to the tasks table with
 * plain SQL and never add log entries themselves, so the database has to record each write
 * whichever connection makes it.
 */
#include "core/store/task_changes.h"

#include <gtest/gtest.h>

#include "testing/temp_store.h"

namespace vantu::store {
namespace {

class TaskChangesTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Store s = testing::open_test_store(dir);

  // The project goes in first because the tasks refer to it. The three inserts leave a, b and c in
  // the log, in that order.
  void SetUp() override {
    ASSERT_TRUE(execute(s, "INSERT INTO projects (id, name, order_key) VALUES ('P1', 'Work', 'a0')"));
    for (const char* id : {"a", "b", "c"}) {
      ASSERT_TRUE(execute(s, "INSERT INTO tasks (id, project_id, title) VALUES (?1, 'P1', ?1)", id));
    }
  }

  std::vector<std::string> since(ChangeMark mark, std::size_t limit = 100) {
    auto changes = tasks_changed_since(s, mark, limit);
    EXPECT_TRUE(changes && !changes->lost);
    return changes ? changes->ids : std::vector<std::string>{};
  }
};

TEST_F(TaskChangesTest, ListsEachTaskWrittenSinceAMarkOnceLatestLast) {
  const ChangeMark start = task_change_mark(s).value();
  EXPECT_EQ(since(0), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(since(start).empty());

  // Whoever writes, in whatever form: another connection, a replacing
  // insert, a renamed id, a delete.
  Store other = testing::open_test_store(dir);
  ASSERT_TRUE(execute(other, "UPDATE tasks SET title = 'A' WHERE id = 'a'"));
  ASSERT_TRUE(execute(s, "INSERT OR REPLACE INTO tasks (id, project_id, title) VALUES ('b', 'P1', 'B')"));
  ASSERT_TRUE(execute(s, "INSERT OR IGNORE INTO tasks (id, project_id, title) VALUES ('d', 'P1', 'D')"));
  ASSERT_TRUE(execute(s, "UPDATE tasks SET id = 'c2' WHERE id = 'c'"));
  ASSERT_TRUE(execute(other, "DELETE FROM tasks WHERE id = 'd'"));
  ASSERT_TRUE(execute(s, "UPDATE tasks SET title = 'AA' WHERE id = 'a'"));
  // Each id stands at its latest write. 'a' was written first and again last, so it ends the list;
  // 'd' was inserted before the rename but deleted after it, so it follows 'c2'. The rename lists
  // both the old id and the new one.
  EXPECT_EQ(since(start), (std::vector<std::string>{"b", "c", "c2", "d", "a"}));
  const ChangeMark later = task_change_mark(s).value();
  EXPECT_GT(later, start);
  EXPECT_TRUE(since(later).empty());
}

TEST_F(TaskChangesTest, TooManyChangesOrALogBehindTheMarkAreLost) {
  // Three tasks are logged and the limit is 2, so the query fetches a third id and the answer is
  // `lost`.
  auto many = tasks_changed_since(s, 0, 2);
  ASSERT_TRUE(many);
  EXPECT_TRUE(many->lost);
  const ChangeMark mark = task_change_mark(s).value();
  ASSERT_TRUE(execute(s, "DELETE FROM task_changes"));
  // Clearing the counter as well makes the log look like that of a new file, whose numbers start
  // again below the mark held.
  ASSERT_TRUE(execute(s, "DELETE FROM sqlite_sequence WHERE name = 'task_changes'"));
  auto behind = tasks_changed_since(s, mark, 100);
  ASSERT_TRUE(behind);
  EXPECT_TRUE(behind->lost);
  EXPECT_EQ(behind->mark, 0);
}

}  // namespace
}  // namespace vantu::store
