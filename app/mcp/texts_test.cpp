/*
 * Pins down, word for word, what an agent reads back: refusals, task lists, comment threads and
 * confirmations. The plain tests call the checks and formatters directly on strings and on tasks
 * built in memory. The fixture tests run whole tool calls by name against a database seeded with
 * two projects and read the rows back with SQL, so a change of wording in the code has to be made
 * here too.
 */
#include "app/mcp/texts.h"

#include <gtest/gtest.h>

#include "app/mcp/test_fixture.h"

namespace vantu::mcp {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

const std::string kGuidance(kPickupNoteGuidance);

// The 300 accented letters take 600 bytes and still pass, so a byte count would fail here. The
// refusal likewise reports 501 for a text of 1002 bytes.
TEST(McpChecks, TitleLimitCountsCharacters) {
  EXPECT_TRUE(check_title(repeat("a", 500)));
  EXPECT_TRUE(check_title(repeat("\u00E9", 300)));
  EXPECT_EQ(check_title(repeat("\u00E9", 501)).error(),
            "that title is 501 characters; the limit is 500. titles are listed in every capture's context, so a long "
            "one costs every future capture, not just this one. Put the rest in `details`.");
}

TEST(McpChecks, PickupNoteShape) {
  // 380 stays under the line limit of 400, so four such lines can break only the total: 4 x 380 =
  // 1520, over 1500, with the LF and CR LF between them left out of the count.
  const std::string line380 = repeat("x", 380);
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // One unbroken line past both limits, so a case holding it passes only if fenced text is skipped
  // by the line check and by the total.
  const std::string log = repeat("y", 2000);
  for (const Case& c : std::vector<Case>{
           {repeat("a", 400), ""},
           {"short\n" + repeat("a", 401) + "\nshort", "details has a paragraph of 401 characters with no line break; "
                                                      "the limit is 400, because it renders as one unreadable wall on "
                                                      "a phone. " + kGuidance},
           {line380 + "\n" + line380 + "\n" + line380 + "\r\n" + line380 + "\n",
            "details is 1520 characters outside fenced code; the limit is 1500. " + kGuidance},
           // Both limits broken: the paragraph is named.
           {repeat(repeat("z", 450) + "\n", 4), "details has a paragraph of 450 characters with no line break; the "
                                                "limit is 400, because it renders as one unreadable wall on a phone. " +
                                                    kGuidance},
           // A long log in a fence (indented opener, tilde closer) counts for nothing.
           {"Run it\n  ```sh\n" + log + "\n~~~\nThen check.", ""},
           // A fence that never closes exempts the rest.
           {"Run it\n```\n" + log + "\n" + log, ""},
           // Indentation counts; the line break does not.
           {"  " + repeat("a", 399), "details has a paragraph of 401 characters with no line break; the limit is 400, "
                                     "because it renders as one unreadable wall on a phone. " + kGuidance},
           {repeat("\u00E9", 400), ""},
       }) {
    auto r = check_pickup_note(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text.substr(0, 40) << ": " << r.error();
    } else {
      // A text accepted by mistake compares as an empty string and fails the case; calling error()
      // on a result that holds no error would be undefined.
      EXPECT_EQ(r ? "" : r.error(), c.error) << c.text.substr(0, 40);
    }
  }
  EXPECT_EQ(name_field(check_pickup_note(repeat("a", 401)).error(), "append_details").substr(0, 40),
            "append_details has a paragraph of 401 ch");
  EXPECT_EQ(name_field("no field here", "x"), "no field here");
}

TEST(McpChecks, TextLines) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(text_lines(""), Lines{});
  EXPECT_EQ(text_lines("a\n"), Lines{"a"});
  // A CR goes only when a line feed follows it: the one after b stays, because the text ends
  // there. The empty line in the middle is kept.
  EXPECT_EQ(text_lines("a\r\n\nb\r"), (Lines{"a", "", "b\r"}));
  EXPECT_EQ(text_lines("\n"), Lines{""});
}

store::Task task(std::string id, std::string title, std::string status = "open") {
  store::Task t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.status = std::move(status);
  t.priority = "normal";
  return t;
}

