/*
 * Tests the task commands on a store seeded with SQL, looking at the answer, at the rows left
 * behind and at how often the pages were told to reload. `changes()` gives the number of those
 * announcements since it was last called, so it starts again from zero and the order of the checks
 * matters. Refused writes are expected to leave both the rows and that count alone.
 */
#include "app/ipc/task_bodies.h"

#include <gtest/gtest.h>

#include "app/ipc/task_bodies_test_fixture.h"
#include "core/store/tasks.h"
#include "shared/occurrences.h"
#include "testing/scoped_env.h"

namespace vantu::ipc {
namespace task_bodies_test {

// Seeds a live project with three tasks and an archived one with a single task. Creation order and
// status disagree on purpose: t2 is the newest but done, so sorting by date alone would wrongly
// put it first.
class TaskReading : public testing::TaskBodiesTest {
 protected:
  void SetUp() override {
    add_project("p1", "Home");
    add_project("p2", "Old", "a2");
    sql("UPDATE projects SET archived_at = '2025-01-01' WHERE id = 'p2'");
    add_task("t1", "p1", "Older open", "2025-03-01 10:00:00");
    add_task("t2", "p1", "Newest but done", "2025-03-05 10:00:00", "done");
    add_task("t3", "p1", "Newer open", "2025-03-02 10:00:00", "waiting");
    add_task("t4", "p2", "In the archive");
  }

