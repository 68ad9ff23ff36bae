/*
 * Checks how a tool call gets from environment variables to an open store and then to the one
 * project it may touch. The database tests drive database_path and open_store against temporary
 * folders and compare exact error texts, since those texts are what the caller sees. The scope
 * tests fill a fixture store, set the working directory or the pin through environment wrappers,
 * and call resolve_scope. Nothing is cached between calls, so one test can change a variable and
 * ask again on the same store.
 */
#include "app/mcp/project.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "app/mcp/test_fixture.h"
#include "core/base/paths.h"

namespace vantu::mcp {
namespace {

namespace fs = std::filesystem;

// The desktop program's own file is looked for once the call holds its
// folder; with no data folder at all that is said at once, and nothing is
// made. VANTU_DB is used verbatim.
TEST(McpDatabase, DefaultPathMustExistAndVantuDbIsVerbatim) {
  testing::ScopedAppData data;
  ScopedEnv db("VANTU_DB", nullptr);
  const std::string expected = paths::database_path().string();
  EXPECT_EQ(database_path(), (DatabasePath{expected, store::StoreOwner::User, true}));
  const std::string missing = "no Vantu database at " + expected + " - open the app once, or set VANTU_DB";
  EXPECT_EQ(open_store(database_path()).error(), missing);
  EXPECT_FALSE(fs::exists(paths::app_data_dir()));
  // With the folder present but no file in it, the refusal must read the same as with no folder at
  // all, so both ways of being missing are covered.
  fs::create_directories(paths::app_data_dir());
  EXPECT_EQ(open_store(database_path()).error(), missing);

  db.set("");
  EXPECT_EQ(database_path(), (DatabasePath{"", store::StoreOwner::AsStoreFile, false}));
  // The directory does not exist, yet the path comes back unchanged: database_path does not look
  // at the file system, and a named path leaves must_exist false, so a failure shows up only on
  // opening.
  db.set("/no/such/dir/x.db");
  EXPECT_EQ(database_path(), (DatabasePath{"/no/such/dir/x.db", store::StoreOwner::AsStoreFile, false}));
}

TEST(McpDatabase, OpeningNeverCreatesOrMigrates) {
  testing::TempDir dir;
  const std::string missing = dir.file("typo.db");
  // The overload taking a string sets must_exist to false, so a missing file gives SQLite's own
  // text here and not the "no Vantu database at" sentence.
  EXPECT_EQ(open_store(missing).error(), "unable to open database file");
  EXPECT_FALSE(fs::exists(missing));

  // Nothing that is not a regular file is opened.
  const std::string fifo = dir.file("fifo.db");
  // Opening a FIFO for reading can block until a writer appears, so the file's type has to be
  // judged before anything opens it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(open_store(fifo).error(), fs::canonical(fifo).string() + ": not a regular file");
  EXPECT_EQ(open_store(dir.path().string()).error(), fs::canonical(dir.path()).string() + ": not a regular file");

  // An existing file without the desktop program's tables stays without them.
  const std::string empty = dir.file("empty.db");
  // SQLite accepts a file of zero bytes as an empty database, so opening it succeeds and the error
  // comes from the first statement that needs the tasks table.
  std::ofstream(empty).close();
  auto opened = open_store(empty);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "no such table: tasks");

