/*
 * Checks what the MCP tools answer together with what they leave in the store. The catalogue test
 * reads the tool list alone; the others add projects and tasks, call a tool, and read rows back
 * with SQL, so a right answer with a wrong write still fails. The scope project follows from the
 * working directory or the pinned name in the environment, so a project must be added before a
 * call that needs it. The last part runs a tool on a second connection and thread while the
 * fixture's connection holds the write lock, changes the store in that wait, and checks the
 * outcome.
 */
#include "app/mcp/tools.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/mcp/server.h"
#include "app/mcp/test_fixture.h"
#include "shared/base/unicode.h"

namespace vantu::mcp {
namespace {

// ---- Catalogue ------------------------------------------------------------

TEST(McpCatalogue, ToolsInOrderWithExactShapes) {
  const json::Value tools = tool_catalogue();
  // Two separate calls must dump to the same text, so the catalogue may not depend on anything
  // that varies between calls, such as the order of a hash map.
  EXPECT_EQ(json::dump(tools), json::dump(tool_catalogue()));
  ASSERT_EQ(tools.size(), 8u);
  // The numbers are the lengths of the descriptions in characters, not bytes. Rewording a
  // description fails here until its number is changed too, and the order of the pairs is the
  // order in which the tools are listed.
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"vantu_which_project", 154}, {"vantu_create_project", 200}, {"vantu_list_tasks", 143},
      {"vantu_add_task", 113},      {"vantu_update_task", 258},    {"vantu_complete_task", 141},
      {"vantu_list_comments", 170}, {"vantu_add_comment", 263}};
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const json::Value& t = tools[i];
    std::vector<std::string> keys;
    // The keys are gathered in the order they are stored and compared as a list, so a reordered
    // key fails as well as a missing or extra one.
    for (const auto& [k, v] : t.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "inputSchema"}));
    EXPECT_EQ(t["name"], expected[i].first);
    EXPECT_EQ(unicode::char_count(t["description"].get<std::string>()), expected[i].second) << expected[i].first;
    EXPECT_EQ(t["inputSchema"]["type"], "object");
  }
  EXPECT_EQ(json::dump(tools[0]["inputSchema"]), R"({"type":"object","properties":{}})");
  EXPECT_FALSE(tools[2]["inputSchema"].contains("required"));
  // Index 5 is vantu_complete_task. It takes either task_id or title, so neither is marked as
  // required in the schema; a call with neither is refused by the tool itself, as
  // CompleteTaskByIdOrTitle shows.
  EXPECT_FALSE(tools[5]["inputSchema"].contains("required"));
  EXPECT_EQ(json::dump(tools[7]["inputSchema"]["required"]), R"(["task_id","body"])");

  const json::Value& add = tools[3]["inputSchema"]["properties"];
  EXPECT_EQ(json::dump(add["priority"]), R"({"type":"string","enum":["low","normal","high","critical"]})");
  EXPECT_EQ(json::dump(add["estimate_minutes"]), R"({"type":"integer"})");
  EXPECT_EQ(json::dump(add["title"]), R"({"type":"string"})");
  EXPECT_EQ(unicode::char_count(add["details"]["description"].get<std::string>()), 766u);
  const json::Value& update = tools[4]["inputSchema"]["properties"];
  const std::string update_details = update["details"]["description"];
  // The update text is the add text behind a prefix of 31 characters, so 766 + 31 = 797. A change
  // to the shared text moves both numbers.
  EXPECT_EQ(unicode::char_count(update_details), 797u);
  EXPECT_EQ(update_details, "REPLACES the existing details. " + add["details"]["description"].get<std::string>());
  EXPECT_EQ(json::dump(tools[2]["inputSchema"]["properties"]["fields"]),
            R"({"type":"string","enum":["full","brief"],"description":"Default full. brief: one line per task, )"
            R"(without details - for a count or a list to scan, not for planning the work."})");
  // These are all the properties in the order they are written, so a new field has to be added
  // here at its place in the schema.
  std::vector<std::string> update_keys;
  for (const auto& [k, v] : update.items()) update_keys.push_back(k);
  EXPECT_EQ(update_keys, (std::vector<std::string>{"task_id", "title", "details", "append_details", "priority",
                                                   "due_date", "estimate_minutes", "project"}));
}

