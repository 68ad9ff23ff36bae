/*
 * Runs the task reads against a real store filled with plain SQL and compares what they give with
 * rows whose content is known. The fixture helpers put in projects and tasks, raw UPDATE and
 * INSERT statements add links, ticks and odd values, and the reads are then called on that same
 * store. get_task serves as the yardstick: the list over several projects must give the same tasks
 * as reading them one by one. A separate test asks SQLite for its query plans, so a changed index
 * or statement can fail here although the results stay right.
 */
#include "core/store/tasks.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "core/store/task_list_sql.h"
#include "core/store/tasks_test_fixture.h"
#include "core/store/time.h"

namespace vantu::store {
namespace {

// Both helpers record a failed read as a test failure and then return an empty or false value, so
// a test goes on to its own comparison instead of dereferencing an error.
class TaskReadTest : public TaskStoreTest {
 protected:
  // The project has to be there before a task is read, since get_task reports the project's name
  // with the task.
  void SetUp() override { add_project("P1", "Home"); }

  // Keeps the order of the list, so comparing the ids checks the sorting as well as which tasks
  // are in it.
  std::vector<std::string> ids(const DbResult<std::vector<Task>>& tasks) {
    EXPECT_TRUE(tasks) << (tasks ? "" : tasks.error().message);
    std::vector<std::string> out;
    if (tasks) {
      for (const Task& t : *tasks) out.push_back(t.id);
    }
    return out;
  }

  bool blocked(std::string_view id) {
    // Two layers are opened here: the outer one is the database result, the inner one says whether
    // the task exists. A missing task fails the expectation and counts as not blocked.
    auto t = get_task(store, id);
    EXPECT_TRUE(t && *t);
    return t && *t && (*t)->blocked;
  }
};

// The members not set in `expected` are part of the check too: a plain task in an unshared project
// is editable, not blocked and has no last tick. created_at comes from the default argument of
// add_task.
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

  // Compared as one string because the order of the members counts, and because absent values must
  // appear as null instead of being left out.
  EXPECT_EQ(json::dump(to_json(**t)),
            R"({"can_edit":true,"read_only_reason":null,"membership_role":null,"id":"T1","project_id":"P1",)"
            R"("project_name":"Home","title":"Call the plumber","details":"ask about the boiler","priority":"high",)"
            R"("status":"open","created_at":"2025-03-01 10:00:00","due_date":"2025-03-07","due_time":"09:30",)"
            R"("blocked":false,"estimate_minutes":45,"remind_offset":"15m","origin":"voice",)"
            R"("repeat":"daily;from=2025-03-01","last_done_slot":null,"last_done_at":null})");

  // An unknown id is a successful read holding nothing, so callers can tell it from a database
  // error.
  auto missing = get_task(store, "nope");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

// B has two blockers, A and C, and stays blocked until both are done. The link runs from the
// blocker to the blocked task, so A and C themselves are free.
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

  // With A done and C waiting, one unfinished blocker is left and B is still blocked. Only
  // finishing C as well frees it.
  sql("UPDATE tasks SET status = 'done' WHERE id = 'A'");
  sql("UPDATE tasks SET status = 'waiting' WHERE id = 'C'");  // any status but done still blocks
  EXPECT_TRUE(blocked("B"));
  sql("UPDATE tasks SET status = 'done' WHERE id = 'C'");
  EXPECT_FALSE(blocked("B"));
}

TEST_F(TaskReadTest, LastDoneComesFromTheLatestTickedSlot) {
  add_task("R", "P1", "water plants");
  // The slot of 2025-03-03 is the latest but has no done time, so the answer must be 2025-03-02,
  // with the slot and the done time taken from the same row.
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
  // SQLite keeps text in a number column when it cannot convert it. The estimate is optional, so
  // such a value reads as none and the task stays in the list.
  sql("UPDATE tasks SET estimate_minutes = 'abc' WHERE id = 'T1'");
  auto tasks = list_tasks(store, std::nullopt);
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 1u);
  EXPECT_EQ((*tasks)[0].estimate_minutes, std::nullopt);