  // A failed read becomes a one-item list holding its message, so a comparison prints the reason
  // instead of dereferencing an error.
  std::vector<std::string> ids(const Outcome& listed) {
    std::vector<std::string> out;
    if (!listed) return {"error: " + listed.error()};
    for (const auto& task : *listed) out.push_back(task["id"].get<std::string>());
    return out;
  }
};

TEST_F(TaskReading, ListsUnfinishedFirstAndLeavesArchivedProjectsOut) {
  // t3 is "waiting", which counts as unfinished, and it is newer than t1; t2 comes last because it
  // is done.
  std::vector<std::string> every{"t3", "t1", "t2"};
  EXPECT_EQ(ids(list_tasks(ctx(), std::nullopt)), every);
  // Naming an archived project lists it, though the list over all projects leaves it out.
  EXPECT_EQ(ids(list_tasks(ctx(), "p2")), std::vector<std::string>{"t4"});
  EXPECT_TRUE(list_tasks(ctx(), "")->empty());
  EXPECT_EQ(get_task(ctx(), "nope"), json::Value(nullptr));
  EXPECT_EQ((*get_task(ctx(), "t4"))["project_name"], "Old");
  // Reading must not tell the pages to reload.
  EXPECT_EQ(changes(), 0);
}

TEST_F(TaskReading, FirstRowsOfTheChangesComeWithoutAMark) {
  auto whole = list_task_changes(ctx(), std::nullopt, std::nullopt);
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_TRUE((*whole)["mark"].is_string());
  std::string mark = (*whole)["mark"].get<std::string>();
  struct Case {
    std::optional<std::string> since;
    std::int64_t first;
    std::vector<std::string> ids;
  };
  // Nothing was written since `mark`, so a list of changes would be empty; getting t3 in the
  // second case shows that `first` wins over `since`. The third asks for nine rows of three and
  // gets them all, still without a mark.
  const Case cases[] = {{std::nullopt, 2, {"t3", "t1"}}, {mark, 1, {"t3"}}, {std::nullopt, 9, {"t3", "t1", "t2"}}};
  for (const Case& c : cases) {
    auto part = list_task_changes(ctx(), std::nullopt, c.since, c.first);
    ASSERT_TRUE(part) << part.error();
    std::vector<std::string> got;
    for (const auto& task : (*part)["tasks"]) got.push_back(task["id"].get<std::string>());
    EXPECT_EQ(got, c.ids) << c.first;
    EXPECT_EQ((*part)["order"].size(), c.ids.size());
    EXPECT_EQ((*part)["mark"], json::Value(nullptr));
    EXPECT_EQ((*part)["whole"], false);
  }
  EXPECT_EQ(list_task_changes(ctx(), std::nullopt, std::nullopt, 0).error(),
            "The first rows to list must be at least one.");
  // A later plain read still has all the rows: cutting an answer short leaves the stored list
  // alone.
  EXPECT_EQ((*list_task_changes(ctx(), std::nullopt, std::nullopt))["tasks"], (*whole)["tasks"]);
}

TEST_F(TaskReading, LocationAndOpeningItOnAMap) {
  EXPECT_EQ(task_location(ctx(), "nope"), json::Value(nullptr));
  EXPECT_EQ(task_location(ctx(), "t1"), json::Value(nullptr));
  EXPECT_EQ(open_task_location(ctx(), "t1").error(), "No location written on this task");
  EXPECT_EQ(open_task_location(ctx(), "nope").error(), "No location written on this task");
  // Both refusals come before the browser is asked for anything.
  EXPECT_TRUE(app.desktop.opener->calls().empty());

  // The place is found behind a list dash and a capital L, and loses its closing full stop.
  sql("UPDATE tasks SET details = 'Bring the forms\n- Location: Café Zürich, 5.' WHERE id = 't1'");
  EXPECT_EQ(task_location(ctx(), "t1"), json::Value("Café Zürich, 5"));
  // Pins the search page for the rest of this test, so the expected address does not depend on the
  // surroundings.
  vantu::testing::ScopedEnv maps("VANTU_MAPS_URL", "https://maps.example/search/");
  EXPECT_EQ(open_task_location(ctx(), "t1"), json::Value(nullptr));
  // Non-ASCII letters are encoded byte by byte from UTF-8: é gives %C3%A9 and ü gives %C3%BC.
  EXPECT_EQ(
      app.desktop.opener->calls(),
      std::vector<std::string>{"open_url https://maps.example/search/?api=1&query=Caf%C3%A9%20Z%C3%BCrich%2C%205"});

  app.desktop.opener->fail("open_url", "no browser");
  EXPECT_EQ(open_task_location(ctx(), "t1").error(), "could not open Maps: no browser");
}

using TaskEditing = testing::TaskBodiesTest;

TEST_F(TaskEditing, TitlesDueTimesAndTheirRefusals) {
  add_project("p1", "Home");
  add_task("t1", "p1", "Keep me");
  // One character over the limit; the 500 characters used further down are the longest title that
  // passes.
  std::string long_title(501, 'x');
  EXPECT_EQ(rename_task(ctx(), "t1", long_title).error(),
            "That title is longer than 500 characters. Titles are re-sent to the model in every later capture, so a "
            "long one costs more than the task it is on - put the detail in the task's details instead.");
  EXPECT_EQ(value("SELECT title FROM tasks"), "Keep me");
  EXPECT_EQ(changes(), 0);
  EXPECT_EQ(rename_task(ctx(), "t1", std::string(500, 'y')), json::Value(nullptr));
  EXPECT_EQ(changes(), 1);

  // The date is held to its shape only, so 2026-13-45 is stored as given while 2026-1-5 below is
  // refused. The time is trimmed and padded, from " 9:05 " to 09:05.
  ASSERT_TRUE(set_task_due(ctx(), "t1", "2026-13-45", " 9:05 "));
  EXPECT_EQ(value("SELECT due_date || ' ' || due_time FROM tasks"), "2026-13-45 09:05");
  // A time cannot stand without a date: clearing the date clears the time sent along with it.
  ASSERT_TRUE(set_task_due(ctx(), "t1", std::nullopt, "09:00"));
  EXPECT_EQ(value("SELECT coalesce(due_date, due_time, 'none') FROM tasks"), "none");
  EXPECT_EQ(set_task_due(ctx(), "t1", "2026-1-5", std::nullopt).error(),
            "'2026-1-5' is not a date I can read (YYYY-MM-DD)");
  EXPECT_EQ(set_task_due(ctx(), "t1", "2026-01-05", "24:00").error(), "'24:00' is not a time I can read (HH:MM)");
  EXPECT_EQ(set_task_estimate(ctx(), "t1", 0).error(), "An estimate is a whole number of minutes, at least 1");
  EXPECT_EQ(set_task_origin(ctx(), "t1", "MCP").error(), "'MCP' is not an origin a person can assign");
  EXPECT_EQ(rename_task(ctx(), "nope", "Title").error(), "Task not found");
  // Only the two set_task_due calls that succeeded count; the refusals around them add nothing.
  EXPECT_EQ(changes(), 2);

  // Neither the task nor the body is good here, and the message shows that the body is judged
  // first.
  EXPECT_EQ(add_comment(ctx(), "nope", "   ").error(), "A comment cannot be empty");
  auto comment = add_comment(ctx(), "t1", " looks good ");
  ASSERT_TRUE(comment) << comment.error();
  EXPECT_EQ((*comment)["body"], "looks good");
  EXPECT_EQ((*comment)["origin"], "manual");
}

TEST_F(TaskEditing, StatusTicksARepeatingTaskAndSetsAPlainOne) {
  add_project("p1", "Home");
  add_task("plain", "p1", "Plain", "2025-03-01 10:00:00", "done");
  add_task("daily", "p1", "Daily");
  add_task("weekly", "p1", "Weekly");
  // The rules and dates are built from the current day, so the test holds on whichever day it
  // runs.
  auto today = store::today_date(std::nullopt);
  sql("UPDATE tasks SET repeat = 'daily;from=2025-01-01', due_date = ?1 WHERE id = 'daily'", occurrences::format_date(today));
  static constexpr const char* kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  // Puts the weekly slot on tomorrow. weekday() counts from 0 for Monday, to match kDays; on a
  // Sunday, (6 + 1) % 7 gives 0, "mon".
  sql("UPDATE tasks SET repeat = ?1 WHERE id = 'weekly'",
      std::string("weekly:") + kDays[(occurrences::weekday(today) + 1) % 7] + ";from=2025-01-01");

  EXPECT_EQ(set_task_status(ctx(), "daily", "done"), json::Value(1));
  // Ticking a repeating task does not finish it: it stays open and its due date moves on one day.
  EXPECT_EQ(value("SELECT status || ' ' || due_date FROM tasks WHERE id = 'daily'"),
            "open " + occurrences::format_date(today + 1));
  // Today's slot is already ticked, so nothing is written, yet the call succeeds and is announced,
  // hence two changes.
  EXPECT_EQ(set_task_status(ctx(), "daily", "done"), json::Value(0));
  EXPECT_EQ(changes(), 2);

  auto off_day = set_task_status(ctx(), "weekly", "done");
  ASSERT_FALSE(off_day);
  EXPECT_EQ(off_day.error(), "Next due tomorrow");
  EXPECT_EQ(changes(), 0);

  // The status is matched by exact case: "DONE" is not "done", so the finished task is left open
  // without a completion time.
  EXPECT_EQ(set_task_status(ctx(), "plain", "DONE"), json::Value(1));
  EXPECT_EQ(value("SELECT status || ' ' || coalesce(completed_at, 'none') FROM tasks WHERE id = 'plain'"), "open none");
  // An unknown task is no error here: it answers zero rows and, being a success, is still
  // announced.
  EXPECT_EQ(set_task_status(ctx(), "nope", "done"), json::Value(0));
  EXPECT_EQ(changes(), 2);

  // The task already has a rule, so the new one is not taken and nothing is announced.
  EXPECT_EQ(make_repeating(ctx(), "daily", "weekly"), json::Value(false));
  EXPECT_EQ(changes(), 0);
  EXPECT_EQ(make_repeating(ctx(), "plain", "weekly:mon;from=2025-01-01"), json::Value(true));
  EXPECT_EQ(changes(), 1);
  EXPECT_EQ(stop_repeating(ctx(), "nope"), json::Value(nullptr));
  EXPECT_EQ(changes(), 1);
  EXPECT_EQ(stop_repeating(ctx(), "plain"), json::Value(nullptr));
  // Stopping finishes the task and removes its rule together.
  EXPECT_EQ(value("SELECT status || ' ' || coalesce(repeat, 'none') FROM tasks WHERE id = 'plain'"), "done none");
}

TEST_F(TaskEditing, ViewerProjectRefusesEveryWrite) {
  add_project("p1", "Shared");
  // The move below needs a target that is not read-only, so that its refusal comes from the task's
  // own project.
  add_project("p2", "Mine", "a2");
  add_task("t1", "p1", "Theirs");
  add_task("t2", "p1", "Other");
  sql("INSERT INTO task_links (id, from_task, to_task, kind) VALUES ('l1', 't1', 't2', 'related')");
  sql("INSERT INTO comments (id, task_id, body) VALUES ('c1', 't1', 'hi')");
  make_viewer("p1");
  // Discards whatever was counted during the seeding, so the zero checked below speaks for the
  // writes alone.
  changes();

  // The writes run in this order while the vector is built, and a failure is reported by its
  // position: write 2 is delete_task.
  const std::vector<Outcome> refused = {
      add_comment(ctx(), "t1", "hello"),
      delete_comment(ctx(), "c1"),
      delete_task(ctx(), "t1"),
      rename_task(ctx(), "t1", "Mine now"),
      set_task_details(ctx(), "t1", "notes"),
      set_task_due(ctx(), "t1", "2026-01-05", std::nullopt),
      set_task_estimate(ctx(), "t1", 30),
      set_task_priority(ctx(), "t1", "high"),
      set_task_reminder(ctx(), "t1", "15m"),
      set_task_origin(ctx(), "t1", "mcp"),
      set_task_status(ctx(), "t1", "done"),
      stop_repeating(ctx(), "t1"),
      move_task(ctx(), "t1", "p2"),
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    // Stops the test at a write that got through, as error() may not be read from a success.
    ASSERT_FALSE(refused[i]) << "write " << i << " went through";
    EXPECT_EQ(refused[i].error(), testing::kReadOnly) << "write " << i;
  }
  EXPECT_EQ(changes(), 0);
  // One query covers the rename, the status change, the move and the deletion: a deleted row would
  // give no such value.
  EXPECT_EQ(value("SELECT title || ' ' || status || ' ' || project_id FROM tasks WHERE id = 't1'"), "Theirs open p1");
  EXPECT_EQ(value("SELECT COUNT(*) FROM comments"), "1");

  // The permission layer guards links between read-only tasks as well.
  EXPECT_TRUE(remove_task_link(ctx(), "l1").error().starts_with("project_read_only: "));
  EXPECT_EQ(value("SELECT COUNT(*) FROM task_links"), "1");
  EXPECT_EQ(changes(), 0);
}

TEST_F(TaskEditing, MoveNeedsALivingProject) {
  add_project("p1", "Home");
  add_task("t1", "p1", "Move me");
  // The task exists and the project does not; the next call turns that round, so the two messages
  // are told apart.
  EXPECT_EQ(move_task(ctx(), "t1", "gone").error(), "That project no longer exists");
  EXPECT_EQ(move_task(ctx(), "nope", "p1").error(), "Task not found");
  EXPECT_EQ(changes(), 0);
}

}  // namespace task_bodies_test
}  // namespace vantu::ipc