// ---- Tools on a store -------------------------------------------------------

class McpToolsTest : public McpStoreTest {
 protected:
  // A successful add, update, complete or create leaves one row in captures, so a count that stays
  // at 0 after a run of refusals shows that they recorded nothing.
  std::int64_t captures() { return count("SELECT COUNT(*) FROM captures"); }
  // Reads one column of the task with this title. The cast to text lets a number be compared as a
  // string, for example "30". The column name is pasted into the SQL because a name cannot be
  // bound as a parameter, so pass a literal column name; the title is bound.
  std::optional<std::string> task_field(std::string_view title, std::string_view column) {
    auto v = store::query_optional(
        db, "SELECT CAST(" + std::string(column) + " AS TEXT) FROM tasks WHERE title = ?1",
        [](const store::Row& r) { return r.opt_text(0); }, title);
    // The result has three layers: the query, the row and the column value. A failed query, no
    // such task and a NULL column all come back as nullopt, so a test that expects nullopt should
    // know from elsewhere that the task exists.
    return v && *v ? **v : std::nullopt;
  }
};

// The same unknown tool name gets two answers. While no project matches the working directory, the
// scope error wins; once Backend exists, the tool name is looked at and refused.
TEST_F(McpToolsTest, DispatchResolvesTheScopeFirst) {
  add_project("p1", "Frontend", "a1");
  EXPECT_TRUE(refused("vantu_nope").starts_with("the working directory /tmp/w/Backend does not match"));
  add_project("p2", "Backend", "a2");
  EXPECT_EQ(refused("vantu_nope"), "unknown tool vantu_nope");
  EXPECT_EQ(refused(""), "unknown tool ");
  EXPECT_EQ(ok("vantu_which_project"), "Project: Backend\nMatched by: working directory /tmp/w/Backend");
}

TEST_F(McpToolsTest, CreateProjectChecks) {
  EXPECT_EQ(refused("vantu_create_project", R"({"name":" "})"), "name is required");
  // The order of the checks shows in these answers. Neither 501 letters b nor ___ fits the
  // directory Backend, yet the length and the missing letters are reported, not the directory.
  EXPECT_EQ(refused("vantu_create_project", R"({"name":")" + std::string(501, 'b') + R"("})"),
            "that name is 501 characters; the limit is 500. names are listed in every capture's context, so a long "
            "one costs every future capture, not just this one.");
  EXPECT_EQ(refused("vantu_create_project", R"({"name":"___"})"),
            "___ has no letters or digits, so nothing could ever match it - pick a name with some");
  EXPECT_EQ(refused("vantu_create_project", R"({"name":"Frontend"})"),
            "this server can only create the project for its own directory - Backend (or the name in VANTU_PROJECT). "
            "Create Frontend in the Vantu app if you want it.");
  // An archived project still blocks the name. Backend and back end are alike once case and spaces
  // are set aside, so the new one is refused as too close, while the exact name back end below
  // gets the plain "already exists".
  add_project("p1", "back end", "a1", "archived");
  EXPECT_EQ(refused("vantu_create_project", R"({"name":"Backend"})"),
            "Backend cannot be told apart from the existing project back end - one of them would be unreachable. "
            "Pick a more distinct name.");
  EXPECT_EQ(refused("vantu_create_project", R"({"name":"back end"})"), "back end already exists");
  EXPECT_EQ(captures(), 0);
}

TEST_F(McpToolsTest, CreateProjectForItsOwnDirectoryOrThePinnedName) {
  // The name need not be spelled as the directory is: backend passes for /tmp/w/Backend, and the
  // project keeps the spelling that was given. The next vantu_which_project then finds it from the
  // same directory.
  EXPECT_EQ(ok("vantu_create_project", R"({"name":"backend"})"),
            "Created project backend. An agent in a directory of that name will now resolve to it automatically.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE name = 'backend'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures WHERE transcript = 'via MCP from /tmp/w/Backend: created project "
                  "backend' AND summary LIKE 'Agent created the project backend.%'"),
            1);
  EXPECT_EQ(ok("vantu_which_project"), "Project: backend\nMatched by: working directory /tmp/w/Backend");

  // The pinned name now decides what may be created, although the working directory is still
  // Backend. It is compared as loosely as a directory name, so frontend passes for Front End.
  project_env.set("Front End");
  EXPECT_TRUE(ok("vantu_create_project", R"({"name":"frontend"})").starts_with("Created project frontend."));
}

