/*
 * Runs the status, install, update, removal and start-up check against a scripted `claude` and a
 * plugin folder, both under a fake home. Tests steer the script by writing its version, list and
 * fail files, then compare the returned text and the logged commands with what they expect. The
 * log grows until calls() reads and deletes it, so a test calls it once beforehand to discard
 * earlier runs.
 */
#include "app/integrations/claude_mod.h"

#include <gtest/gtest.h>

#include "app/integrations/test_fakes.h"

namespace vantu::mcp_install {
namespace {

namespace fs = std::filesystem;
using test_fakes::FakeHome;
using test_fakes::write_script;

// A fake `claude` whose version, plugin list and one failing command are
// files the test writes; every call's arguments go to the log.
struct ClaudeModFixture : ::testing::Test {
  // Members are initialised in declaration order and later ones use earlier ones: every path
  // starts from home, and bin needs fake. Reordering them would read members that do not exist
  // yet.
  FakeHome home;
  fs::path fake = home.root() / "fake";
  fs::path program_folder = home.root() / "opt/vantu/bin";
  fs::path plugins = program_folder / "claude-plugins";
  testing::ScopedEnv bin{"VANTU_CLAUDE_BIN", (fake / "claude").c_str()};
  ProgramFolder program = [this]() -> std::expected<fs::path, std::string> { return program_folder; };

