/*
 * Runs the built replay tool on files in a temporary directory and compares its exit code and
 * exact output with what it left on disk. Databases it made are reopened read-only through the
 * store to look at their contents. The report text is also tested by a direct call, without the
 * tool.
 */
#include "app/replay/fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/store/store.h"
#include "app/replay/test_support.h"
#include "testing/temp_dir.h"

namespace vantu::replay {
namespace {

namespace fs = std::filesystem;

using test_support::replay_binary;
using test_support::run_tool_line;
using test_support::slurp;
using test_support::ToolRun;

class ReplayInitDbTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a missing binary is reported by
  // its path and not as a string of odd mismatches.
  void SetUp() override { ASSERT_TRUE(fs::exists(replay_binary())) << replay_binary(); }
  // GoogleTest builds a new fixture object for each test, so no test sees another's files.
  testing::TempDir dir;
};

TEST_F(ReplayInitDbTest, CreatesAFreshDatabaseAndRefusesAnExistingOne) {
  std::string path = dir.file("v.db");
  ToolRun made = run_tool_line(dir, "--init-db " + path);
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(made.out, "Initialized " + path + "\n");
  EXPECT_EQ(made.err, "");
  {
    // The inner block ends the handle's life before the file is measured and the tool runs on it
    // again.
    auto s = store::open_read_only(path);
    ASSERT_TRUE(s) << s.error().message;
    // The URI test below expects the same number, so a change of the schema version has to be made
    // in both places.
    EXPECT_EQ(store::query_row(*s, "PRAGMA user_version", store::read_int64).value(), 26);
    // WAL mode is recorded in the database file itself, which is why a later connection can see
    // it.
    EXPECT_EQ(store::query_row(*s, "PRAGMA journal_mode", store::read_text).value(), "wal");
    EXPECT_EQ(store::query_row(*s, "SELECT id || '|' || applying || '|' || origins_reannounced FROM sync_flags",
                               store::read_text)
                  .value(),
              "1|0|0");
    // Sorting by cid gives the columns in table order, so an added, renamed or moved column fails
    // here.
    EXPECT_EQ(store::query_row(*s, "SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info('tasks') "
                                   "ORDER BY cid)",
                               store::read_text)
                  .value(),
              "id,project_id,title,details,priority,status,created_at,completed_at,due_date,estimate_minutes,due_time,"
              "origin,remind_offset,repeat");
  }
  auto before = fs::file_size(path);
  ToolRun again = run_tool_line(dir, "--init-db " + path);
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "Refusing to overwrite or create " + path + ": File exists\n");
  // An unchanged size shows that the refused run neither emptied the file nor wrote more to it.
  EXPECT_EQ(fs::file_size(path), before);
}

// What stands at the new database's -wal, -shm or -journal is judged before
// SQLite opens or deletes it: a FIFO there is refused by name, never waited
// on, and the new file is taken back.
TEST_F(ReplayInitDbTest, AFifoBesideTheNewDatabaseIsRefusedByName) {
  // The suffix is part of the database name too, as in "f-wal.db" with the FIFO "f-wal.db-wal", so
  // the two rounds do not share files.
  for (const char* suffix : {"-wal", "-journal"}) {
    SCOPED_TRACE(suffix);
    const std::string path = dir.file(std::string("f") + suffix + ".db");
    const std::string fifo = path + suffix;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The message names the resolved path, which differs from `path` when the temporary directory
    // is reached through a symbolic link.
    const std::string named = fs::canonical(fifo).string();
    ToolRun r = run_tool_line(dir, "--init-db " + path, {}, 20);
    // Opening a FIFO for reading normally blocks until a writer comes, so a tool that opened it
    // would hang instead of failing.
    EXPECT_FALSE(r.timed_out) << "the tool hung";
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Initialize " + path + ": " + named + ": not a regular file\n");
    // Only the file the tool made is taken back; the FIFO that was there before must survive.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
}

TEST_F(ReplayInitDbTest, JsonReportAndRefusals) {
  std::string path = dir.file("j.db");
  ToolRun json = run_tool_line(dir, "--json --init-db " + path);
  EXPECT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out, "{\"initialized\":\"" + path + "\"}\n");

  std::string empty = dir.file("empty.db");
  // Leaves a file of zero bytes, the case in which overwriting would seem harmless but must still
  // be refused.
  std::ofstream(empty).close();
  ToolRun existing_empty = run_tool_line(dir, "--init-db " + empty);
  EXPECT_EQ(existing_empty.code, 1);
  EXPECT_EQ(fs::file_size(empty), 0u);

  std::string missing_folder = dir.file("no/such/folder/v.db");
  ToolRun no_folder = run_tool_line(dir, "--init-db " + missing_folder);
  EXPECT_EQ(no_folder.code, 1);
  EXPECT_EQ(no_folder.err, "Refusing to overwrite or create " + missing_folder + ": No such file or directory\n");
  // The tool must not create parent folders on its way to the error.
  EXPECT_FALSE(fs::exists(dir.path() / "no"));

  struct Case {
    std::string args;
    int code;
    std::string err;
  };
  // Command lines refused for their options alone, each with its full message.
  for (const Case& c : std::vector<Case>{
           {"--init-db " + dir.file("a.db") + " --text hello", 1, "--init-db cannot be combined with replay options\n"},
           {"--init-db " + dir.file("a.db") + " --repeat t=daily", 1,
            "--init-db cannot be combined with replay options\n"},
           {"--json --json", 1, "Repeated option: --json\n"},
           {"--init-db", 1, "Missing value for --init-db\n"},
           {"--init-db=x", 1, "Unknown option: --init-db=x\n"},
           {"--json", 1, "Choose exactly one of --capture, --at or --text\n"},
       }) {
    ToolRun r = run_tool_line(dir, c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  // Two of the cases above named this file, so its absence shows that the options are checked
  // before anything is created.
  EXPECT_FALSE(fs::exists(dir.file("a.db")));

  // Usage goes with exit code 2, while the refusals above exit with 1.
  for (const std::string& args : {std::string(), std::string("--text --help")}) {
    ToolRun usage = run_tool_line(dir, args);
    EXPECT_EQ(usage.code, 2) << args;
    EXPECT_TRUE(usage.err.starts_with("usage: vantu-replay (--capture <id> | --at <prefix> | --text <words>)"));
    // The length stands in for the full text, so an edit to the usage message that changes its
    // size must change this number.
    EXPECT_EQ(usage.err.size(), 2039u);
  }
}

TEST_F(ReplayInitDbTest, AFileNameIsNeverTakenAsAUri) {
  std::string existing = dir.file("existing.db");
  std::ofstream(existing) << "not touched";
  // Read as a URI, this name would mean existing.db, the file written above. The tool must instead
  // make a file whose name really begins with "file:".
  ToolRun r = run_tool_line(dir, "--init-db file:existing.db");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(slurp(existing), "not touched");
  auto made = store::open_read_only(dir.file("file:existing.db"));
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(store::query_row(*made, "PRAGMA user_version", store::read_int64).value(), 26);
}

TEST(ReplayFixtures, InitDbReport) {
  EXPECT_EQ(fixtures::init_db_report("x/v.db", false), "Initialized x/v.db\n");
  // A quote in the path has to come out escaped, or the line would not be valid JSON.
  EXPECT_EQ(fixtures::init_db_report("a \"b\".db", true), "{\"initialized\":\"a \\\"b\\\".db\"}\n");
}

}  // namespace
}  // namespace vantu::replay