TEST_F(McpToolsTest, AddTaskAndListIt) {
  add_project("p1", "Backend", "a1");
  EXPECT_EQ(refused("vantu_add_task", R"({"title":"  "})"), "title is required");
  // The raw string hands the escapes to the JSON parser, which turns them into a zero width space
  // and a word joiner. A title made of nothing but such invisible characters counts as blank.
  EXPECT_EQ(refused("vantu_add_task", R"({"title":"\u200b\u2060"})"), "title is required");
  EXPECT_TRUE(refused("vantu_add_task", R"({"title":")" + std::string(501, 't') + R"("})")
                  .starts_with("that title is 501 characters"));
  EXPECT_TRUE(refused("vantu_add_task", R"({"title":"x","details":")" + std::string(401, 'd') + R"("})")
                  .starts_with("details has a paragraph of 401 characters"));
  EXPECT_EQ(captures(), 0);

  // The title goes in with a space at both ends and is answered and stored without them, which is
  // why the lookups below use the bare title.
  EXPECT_EQ(ok("vantu_add_task",
               R"({"title":" Fix login ","details":"Do it.\n\n**Why**\nBroken.","priority":"high",)"
               R"("due_date":"2026-05-01","estimate_minutes":30})"),
            "Added to Backend: Fix login");
  EXPECT_EQ(task_field("Fix login", "estimate_minutes"), "30");
  EXPECT_EQ(task_field("Fix login", "origin"), "mcp");
  EXPECT_EQ(task_field("Fix login", "priority"), "high");
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures WHERE transcript = 'via MCP from /tmp/w/Backend: added task Fix "
                  "login'"),
            1);
  int n = 0;
  // None of these is an integer that fits: a fraction, a string, an exponent form (equal to 30,
  // but not written as an integer) and 2^63, one more than a signed 64-bit value holds. The task
  // is still added, and the estimate is left NULL.
  for (std::string_view estimate : {"30.5", "\"30\"", "3e1", "9223372036854775808"}) {
    const std::string title = "No estimate " + std::to_string(++n);
    ok("vantu_add_task", R"({"title":")" + title + R"(","estimate_minutes":)" + std::string(estimate) + "}");
    EXPECT_EQ(task_field(title, "estimate_minutes"), std::nullopt) << estimate;
  }

  const std::string listed = ok("vantu_list_tasks", R"({"status":"open"})");
  // Fix login and the four tasks from the loop make 5. The search below does not fix where Fix
  // login stands in the list, and it shows that a blank line within the details keeps its four
  // spaces of indent.
  EXPECT_TRUE(listed.starts_with("Backend - 5 open task(s):\n")) << listed;
  EXPECT_NE(listed.find(" \u00B7 Fix login \u00B7 [high] due 2026-05-01 30m\n    Do it.\n    \n    **Why**\n"),
            std::string::npos)
      << listed;
  EXPECT_EQ(ok("vantu_list_tasks", R"({"status":"done"})"), "Backend: no done tasks.");
}

// The capture records a title as the store keeps it: a NUL becomes a space in
// both, so the transcript is not cut short where the title is.
TEST_F(McpToolsTest, AddTaskRecordsTheTitleAsStored) {
  add_project("p1", "Backend", "a1");
  EXPECT_EQ(ok("vantu_add_task", R"({"title":"nul\u0000title"})"), "Added to Backend: nul title");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title = 'nul title'"), 1);
  // The summary is searched as a blob, so that the bytes are compared and a NUL in the middle
  // cannot end the text early. A result of 0 from instr means that no such byte was found.
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures WHERE transcript = 'via MCP from /tmp/w/Backend: added task nul "
                  "title' AND instr(CAST(summary AS BLOB), X'00') = 0"),
            1);
}

