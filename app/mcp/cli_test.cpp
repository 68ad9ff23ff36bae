// The built vantu_mcp, driven through its standard input and output.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "app/mcp/server.h"
#include "app/mcp/test_fixture.h"
#include "core/store/store.h"
#include "core/actions/undo.h"
#include "core/compose/open.h"
#include "shared/base/json.h"
#include "testing/planted_store_files.h"

namespace vantu::mcp {
namespace {

namespace fs = std::filesystem;

// Resolved from the running test binary, not the current directory, so a test at /b/mcp_test
// starts /b/app/bin/vantu_mcp from whatever folder it is launched in.
fs::path server_binary() { return fs::read_symlink("/proc/self/exe").parent_path() / "app" / "bin" / "vantu_mcp"; }

// Single quotes stop the shell from reading anything inside them. A quote within the text closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// getline removes only the newline, so a carriage return would stay in the line. A last line
// without a newline still counts, and a final newline adds no empty line.
std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `lines` and `raw` hold the same standard output, once split and once byte for byte, so framing
// can be checked exactly. `code` stays -1 when the shell did not exit normally.
struct ServerRun {
  int code = -1;
  std::vector<std::string> lines;
  std::string raw;
  std::string err;
};

// Feeds `input` to the server with only the given variables of ours set
// ("NAME=value"); the application data folder is `dir`/data.
ServerRun run_server(const testing::TempDir& dir, const std::string& tag, const std::string& input,
               const std::vector<std::string>& env) {
  // The tag is what keeps runs in one folder apart: runs that overlap, as in the two-server test,
  // need different tags.
  const fs::path in = dir.path() / (tag + ".in");
  const fs::path out = dir.path() / (tag + ".out");
  const fs::path err = dir.path() / (tag + ".err");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell opens it for reading.
  std::ofstream(in, std::ios::binary) << input;
  // Bounded, so that a server that hangs fails the test (exit 124) instead of blocking it.
  std::string command = "timeout -k 5 60 env -u VANTU_DB -u VANTU_PROJECT -u VANTU_CWD XDG_DATA_HOME=" +
                        shell_quote((dir.path() / "data").string());
  // Assignments have to stand before the server's path, because env runs the first word that is
  // not one. Each is quoted whole, so a value with spaces stays a single word.
  for (const auto& e : env) command += fmt::format(" {}", shell_quote(e));
  // Every run passes an argument, so what the tests expect is expected of a server started with
  // one on its command line.
  command += " " + shell_quote(server_binary().string()) + " ignored-argument <" + shell_quote(in.string()) + " >" +
             shell_quote(out.string()) + " 2>" + shell_quote(err.string());
  // Blocks until the shell has ended, so the output files are complete when they are read below.
  // The result is a wait status, not an exit code, hence the macros.
  int status = std::system(command.c_str());
  ServerRun run;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.lines = read_lines(out);
  std::ifstream o(out, std::ios::binary);
  std::stringstream raw;
  raw << o.rdbuf();
  run.raw = raw.str();
  std::ifstream e(err, std::ios::binary);
  std::stringstream errors;
  errors << e.rdbuf();
  run.err = errors.str();
  return run;
}

// The newline ends the request, so the results of several calls can be joined into one input. A
// tool without arguments is given an empty object.
std::string call_line(int id, std::string_view tool, const json::Value& arguments) {
  json::Value message = {{"jsonrpc", "2.0"},
                         {"id", id},
                         {"method", "tools/call"},
                         {"params", {{"name", tool}, {"arguments", arguments}}}};
  return json::dump(message) + "\n";
}

// The text of a tools/call answer, and whether it failed.
std::pair<std::string, bool> call_text(const std::string& line) {
  // An answer without content, such as a JSON-RPC error, comes back as failed with the whole line
  // in its text, so a failing comparison shows what the server sent.
  auto answer = json::parse(line);
  if (!answer || !(*answer)["result"].contains("content")) return {"unreadable answer: " + line, true};
  const json::Value& result = (*answer)["result"];
  // The presence of isError alone means failure, whatever its value, so a successful answer has to
  // leave the member out.
  return {result["content"][0]["text"].get<std::string>(), result.contains("isError")};
}

// GoogleTest builds a new fixture for each test, so each starts with its own folder. The fatal
// check in SetUp keeps the test body from running when the server has not been built.
class McpServerRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(server_binary())) << server_binary(); }
  testing::TempDir dir;
};

