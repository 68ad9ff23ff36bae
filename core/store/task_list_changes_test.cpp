/*
 * Tests that a list held by a reader and patched with change answers ends up equal to what
 * list_tasks reads whole. The held copy starts from a whole read or from merged pages, then takes
 * in later answers, each asked for with the mark it holds. The tests write to the store between
 * reads, mostly through raw SQL, and compare row by row, so a wrong position fails as well as a
 * wrong value. The mark has to be taken before the writes it is meant to catch.
 */
#include "core/store/task_list_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "core/store/tasks_test_fixture.h"

namespace vantu::store {
namespace {

// What a page holding the list does with an answer: a whole one replaces
// everything; otherwise the written rows leave and come back where the list
// order puts them.
struct HeldList {
  // Runs parallel to `order`: the same index is the same task, so both are always rebuilt
  // together.
  std::vector<Task> tasks;
  std::vector<std::int64_t> order;
  std::optional<std::string> mark;

  // Expects `changes.order` to be as long as `changes.tasks`, since one index reads both. The mark
  // is replaced even when the answer has none.
  void apply(TaskListChanges changes) {
    mark = changes.mark;
    if (changes.whole) {
      tasks = std::move(changes.tasks);
      order = std::move(changes.order);
      return;
    }
    // A rewritten row must lose its old copy before the new one goes in, or the task would be held
    // twice. An id that was never held is harmless here.
    std::unordered_set<std::string> gone(changes.removed.begin(), changes.removed.end());
    for (const Task& t : changes.tasks) gone.insert(t.id);
    std::vector<std::pair<Task, std::int64_t>> rows;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      if (!gone.contains(tasks[i].id)) rows.emplace_back(tasks[i], order[i]);
    }
    for (std::size_t i = 0; i < changes.tasks.size(); ++i) rows.emplace_back(changes.tasks[i], changes.order[i]);
    // Repeats the order of the list statements: unfinished first, then newest created, then row
    // id. The sort is not stable, so the row id has to settle ties. With the fixture's tasks this
    // gives c, a, b, d: a and b share a second, and d is done.
    std::ranges::sort(rows, [](const auto& a, const auto& b) {
      const bool a_done = a.first.status == "done", b_done = b.first.status == "done";
      if (a_done != b_done) return b_done;
      if (a.first.created_at != b.first.created_at) return a.first.created_at > b.first.created_at;
      return a.second < b.second;
    });
    tasks.clear();
    order.clear();
    for (auto& [task, row] : rows) {
      tasks.push_back(std::move(task));
      order.push_back(row);
    }
  }
};

class TaskListChangesTest : public TaskStoreTest {
 protected:
  void SetUp() override {
    add_project("P1", "Work");
    add_project("P2", "Home");
    // Ties on the created second are kept in row order.
    add_task("a", "P1", "Alpha", "2025-03-01 10:00:00");
    add_task("b", "P1", "Beta", "2025-03-01 10:00:00");
    add_task("c", "P2", "Gamma", "2025-03-02 09:00:00");
    add_task("d", "P1", "Delta", "2025-02-01 08:00:00", "done");
  }

  // A failed read is recorded as a test failure and returned as an empty whole answer without a
  // mark.
  TaskListChanges read(std::optional<std::string_view> project, const std::optional<std::string>& since) {
    auto r = list_task_changes(store, project, since ? std::optional<std::string_view>(*since) : std::nullopt);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? std::move(*r) : TaskListChanges{};
  }