  // A required text that is not text fails the whole list.
  add_task("T2", "P1", "fine");
  // x'41' is a blob, which SQLite does not turn into text even though its byte is a letter. T2 is
  // fine, but the list gives an error and not a shorter list that would hide the bad row.
  sql("UPDATE tasks SET title = x'41' WHERE id = 'T1'");
  EXPECT_FALSE(list_tasks(store, std::nullopt));
  EXPECT_FALSE(get_task(store, "T1"));
}

// done-today is the newest task and still comes last, because the finished state sorts before the
// creation time. The other three follow from newest to oldest.
TEST_F(TaskReadTest, ListOrderAndArchivedProjects) {
  add_task("open-today", "P1", "a", "2025-03-07 09:00:00");
  add_task("done-today", "P1", "b", "2025-03-07 10:00:00", "done");
  add_task("open-yesterday", "P1", "c", "2025-03-06 09:00:00");
  add_task("odd-status", "P1", "d", "2025-03-05 09:00:00", "Done");  // not exactly done: unfinished
  EXPECT_EQ(ids(list_tasks(store, std::nullopt)),
            (std::vector<std::string>{"open-today", "open-yesterday", "odd-status", "done-today"}));

  add_project("P2", "Old");
  add_task("archived", "P2", "e");
  // Archiving hides P2's task from the list over all projects, which stays at four, while asking
  // for P2 by its id still shows it.
  sql("UPDATE projects SET archived_at = '2025-03-01' WHERE id = 'P2'");
  EXPECT_EQ(ids(list_tasks(store, std::nullopt)).size(), 4u);
  EXPECT_EQ(ids(list_tasks(store, "P2")), std::vector<std::string>{"archived"});
  EXPECT_EQ(ids(list_tasks(store, "P1")).size(), 4u);
}

TEST_F(TaskReadTest, TasksMadeInTheSameSecondKeepTheOrderTheyWereStored) {
  add_project("P2", "Work");
  // Out of id order, over two projects, with statuses that sort apart in the
  // project index but not in the list.
  for (std::string_view id : {"c", "a", "d", "b"}) add_task(id, "P1", id, "2025-03-07 09:00:00", "open");
  add_task("w", "P1", "w", "2025-03-07 09:00:00", "waiting");
  add_task("e", "P2", "e", "2025-03-07 09:00:00", "open");
  add_task("z", "P1", "z", "2025-03-07 09:00:00", "open");
  add_task("y", "P1", "y", "2025-03-07 09:00:00", "done");
  add_task("x", "P1", "x", "2025-03-07 09:00:00", "done");
  // With equal creation times the order falls back to the row id, that is, the order of the
  // inserts. The waiting w stays between b and z, and y comes before x although the ids sort the
  // other way.
  EXPECT_EQ(ids(list_tasks(store, "P1")), (std::vector<std::string>{"c", "a", "d", "b", "w", "z", "y", "x"}));
  // The same order holds across projects: e from P2 stands between w and z, where it was inserted.
  EXPECT_EQ(ids(list_tasks(store, std::nullopt)),
            (std::vector<std::string>{"c", "a", "d", "b", "w", "e", "z", "y", "x"}));
}