  // A late column that an older desktop program lacks is added.
  {
    auto older = testing::open_test_store(dir, "real.db");
    ASSERT_TRUE(older.execute_batch("ALTER TABLE captures DROP COLUMN had_screenshot"));
  }
  // The inner block has closed the older store by now, so open_store works on the file alone and
  // the column count below can only come from what it added.
  auto store = open_store(dir.file("real.db"));
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(store::query_row(store->store,
                             "SELECT COUNT(*) FROM pragma_table_info('captures') WHERE name = 'had_screenshot'",
                             store::read_int64),
            1);
}

// While the desktop program's carry-over holds the store's folder, a call
// waits for it, and past its wait fails saying so, having read and changed
// nothing; once the carry-over lets go, the store opens.
TEST(McpDatabase, ACallWaitsForACarryOverAndPastItsWaitSaysSo) {
  testing::TempDir dir;
  {
    auto made = testing::open_test_store(dir, "vantu.db");
  }
  const std::string db = dir.file("vantu.db");
  auto carry_over = paths::hold_folder(dir.path(), paths::HoldKind::Exclusive, std::chrono::milliseconds(0));
  ASSERT_TRUE(carry_over.has_value());
  // The test keeps the exclusive hold during this whole call, so the 50 ms wait must run out and
  // the refusal does not depend on timing.
  auto refused = open_store(db, store::StoreOwner::User, std::chrono::milliseconds(50));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the Vantu database " + db +
                                 " is being carried over from an earlier version of Vantu right now, so nothing was "
                                 "read or changed - retry in a moment");
  // The hold is released after about 50 ms while the call below may wait 5 seconds, which leaves
  // ample room on a slow machine. The lambda uses carry_over by reference, so the thread must end
  // before that variable does.
  std::thread let_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    carry_over->release();
  });
  auto opened = open_store(db, store::StoreOwner::User, std::chrono::seconds(5));
  // Join before the assertion: a failing ASSERT_TRUE returns from the test, and destroying a
  // thread that is still joinable ends the whole process.
  let_go.join();
  ASSERT_TRUE(opened) << opened.error();
  // The call's hold stands until it is done.
  EXPECT_FALSE(paths::hold_folder(dir.path(), paths::HoldKind::Exclusive, std::chrono::milliseconds(0)));
}

// A store the user named may show another owner (one bind-mounted into a
// container): it is used as named, and then a companion must be its owner's
// or the caller's, never a third owner's.
TEST_F(McpStoreTest, ANamedStoreIsUsedWhoeverOwnsItWithCompanionsOfItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  add_project("p1", "Backend", "a");
  constexpr uid_t kOtherUser = 54321;
  // The -wal and -shm companions are there only at times, hence the exists check. Those present
  // change owner with the store, so that all of them agree.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = db_path + suffix;
    if (fs::exists(file)) {
      ASSERT_EQ(::lchown(file.c_str(), kOtherUser, kOtherUser), 0) << file;
    }
  }
  EXPECT_EQ(ok("vantu_which_project"), "Project: Backend\nMatched by: working directory /tmp/w/Backend");

  const std::string journal = db_path + "-journal";
  std::ofstream(journal) << "a third user's journal beside the store\n";
  // The journal goes to user 54322, who is neither the store's owner (54321) nor the caller (root,
  // 0), so neither allowance for companions applies.
  ASSERT_EQ(::lchown(journal.c_str(), kOtherUser + 1, kOtherUser + 1), 0);
  EXPECT_EQ(refused("vantu_which_project"),
            fs::canonical(journal).string() + ": it belongs to another user than " + fs::canonical(db_path).string() +
                " does, so it is neither used nor changed");
  // The text is 39 characters and a newline, so 40 bytes show that the refusal came before SQLite
  // could roll back, truncate or delete the journal.
  EXPECT_EQ(fs::file_size(journal), 40u);
}

TEST(McpPaths, LastComponent) {
  struct Case {
    std::string path;
    std::optional<std::string> last;
  };
  // A trailing slash or "/." is passed over to reach the name before it, but ".." is not resolved:
  // "/tmp/w/.." gives none rather than "tmp".
  for (const Case& c : std::vector<Case>{{"/tmp/w/Backend", "Backend"},
                                         {"/tmp/w/Backend/", "Backend"},
                                         {"/tmp/w/Backend/.", "Backend"},
                                         {"Backend", "Backend"},
                                         {"/tmp/w/..", std::nullopt},
                                         {"/", std::nullopt},
                                         {".", std::nullopt},
                                         {"", std::nullopt},
                                         {"/tmp/\xff", std::nullopt}}) {
    EXPECT_EQ(last_component(c.path), c.last) << c.path;
  }
  EXPECT_EQ(path_text("/tmp/\xff"), "/tmp/\uFFFD");
}