TEST_F(McpServerRun, FramingOnRealPipes) {
  // Four messages give three answers: the notification has no id and gets none. The third message
  // ends in a carriage return and newline, and the last has no newline at all, yet both are
  // answered.
  const ServerRun run = run_server(dir, "framing",
                             "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
                             "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                             "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"initialize\",\"params\":{\"protocolVersion\":"
                             "\"2024-11-05\",\"capabilities\":{},\"clientInfo\":{\"name\":\"t\",\"version\":\"0\"}}}\r\n"
                             "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"resources/list\"}",
                             {});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  // Compared as raw bytes, so the order of members and the newline after each answer count too.
  // The server's reported version is part of the text and has to change here along with it.
  EXPECT_EQ(run.raw,
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"protocolVersion\":\"2024-11-05\",\"capabilities\":{\"tools\":"
            "{}},\"serverInfo\":{\"name\":\"vantu\",\"version\":\"1.0.74\"}}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":7,\"error\":{\"code\":-32000,\"message\":\"unknown method resources/list\"}}\n");
}

// A request line past the bound takes no more memory than the bound: it is
// skipped with one line on standard error, and the next one is answered.
TEST_F(McpServerRun, AnOverlongLineIsSkippedWithOneLineOnStandardError) {
  // The line is one byte longer than kMaxLineBytes, not counting its newline. The ping behind it
  // shows that reading resumes at the right place.
  const ServerRun run = run_server(
      dir, "overlong", std::string(kMaxLineBytes + 1, ' ') + "\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n", {});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.raw, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
  // The bound is written out here while the input is built from kMaxLineBytes, so the two have to
  // agree.
  EXPECT_EQ(run.err, "vantu_mcp: skipped a request line longer than 16777216 bytes\n");
}

// The two paths fail at different points of open_store. The default one must exist and gets the
// advice to open the app; one named by VANTU_DB skips that check and gets SQLite's own message.
TEST_F(McpServerRun, NoDatabaseYetAndNoneCreated) {
  const ServerRun run = run_server(dir, "nodb", call_line(1, "vantu_which_project", json::Value::object()), {});
  ASSERT_EQ(run.lines.size(), 1u);
  const std::string expected_path = (dir.path() / "data" / "com.pelorinworks.vantu" / "vantu.db").string();
  EXPECT_EQ(call_text(run.lines[0]),
            std::pair(fmt::format("no Vantu database at {} - open the app once, or set VANTU_DB", expected_path), true));

  const std::string typo = dir.file("typo.db");
  const ServerRun typed = run_server(dir, "typo", call_line(1, "vantu_list_tasks", json::Value::object()), {"VANTU_DB=" + typo});
  ASSERT_EQ(typed.lines.size(), 1u);
  EXPECT_EQ(call_text(typed.lines[0]), std::pair(std::string("unable to open database file"), true));
  // A failed open must not leave an empty database behind under the mistyped name.
  EXPECT_FALSE(fs::exists(typo));
}