// Every project's list is read apart (projects, links, occurrences, tasks)
// and must give each task exactly as the one statement of get_task does, in
// the list order; what that statement refuses fails the list with its error.
TEST_F(TaskReadTest, EveryProjectListIsEachTaskAsGetTaskReadsIt) {
  add_project("P2", "Shared");
  add_project("P3", "Old");
  add_project("P4", "Private");
  sql("UPDATE projects SET archived_at = '2025-01-01' WHERE id = 'P3'");
  sql("UPDATE projects SET ai_excluded = 1 WHERE id = 'P4'");
  // Spreads 40 tasks evenly, ten to a project, over three days and three statuses. T05, for
  // example, lands in P2, created on 2025-03-03 and waiting, while T00 lands in P1, created on
  // 2025-03-01 and done.
  for (int i = 0; i < 40; ++i) {
    add_task(fmt::format("T{:02}", i), fmt::format("P{}", 1 + i % 4), fmt::format("task {}", i),
             fmt::format("2025-03-0{} 10:00:00", 1 + i % 3), i % 3 == 0 ? "done" : (i % 5 == 0 ? "waiting" : "open"));
  }
  // The remainder 1 picks T01, T05, T09 and so on, which are exactly the tasks of P2, so full rows
  // and nearly empty ones are mixed in one list.
  sql("UPDATE tasks SET details = 'd', priority = 'high', due_date = '2025-03-07', due_time = '09:30', "
      "estimate_minutes = 30, remind_offset = '15m', origin = 'mcp', repeat = 'daily;from=2025-03-01' "
      "WHERE CAST(substr(id, 2) AS INTEGER) % 4 = 1");
  sql("UPDATE tasks SET estimate_minutes = 'soon' WHERE id = 'T08'");
  // Blocked by an open, a waiting and a finished blocker; a related link.
  sql("INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('L1', 'T01', 'T04', 'blocks'), "
      "('L2', 'T05', 'T07', 'blocks'), ('L3', 'T00', 'T08', 'blocks'), ('L4', 'T01', 'T13', 'related'), "
      "('L5', 'T03', 'T11', 'blocks'), ('L6', 'T04', 'T11', 'blocks')");
  // Ticks, two on one slot, and one not yet done.
  sql("INSERT INTO occurrences (id, task_id, slot, done_at) VALUES "
      "('o1', 'T04', '2025-03-01', '2025-03-01T08:00:00.000Z'), ('o2', 'T04', '2025-03-03', 'first'), "
      "('o3', 'T04', '2025-03-03', 'second'), ('o4', 'T08', '2025-03-04', NULL), "
      "('o5', 'T08', '2025-03-02', '2025-03-02T08:00:00.000Z'), ('o6', 'T02', '2025-03-05', 'x')");
  // Shared, and only viewed: its tasks are listed read-only.
  sql("UPDATE projects SET shared = 1 WHERE id = 'P2'");
  sql("UPDATE project_permissions SET role = 'viewer' WHERE project_id = 'P2'");

  // Builds the wanted list without calling the list code: the ids come from a sorting query
  // written out here, and each task is then read alone by get_task.
  auto expected = [&](std::string_view where) {
    auto order = query_rows(store,
                            "SELECT t.id FROM tasks t JOIN projects p ON p.id = t.project_id WHERE " +
                                std::string(where) + " ORDER BY t.status <> 'done' DESC, t.created_at DESC, t.rowid",
                            read_text);
    std::vector<Task> tasks;
    for (const std::string& id : order.value()) tasks.push_back(get_task(store, id).value().value());
    return tasks;
  };
  auto every = expected("p.archived_at IS NULL");
  auto for_ai = expected("p.archived_at IS NULL AND NOT p.ai_excluded = 1");
  // P3 is archived, which leaves 30 of the 40 tasks, and leaving out P4 as well gives the 20 for
  // the AI.
  ASSERT_EQ(every.size(), 30u);
  ASSERT_EQ(for_ai.size(), 20u);
  // The exact counts keep the comparison below from passing on empty data. Blocked are T04, T07
  // and T11. T04 and T08 have a last tick, while T02's is in the archived project. The ten
  // read-only tasks are those of P2.
  EXPECT_EQ(std::ranges::count_if(every, [](const Task& t) { return t.blocked; }), 3);
  EXPECT_EQ(std::ranges::count_if(every, [](const Task& t) { return t.last_done_slot.has_value(); }), 2);
  EXPECT_EQ(std::ranges::count_if(every, [](const Task& t) { return !t.can_edit; }), 10);
  EXPECT_EQ(list_tasks(store, std::nullopt).value(), every);
  EXPECT_EQ(list_tasks_for_ai(store).value(), for_ai);

  // An odd value in an archived project is never read; in a listed task, a
  // last tick or a project name the strict read refuses fails the list as
  // the task itself fails.
  sql("UPDATE tasks SET title = x'41' WHERE id = 'T10'");
  EXPECT_EQ(list_tasks(store, std::nullopt).value(), every);
  // The changes add up, as the first is not undone before the second. T08 shows the error of its
  // odd slot, since o5 is its latest finished tick. T04 has good ticks of its own and so shows the
  // error of P1's name, which is not valid UTF-8.
  for (std::string_view odd : {"UPDATE occurrences SET slot = x'41' WHERE id = 'o5'",
                               "UPDATE projects SET name = CAST(x'ff' AS TEXT) WHERE id = 'P1'"}) {
    sql(odd);
    auto listed = list_tasks(store, std::nullopt);
    auto one = get_task(store, odd.find("o5") != std::string_view::npos ? "T08" : "T04");
    ASSERT_FALSE(listed) << odd;
    ASSERT_FALSE(one) << odd;
    EXPECT_EQ(listed.error().message, one.error().message) << odd;
    EXPECT_FALSE(list_tasks_for_ai(store)) << odd;
  }
}

