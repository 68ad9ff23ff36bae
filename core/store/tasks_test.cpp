#include "core/store/tasks.h"

#include <gtest/gtest.h>

#include "core/store/tasks_test_fixture.h"
#include "core/store/time.h"

namespace vantu::store {
namespace {

class TaskReadTest : public TaskStoreTest {
 protected:
  void SetUp() override { add_project("P1", "Home"); }

  std::vector<std::string> ids(const DbResult<std::vector<Task>>& tasks) {
    EXPECT_TRUE(tasks) << (tasks ? "" : tasks.error().message);
    std::vector<std::string> out;
    if (tasks) {
      for (const Task& t : *tasks) out.push_back(t.id);
    }
    return out;
  }

  bool blocked(std::string_view id) {
    auto t = get_task(store, id);
    EXPECT_TRUE(t && *t);
    return t && *t && (*t)->blocked;
  }
};

TEST_F(TaskReadTest, GetTaskReadsEveryFieldAndWritesThemInOrder) {
  add_task("T1", "P1", "Call the plumber");
  sql("UPDATE tasks SET details = 'ask about the boiler', priority = 'high', due_date = '2025-03-07', "
      "due_time = '09:30', estimate_minutes = 45, remind_offset = '15m', origin = 'voice', "
      "repeat = 'daily;from=2025-03-01' WHERE id = 'T1'");

  auto t = get_task(store, "T1");
  ASSERT_TRUE(t && *t);
  Task expected;
  expected.id = "T1";
  expected.project_id = "P1";
  expected.project_name = "Home";
  expected.title = "Call the plumber";
  expected.details = "ask about the boiler";
  expected.priority = "high";
  expected.status = "open";
  expected.created_at = "2025-03-01 10:00:00";
  expected.due_date = "2025-03-07";
  expected.due_time = "09:30";
  expected.estimate_minutes = 45;
  expected.remind_offset = "15m";
  expected.origin = "voice";
  expected.repeat = "daily;from=2025-03-01";
  EXPECT_EQ(**t, expected);

  EXPECT_EQ(json::dump(to_json(**t)),
            R"({"can_edit":true,"read_only_reason":null,"membership_role":null,"id":"T1","project_id":"P1",)"
            R"("project_name":"Home","title":"Call the plumber","details":"ask about the boiler","priority":"high",)"
            R"("status":"open","created_at":"2025-03-01 10:00:00","due_date":"2025-03-07","due_time":"09:30",)"
            R"("blocked":false,"estimate_minutes":45,"remind_offset":"15m","origin":"voice",)"
            R"("repeat":"daily;from=2025-03-01","last_done_slot":null,"last_done_at":null})");

  auto missing = get_task(store, "nope");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST_F(TaskReadTest, BlockedOnlyByUnfinishedBlockers) {
  add_task("A", "P1", "blocker");
  add_task("B", "P1", "blocked");
  add_task("C", "P1", "other blocker");
  add_task("D", "P1", "related");
  sql("INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('L1', 'A', 'B', 'blocks')");
  sql("INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('L2', 'C', 'B', 'blocks')");
  sql("INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('L3', 'D', 'A', 'related')");
  EXPECT_TRUE(blocked("B"));
  EXPECT_FALSE(blocked("A"));  // the blocker itself, and a related link, are not blocked
  EXPECT_FALSE(blocked("D"));

  sql("UPDATE tasks SET status = 'done' WHERE id = 'A'");
  sql("UPDATE tasks SET status = 'waiting' WHERE id = 'C'");  // any status but done still blocks
  EXPECT_TRUE(blocked("B"));
  sql("UPDATE tasks SET status = 'done' WHERE id = 'C'");
  EXPECT_FALSE(blocked("B"));
}

TEST_F(TaskReadTest, LastDoneComesFromTheLatestTickedSlot) {
  add_task("R", "P1", "water plants");
  sql("INSERT INTO occurrences (id, task_id, slot, done_at, origin) VALUES "
      "('R@2025-03-01', 'R', '2025-03-01', '2025-03-01T08:00:00.000Z', 'app'), "
      "('R@2025-03-02', 'R', '2025-03-02', '2025-03-02T08:00:00.000Z', 'app'), "
      "('R@2025-03-03', 'R', '2025-03-03', NULL, 'app')");
  auto t = get_task(store, "R");
  ASSERT_TRUE(t && *t);
  EXPECT_EQ((*t)->last_done_slot, "2025-03-02");
  EXPECT_EQ((*t)->last_done_at, "2025-03-02T08:00:00.000Z");
}

TEST_F(TaskReadTest, OddValuesInTheRow) {
  add_task("T1", "P1", "estimate as text");
  sql("UPDATE tasks SET estimate_minutes = 'abc' WHERE id = 'T1'");
  auto tasks = list_tasks(store, std::nullopt);
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 1u);
  EXPECT_EQ((*tasks)[0].estimate_minutes, std::nullopt);

  // A required text that is not text fails the whole list.
  add_task("T2", "P1", "fine");
  sql("UPDATE tasks SET title = x'41' WHERE id = 'T1'");
  EXPECT_FALSE(list_tasks(store, std::nullopt));
  EXPECT_FALSE(get_task(store, "T1"));
}

TEST_F(TaskReadTest, ListOrderAndArchivedProjects) {
  add_task("open-today", "P1", "a", "2025-03-07 09:00:00");
  add_task("done-today", "P1", "b", "2025-03-07 10:00:00", "done");
  add_task("open-yesterday", "P1", "c", "2025-03-06 09:00:00");
  add_task("odd-status", "P1", "d", "2025-03-05 09:00:00", "Done");  // not exactly done: unfinished
  EXPECT_EQ(ids(list_tasks(store, std::nullopt)),
            (std::vector<std::string>{"open-today", "open-yesterday", "odd-status", "done-today"}));

  add_project("P2", "Old");
  add_task("archived", "P2", "e");
  sql("UPDATE projects SET archived_at = '2025-03-01' WHERE id = 'P2'");
  EXPECT_EQ(ids(list_tasks(store, std::nullopt)).size(), 4u);
  EXPECT_EQ(ids(list_tasks(store, "P2")), std::vector<std::string>{"archived"});
  EXPECT_EQ(ids(list_tasks(store, "P1")).size(), 4u);
}

TEST_F(TaskReadTest, ResolveTaskId) {
  add_task("T1", "P1", "Buy milk", "2025-03-01 10:00:00");
  add_task("T2", "P1", "buy MILK", "2025-03-02 10:00:00");
  auto resolve = [&](std::optional<std::string_view> id, std::optional<std::string_view> title,
                     const CreatedTitles& created = {}) {
    auto r = resolve_task_id(store, id, title, created);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? *r : std::nullopt;
  };
  EXPECT_EQ(resolve("T1", std::nullopt), "T1");
  EXPECT_EQ(resolve(" T1", std::nullopt), std::nullopt);  // the id is compared as given
  EXPECT_EQ(resolve("nope", "Buy milk"), std::nullopt);   // an unknown id does not fall back to the title
  EXPECT_EQ(resolve("   ", "Buy milk"), "T2");            // a blank id does; the newest of either case wins
  EXPECT_EQ(resolve(std::nullopt, "  BUY milk "), "T2");
  EXPECT_EQ(resolve(std::nullopt, "Buy milk", {{"buy milk", "NEW"}}), "NEW");
  EXPECT_EQ(resolve(std::nullopt, "Ärger", {{"ärger", "NEW"}}), "NEW");  // full lower-casing for the map
  EXPECT_EQ(resolve(std::nullopt, "Sell milk"), std::nullopt);
  EXPECT_EQ(resolve(std::nullopt, " "), std::nullopt);
  EXPECT_EQ(resolve(std::nullopt, std::nullopt), std::nullopt);
}

TEST_F(TaskReadTest, SingleValueReads) {
  add_task("T1", "P1", "Title");
  sql("UPDATE tasks SET details = 'some details' WHERE id = 'T1'");
  EXPECT_EQ(*task_title(store, "T1"), "Title");
  EXPECT_EQ(*task_details(store, "T1"), "some details");
  EXPECT_TRUE(*task_in_project(store, "T1", "P1"));
  EXPECT_FALSE(*task_in_project(store, "T1", "P2"));

  sql("DELETE FROM tasks WHERE id = 'T1'");
  auto title = task_title(store, "T1");
  ASSERT_FALSE(title);
  EXPECT_TRUE(title.error().is_no_rows());
  auto details = task_details(store, "T1");
  ASSERT_FALSE(details);
  EXPECT_TRUE(details.error().is_no_rows());
}

TEST(TodayDate, IsTodayInTheZoneAsADayNumber) {
  EXPECT_EQ(today_date("Pacific/Auckland"), *occurrences::parse_date(today_in_zone("Pacific/Auckland")));
  EXPECT_EQ(today_date(std::nullopt), *occurrences::parse_date(today_in_zone(std::nullopt)));
}

}  // namespace
}  // namespace vantu::store
