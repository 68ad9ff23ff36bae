// vantu_list_tasks reads its rows one at a time with only the columns it
// shows. The answers must stay byte for byte those of the first version,
// which read every task of the project as a full record, filtered them by
// status and then wrote the text; that version is kept here as the
// reference, with its own SQL.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/mcp/test_fixture.h"
#include "app/mcp/texts.h"
#include "shared/base/unicode.h"

namespace vantu::mcp {
namespace tools_list_test {

constexpr std::string_view kMiddleDot = " \u00B7 ";

constexpr std::string_view kReferenceSql =
    "SELECT t.id, t.project_id, p.name, t.title, t.details, t.priority, t.status, t.created_at, t.due_date, "
    "EXISTS(SELECT 1 FROM task_links l JOIN tasks b ON b.id = l.from_task "
    "WHERE l.to_task = t.id AND l.kind = 'blocks' AND b.status <> 'done'), "
    "t.estimate_minutes, t.due_time, t.origin, t.remind_offset, a.can_edit, a.read_only_reason, "
    "a.membership_role, "
    "t.repeat, "
    "(SELECT o.slot FROM occurrences o WHERE o.task_id = t.id AND o.done_at IS NOT NULL "
    "ORDER BY o.slot DESC LIMIT 1), "
    "(SELECT o.done_at FROM occurrences o WHERE o.task_id = t.id AND o.done_at IS NOT NULL "
    "ORDER BY o.slot DESC LIMIT 1) "
    "FROM tasks t JOIN projects p ON p.id = t.project_id JOIN project_access a ON a.project_id=p.id "
    "WHERE (?1 IS NULL AND p.archived_at IS NULL) OR t.project_id = ?1 "
    "ORDER BY t.status <> 'done' DESC, t.created_at DESC";

store::Task reference_row(const store::Row& r) {
  store::Task t;
  t.id = r.text(0);
  t.title = r.text(3);
  t.details = r.opt_text(4);
  t.priority = r.text(5);
  t.status = r.text(6);
  t.due_date = r.opt_text(8);
  t.blocked = r.flag(9);
  try {
    t.estimate_minutes = r.opt_int64(10);
  } catch (...) {
    t.estimate_minutes = std::nullopt;
  }
  t.due_time = r.opt_text(11);
  return t;
}

void reference_indented(std::string& out, std::string_view text) {
  for (std::string_view line : text_lines(unicode::trim(text))) {
    out += "    ";
    out += one_line(unicode::trim_end(line));
    out += '\n';
  }
}

std::string reference_marks(const store::Task& task) {
  std::vector<std::string> marks;
  marks.push_back(fmt::format("[{}]", task.priority));
  if (task.due_date) {
    marks.push_back(task.due_time ? fmt::format("due {} {}", *task.due_date, *task.due_time)
                                  : fmt::format("due {}", *task.due_date));
  }
  if (task.estimate_minutes) marks.push_back(fmt::format("{}m", *task.estimate_minutes));
  if (task.blocked) marks.emplace_back("BLOCKED");
  return fmt::format("{}", fmt::join(marks, " "));
}

// The first version of the tool, from the database to the text.
std::string reference_answer(store::Store& db, std::string_view project_id, std::string_view project_name,
                             std::string_view status, bool brief) {
  auto all = store::query_rows(db, kReferenceSql, reference_row, std::optional<std::string_view>(project_id));
  EXPECT_TRUE(all) << (all ? "" : all.error().message);
  std::vector<store::Task> tasks;
  for (const auto& task : all.value_or(std::vector<store::Task>{})) {
    if (status == "all" || task.status == status) tasks.push_back(task);
  }
  if (tasks.empty()) return fmt::format("{}: no {} tasks.", project_name, status);
  std::string out = fmt::format("{} - {} {} task(s):\n", project_name, tasks.size(), status);
  for (const auto& task : tasks) {
    out += fmt::format("- {}{}{}{}{}\n", task.id, kMiddleDot, one_line(task.title), kMiddleDot,
                       reference_marks(task));
    if (!brief && task.details) reference_indented(out, *task.details);
  }
  return out;
}

class McpListTasksTest : public McpStoreTest {
 protected:
  // A mixed store: the scope project "Backend" holds open, done, waiting and
  // repeating tasks, blocked ones, odd values and tasks made in the same
  // second; two other projects hold tasks that must never show.
  void SetUp() override {
    add_project("p1", "Backend", "a1");
    add_project("p2", "Frontend", "a2");
    add_project("p3", "Old", "a3", "archived");
    int n = 0;
    auto task = [&](std::string_view id, std::string_view project, std::string_view title, std::string_view status,
                    std::optional<std::string_view> details, std::string_view created_at) {
      add_task(id, project, title, status, details, created_at);
      ++n;
    };
    task("b-open", "p1", "Fix login", "open", "Do it.\n\n**Why**\nBroken.  \n\n", "2025-03-01 10:00:00");
    task("b-done", "p1", "Ship it", "done", std::nullopt, "2025-03-01 11:00:00");
    task("b-wait", "p1", "Wait for\nreview", "waiting", "  \n", "2025-03-01 09:00:00");
    task("b-repeat", "p1", "Water plants", "open", std::nullopt, "2025-03-02 08:00:00");
    task("b-blocked", "p1", "Deploy\u200b now", "open", "```\nlog line\n```", "2025-03-02 09:00:00");
    task("b-freed", "p1", "Announce", "open", std::nullopt, "2025-03-02 10:00:00");
    task("b-odd", "p1", "Odd estimate", "Done", std::nullopt, "2025-03-02 10:00:00");
    // Made in the same second, stored out of id order, with mixed statuses.
    for (std::string_view id : {"b-tie-3", "b-tie-1", "b-tie-2"}) {
      task(id, "p1", fmt::format("Tie {}", id), id == "b-tie-1" ? "waiting" : "open", std::nullopt,
           "2025-03-03 12:00:00");
    }
    task("b-tie-done-2", "p1", "Tie done 2", "done", "x", "2025-03-03 12:00:00");
    task("b-tie-done-1", "p1", "Tie done 1", "done", "y", "2025-03-03 12:00:00");
    task("f-open", "p2", "Frontend work", "open", "not mine", "2025-03-05 10:00:00");
    task("o-open", "p3", "Old work", "open", std::nullopt, "2025-03-05 10:00:00");

    sql("UPDATE tasks SET priority = 'high', due_date = '2026-05-01', due_time = '09:30', estimate_minutes = 30 "
        "WHERE id = 'b-open'");
    sql("UPDATE tasks SET due_time = '10:00' WHERE id = 'b-done'");  // a time without a date
    sql("UPDATE tasks SET due_date = '', estimate_minutes = 0 WHERE id = 'b-wait'");
    sql("UPDATE tasks SET repeat = 'daily;from=2025-03-01', due_date = '2025-03-07' WHERE id = 'b-repeat'");
    sql("INSERT INTO occurrences (id, task_id, slot, done_at, origin) VALUES "
        "('b-repeat@2025-03-06', 'b-repeat', '2025-03-06', '2025-03-06T08:00:00.000Z', 'app')");
    sql("UPDATE tasks SET estimate_minutes = 'abc', priority = 'low' WHERE id = 'b-odd'");
    sql("UPDATE tasks SET estimate_minutes = -5 WHERE id = 'b-tie-2'");
    sql("INSERT INTO task_links (id, from_task, to_task, kind) VALUES "
        "('l1', 'b-open', 'b-blocked', 'blocks'), ('l2', 'b-done', 'b-freed', 'blocks'), "
        "('l3', 'f-open', 'b-tie-3', 'blocks'), ('l4', 'b-wait', 'b-tie-1', 'related')");
    ASSERT_EQ(n, 14);
  }
};

TEST_F(McpListTasksTest, AnswersAsTheFirstVersionDid) {
  // The status as given, and as the tool reads it (trimmed, blank is open).
  const std::vector<std::pair<std::string_view, std::string_view>> statuses = {
      {"open", "open"}, {"done", "done"}, {"waiting", "waiting"}, {"Done", "Done"},  {"all", "all"},
      {"ALL", "ALL"},   {" all ", "all"}, {"", "open"},           {"later", "later"}};
  for (const auto& [given, status] : statuses) {
    for (bool brief : {false, true}) {
      const std::string arguments = fmt::format(R"({{"status":"{}"{}}})", given, brief ? R"(,"fields":"brief")" : "");
      EXPECT_EQ(ok("vantu_list_tasks", arguments), reference_answer(db, "p1", "Backend", status, brief))
          << arguments;
    }
  }
  // No status is "open"; a field value other than "brief" is the full list.
  EXPECT_EQ(ok("vantu_list_tasks"), reference_answer(db, "p1", "Backend", "open", false));
  EXPECT_EQ(ok("vantu_list_tasks", R"({"status":"all","fields":"full"})"),
            reference_answer(db, "p1", "Backend", "all", false));

  // The rows are those of the first version, not only the same count.
  const std::string all = ok("vantu_list_tasks", R"({"status":"all"})");
  EXPECT_TRUE(all.starts_with("Backend - 12 all task(s):\n- b-tie-3 \u00B7 Tie b-tie-3 \u00B7 [normal] BLOCKED\n"))
      << all;
  EXPECT_EQ(all.find("Frontend work"), std::string::npos);
}

TEST_F(McpListTasksTest, AnEmptyProject) {
  sql("DELETE FROM tasks WHERE project_id = 'p1'");
  EXPECT_EQ(ok("vantu_list_tasks"), "Backend: no open tasks.");
  EXPECT_EQ(ok("vantu_list_tasks"), reference_answer(db, "p1", "Backend", "open", false));
}

TEST_F(McpListTasksTest, AnUnreadableRowFailsTheList) {
  sql("UPDATE tasks SET title = CAST(x'ff' AS TEXT) WHERE id = 'b-done'");
  EXPECT_TRUE(refused("vantu_list_tasks", R"({"status":"all"})").starts_with("Invalid UTF-8 text at index: "));
  EXPECT_FALSE(store::query_rows(db, kReferenceSql, reference_row, std::optional<std::string_view>("p1")));
}

}  // namespace tools_list_test
}  // namespace vantu::mcp