// The plans SQLite makes for the lists: one project goes through the project
// index, every project through the table once, each project and its access
// found by index, and nothing per task scans a table.
TEST_F(TaskReadTest, ListsUseTheIndexes) {
  // Column 3 of EXPLAIN QUERY PLAN is the readable step. Each step is put on a line of its own so
  // that the checks can match up to the line's end.
  auto plan = [&](std::string_view sql, auto... args) {
    auto rows = query_rows(
        store, "EXPLAIN QUERY PLAN " + std::string(sql), [](const Row& r) { return r.text(3); }, args...);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().message);
    std::string text;
    for (const std::string& row : rows.value_or(std::vector<std::string>{})) text += row + "\n";
    return text;
  };
  // The added line break makes the step match only up to the end of its line. "SCAN t" therefore
  // finds a bare scan of the table but not "SCAN t USING INDEX ...".
  auto has = [](const std::string& plan, std::string_view step) {
    return plan.find(std::string(step) + "\n") != std::string::npos;
  };
  // Either index that leads with the project serves; SQLite picks between
  // them by its own costs.
  auto searches_project = [&](const std::string& plan, std::string_view terms) {
    return has(plan, fmt::format("SEARCH t USING INDEX idx_tasks_project_status ({})", terms)) ||
           has(plan, fmt::format("SEARCH t USING INDEX idx_tasks_project_status_origin ({})", terms));
  };
  // The work done for each task: find its incoming links, look up each blocker by id and find its
  // ticks. Without an index, each of these would read a table again for each task listed.
  const std::string per_task_steps[] = {"SEARCH l USING INDEX idx_links_to (to_task=?)",
                                        "SEARCH b USING INDEX sqlite_autoindex_tasks_1 (id=?)",
                                        "SEARCH o USING INDEX idx_occurrences_task (task_id=?)"};

  const std::string one = plan(list_tasks_sql(true), "P1");
  EXPECT_TRUE(searches_project(one, "project_id=?")) << one;
  EXPECT_FALSE(has(one, "SCAN t")) << one;
  const std::string every = plan(list_tasks_sql(false));
  EXPECT_TRUE(has(every, "SCAN t")) << every;
  for (const std::string& list : {one, every}) {
    EXPECT_TRUE(has(list, "SEARCH p USING INDEX sqlite_autoindex_projects_1 (id=?)")) << list;
    // SQLite builds an automatic index itself while the statement runs, so the access of a project
    // is looked up and not scanned for each task.
    EXPECT_TRUE(has(list, "SEARCH a USING AUTOMATIC COVERING INDEX (project_id=?)")) << list;
    for (const std::string& step : per_task_steps) EXPECT_TRUE(has(list, step)) << list;
  }

  // Every project's list read apart: one pass over each table, with the
  // blockers and the last ticks found by index.
  const auto& apart = every_task_list_sql();
  const std::string blockers = plan(apart[1]);
  EXPECT_TRUE(has(blockers, "SEARCH b USING INDEX sqlite_autoindex_tasks_1 (id=?)")) << blockers;
  EXPECT_FALSE(has(blockers, "SCAN b")) << blockers;
  const std::string ticks = plan(apart[2]);
  EXPECT_TRUE(has(ticks, "SCAN occurrences USING INDEX idx_occurrences_task")) << ticks;
  EXPECT_TRUE(has(ticks, "SEARCH o USING INDEX idx_occurrences_task (task_id=?)")) << ticks;
  EXPECT_FALSE(has(ticks, "SCAN o")) << ticks;
  // The whole plan is compared here, not one step, so a sort or a join added to the task statement
  // fails the test too.
  EXPECT_EQ(plan(apart[3]), "SCAN t\n");
  const std::string listed = plan(apart[0]);
  EXPECT_TRUE(has(listed, "SEARCH p USING INDEX sqlite_autoindex_projects_1 (id=?)")) << listed;

  // Each combination of status filter and details is its own SQL text and gets its own plan. With
  // a status, the index must narrow by both the project and the status.
  for (bool details : {false, true}) {
    const std::string any = plan(task_lines_sql(false, details), "P1");
    EXPECT_TRUE(searches_project(any, "project_id=?")) << any;
    const std::string one_status = plan(task_lines_sql(true, details), "P1", "open");
    EXPECT_TRUE(searches_project(one_status, "project_id=? AND status=?"))
        << one_status;
    for (const std::string& lines : {any, one_status}) {
      EXPECT_FALSE(has(lines, "SCAN t")) << lines;
      EXPECT_TRUE(has(lines, per_task_steps[0])) << lines;
    }
  }
}

