/*
 * Checks version parsing, candidate order, the search and the runs of `claude` against small shell
 * scripts written under a fake home folder. What the search sees is steered through
 * VANTU_CLAUDE_BIN, PATH and HOME, so each test sets the variables it relies on before it calls.
 * The search tests rewrite one script between calls and expect a new answer at once, which holds
 * because nothing is remembered from call to call.
 */
#include "app/integrations/claude_cli.h"

#include <gtest/gtest.h>

#include "app/integrations/test_fakes.h"

namespace vantu::mcp_install {
namespace {

namespace fs = std::filesystem;
using test_fakes::FakeHome;
using test_fakes::write_script;

TEST(ClaudeCli, VersionWords) {
  struct Case {
    const char* output;
    std::optional<ClaudeVersion> version;
  };
  // 4294967295 is the largest 32-bit value and still parses; one more gives none instead of
  // wrapping to 0. Leading blanks and a fourth number are ignored, while a "v" prefix, a sign or a
  // missing third number gives none.
  for (const Case& c : {Case{"2.1.300 (Claude Code)\n", ClaudeVersion{2, 1, 300}}, Case{"  2.1.300.4\n", ClaudeVersion{2, 1, 300}},
                        Case{"4294967295.0.1", ClaudeVersion{4294967295u, 0, 1}}, Case{"4294967296.0.1", std::nullopt},
                        Case{"2.1", std::nullopt}, Case{"2.1.", std::nullopt}, Case{"v2.1.300", std::nullopt},
                        Case{"2.-1.3", std::nullopt}, Case{"", std::nullopt}, Case{"Claude 2.1.300", std::nullopt}}) {
    EXPECT_EQ(parse_claude_version(c.output), c.version) << c.output;
  }
  EXPECT_LT((ClaudeVersion{2, 1, 286}), kMinClaudeCodeVersion);
  // Members compare in declaration order, so minor 0 against 1 settles this before patch 999 is
  // looked at.
  EXPECT_LT((ClaudeVersion{2, 0, 999}), kMinClaudeCodeVersion);
  EXPECT_FALSE((ClaudeVersion{2, 2, 0}) < kMinClaudeCodeVersion);
  EXPECT_FALSE((ClaudeVersion{3, 0, 0}) < kMinClaudeCodeVersion);
  EXPECT_FALSE(kMinClaudeCodeVersion < kMinClaudeCodeVersion);
}

TEST(ClaudeCli, CandidatesInOrderWithoutRepeats) {
  FakeHome home;
  testing::ScopedEnv bin("VANTU_CLAUDE_BIN", "/usr/local/bin/claude");
  // The PATH entry /usr/local/bin repeats the path VANTU_CLAUDE_BIN already gave, so it is dropped
  // from its later place. "/b/" must come out as "/b/claude", without a doubled slash.
  testing::ScopedEnv path("PATH", "/a:/usr/local/bin:/b/");
  const fs::path h = home.root();
  EXPECT_EQ(claude_candidates(h),
            (std::vector<fs::path>{"/usr/local/bin/claude", h / ".local/bin/claude", h / ".claude/local/claude",
                                   h / ".npm-global/bin/claude", "/opt/homebrew/bin/claude", "/a/claude",
                                   "/b/claude"}));
}

TEST(ClaudeCli, FindingAndTheMinimumVersion) {
  FakeHome home;
  EXPECT_EQ(find_claude_cli().error(), "Claude Code's `claude` command was not found");

  // VANTU_CLAUDE_BIN naming nothing is passed over; ~/.local/bin wins over PATH.
  testing::ScopedEnv bin("VANTU_CLAUDE_BIN", (home.root() / "missing").c_str());
  // One patch below the minimum: the search accepts it and only usable_claude_cli refuses it. The
  // 9.9.9 on PATH shows that the first file found wins, not the newest version.
  auto local = write_script(home.root() / ".local/bin/claude", "echo '2.1.286 (Claude Code)'");
  write_script(home.root() / "p/claude", "echo 9.9.9");
  testing::ScopedEnv path("PATH", (home.root() / "p").c_str());
  auto found = find_claude_cli();
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->program, local);
  EXPECT_EQ(found->version, (ClaudeVersion{2, 1, 286}));
  EXPECT_EQ(usable_claude_cli().error(), "it needs Claude Code 2.1.287 or later, and this is 2.1.286");

  // Too few numbers, a failed run, and a successful run with no output. The script on PATH would
  // still answer 9.9.9, so the error also shows that the search does not move on to it.
  for (const char* says : {"echo 2.1", "echo 'x' >&2; exit 1", ""}) {
    write_script(local, says);
    EXPECT_EQ(find_claude_cli().error(), "Claude Code did not say its version") << says;
  }
  write_script(local, "echo 2.1.287");
  EXPECT_EQ(usable_claude_cli().value(), local);

  // Without any home folder nothing is tried, not even VANTU_CLAUDE_BIN.
  testing::ScopedEnv named("VANTU_CLAUDE_BIN", local.c_str());
  // The script still reports 2.1.287, so only the missing HOME can cause this error.
  testing::ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(find_claude_cli().error(), "Claude Code's `claude` command was not found");
}

TEST(ClaudeCli, RunFailuresAreOneLine) {
  FakeHome home;
  // The first argument picks the outcome. The plugin branch prints two blank lines, then the error
  // ending in a carriage return, then "more"; just the error text may reach the message.
  auto claude = write_script(home.root() / "bin/claude",
                             "case \"$1\" in\n"
                             "  path) echo \"$PATH\";;\n"
                             "  plugin) printf '\\n  \\nError: no such plugin\\r\\nmore\\n' >&2; exit 1;;\n"
                             "  quiet) exit 2;;\n"
                             "  --version) sleep 20;;\n"
                             "esac");
  EXPECT_EQ(run_claude_cli(claude, {"path"}).value(),
            (home.root() / "bin").string() + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin\n");
  EXPECT_EQ(run_claude_cli(claude, {"plugin", "update", "vantu-tasks@vantu"}).error(),
            "`claude plugin update vantu-tasks@vantu` failed: Error: no such plugin");
  // With nothing on standard error, the message ends right after the colon and space.
  EXPECT_EQ(run_claude_cli(claude, {"quiet"}).error(), "`claude quiet` failed: ");
  // The script sleeps for 20 seconds, so this text can only come from the one-second limit.
  EXPECT_EQ(run_claude_cli(claude, {"--version"}, std::chrono::seconds(1)).error(),
            "`claude --version` did not finish in 1s");
  EXPECT_EQ(run_claude_cli(home.root() / "none", {"--version"}).error(), "could not run claude: No such file or directory");
}

}  // namespace
}  // namespace vantu::mcp_install