// A request line whose title holds an escaped lone surrogate is answered
// (not skipped as unreadable), and the task keeps U+FFFD in its place.
TEST_F(McpToolsTest, LoneSurrogateTitleIsAdded) {
  add_project("p1", "Backend", "a1");
  const auto answer = answer_line(
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"vantu_add_task",)"
      R"("arguments":{"title":"lone \ud800 surrogate"}}})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "{\"jsonrpc\":\"2.0\",\"id\":5,\"result\":{\"content\":[{\"type\":\"text\",\"text\":"
                     "\"Added to Backend: lone \xEF\xBF\xBD surrogate\"}]}}");
  // 65533 is U+FFFD, the same character as the bytes EF BF BD in the answer above. Building it
  // with char() checks the stored text apart from the encoding of this source.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE title = 'lone ' || char(65533) || ' surrogate'"), 1);
}

TEST_F(McpToolsTest, AddTaskLandsInTheScopeProjectOrNowhere) {
  // The archived project comes first and has the same fold key as the scope.
  add_project("p0", "Back End", "a0", "archived");
  // The order keys set the places in the list: a0 puts the archived Back End ahead of Backend at
  // a1. Changing a0 to a2 further down swaps the two, and the same kind of call then succeeds.
  add_project("p1", "Backend", "a1");
  EXPECT_EQ(refused("vantu_add_task", R"({"title":"Stray"})"),
            "the project Backend cannot be told apart from the project Back End, which comes first in Vantu's list, "
            "so a new task would land there instead. Nothing was added. Ask the person to rename one of them in "
            "Vantu.");
  // Both counts matter: the refusal must leave no task in either project and no capture of an
  // attempt.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks"), 0);
  EXPECT_EQ(captures(), 0);
  // The scope project first in the list is where the task lands.
  sql("UPDATE projects SET order_key = 'a2' WHERE id = 'p0'");
  ok("vantu_add_task", R"({"title":"Lands"})");
  EXPECT_EQ(task_field("Lands", "project_id"), "p1");
}

TEST_F(McpToolsTest, UpdateTask) {
  add_project("p1", "Backend", "a1");
  add_project("p2", "Other", "a2");
  // The line break in the title is there to show that answers and transcripts write it on one
  // line, as Old title.
  add_task("t1", "p1", "Old\ntitle", "open", "notes");
  add_task("t9", "p2", "Elsewhere");
  EXPECT_EQ(refused("vantu_update_task", R"({"title":"x"})"), "task_id is required");
  // Task t9 does exist, but in Other. It gets the answer of a task that is not there, so ids are
  // looked up within the scope project.
  EXPECT_EQ(refused("vantu_update_task", R"({"task_id":"t9","title":"x"})"), "no task t9 in Backend");
  EXPECT_EQ(refused("vantu_update_task", R"({"task_id":"t1"})"),
            "nothing to change - pass at least one field besides task_id");
  // The call also carries a priority that would be valid alone. The move refuses the call as a
  // whole, and the count of captures below confirms that no part of it was recorded.
  EXPECT_EQ(refused("vantu_update_task", R"({"task_id":"t1","priority":"high","move_to_project":"Other"})"),
            "moving a task to another project is not available here - this server is scoped to Backend, and a move "
            "writes into a project it cannot reach. Move it in the Vantu app.");
  EXPECT_TRUE(refused("vantu_update_task", R"({"task_id":"t1","append_details":")" + std::string(401, 'a') + R"("})")
                  .starts_with("append_details has a paragraph of 401 characters"));
  EXPECT_TRUE(refused("vantu_update_task", R"({"task_id":"t1","details":")" + std::string(401, 'a') + R"("})")
                  .starts_with("details has a paragraph of 401 characters"));
  EXPECT_EQ(captures(), 0);

  EXPECT_EQ(ok("vantu_update_task", R"({"task_id":"t1","estimate_minutes":45})"),
            "Updated Old title in Backend: estimate_minutes");
  // The answer names the task by its title before the change, although this call renames it. The
  // transcript does the same, so the count at the end finds both updates under Old title.
  EXPECT_EQ(ok("vantu_update_task",
               R"({"task_id":"t1","title":"New","append_details":"more","priority":"low","due_date":"2026-01-02"})"),
            "Updated Old title in Backend: title, append_details, priority, due_date");
  EXPECT_EQ(task_field("New", "estimate_minutes"), "45");
  // Appended text is set off from the existing details by a blank line, so it begins a paragraph
  // of its own.
  EXPECT_EQ(task_field("New", "details"), "notes\n\nmore");
  EXPECT_EQ(task_field("New", "due_date"), "2026-01-02");
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures WHERE transcript = 'via MCP from /tmp/w/Backend: update task Old "
                  "title' AND summary LIKE 'Agent update task Old title in Backend.%'"),
            2);
}

