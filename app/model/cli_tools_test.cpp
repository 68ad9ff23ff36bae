/*
 * Checks the order of the search folders, the cached lookup of a tool, and running one through to
 * its output, failure or time limit. The tools are small shell scripts in a temporary folder that
 * ToolBin puts on PATH, clearing the cache around each test so that no answer carries over.
 */
#include "app/model/cli_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/cli_tools_test_support.h"
#include "app/base/logging.h"

namespace vantu::tools {
namespace tools_test {

namespace fs = std::filesystem;
using test::ToolBin;
using test::write_file;
using vantu::testing::ScopedEnv;

TEST(ExecutableSearch, FoldersInOrderWithoutRelativeOrEmptyEntries) {
  // Splits into six entries, two of them empty and two relative, which leaves /abs/one and
  // /abs/two.
  ScopedEnv path{"PATH", "bin::/abs/one:./here:/abs/two:"};
  ScopedEnv home{"HOME", "/home/someone"};
  // An absolute value in one of the Windows variables would add folders after the seven expected.
  ScopedEnv program_files{"ProgramFiles", nullptr};
  ScopedEnv program_files_x86{"ProgramFiles(x86)", nullptr};
  ScopedEnv local{"LOCALAPPDATA", nullptr};
  const std::vector<fs::path> expected = {"/abs/one",         "/abs/two",       "/opt/homebrew/bin",
                                          "/usr/local/bin",   "/opt/local/bin", "/home/someone/.local/bin",
                                          "/home/someone/.cargo/bin"};
  EXPECT_EQ(executable_search_folders(), expected);
  EXPECT_EQ(executable_candidates("git"), std::vector<std::string>{"git"});
  EXPECT_EQ(executable_candidates("gh.exe"), std::vector<std::string>{"gh.exe"});
}

TEST(ExecutableSearch, FirstRunnableFileWinsAndAMissIsLoggedOnce) {
  ToolBin tools;
  vantu::testing::TempDir later;
  tools.path.set((tools.bin.path().string() + ":" + later.path().string()).c_str());
  fs::create_directories(tools.bin.path() / "tool");  // a folder of that name does not count
  // Written without the execute bit, so the lookup further down has to pass it over.
  write_file(tools.bin.path() / "plain", "not runnable");
  auto runnable = later.path() / "tool";
  write_file(runnable, "#!/bin/sh\n");
  ::chmod(runnable.c_str(), 0755);
  // The first folder on PATH holds a directory called "tool", so the search has to go on to the
  // second.
  EXPECT_EQ(find_executable("tool"), runnable);

  logging::LogCapture log;
  EXPECT_EQ(find_executable("plain"), std::nullopt);
  EXPECT_EQ(find_executable("gh"), std::nullopt);
  EXPECT_EQ(find_executable("gh"), std::nullopt);
  // Two lookups give one warning because the second is answered from the cache before the logging
  // is reached.
  EXPECT_EQ(log.count("tools: gh not found on PATH or in the usual install directories"), 1u);
  // Answers stay cached: a tool installed later is not seen.
  tools.script("gh", "echo hi");
  EXPECT_EQ(find_executable("gh"), std::nullopt);
}

TEST(RunTool, ArgumentsFolderAndOutput) {
  ToolBin tools;
  vantu::testing::TempDir work;
  // printf repeats its format for each argument, so every one shows up between its own marks. cat
  // ends at once only because standard input is empty, and the noise must be missing from the
  // result.
  tools.script("show", R"(printf '  %s|' "$@"; pwd; /bin/cat; echo "noise" >&2; printf '\n\n')");
  tools.script("fails", "echo partial; exit 3");
  // The shell's printf turns this into spaces, a newline and a tab, which trim to nothing and so
  // give no result.
  tools.script("blank", "printf '  \\n\\t '");
  // Octal 377 is the byte 0xFF, which never occurs in UTF-8 and comes back as one replacement
  // character.
  tools.script("bytes", R"(printf 'a\377b')");
  const std::vector<std::string> args = {"one two", "$HOME", ";", "*"};
  auto shown = run_tool(work.path(), "show", args);
  ASSERT_TRUE(shown);
  // The arguments arrive unexpanded, as no shell parses them on the way. Trimming removes the two
  // spaces before the first one and the newlines at the end, but leaves the inner spaces. The
  // folder is made canonical because pwd may print it with links resolved.
  EXPECT_EQ(*shown, "one two|  $HOME|  ;|  *|" + fs::canonical(work.path()).string());
  EXPECT_EQ(run_tool(work.path(), "fails", {}), std::nullopt);
  EXPECT_EQ(run_tool(work.path(), "blank", {}), std::nullopt);
  EXPECT_EQ(run_tool(work.path(), "bytes", {}), "a\uFFFDb");
  EXPECT_EQ(run_tool(work.path(), "missing", {}), std::nullopt);
  EXPECT_EQ(run_tool(work.path() / "gone", "show", {}), std::nullopt);
}

TEST(RunTool, AStalledToolIsStoppedAtTheLimit) {
  ToolBin tools;
  vantu::testing::TempDir work;
  // The sleep is a child of the script, so stopping the tool has to reach the whole process group.
  // "started" is read before the limit and still not returned.
  tools.script("stall", "echo started; /bin/sleep 30; echo late");
  logging::LogCapture log;
  EXPECT_EQ(run_tool(work.path(), "stall", {}, std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_EQ(log.count("tools: stall did not finish within 200 ms and was stopped"), 1u);
  // git and gh get 15 s by default, so a hanging tool never holds a capture.
  EXPECT_EQ(kToolTimeLimit, std::chrono::seconds(15));
}

}  // namespace tools_test
}  // namespace vantu::tools