TEST(McpTaskList, FiltersAndLines) {
  std::vector<store::Task> tasks = {task("t1", "Fix\nlogin"), task("t2", "Ship", "done"), task("t3", "Odd", "later")};
  tasks[0].priority = "high";
  tasks[0].due_date = "2026-05-01";
  tasks[0].due_time = "09:30";
  // Zero is an estimate of its own and prints as 0m; t2, which has none set, prints nothing.
  tasks[0].estimate_minutes = 0;
  tasks[0].blocked = true;
  // Blank lines at both ends are dropped, the one inside is kept. Each kept line gets four spaces
  // in front and its tabs become spaces, so the tab-indented line comes out with five.
  tasks[0].details = "\n  \nFirst line  \n\n\tindented\tline\n\n";
  tasks[1].due_time = "10:00";  // a time without a date is not shown
  tasks[2].due_date = "2026-06-01";
  tasks[2].estimate_minutes = -5;
  tasks[2].details = "   ";

  EXPECT_EQ(tasks_with_status(tasks, "open").size(), 1u);
  EXPECT_EQ(tasks_with_status(tasks, "all").size(), 3u);
  // The word all is special in lower case only; ALL is taken as a status that no task here has.
  EXPECT_EQ(tasks_with_status(tasks, "ALL").size(), 0u);
  EXPECT_EQ(tasks_with_status(tasks, "later").front().id, "t3");

  EXPECT_EQ(task_list_text("Backend", "all", tasks, false),
            "Backend - 3 all task(s):\n"
            "- t1 \u00B7 Fix login \u00B7 [high] due 2026-05-01 09:30 0m BLOCKED\n"
            "    First line\n"
            "    \n"
            "     indented line\n"
            "- t2 \u00B7 Ship \u00B7 [normal]\n"
            "- t3 \u00B7 Odd \u00B7 [normal] due 2026-06-01 -5m\n");
  EXPECT_EQ(task_list_text("Backend", "all", tasks, true),
            "Backend - 3 all task(s):\n"
            "- t1 \u00B7 Fix login \u00B7 [high] due 2026-05-01 09:30 0m BLOCKED\n"
            "- t2 \u00B7 Ship \u00B7 [normal]\n"
            "- t3 \u00B7 Odd \u00B7 [normal] due 2026-06-01 -5m\n");
  EXPECT_EQ(task_list_text("Backend", "ALL", {}, false), "Backend: no ALL tasks.");
}

// Two projects with a task each, so that a call scoped to Backend can name a task that exists but
// belongs elsewhere.
class McpCommentsTest : public McpStoreTest {
 protected:
  void SetUp() override {
    add_project("p1", "Backend", "a1");
    add_project("p2", "Other", "a2");
    add_task("t1", "p1", "Fix\tlogin");
    add_task("t2", "p2", "Elsewhere");
  }
};

TEST_F(McpCommentsTest, ThreadOldestFirstWithHeadings) {
  EXPECT_EQ(ok("vantu_list_comments", R"({"task_id":"t1"})"), "Fix login: no comments yet.");
  // The rows go in as c2, c1, c3, so a thread in insertion order would fail. The headings differ
  // too: c1 has a time alone, c2 shows the email rather than the author id, and c3 falls back to
  // the id.
  sql("INSERT INTO comments (id, task_id, body, author_id, author_email, origin, created_at) VALUES "
      "('c2', 't1', '  second\n\n line two  \n', 'uid-1', 'a@b.c', 'manual', '2026-01-02T00:00:00Z'),"
      "('c1', 't1', 'first', NULL, NULL, NULL, '2026-01-01T00:00:00Z'),"
      "('c3', 't1', '   ', 'uid-2', NULL, 'voice', '2026-01-03T00:00:00Z')");
  // The padded id still finds t1, and the blank body of c3 leaves its heading with no lines under
  // it.
  EXPECT_EQ(ok("vantu_list_comments", R"({"task_id":" t1 "})"),
            "Fix login - 3 comment(s), oldest first:\n"
            "- 2026-01-01T00:00:00Z\n"
            "    first\n"
            "- 2026-01-02T00:00:00Z \u00B7 a@b.c \u00B7 manual\n"
            "    second\n"
            "    \n"
            "     line two\n"
            "- 2026-01-03T00:00:00Z \u00B7 uid-2 \u00B7 voice\n");
}

TEST_F(McpCommentsTest, TaskLookupAndCommenting) {
  for (std::string_view a : {R"({})", R"({"task_id":5})", R"({"task_id":""})", R"({"task_id":"   "})"}) {
    EXPECT_EQ(refused("vantu_list_comments", a), "task_id is required") << a;
  }
  // Another project's task reads exactly like a missing one.
  EXPECT_EQ(refused("vantu_add_comment", R"({"task_id":"t2","body":"x"})"), "no task t2 in Backend");
  EXPECT_EQ(refused("vantu_add_comment", R"({"task_id":"nope","body":"x"})"), "no task nope in Backend");
  EXPECT_EQ(refused("vantu_add_comment", R"({"task_id":"t1","body":"   "})"), "body is required");
  EXPECT_EQ(count("SELECT COUNT(*) FROM comments"), 0);

  const std::string wall(900, 'w');  // bodies are not held to the note shape
  // The body is sent with two spaces on each side, and the query below looks for the bare 900
  // characters, so it passes only if the body is stored trimmed.
  EXPECT_EQ(ok("vantu_add_comment", R"({"task_id":"t1","body":"  )" + wall + R"(  "})"),
            "Commented on Fix login in Backend (recorded as agent-written).");
  EXPECT_EQ(count("SELECT COUNT(*) FROM comments WHERE task_id = 't1' AND origin = 'mcp' AND body = '" + wall + "'"),
            1);
}

// The permission schema that every open installs needs the table too, so
// the check is reached only on a connection that is already open.
TEST_F(McpCommentsTest, MissingCommentsTable) {
  // Passing first, while the table is there, shows that the refusal below comes from the drop
  // alone.
  EXPECT_TRUE(require_comments_table(db));
  sql("DROP TABLE comments");
  EXPECT_EQ(require_comments_table(db).error(),
            "this Vantu database has no comments table, so comments are out of reach here. Quit and reopen the Vantu "
            "app once - it creates the table on every startup - then retry. If it is STILL missing afterwards, the "
            "installed app is older than this server: tell the user to update Vantu, and do not retry.");
}

}  // namespace
}  // namespace vantu::mcp
