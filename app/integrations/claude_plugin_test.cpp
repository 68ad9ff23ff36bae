// The Claude Code plugin folder that the build places beside vantu and the
// package installs: its manifests, its status and install against a fake
// `claude`, and its script against the built vantu_mcp.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/integrations/claude_mod.h"
#include "app/integrations/test_fakes.h"
#include "app/mcp/test_fixture.h"

namespace vantu::mcp_install {
namespace {

namespace fs = std::filesystem;
using test_fakes::write_script;

// Where the build put vantu and the programs beside it.
fs::path built_programs() { return fs::read_symlink("/proc/self/exe").parent_path() / "app" / "bin"; }

json::Value read_json(const fs::path& file) {
  auto value = json::parse(testing::slurp(file));
  EXPECT_TRUE(value) << file;
  return value ? *value : json::Value();
}

TEST(ClaudePlugin, TheFolderBesideVantuIsTheMarketplaceOfOnePlugin) {
  const fs::path source = fs::path(VANTU_SOURCE_DIR) / "packaging/claude-plugins";
  ProgramFolder beside_vantu = []() -> std::expected<fs::path, std::string> { return built_programs(); };
  auto folder = plugin_folder(beside_vantu);
  ASSERT_TRUE(folder) << "the build copies the plugin folder beside vantu";
  EXPECT_EQ(*folder, fs::canonical(built_programs() / "claude-plugins"));

  for (const fs::path& root : {source, *folder}) {
    json::Value market = read_json(root / ".claude-plugin/marketplace.json");
    EXPECT_EQ(market["name"], "vantu");
    EXPECT_TRUE(market["owner"]["name"].is_string());
    ASSERT_EQ(market["plugins"].size(), 1u);
    EXPECT_EQ(market["plugins"][0]["name"], "vantu-tasks");
    EXPECT_EQ(market["plugins"][0]["source"], "./vantu-tasks");

    json::Value plugin = read_json(root / "vantu-tasks/.claude-plugin/plugin.json");
    EXPECT_EQ(plugin["name"], "vantu-tasks");
    EXPECT_TRUE(plugin["version"].is_string());
    EXPECT_EQ(plugin_folder_version(root), plugin["version"].get<std::string>());

    // The hook and the command run the plugin's one script, which must be
    // executable where Claude Code copies it from.
    json::Value hooks = read_json(root / "vantu-tasks/hooks/hooks.json");
    const auto& hook = hooks["hooks"]["SessionStart"][0]["hooks"][0];
    EXPECT_EQ(hook["type"], "command");
    EXPECT_EQ(hook["command"], "\"${CLAUDE_PLUGIN_ROOT}/scripts/vantu-tasks\" count");
    const fs::path script = root / "vantu-tasks/scripts/vantu-tasks";
    EXPECT_NE(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::none) << script;
    const std::string command = testing::slurp(root / "vantu-tasks/commands/vantu.md");
    EXPECT_TRUE(command.starts_with("---\ndescription: "));
    EXPECT_NE(command.find("!`\"${CLAUDE_PLUGIN_ROOT}/scripts/vantu-tasks\" list`"), std::string::npos);
    EXPECT_EQ(command.find("$ARGUMENTS"), std::string::npos) << "nothing the user types reaches the script";
  }
}

// A fake `claude` that keeps the marketplace it was given and, once the
// plugin is installed, lists it with the version that marketplace holds.
struct PluginInstallFixture : ::testing::Test {
  test_fakes::FakeHome home;
  fs::path fake = home.root() / "fake";
  testing::ScopedEnv bin{"VANTU_CLAUDE_BIN", (fake / "claude").c_str()};
  ProgramFolder beside_vantu = []() -> std::expected<fs::path, std::string> { return built_programs(); };

  void SetUp() override {
    write_script(fake / "claude",
                 "d='" + fake.string() + "'\necho \"$*\" >> \"$d/log\"\ncase \"$*\" in\n"
                 "  --version) echo '2.1.300 (Claude Code)';;\n"
                 "  'plugin list --json') cat \"$d/list\" 2>/dev/null || echo '[]';;\n"
                 "  'plugin marketplace add '*) printf '%s' \"$4\" > \"$d/market\";;\n"
                 "  'plugin install vantu-tasks@vantu --json')\n"
                 "    v=$(sed -n 's/.*\"version\": *\"\\([^\"]*\\)\".*/\\1/p' "
                 "\"$(cat \"$d/market\")/vantu-tasks/.claude-plugin/plugin.json\")\n"
                 "    echo \"[{\\\"id\\\":\\\"vantu-tasks@vantu\\\",\\\"version\\\":\\\"$v\\\"}]\" > \"$d/list\";;\n"
                 "  *) echo \"unknown: $*\" >&2; exit 1;;\n"
                 "esac");
  }
};

TEST_F(PluginInstallFixture, TheBundledPluginIsNotInstalledThenCurrent) {
  auto folder = plugin_folder(beside_vantu);
  ASSERT_TRUE(folder);
  const std::string version = plugin_folder_version(*folder).value_or("?");
  EXPECT_EQ(json::dump(to_json(mod_status(beside_vantu))),
            fmt::format(R"({{"state":"not_installed","bundled":"{}"}})", version));
  EXPECT_EQ(install_claude_mod(beside_vantu),
            "Added the vantu-tasks Claude Code mod: a task count above the prompt, and /vantu. Start a new Claude Code "
            "session to see it.");
  EXPECT_EQ(testing::slurp(fake / "market"), folder->string());
  EXPECT_EQ(json::dump(to_json(mod_status(beside_vantu))), fmt::format(R"({{"state":"current","version":"{}"}})", version));
}

// The plugin's script, as Claude Code runs it, against the built server and
// a database of the test's.
class PluginScript : public mcp::McpStoreTest {
 protected:
  fs::path script = built_programs() / "claude-plugins/vantu-tasks/scripts/vantu-tasks";
  fs::path out = dir.path() / "out";