class McpScopeTest : public McpStoreTest {
 protected:
  // Calls resolve_scope without the tool layer; the default "{}" stands for a call that gives no
  // `project` argument. Tests that set no directory rely on the fixture's, whose last component is
  // Backend.
  std::expected<ProjectScope, std::string> scope(std::string_view arguments = "{}") {
    return resolve_scope(db, args(arguments));
  }
};

TEST_F(McpScopeTest, NoProjectsYet) {
  EXPECT_EQ(scope(), std::unexpected("this Vantu install has no projects yet"));
  EXPECT_EQ(refused("vantu_list_tasks"), "this Vantu install has no projects yet");
}

TEST_F(McpScopeTest, DirectoryNameByFoldKeyAndAlias) {
  add_project("p1", "my project", "a1");
  add_project("p2", "Backend", "a2");
  add_alias("api", "p2");

  // "My-Project" and "my project" share a fold key, since case, spaces and hyphens do not count.
  // The scope reports the project's stored name but the directory as it was written.
  cwd_env.set("/home/me/src/My-Project");
  EXPECT_EQ(scope(), (ProjectScope{"p1", "my project", "working directory /home/me/src/My-Project"}));
  cwd_env.set("/srv/api");
  EXPECT_EQ(scope(), (ProjectScope{"p2", "Backend", "working directory /srv/api, via the alias api"}));
  // The `project` argument may name the scope by an alias too.
  EXPECT_EQ(scope(R"({"project":" api "})")->id, "p2");
  EXPECT_EQ(scope(R"({"project":"backend"})")->id, "p2");
}

TEST_F(McpScopeTest, FirstEligibleProjectOfAKeyWins) {
  add_project("p1", "Old Backend", "a0", "archived");
  add_project("p2", "back-end", "a1");
  add_project("p3", "BackEnd", "a2");
  add_project("p4", "Line\nName", "a3");
  // All three names fold to the same key: p1 is passed over as archived, and p2 wins over p3 by
  // coming first in the list.
  EXPECT_EQ(scope()->id, "p2");
  cwd_env.set("/x/linename");
  EXPECT_EQ(scope()->name, "Line Name");
}

TEST_F(McpScopeTest, ArchivedAndSetAsideRefusals) {
  add_project("p1", "Backend", "a1", "archived");
  add_project("p2", "back end", "a2", "aside");
  add_project("p3", "Other", "a3");
  add_project("p4", "Kept", "a4", "aside");
  // Archived wins over set aside when both match.
  EXPECT_EQ(scope().error(),
            "the project Backend matches this directory but is ARCHIVED, so it is out of reach. Unarchive it in Vantu "
            "and this will work. Do NOT add an alias or create a second project: an alias resolves to an archived "
            "project no more than its own name does, and a new one would split the work in two. VANTU_PROJECT will "
            "not help either - it is the same gate.");
  cwd_env.set("/x/kept");
  EXPECT_EQ(scope().error(),
            "the project Kept matches this directory but is SET ASIDE from agents - the person keeps it by hand - so "
            "it is out of reach. Ask them to switch it back in Vantu's project menu. Do NOT add an alias or create a "
            "second project, and VANTU_PROJECT will not help either - it is the same gate.");
  // No name or alias matches this directory, so the projects are listed, and only Other appears:
  // p1 is archived, p2 and p4 are set aside.
  cwd_env.set("/x/___");
  EXPECT_EQ(scope().error(),
            "the working directory /x/___ does not match any Vantu project. Projects: Other. Create one with "
            "vantu_create_project (name it after this directory), add an alias for this folder in Vantu's settings, "
            "or set VANTU_PROJECT in this harness's MCP config.");
  // An alias leads no further than the name does.
  add_alias("old", "p1");
  cwd_env.set("/x/old");
  EXPECT_TRUE(scope().error().starts_with("the project Backend matches this directory but is ARCHIVED"));
}