  // Follows the list through writes of every kind a row shows, checking
  // after each that the held list equals a whole read.
  void follow(std::optional<std::string_view> project) {
    // The order matters, as later writes build on earlier ones: e must exist before it moves, and
    // c must block b before finishing it can unblock b. For P1 alone, c is in another project, so
    // its writes show only through b's blocked flag, though b's own row is not written.
    const std::vector<std::pair<std::string_view, std::function<void()>>> writes = {
        {"a new task in the same second", [&] { add_task("e", "P1", "Epsilon", "2025-03-01 10:00:00"); }},
        {"a title", [&] { sql("UPDATE tasks SET title = 'Beta 2' WHERE id = 'b'"); }},
        {"a task finished", [&] { sql("UPDATE tasks SET status = 'done' WHERE id = 'a'"); }},
        {"a task moved", [&] { sql("UPDATE tasks SET project_id = 'P2' WHERE id = 'e'"); }},
        {"a blocker added",
         [&] { sql("INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('L1', 'c', 'b', 'blocks')"); }},
        {"the blocker finished", [&] { sql("UPDATE tasks SET status = 'done' WHERE id = 'c'"); }},
        {"the blocker reopened", [&] { sql("UPDATE tasks SET status = 'open' WHERE id = 'c'"); }},
        {"the blocker deleted", [&] { sql("DELETE FROM tasks WHERE id = 'c'"); }},
        {"an occurrence ticked",
         [&] {
           // Changes what the list shows for b (its last done slot and time) without writing to
           // the tasks table.
           sql("INSERT INTO occurrences (id, task_id, slot, done_at) VALUES ('O1', 'b', '2025-03-03', '2025-03-03')");
         }},
        {"the occurrence unticked", [&] { sql("UPDATE occurrences SET done_at = NULL WHERE id = 'O1'"); }},
        {"a task deleted", [&] { sql("DELETE FROM tasks WHERE id = 'd'"); }},
        {"nothing", [] {}},
    };
    HeldList held;
    held.apply(read(project, std::nullopt));
    ASSERT_TRUE(held.mark);
    for (const auto& [what, write] : writes) {
      write();
      TaskListChanges changes = read(project, held.mark);
      // Without this check a whole answer to every read would also pass the comparison below, and
      // following would go untested.
      EXPECT_FALSE(changes.whole) << what;
      // Also moves the held mark on, so the next read covers only the next write.
      held.apply(std::move(changes));
      auto whole = list_tasks(store, project);
      ASSERT_TRUE(whole);
      EXPECT_EQ(held.tasks, *whole) << what;
    }
  }
};

TEST_F(TaskListChangesTest, FollowingEveryProjectsListFromItsMarksGivesTheWholeList) { follow(std::nullopt); }

TEST_F(TaskListChangesTest, FollowingOneProjectsListFromItsMarksGivesTheWholeList) { follow("P1"); }

TEST_F(TaskListChangesTest, AMarkThatCannotBeFollowedGivesTheWholeList) {
  const std::string every = *read(std::nullopt, std::nullopt).mark;
  const std::string one = *read("P1", std::nullopt).mark;
  // The cases share one store and their writes add up, while both marks date from before all of
  // them. The last case clears sqlite_sequence too, because SQLite keeps the highest AUTOINCREMENT
  // key there and would otherwise go on numbering from it after the rows are gone.
  const std::vector<std::tuple<std::string_view, std::function<void()>, std::optional<std::string_view>, std::string>>
      cases = {
          {"another list's mark", [] {}, "P1", every},
          {"a mark that is no mark", [] {}, std::nullopt, "12-zz"},
          {"a renamed project", [&] { sql("UPDATE projects SET name = 'Job' WHERE id = 'P1'"); }, "P1", one},
          {"an archived project", [&] { sql("UPDATE projects SET archived_at = '2025-03-04' WHERE id = 'P2'"); },
           std::nullopt, every},
          {"a log behind the mark", [&] { sql("DELETE FROM task_changes"); sql("DELETE FROM sqlite_sequence"); },
           std::nullopt, every},
      };
  for (const auto& [what, write, project, mark] : cases) {
    write();
    TaskListChanges changes = read(project, mark);
    EXPECT_TRUE(changes.whole) << what;
    auto whole = list_tasks(store, project);
    ASSERT_TRUE(whole);
    EXPECT_EQ(changes.tasks, *whole) << what;
    EXPECT_EQ(changes.tasks.size(), changes.order.size()) << what;
  }
}

TEST_F(TaskListChangesTest, AListWhoseOrderThePageCannotRebuildHasNoMark) {
  add_task("f", "P1", "Zeta", "2025-03-01 10:00:00\u00e9");
  EXPECT_FALSE(read(std::nullopt, std::nullopt).mark);
  // P2 does not hold f yet, so it still gets a mark: one odd created time affects the lists it is
  // in, not the whole store.
  const std::string one = *read("P2", std::nullopt).mark;
  // Brings f into a list that was being followed, so a mark that was good when given must now
  // yield a whole list and no new mark.
  sql("UPDATE tasks SET project_id = 'P2' WHERE id = 'f'");
  TaskListChanges changes = read("P2", one);
  EXPECT_TRUE(changes.whole);
  EXPECT_FALSE(changes.mark);
}

// Reads the list a page at a time as a page holding it does: pages merged,
// then the changes since the first page's mark. `between` runs after the
// first page.
HeldList read_in_pages(Store& store, std::optional<std::string_view> project, std::size_t limit,
                       const std::function<void()>& between, std::vector<std::string>* seen = nullptr) {
  HeldList held;
  std::optional<std::string> after;
  // Bounded, so a page that never ends fails instead of hanging.
  for (int pages = 0; pages < 100; ++pages) {
    const bool first = pages == 0;
    auto page = list_task_page(store, project, after, limit);
    EXPECT_TRUE(page) << (page ? "" : page.error().message);
    if (!page) return held;
    EXPECT_TRUE(page->mark);
    // A later page's mark would be too new. If a is deleted after page one, the second page's mark
    // already counts that deletion, and a would stay in the held list.
    if (first) held.mark = page->mark;
    EXPECT_LE(page->tasks.size(), limit);
    // Ids are noted from the raw page because apply drops the earlier copy of a repeated id, which
    // would hide a row sent twice.
    for (const Task& t : page->tasks) {
      if (seen) seen->push_back(t.id);
    }
    const std::optional<std::string> mark = held.mark;
    // Passed as a partial answer so that apply merges the page instead of replacing the earlier
    // ones. The held mark is handed back in because apply overwrites it.
    held.apply(TaskListChanges{.mark = mark, .whole = false, .tasks = page->tasks, .order = page->order, .removed = {}});
    if (first) between();
    // Only a missing `next` ends the loop; a page with few or no rows does not.
    if (!page->next) break;
    after = page->next;
    EXPECT_LT(pages, 99) << "the pages never end";
  }
  auto changes = list_task_changes(store, project, *held.mark);
  EXPECT_TRUE(changes);
  if (changes) held.apply(std::move(*changes));
  return held;
}

// Task e sits in an archived project and must not appear. Were it let through, its created time
// would put it first, ahead of c.
TEST_F(TaskListChangesTest, PagesCoverTheListOnceInItsOrder) {
  add_project("P3", "Old");
  add_task("e", "P3", "In the archive", "2025-03-03 10:00:00");
  sql("UPDATE projects SET archived_at = '2025-03-04' WHERE id = 'P3'");
  for (std::optional<std::string_view> project : {std::optional<std::string_view>(), std::optional<std::string_view>("P1")}) {
    auto whole = list_tasks(store, project);
    ASSERT_TRUE(whole);
    for (std::size_t limit : {1u, 2u, 3u, 10u}) {
      std::vector<std::string> seen;
      HeldList held = read_in_pages(store, project, limit, [] {}, &seen);
      EXPECT_EQ(held.tasks, *whole) << limit;
      // Sorting puts equal ids side by side, which adjacent_find needs to spot a repeat.
      std::ranges::sort(seen);
      EXPECT_EQ(std::ranges::adjacent_find(seen), seen.end()) << limit;
      EXPECT_EQ(seen.size(), whole->size()) << limit;
    }
  }
  // "z" sorts after every stored id, so the page is empty and must not name a next one.
  auto past_the_end = list_task_page(store, std::nullopt, "z", 5);
  ASSERT_TRUE(past_the_end);
  EXPECT_TRUE(past_the_end->tasks.empty());
  EXPECT_FALSE(past_the_end->next);
}

// Pages go by id, so "0" falls before the position already reached and can arrive only through the
// closing changes read. "e" falls after it, so both a page and the changes can bring it, and it
// must still be held once.
TEST_F(TaskListChangesTest, WritesWhilePagesAreReadEndInTheList) {
  // The first page of one holds "a"; the rest are read after the writes.
  const std::vector<std::pair<std::string_view, std::function<void()>>> writes = {
      {"a task added before the pages read", [&] { add_task("0", "P1", "Zero", "2025-03-05 10:00:00"); }},
      {"a task added after them", [&] { add_task("e", "P1", "Epsilon", "2025-03-01 10:00:00"); }},
      {"a read task deleted", [&] { sql("DELETE FROM tasks WHERE id = 'a'"); }},
      {"a read task changed", [&] { sql("UPDATE tasks SET status = 'done' WHERE id = 'a'"); }},
      {"a task still to read deleted", [&] { sql("DELETE FROM tasks WHERE id = 'd'"); }},
      {"a task still to read moved away", [&] { sql("UPDATE tasks SET project_id = 'P2' WHERE id = 'b'"); }},
  };
  for (const auto& [what, write] : writes) {
    // Each case starts again from the same four tasks, so one case's write does not reach the
    // next.
    sql("DELETE FROM tasks");
    add_task("a", "P1", "Alpha", "2025-03-01 10:00:00");
    add_task("b", "P1", "Beta", "2025-03-01 10:00:00");
    add_task("c", "P2", "Gamma", "2025-03-02 09:00:00");
    add_task("d", "P1", "Delta", "2025-02-01 08:00:00", "done");
    HeldList held = read_in_pages(store, "P1", 1, write);
    auto whole = list_tasks(store, "P1");
    ASSERT_TRUE(whole);
    EXPECT_EQ(held.tasks, *whole) << what;
  }
}

}  // namespace
}  // namespace vantu::store