TEST_F(McpToolsTest, CompleteTaskByIdOrTitle) {
  add_project("p1", "Backend", "a1");
  add_task("t1", "p1", "Fix Login page");
  add_task("t2", "p1", "Login audit", "done");
  add_task("t3", "p1", "Logout");
  EXPECT_EQ(refused("vantu_complete_task"), "give either task_id or title");
  EXPECT_EQ(refused("vantu_complete_task", R"({"title":"--"})"),
            "-- has no letters or digits to match on - name the task, or pass task_id");
  EXPECT_EQ(refused("vantu_complete_task", R"({"title":"deploy"})"), "no open task in Backend matching deploy");
  // The match ignores case and takes a part of the title. Login audit contains the word too but is
  // already done, so one open task is left and the call is not ambiguous.
  EXPECT_EQ(ok("vantu_complete_task", R"({"title":"login"})"), "Completed t1 in Backend");
  EXPECT_EQ(task_field("Fix Login page", "status"), "done");

  add_task("t4", "p1", "Log\nrotation", "open", std::nullopt, "2025-03-02 10:00:00");
  // Fix Login page is done by now, so log matches just Logout and the new task. With more than one
  // match nothing is completed; the answer lists the titles, on one line, and asks for the id.
  EXPECT_EQ(refused("vantu_complete_task", R"({"title":"log"})"),
            "2 open tasks in Backend match log: Log rotation; Logout. Pass task_id.");
  // An id wins over the title, which is then not looked at.
  EXPECT_EQ(ok("vantu_complete_task", R"({"task_id":"t3","title":"zzz"})"), "Completed t3 in Backend");
  // A completion is recorded under the id of the task, not its title, so the transcript ends in
  // t3.
  EXPECT_EQ(count("SELECT COUNT(*) FROM captures WHERE transcript = 'via MCP from /tmp/w/Backend: completed task "
                  "t3'"),
            1);
}

// ---- A change made while a call waits for the write lock --------------------

// One call that waits for the write lock, and what another writer does in
// that wait. The store is Alpha (pA) with the task T, and Beta (pB).
struct LockedCase {
  const char* what;
  // The working directory for the call, which sets its scope. The create cases use Delta, which
  // matches no project at the start.
  const char* cwd;
  const char* tool;
  const char* arguments;
  const char* meanwhile;  // SQL run in the held transaction; empty for none
  // True if the answer is the tool's result, false if it is its error text. The two are told
  // apart, so the right words on the wrong side still fail.
  bool ok;
  const char* answer;
  // The names are joined by commas in byte order: capitals come before small letters, so del ta
  // follows Beta, and a space comes before letters, so Al pha precedes Alpha.
  const char* projects;     // every project's name afterwards, sorted
  const char* new_task_in;  // where the task titled New is, or null for nowhere
  int captures;
  int comments;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LockedCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LockedCase& c, std::ostream* os) { *os << c.what; }

constexpr const char* kAlphaChanged =
    "the project Alpha changed while this call ran, so nothing was added. Call vantu_which_project and retry.";