TEST_F(McpScopeTest, VantuProjectDecidesAlone) {
  add_project("p1", "Backend", "a1");
  add_project("p2", "Frontend", "a2");
  add_project("p3", "Attic", "a3", "both");
  add_project("p4", "Mine", "a4", "aside");

  project_env.set("   ");
  EXPECT_EQ(scope()->id, "p1");
  // The match text repeats the trimmed variable, "frontend", whereas the refusals below for
  // projects out of reach give the project's own name: "attic" is reported as Attic.
  project_env.set(" frontend ");
  EXPECT_EQ(scope(), (ProjectScope{"p2", "Frontend", "VANTU_PROJECT=frontend"}));
  cwd_env.set("");
  EXPECT_EQ(scope()->id, "p2");

  // Attic is both archived and set aside; the archived refusal is the one given.
  project_env.set("attic");
  EXPECT_EQ(scope().error(),
            "VANTU_PROJECT=Attic names a project that is ARCHIVED, so it is out of reach. Unarchive it in Vantu. "
            "Setting VANTU_PROJECT cannot get past this - it is the same gate.");
  project_env.set("mine");
  EXPECT_EQ(scope().error(),
            "VANTU_PROJECT=Mine names a project that is SET ASIDE from agents - the person keeps it by hand - so it "
            "is out of reach. Ask them to switch it back in Vantu's project menu. Setting VANTU_PROJECT cannot get "
            "past this - it is the same gate.");
  // A pin that matches nothing is an error of its own; it does not fall back to the directory,
  // even where that would match.
  project_env.set("nothing");
  EXPECT_EQ(scope().error(), "VANTU_PROJECT=nothing matches no Vantu project");
}

TEST_F(McpScopeTest, ProjectArgumentOnlyConfirms) {
  add_project("p1", "Backend", "a1");
  add_project("p2", "Frontend", "a2");
  add_project("p3", "Mine", "a3", "aside");
  add_project("p4", "Attic", "a4", "archived");
  EXPECT_EQ(scope(R"({"project":"Frontend"})").error(),
            "this directory is scoped to Backend, so Frontend is out of reach. To work on Frontend, run the agent from "
            "its own directory, or set VANTU_PROJECT=Frontend in that harness's MCP config.");
  EXPECT_EQ(scope(R"({"project":"mine"})").error(),
            "Mine is SET ASIDE from agents - the person keeps it by hand - so it is out of reach. This directory is "
            "scoped to Backend.");
  // An archived project named in the argument is answered as if it did not exist, unlike the
  // set-aside one above, which is named with its reason.
  EXPECT_EQ(scope(R"({"project":"attic"})").error(), "no Vantu project called attic. This directory is scoped to Backend.");
  // Not a string, or blank: not given.
  EXPECT_EQ(scope(R"({"project":3})")->id, "p1");
  EXPECT_EQ(scope(R"({"project":"  "})")->id, "p1");
}

TEST_F(McpScopeTest, UnknownDirectoryAndAliasFailures) {
  add_project("p1", "Backend", "a1");
  // Unsetting the variable makes the lookup use the process's real directory.
  cwd_env.set(nullptr);
  const fs::path before = fs::current_path();
  const fs::path gone = fs::canonical(dir.path()) / "gone";
  fs::create_directory(gone);
  fs::current_path(gone);
  auto found = scope();
  // Linux lets a process remove the directory it stands in; asking for the current directory then
  // fails, which is the only way here to reach the second error.
  fs::remove(gone);
  auto unknown = scope();
  // The current directory belongs to the whole process, so it is restored before any expectation
  // is checked.
  fs::current_path(before);
  EXPECT_TRUE(found.error().starts_with("the working directory " + gone.string() + " does not match"));
  EXPECT_EQ(unknown.error(), "cannot determine the working directory");

  cwd_env.set("/x/elsewhere");
  // No project is called elsewhere, so the lookup has to go on to the aliases, where the dropped
  // table makes the read fail. That must not look like a directory without a project.
  sql("DROP TABLE project_aliases");
  EXPECT_TRUE(scope().error().starts_with(
      "could not read this database to resolve elsewhere (no such table: project_aliases). This is a temporary "
      "failure, not a missing project - retry. Do NOT create a project or add an alias in response to this."))
      << scope().error();
}

}  // namespace
}  // namespace vantu::mcp