// The table of files planted where SQLite opens the store's files: every
// call answers an error naming the file, never hangs, and leaves it as it
// stands; a store moved to another disk and linked back is opened there.
TEST_F(McpServerRun, TheStoresFilesAreJudgedWhereSqliteOpensThem) {
  const std::string call = call_line(1, "vantu_which_project", json::Value::object());
  // Only the last component, Backend, is matched against the project names, so the folder itself
  // need not exist.
  const std::vector<std::string> env = {"VANTU_CWD=/tmp/w/Backend"};
  const fs::path data_dir = dir.path() / "data" / "com.pelorinworks.vantu";
  {
    // The accepted case comes first: a link alone is no reason to refuse a store, so the refusals
    // below are due to what was planted.
    testing::move_store_and_link_back(data_dir, dir.path() / "other-disk");
    const ServerRun run = run_server(dir, "moved", call, env);
    ASSERT_EQ(run.lines.size(), 1u) << run.raw << run.err;
    EXPECT_EQ(call_text(run.lines[0]), std::pair(std::string("Project: Backend\nMatched by: working directory /tmp/w/Backend"), false));
  }
  for (const testing::StoreFileCase& c : testing::store_file_cases()) {
    SCOPED_TRACE(testing::case_name(c));
    // A new folder for each case, so that nothing planted by one is met by the next.
    testing::TempDir scene;
    const testing::PlantedStoreFile planted = testing::plant_store_file(
        c, scene.path() / "data" / "com.pelorinworks.vantu", scene.path() / "other-disk");
    const ServerRun run = run_server(scene, "planted", call, env);
    // 124 is the exit code of timeout when its limit of 60 seconds has passed.
    EXPECT_NE(run.code, 124) << "the server hung";
    EXPECT_EQ(run.lines.size(), 1u) << run.raw << run.err;
    // The size check above does not end the test, so the first line is read only if there is one;
    // the remaining cases still run.
    if (!run.lines.empty()) {
      EXPECT_EQ(call_text(run.lines[0]), std::pair(planted.planted.string() + ": " + planted.why, true));
    }
    // An empty text means that the file is unchanged. It is checked after the run, because a
    // refusal must not alter the file either.
    EXPECT_EQ(testing::left_as_planted(planted), "");
  }
}