// The cases come as a plain run of each tool followed by changes made in the wait. Renaming or
// deleting the scope project refuses an add, while archiving it or setting ai_excluded does not,
// since the add stands as if it had come first. A comment leaves no capture, so its success shows
// in the last number alone.
const LockedCase kLockedCases[] = {
    {"AddUnchanged", "/tmp/w/Alpha", "vantu_add_task", R"({"title":"New"})", "", true, "Added to Alpha: New",
     "Alpha,Beta", "pA", 1, 0},
    {"AddScopeRenamed", "/tmp/w/Alpha", "vantu_add_task", R"({"title":"New"})",
     "UPDATE projects SET name = 'Gamma' WHERE id = 'pA'", false, kAlphaChanged, "Beta,Gamma", nullptr, 0, 0},
    {"AddScopeDeleted", "/tmp/w/Alpha", "vantu_add_task", R"({"title":"New"})",
     "DELETE FROM tasks WHERE project_id = 'pA'; DELETE FROM projects WHERE id = 'pA'", false, kAlphaChanged, "Beta",
     nullptr, 0, 0},
    {"AddScopeArchived", "/tmp/w/Alpha", "vantu_add_task", R"({"title":"New"})",
     "UPDATE projects SET archived_at = datetime('now') WHERE id = 'pA'", true, "Added to Alpha: New", "Alpha,Beta",
     "pA", 1, 0},
    {"AddScopeSetAside", "/tmp/w/Alpha", "vantu_add_task", R"({"title":"New"})",
     "UPDATE projects SET ai_excluded = 1 WHERE id = 'pA'", true, "Added to Alpha: New", "Alpha,Beta", "pA", 1, 0},
    {"AddScopeNoLongerFirstByName", "/tmp/w/Alpha", "vantu_add_task", R"({"title":"New"})",
     "INSERT INTO projects (id, name, order_key) VALUES ('p0', 'Al pha', 'a0')", false,
     "the project Alpha cannot be told apart from the project Al pha, which comes first in Vantu's list, so a new task "
     "would land there instead. Nothing was added. Ask the person to rename one of them in Vantu.",
     "Al pha,Alpha,Beta", nullptr, 0, 0},
    {"CreateUnchanged", "/tmp/w/Delta", "vantu_create_project", R"({"name":"Delta"})", "", true,
     "Created project Delta. An agent in a directory of that name will now resolve to it automatically.",
     "Alpha,Beta,Delta", nullptr, 1, 0},
    {"CreateNameTaken", "/tmp/w/Delta", "vantu_create_project", R"({"name":"Delta"})",
     "INSERT INTO projects (id, name, order_key) VALUES ('pD', 'Delta', 'a3')", false, "Delta already exists",
     "Alpha,Beta,Delta", nullptr, 0, 0},
    {"CreateNameTakenByItsKey", "/tmp/w/Delta", "vantu_create_project", R"({"name":"Delta"})",
     "INSERT INTO projects (id, name, order_key) VALUES ('pD', 'del ta', 'a3')", false,
     "Delta cannot be told apart from the existing project del ta - one of them would be unreachable. Pick a more "
     "distinct name.",
     "Alpha,Beta,del ta", nullptr, 0, 0},
    {"CommentUnchanged", "/tmp/w/Alpha", "vantu_add_comment", R"({"task_id":"T","body":"Looks right"})", "", true,
     "Commented on Write docs in Alpha (recorded as agent-written).", "Alpha,Beta", nullptr, 0, 1},
    {"CommentTaskDeleted", "/tmp/w/Alpha", "vantu_add_comment", R"({"task_id":"T","body":"Looks right"})",
     "DELETE FROM tasks WHERE id = 'T'", false, "no task T in Alpha", "Alpha,Beta", nullptr, 0, 0},
    {"CommentTaskMoved", "/tmp/w/Alpha", "vantu_add_comment", R"({"task_id":"T","body":"Looks right"})",
     "UPDATE tasks SET project_id = 'pB' WHERE id = 'T'", false, "no task T in Alpha", "Alpha,Beta", nullptr, 0, 0},
};