  struct Ran {
    int status;
    std::string out;
  };
  // Runs `script mode` in `project_dir` with only the variables Claude Code
  // and the plugin need; standard input holds what a hook receives.
  Ran run(const std::string& mode, const fs::path& project_dir, const std::string& mcp) {
    auto quote = [](const std::string& s) {
      std::string q = "'";
      for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
      return q + "'";
    };
    fs::create_directories(project_dir);
    const std::string hook_input =
        R"({"session_id":"s","cwd":"/elsewhere","hook_event_name":"SessionStart","source":"startup"})";
    const std::string command =
        "cd " + quote(project_dir.string()) + " && printf '%s' " + quote(hook_input) +
        " | env -i PATH=/usr/bin:/bin HOME=" + quote(dir.path().string()) + " VANTU_DB=" + quote(db_path) +
        " VANTU_MCP_BIN=" + quote(mcp) + " CLAUDE_PROJECT_DIR=" + quote(project_dir.string()) + " " +
        quote(script.string()) + " " + mode + " >" + quote(out.string()) + " 2>&1";
    int status = std::system(command.c_str());
    return {WEXITSTATUS(status), testing::slurp(out)};
  }
  std::string server() { return (built_programs() / "vantu_mcp").string(); }
};

TEST_F(PluginScript, TheCountAboveThePromptAndTheListComeFromVantuMcp) {
  add_project("p1", "Backend", "a");
  add_project("p2", "Say \"hi\" \\ there", "b");
  add_task("t1", "p1", "Fix the login form");
  add_task("t2", "p1", "Write the release notes");
  add_task("t3", "p1", "Old one", "done");

  auto counted = run("count", dir.path() / "w/Backend", server());
  EXPECT_EQ(counted.status, 0);
  EXPECT_EQ(counted.out, "{\"systemMessage\":\"Vantu: Backend - 2 open task(s)\"}\n");
  auto listed = run("list", dir.path() / "w/Backend", server());
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, "Backend - 2 open task(s):\n- t1 \u00B7 Fix the login form \u00B7 [normal]\n- t2 \u00B7 Write the release notes \u00B7 [normal]\n\n");

  // A project name with quotes and a backslash stays valid hook JSON.
  auto quoted = run("count", dir.path() / "w/Say \"hi\" \\ there", server());
  auto message = json::parse(quoted.out);
  ASSERT_TRUE(message) << quoted.out;
  EXPECT_EQ((*message)["systemMessage"], "Vantu: Say \"hi\" \\ there: no open tasks.");

  // A directory that names no project: the session starts without a line;
  // /vantu says why.
  EXPECT_EQ(run("count", dir.path() / "w/Elsewhere", server()).out, "");
  EXPECT_TRUE(run("list", dir.path() / "w/Elsewhere", server()).out.starts_with("Vantu: ")) << "the server's refusal";
}

TEST_F(PluginScript, NothingFromTheDirectoryReachesAShell) {
  add_project("p1", "Backend", "a");
  const fs::path hostile = dir.path() / "w/$(touch pwned)`touch pwned2`;touch pwned3";
  auto counted = run("count", hostile, server());
  EXPECT_EQ(counted.status, 0);
  EXPECT_EQ(counted.out, "");
  for (const char* name : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(fs::exists(hostile / name)) << name;
    EXPECT_FALSE(fs::exists(dir.path() / "w" / name)) << name;
  }
}

TEST_F(PluginScript, WithoutVantuMcpTheSessionStartsQuietly) {
  auto counted = run("count", dir.path() / "w/Backend", (dir.path() / "no-such-server").string());
  EXPECT_EQ(counted.status, 0);
  EXPECT_EQ(counted.out, "");
  EXPECT_EQ(run("list", dir.path() / "w/Backend", (dir.path() / "no-such-server").string()).out,
            "Vantu could not be reached: its vantu_mcp program is not installed.\n");
  EXPECT_EQ(run("bogus", dir.path() / "w/Backend", server()).status, 2);
}

}  // namespace
}  // namespace vantu::mcp_install