  void SetUp() override {
    // The log line is written before the case, so failing commands are recorded too. A command
    // fails when its whole argument string equals the text in the fail file; a missing or empty
    // file matches no command with arguments. The version and list branches come first, so the
    // fail file does not affect them.
    write_script(fake / "claude",
                 "d='" + fake.string() + "'\necho \"$*\" >> \"$d/log\"\ncase \"$*\" in\n"
                 "  --version) cat \"$d/version\";;\n"
                 "  'plugin list --json') cat \"$d/list\";;\n"
                 "  *) if [ \"$*\" = \"$(cat \"$d/fail\" 2>/dev/null)\" ]; then echo \"boom\" >&2; exit 1; fi;;\n"
                 "esac");
    says("version", "2.1.300 (Claude Code)");
    says("list", "[]");
  }
  void says(const std::string& file, const std::string& text) { home.put("fake/" + file, text); }
  // plugin_folder only asks whether marketplace.json exists, so "{}" is enough; the version comes
  // from the second file.
  void ship(const std::string& plugin_json) {
    home.put("opt/vantu/bin/claude-plugins/.claude-plugin/marketplace.json", "{}");
    home.put("opt/vantu/bin/claude-plugins/vantu-tasks/.claude-plugin/plugin.json", plugin_json);
  }
  // Returns the commands since the last call, one per line, and starts a new log.
  std::string calls() {
    std::string log = testing::slurp(fake / "log");
    fs::remove(fake / "log");
    return log;
  }
  std::string status() { return json::dump(to_json(mod_status(program))); }
};

TEST_F(ClaudeModFixture, TheSixStates) {
  EXPECT_EQ(status(), R"({"state":"not_in_build"})");
  EXPECT_EQ(calls(), "") << "no folder: Claude Code is not looked for";
  // The folder is now found, but a numeric version leaves the state as it was.
  ship(R"({"version":4})");
  EXPECT_EQ(status(), R"({"state":"not_in_build"})");
  ship(R"({"name":"vantu-tasks","version":"0.4.0"})");
  EXPECT_EQ(plugin_folder(program), fs::canonical(plugins));

  struct Case {
    const char* version;
    const char* list;
    const char* state;
  };
  // The long list shows three rules at once: another plugin's id is skipped, the first matching id
  // wins over the second, and 0.5.0 counts as outdated although it is higher than the bundled
  // 0.4.0.
  for (const Case& c : {
           Case{"2.0.30", "[]", R"({"state":"too_old","have":"2.0.30","need":"2.1.287"})"},
           Case{"2.1.300", "[]", R"({"state":"not_installed","bundled":"0.4.0"})"},
           Case{"2.1.300", R"([{"id":"vantu-tasks@vantu","version":7}])", R"({"state":"not_installed","bundled":"0.4.0"})"},
           Case{"2.1.300", "not json", R"({"state":"not_installed","bundled":"0.4.0"})"},
           Case{"2.1.300", R"([{"id":"x@y","version":"0.4.0"},{"id":"vantu-tasks@vantu","version":"0.5.0"},)"
                           R"({"id":"vantu-tasks@vantu","version":"0.4.0"}])",
                R"({"state":"outdated","installed":"0.5.0","bundled":"0.4.0"})"},
           Case{"2.1.300", R"([{"id":"vantu-tasks@vantu","version":"0.4.0"}])", R"({"state":"current","version":"0.4.0"})"},
       }) {
    says("version", c.version);
    says("list", c.list);
    EXPECT_EQ(status(), c.state) << c.version << " " << c.list;
  }
  says("version", "2.0.30");
  calls();
  status();
  EXPECT_EQ(calls(), "--version\n") << "too old: the list is not run";
  // VANTU_CLAUDE_BIN now names a missing file, so the search passes over it and ends with nothing.
  fs::remove(fake / "claude");
  EXPECT_EQ(status(), R"({"state":"no_claude","why":"Claude Code's `claude` command was not found"})");
}

TEST_F(ClaudeModFixture, InstallRunsItsStepsInOrder) {
  EXPECT_EQ(install_claude_mod(program), "The Claude Code mod is not in this build of Vantu, so it was skipped.");
  ship(R"({"version":4})");  // the install does not read the version
  says("version", "2.0.30");
  EXPECT_EQ(install_claude_mod(program),
            "The vantu-tasks Claude Code mod was skipped: it needs Claude Code 2.1.287 or later, and this is 2.0.30.");
  says("version", "2.1.300");
  // plugin_folder returns the canonical path, so the expected command needs it as well. The folder
  // must already exist here, because fs::canonical throws on a missing path.
  const std::string add = "plugin marketplace add " + fs::canonical(plugins).string();
  says("fail", add);
  calls();
  EXPECT_EQ(install_claude_mod(program),
            "The vantu-tasks Claude Code mod was not installed: `claude " + add + "` failed: boom");
  EXPECT_EQ(calls(), "--version\n" + add + "\n") << "a failed step ends the install";
  // An empty text matches no command, so both steps now succeed.
  says("fail", "");
  EXPECT_EQ(install_claude_mod(program),
            "Added the vantu-tasks Claude Code mod: a task count above the prompt, and /vantu. Start a new Claude Code "
            "session to see it.");
  EXPECT_EQ(calls(), "--version\n" + add + "\nplugin install vantu-tasks@vantu --json\n");
}

TEST_F(ClaudeModFixture, UpdateRemoveAndTheStartUpCheck) {
  ship(R"({"version":"0.4.0"})");
  // The list is still "[]", yet the update succeeds: it runs its steps without asking what is
  // installed, as the log below shows.
  EXPECT_EQ(update_claude_mod(), "Updated the vantu-tasks Claude Code mod. Start a new Claude Code session to see it.");
  EXPECT_EQ(calls(), "--version\nplugin marketplace update vantu\nplugin update vantu-tasks@vantu\n");
  // Only the second update step fails from here on, and this stays in force for the start-up check
  // further down.
  says("fail", "plugin update vantu-tasks@vantu");
  EXPECT_EQ(update_claude_mod(),
            "The vantu-tasks Claude Code mod was not updated: `claude plugin update vantu-tasks@vantu` failed: boom");

  // Not installed: the removal and the check do nothing.
  calls();
  EXPECT_EQ(remove_claude_mod(), "");
  EXPECT_EQ(check_claude_mod_at_start(program), std::nullopt);
  // Two operations, each asking for the version and then the list, and stopping there.
  EXPECT_EQ(calls(), "--version\nplugin list --json\n--version\nplugin list --json\n");

  says("list", R"([{"id":"vantu-tasks@vantu","version":"0.5.0"}])");
  // The installed version differs, so the update runs; the failing step's text follows the two
  // versions.
  EXPECT_EQ(check_claude_mod_at_start(program), "vantu-tasks 0.5.0 -> 0.4.0: `claude plugin update vantu-tasks@vantu` failed: boom");
  says("fail", "");
  EXPECT_EQ(check_claude_mod_at_start(program), "vantu-tasks 0.5.0 -> 0.4.0");
  says("list", R"([{"id":"vantu-tasks@vantu","version":"0.4.0"}])");
  // Equal versions: there is nothing to update and so no message.
  EXPECT_EQ(check_claude_mod_at_start(program), std::nullopt);

  calls();
  EXPECT_EQ(remove_claude_mod(), "Removed the vantu-tasks Claude Code mod.");
  EXPECT_EQ(calls(), "--version\nplugin list --json\nplugin uninstall vantu-tasks@vantu --json\nplugin marketplace remove vantu\n");
  // The uninstall step passes and the second step fails. The fake's list file does not change on
  // an uninstall, so the removal still finds the plugin and can be run again.
  says("fail", "plugin marketplace remove vantu");
  EXPECT_EQ(remove_claude_mod(),
            "The vantu-tasks Claude Code mod was not removed: `claude plugin marketplace remove vantu` failed: boom");
  // Below the minimum version the removal stays silent, while the update gives the reason.
  says("version", "2.0.1");
  EXPECT_EQ(remove_claude_mod(), "");
  EXPECT_EQ(update_claude_mod(),
            "The vantu-tasks Claude Code mod was not updated: it needs Claude Code 2.1.287 or later, and this is 2.0.1.");
}

}  // namespace
}  // namespace vantu::mcp_install