class McpWhileLockedTest : public McpToolsTest, public ::testing::WithParamInterface<LockedCase> {
 protected:
  // Runs the tool on a connection of its own while the fixture's connection
  // holds the write lock, as the desktop program's commits do. Once the
  // call's connection is in its busy wait, `meanwhile` runs in the held
  // transaction, which then commits and lets the call go on.
  ToolResult call_while_locked(std::string_view tool, std::string_view arguments, std::string_view meanwhile) {
    // The call needs its own connection because SQLite's write lock is held between connections;
    // on the fixture's connection it would be inside the held transaction and never wait.
    auto caller_db = open_store(db_path);
    if (!caller_db) return std::unexpected("could not open the store: " + caller_db.error());
    std::atomic<bool> waiting{false};
    // SQLite calls this handler when it meets a lock, which is how the test learns that the call
    // is waiting. It replaces any busy timeout of the connection. Returning 1 tries again and 0
    // gives up, so the wait ends after some 5000 tries of at least a millisecond each. The lambda
    // captures nothing, as a C callback requires, and gets the flag through the pointer.
    sqlite3_busy_handler(
        caller_db->store.raw(),
        [](void* flag, int tries) {
          static_cast<std::atomic<bool>*>(flag)->store(true);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return tries < 5000 ? 1 : 0;
        },
        &waiting);

    // The lock has to be taken before the thread starts, or the call could finish before there is
    // anything to wait for.
    auto held = store::begin_immediate(db);
    if (!held) return std::unexpected("could not take the write lock: " + held.error().message);
    const json::Node parsed = args(arguments);
    // Ends the polling loop if the tool answers without meeting the lock; waiting alone would then
    // stay false and the loop would never stop.
    std::atomic<bool> done{false};
    ToolResult result;
    std::thread caller([&] {
      result = run_tool(caller_db->store, tool, parsed);
      done = true;
    });
    while (!waiting && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The checks from here to the join do not leave the function. An early return would destroy a
    // thread that is still joinable, which ends the whole process.
    EXPECT_TRUE(waiting) << tool << " answered without waiting for the write lock";
    // The change is made once the call is known to be waiting, and through the connection that
    // holds the lock. It runs as a batch because a case may hold two statements, as
    // AddScopeDeleted does.
    if (!meanwhile.empty()) {
      auto changed = db.execute_batch(meanwhile);
      EXPECT_TRUE(changed) << meanwhile << ": " << (changed ? "" : changed.error().message);
    }
    // The commit must come before the join: it releases the lock, and without it the call would
    // wait until its tries run out. The result is read after the join, when the thread can no
    // longer write it.
    EXPECT_TRUE(held->commit());
    caller.join();
    return result;
  }

  std::string project_names() {
    // GROUP_CONCAT over no rows gives NULL, which COALESCE turns into an empty string. If the
    // query fails, its message is returned in place of the names, so the comparison fails and
    // shows the reason.
    auto names = store::query_row(
        db, "SELECT COALESCE(GROUP_CONCAT(name, ','), '') FROM (SELECT name FROM projects ORDER BY name)",
        store::read_text);
    return names ? *names : names.error().message;
  }
};

// A check made before the wait for the lock is made again under it: the
// outcome is the call's as if it had committed just before the other writer,
// or a refusal that names what changed and writes nothing.
TEST_P(McpWhileLockedTest, SeesWhatChangedInTheWait) {
  const LockedCase& c = GetParam();
  add_project("pA", "Alpha", "a1");
  add_project("pB", "Beta", "a2");
  add_task("T", "pA", "Write docs");
  // Set before the call, since the tool works out its scope from it. For the create cases no
  // project matches this directory yet, and vantu_create_project must run all the same.
  cwd_env.set(c.cwd);

  const ToolResult result = call_while_locked(c.tool, c.arguments, c.meanwhile);
  EXPECT_EQ(result.has_value(), c.ok) << (result ? *result : result.error());
  EXPECT_EQ(result ? *result : result.error(), c.answer);
  EXPECT_EQ(project_names(), c.projects);
  // A null in the table becomes nullopt, which task_field gives when no task is titled New. An add
  // that lands in another project fails here, because the project id is compared.
  EXPECT_EQ(task_field("New", "project_id"),
            c.new_task_in ? std::optional<std::string>(c.new_task_in) : std::nullopt);
  EXPECT_EQ(captures(), c.captures);
  EXPECT_EQ(count("SELECT COUNT(*) FROM comments"), c.comments);
}

// The what field becomes the end of the test's name, so it must be unique in the table and hold
// just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Calls, McpWhileLockedTest, ::testing::ValuesIn(kLockedCases),
                         [](const ::testing::TestParamInfo<LockedCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace vantu::mcp