TEST_F(TaskReadTest, TaskLinesShowWhatTheListShows) {
  add_task("T1", "P1", "Call the plumber", "2025-03-01 10:00:00");
  add_task("T2", "P1", "Pay", "2025-03-02 10:00:00", "done");
  add_task("T3", "P1", "Odd", "2025-03-03 10:00:00", "waiting");
  sql("UPDATE tasks SET details = 'ask', priority = 'high', due_date = '2025-03-07', due_time = '09:30', "
      "estimate_minutes = 45 WHERE id = 'T1'");
  sql("UPDATE tasks SET estimate_minutes = 'abc' WHERE id = 'T3'");
  sql("INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('L1', 'T3', 'T1', 'blocks')");
  auto lines = [&](std::optional<std::string_view> status, bool details) {
    std::vector<std::string> out;
    // The line is formatted inside the callback because its texts point into the current row.
    // Keeping the TaskLine for later would leave them dangling.
    auto count = for_each_task_line(store, "P1", status, details, [&](const TaskLine& t) {
      // A dash stands for an absent text and -1 for an absent estimate, so T3's estimate of 'abc'
      // shows up as -1.
      out.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", t.id, t.title, t.priority, t.due_date.value_or("-"),
                                t.due_time.value_or("-"), t.estimate_minutes ? *t.estimate_minutes : -1, t.blocked,
                                t.details.value_or("-")));
    });
    EXPECT_TRUE(count && *count == out.size());
    return out;
  };
  // T2 is newer than T1 but done, so it comes last. T1 is blocked by the waiting T3.
  EXPECT_EQ(lines(std::nullopt, true),
            (std::vector<std::string>{"T3|Odd|normal|-|-|-1|false|-", "T1|Call the plumber|high|2025-03-07|09:30|45|true|ask",
                                      "T2|Pay|normal|-|-|-1|false|-"}));
  // T1 has details, yet the line carries none when they are not asked for.
  EXPECT_EQ(lines("open", false), (std::vector<std::string>{"T1|Call the plumber|high|2025-03-07|09:30|45|true|-"}));
  EXPECT_EQ(lines("Open", true), std::vector<std::string>{});
}

TEST_F(TaskReadTest, ResolveTaskId) {
  add_task("T1", "P1", "Buy milk", "2025-03-01 10:00:00");
  add_task("T2", "P1", "buy MILK", "2025-03-02 10:00:00");
  // A lookup that finds nothing is a success holding none, so the helper reports only database
  // errors as failures.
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
  // The batch's own creation wins although T1 and T2 carry the same title in the store. The map is
  // looked up by the lowered title, so its keys must be stored lower-cased.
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

  // A task that is gone is an error here, not an empty value. For the details this matters most,
  // as none already means that the task exists without details.
  sql("DELETE FROM tasks WHERE id = 'T1'");
  auto title = task_title(store, "T1");
  ASSERT_FALSE(title);
  EXPECT_TRUE(title.error().is_no_rows());
  auto details = task_details(store, "T1");
  ASSERT_FALSE(details);
  EXPECT_TRUE(details.error().is_no_rows());
}

// Auckland is at least twelve hours ahead of UTC, so for about half of each day its date differs
// from the UTC one and a zone that was ignored would show.
TEST(TodayDate, IsTodayInTheZoneAsADayNumber) {
  EXPECT_EQ(today_date("Pacific/Auckland"), *occurrences::parse_date(today_in_zone("Pacific/Auckland")));
  EXPECT_EQ(today_date(std::nullopt), *occurrences::parse_date(today_in_zone(std::nullopt)));
}

}  // namespace
}  // namespace vantu::store