// A store named by VANTU_DB that another user owns (a group-shared folder,
// a bind mount) is used with a -wal and -shm the caller's connection made,
// as with its owner's: what only its -wal holds is read. A third owner's
// -wal is refused.
TEST_F(McpServerRun, ANamedStoresCompanionsMayBeTheCallersOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string call = call_line(1, "vantu_which_project", json::Value::object());
  const uid_t caller = ::geteuid();
  // The store itself belongs to kOtherUser in every case; `companions` is the owner of its -wal
  // and -shm, the only thing that varies.
  struct Case {
    const char* what;
    uid_t companions;
    bool answers;
  };
  const Case cases[] = {
      {"the caller's -wal and -shm", caller, true},
      {"the store owner's -wal and -shm", testing::kOtherUser, true},
      {"a third owner's -wal and -shm", testing::kOtherUser + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir scene;
    // The refusal is compared with this path letter for letter, so links in the temporary folder's
    // own path are resolved first.
    const fs::path db = fs::canonical(scene.path()) / "shared" / "vantu.db";
    testing::make_store_with_wal(db, testing::kOtherUser, c.companions);
    const ServerRun run =
        run_server(scene, "named", call, {"VANTU_DB=" + db.string(), "VANTU_CWD=/tmp/w/Backend"});
    ASSERT_EQ(run.lines.size(), 1u) << run.raw << run.err;
    if (c.answers) {
      EXPECT_EQ(call_text(run.lines[0]),
                std::pair(std::string("Project: Backend\nMatched by: working directory /tmp/w/Backend"), false));
    } else {
      EXPECT_EQ(call_text(run.lines[0]), std::pair(db.string() + "-wal: it belongs to another user than " +
                                                       db.string() + " does, so it is neither used nor changed",
                                                   true));
    }
  }
}

// One server process handles all five requests, so each call sees what the earlier ones wrote. The
// project made by the first is the scope of the others, because its name matches the last part of
// VANTU_CWD.
TEST_F(McpServerRun, FreshDatabaseFromCreateToDone) {
  // The test store is created at this path and its connection closed before the server starts. The
  // file has to exist by then, since the server does not create one.
  const std::string db_path = dir.file("vantu.db");
  { auto fresh = testing::open_test_store(dir); }
  std::string input;
  input += call_line(1, "vantu_create_project", {{"name", "Backend"}});
  input += call_line(2, "vantu_add_task", {{"title", "Fix the login form"}, {"priority", "high"}});
  input += call_line(3, "vantu_list_tasks", json::Value::object());
  // Only part of the title is given; the task is still found.
  input += call_line(4, "vantu_complete_task", {{"title", "login form"}});
  input += call_line(5, "vantu_list_tasks", {{"status", "done"}, {"fields", "brief"}});
  const ServerRun run = run_server(dir, "flow", input, {"VANTU_DB=" + db_path, "VANTU_CWD=/tmp/w/Backend"});
  ASSERT_EQ(run.lines.size(), 5u) << run.raw << run.err;
  EXPECT_EQ(call_text(run.lines[0]).first,
            "Created project Backend. An agent in a directory of that name will now resolve to it automatically.");
  EXPECT_EQ(call_text(run.lines[1]), std::pair(std::string("Added to Backend: Fix the login form"), false));

  auto db = store::open(db_path);
  ASSERT_TRUE(db);
  // The id is made by the server, so it is read back from the store and then used to check the
  // answers. The task it added is the only row.
  auto task_id = store::query_row(*db, "SELECT id FROM tasks WHERE origin = 'mcp'", store::read_text);
  ASSERT_TRUE(task_id);
  EXPECT_EQ(call_text(run.lines[2]).first,
            fmt::format("Backend - 1 open task(s):\n- {} \u00B7 Fix the login form \u00B7 [high]\n", *task_id));
  EXPECT_EQ(call_text(run.lines[3]).first, fmt::format("Completed {} in Backend", *task_id));
  EXPECT_EQ(call_text(run.lines[4]).first,
            fmt::format("Backend - 1 done task(s):\n- {} \u00B7 Fix the login form \u00B7 [high]\n", *task_id));

  auto captures = store::query_rows(
      *db, "SELECT id, transcript FROM captures ORDER BY created_at, id",
      [](const store::Row& r) { return std::pair(r.text(0), r.text(1)); });
  ASSERT_TRUE(captures);
  // Five calls leave three captures: creating, adding and completing each record one, the two
  // listings none.
  ASSERT_EQ(captures->size(), 3u);
  EXPECT_EQ((*captures)[0].second, "via MCP from /tmp/w/Backend: created project Backend");
  EXPECT_EQ((*captures)[1].second, "via MCP from /tmp/w/Backend: added task Fix the login form");
  EXPECT_EQ((*captures)[2].second, "via MCP from /tmp/w/Backend: completed task " + *task_id);

  // The desktop program undoes them like any capture, newest first.
  auto reopened = store::undo_capture(*db, (*captures)[2].first);
  ASSERT_TRUE(reopened) << reopened.error();
  // Undoing the completion only reopens the task; the row goes when the capture that added it is
  // undone next.
  EXPECT_EQ(store::query_row(*db, "SELECT status FROM tasks", store::read_text), "open");
  auto removed = store::undo_capture(*db, (*captures)[1].first);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(removed->tasks_deleted, std::vector<std::string>{"Fix the login form"});
  EXPECT_EQ(store::query_row(*db, "SELECT COUNT(*) FROM tasks", store::read_int64), 0);
}

// Two servers on one file at once, while a third connection writes: every
// call is answered and every row arrives.
TEST_F(McpServerRun, TwoServersAndAWriterShareTheFile) {
  const std::string db_path = dir.file("vantu.db");
  {
    auto db = testing::open_test_store(dir);
    ASSERT_TRUE(store::execute(db, "INSERT INTO projects (id, name, order_key) VALUES ('p1', 'Backend', 'a1'), "
                                   "('p2', 'Side', 'a2')"));
  }
  // Even numbers add a task and odd ones list, so each server adds 50 and both together 100, which
  // is why the totals below are compared with kCalls. This needs an even number: with 101, each
  // would add 51, making 102.
  constexpr int kCalls = 100;
  auto script = [&](int server) {
    std::string input;
    for (int i = 0; i < kCalls; ++i) {
      if (i % 2 == 0) {
        input += call_line(i, "vantu_add_task", {{"title", fmt::format("server {} task {}", server, i)}});
      } else {
        input += call_line(i, "vantu_list_tasks", {{"fields", "brief"}});
      }
    }
    return input;
  };
  // The folder is called backend and the project Backend: names are compared in folded form, so
  // both servers work on p1. The writer uses p2, which keeps its rows countable on their own.
  const std::vector<std::string> env = {"VANTU_DB=" + db_path, "VANTU_CWD=/srv/backend"};
  // The flag is atomic because the writer polls it while this thread sets it. `written` can be a
  // plain int, as it is read here only after the writer has been joined.
  std::atomic<bool> done{false};
  int written = 0;
  std::thread writer([&] {
    auto db = store::open(db_path);
    // A failed ASSERT inside the lambda returns from the lambda only: the writer stops, the
    // servers run on, and the failure is still recorded.
    ASSERT_TRUE(db);
    while (!done.load()) {
      // An immediate transaction takes the write lock at its start, so any wait for the servers
      // happens here and not halfway through.
      auto tx = store::begin_immediate(*db);
      ASSERT_TRUE(tx) << tx.error().message;
      ASSERT_TRUE(store::execute(*db, "INSERT INTO tasks (id, project_id, title) VALUES (?1, 'p2', 'side')",
                                 fmt::format("side-{}", written)));
      ASSERT_TRUE(tx->commit());
      ++written;
      // The pause falls after the commit, when no lock is held, and gives the servers their turn.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // Each thread fills only its own element, and both are read after the joins, so no lock is
  // needed.
  ServerRun runs[2];
  std::thread first([&] { runs[0] = run_server(dir, "s0", script(0), env); });
  std::thread second([&] { runs[1] = run_server(dir, "s1", script(1), env); });
  first.join();
  second.join();
  // Set only after both servers have ended, so the writer goes on competing with them until then.
  done = true;
  writer.join();

  for (const ServerRun& run : runs) {
    EXPECT_EQ(run.code, 0);
    // Fatal, because the loop below indexes one line for each request.
    ASSERT_EQ(run.lines.size(), static_cast<std::size_t>(kCalls)) << run.err;
    for (int i = 0; i < kCalls; ++i) {
      auto answer = json::parse(run.lines[i]);
      ASSERT_TRUE(answer);
      // The ids were numbered from 0 in order of sending, so this also checks that answers keep
      // the order of the requests.
      EXPECT_EQ((*answer)["id"], i);
      auto [text, failed] = call_text(run.lines[i]);
      EXPECT_FALSE(failed) << text;
    }
  }
  auto db = store::open(db_path);
  ASSERT_TRUE(db);
  EXPECT_EQ(store::query_row(*db, "SELECT COUNT(*) FROM tasks WHERE project_id = 'p1' AND origin = 'mcp'",
                             store::read_int64),
            kCalls);
  // One capture for each added task; the writer's plain inserts make none.
  EXPECT_EQ(store::query_row(*db, "SELECT COUNT(*) FROM captures", store::read_int64), kCalls);
  EXPECT_EQ(store::query_row(*db, "SELECT COUNT(*) FROM tasks WHERE project_id = 'p2'", store::read_int64), written);
  // Without a single row from the writer, the test would pass without having tried three-way
  // sharing.
  EXPECT_GT(written, 0);
}

}  // namespace
}  // namespace vantu::mcp
