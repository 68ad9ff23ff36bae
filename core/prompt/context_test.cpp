/*
 * Checks the prompt's context text and the task window against each other. The tests build store
 * rows with a small factory, render them through render_context, and compare either the exact text
 * or the ids read back out of its RECENT TASKS section with what task_window returns for the same
 * tasks and focus. That agreement is the main rule kept here: a row in the text but not in the
 * window, or the reverse, fails. The rest covers field order within a row, the cut at a large
 * focus project, and the fact that window rows are references rather than copies.
 */
#include "core/prompt/context.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace vantu::prompt {
namespace {

store::Task task(std::string id, std::string project, std::string status = "open") {
  store::Task t;
  t.id = std::move(id);
  t.project_name = std::move(project);
  // Reads t.id rather than the id parameter, which was moved from two lines up and no longer holds
  // a dependable value.
  t.title = "Task " + t.id;
  // A row with normal priority prints no priority field, so rows from this factory stay short; a
  // test that wants the field sets another value, as the one with critical does.
  t.priority = "normal";
  t.status = std::move(status);
  return t;
}

// The ids of the RECENT TASKS rows of a context text, in order.
std::vector<std::string> shown_ids(const std::string& text) {
  std::vector<std::string> ids;
  std::size_t at = text.find("RECENT TASKS:\n");
  // The section ends at the first blank line after its heading. If the heading is missing, both
  // positions are npos, the loop below does not run and the result is empty.
  std::size_t end = text.find("\n\n", at);
  // Searches for the closing bracket of the status together with the id key, so one match stands
  // for one row whatever its status. A failed search gives npos, which is not below end, so the
  // loop stops there too.
  for (std::size_t pos = text.find("] id=", at); pos < end; pos = text.find("] id=", pos + 1)) {
    // Skips the five characters of the search text. In "- [open] id=T1 project=Home" that lands on
    // the T, and the id runs to the next space, so test ids must not contain spaces.
    std::size_t from = pos + 5;
    ids.push_back(text.substr(from, text.find(' ', from) - from));
  }
  return ids;
}

std::vector<std::string> window_ids(std::span<const store::Task> tasks, const std::optional<FocusProject>& focus) {
  std::vector<std::string> ids;
  // The window holds reference wrappers, which convert to a plain const reference here without
  // copying a task.
  for (const store::Task& t : task_window(tasks, focus)) ids.push_back(t.id);
  return ids;
}

TEST(PromptContext, SmallExampleExactly) {
  store::Project home;
  home.name = "Home";
  home.open_count = 1;
  std::vector<store::Project> projects = {home};
  store::Task t1 = task("T1", "Home");
  t1.title = "Call the bank";
  t1.due_date = "2026-03-04";
  t1.due_time = "09:00";
  t1.blocked = true;
  std::vector<store::Task> tasks = {t1};
  std::vector<std::string> capabilities = {"repeats"};

  // Fields left out keep their empty defaults. The expected text shows how that differs by
  // section: an empty folder list still prints "(none yet)", while absent parts such as the
  // clipboard, calendar and rules leave no heading behind.
  std::string text = render_context(PromptInput{
      .transcript = "Call the bank on Wednesday at nine.\nAnd remind me 15 minutes before.",
      .projects = projects,
      .tasks = tasks,
      .now = "2026-03-02 (Monday) 10:15",
      .capabilities = capabilities,
  });
  EXPECT_EQ(text,
            "TODAY: 2026-03-02 (Monday) 10:15\n"
            "\n"
            "PROJECTS:\n"
            "- Home (1 open tasks)\n"
            "\n"
            "FOLDERS:\n"
            "(none yet)\n"
            "\n"
            "RECENT TASKS:\n"
            "- [open] id=T1 project=Home title=Call the bank due=2026-03-04 due_time=09:00 BLOCKED\n"
            "\n"
            "CAPABILITIES: repeats\n"
            "\n"
            "TRANSCRIPT:\n"
            "  Call the bank on Wednesday at nine.\n"
            "  And remind me 15 minutes before.\n");
}

TEST(PromptContext, StoreRowsGiveTheirFields) {
  store::Project side;
  side.name = "Side";
  side.open_count = 4;
  side.folder_name = "Hobbies";
  store::Folder hobbies;
  hobbies.name = "Hobbies";
  std::vector<store::Project> projects = {side};
  std::vector<store::Folder> folders = {hobbies};
  store::Task t = task("T9", "Side");
  t.priority = "critical";
  t.repeat = "weekly:mon";
  t.estimate_minutes = 90;
  std::vector<store::Task> tasks = {t};
  std::string text =
      render_context(PromptInput{.transcript = "x", .projects = projects, .folders = folders, .tasks = tasks});
  EXPECT_NE(text.find("PROJECTS:\n- Side (4 open tasks) [folder: Hobbies]\n\nFOLDERS:\n- Hobbies\n\nRECENT TASKS:\n"
                      "- [open] id=T9 project=Side title=Task T9 repeat=weekly:mon priority=critical estimate=90m\n\n"),
            std::string::npos)
      << text;
}

TEST(PromptContext, FocusProjectOfAHundredAndFiftyOpenTasks) {
  std::vector<store::Task> tasks;
  // The ten Home rows come first in the list on purpose: they must give way to the focus project
  // although the caller put them ahead.
  for (int i = 0; i < 10; ++i) tasks.push_back(task(fmt::format("h{}", i), "Home"));
  for (int i = 0; i < 150; ++i) tasks.push_back(task(fmt::format("x{}", i), "X"));
  // The count is passed in with the focus and feeds the note under the rows: 150 open, 100 shown,
  // so 50 are reported as not listed.
  FocusProject focus{"X", 150};
  std::string text = render_context(PromptInput{.transcript = "move everything in X", .tasks = tasks, .focus = focus});

  std::vector<std::string> expected;
  for (int i = 0; i < 100; ++i) expected.push_back(fmt::format("x{}", i));
  EXPECT_EQ(shown_ids(text), expected);
  EXPECT_EQ(window_ids(tasks, focus), expected);
  // Starts at the last shown row and runs to the next heading, which pins the note directly under
  // x99 and inside the tasks section.
  EXPECT_NE(text.find("title=Task x99\n(Showing 100 of 150 open tasks in X. 50 are NOT listed. If asked to act on "
                      "ALL of them, act on the ones listed and say plainly how many remain.)\n\nTRANSCRIPT:"),
            std::string::npos);
}

TEST(PromptContext, TheWindowIsWhatTheTextShows) {
  std::vector<store::Task> tasks;
  for (int i = 0; i < 40; ++i) {
    // Every third row goes to Work and every fourth is done. Over 0 to 39 that gives 14 Work rows,
    // of which 0, 12, 24 and 36 are done, and 26 Home rows.
    tasks.push_back(task(fmt::format("a{}", i), i % 3 ? "Home" : "Work", i % 4 ? "open" : "done"));
  }
  // The focus counts deliberately differ from the rows: Home claims 3 open tasks while the list
  // holds 20. Text and window must still pick the same rows in the same order.
  for (std::optional<FocusProject> focus : {std::optional<FocusProject>{}, std::optional<FocusProject>{{"Work", 20}},
                                            std::optional<FocusProject>{{"Home", 3}}}) {
    std::string text = render_context(PromptInput{.transcript = "x", .tasks = tasks, .focus = focus});
    EXPECT_EQ(shown_ids(text), window_ids(tasks, focus));
  }
  // The note counts the open Work rows shown: 14 rows, 10 of them open.
  std::string text = render_context(PromptInput{.transcript = "x", .tasks = tasks, .focus = FocusProject{"Work", 20}});
  EXPECT_NE(text.find("(Showing 10 of 20 open tasks in Work. 10 are NOT listed."), std::string::npos) << text;
}

TEST(PromptContext, WindowRowsAreReferencesIntoTheList) {
  std::vector<store::Task> tasks = {task("a", "P"), task("b", "Q")};
  auto rows = task_window(tasks, FocusProject{"Q", 1});
  // Asserts instead of expecting, because the next lines index both rows.
  ASSERT_EQ(rows.size(), 2u);
  // Compares addresses, not ids: the focus row b moves ahead of a, and both wrappers still point
  // into the caller's vector, which therefore has to outlive them.
  EXPECT_EQ(&rows[0].get(), &tasks[1]);
  EXPECT_EQ(&rows[1].get(), &tasks[0]);
}

}  // namespace
}  // namespace vantu::prompt
