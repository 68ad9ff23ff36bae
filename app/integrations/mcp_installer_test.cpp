/*
 * Runs the installer's public calls against a temporary home folder and compares exact messages,
 * file texts, backups and permissions. The fixture points VANTU_MCP_BIN at the built server and
 * supplies a program folder inside that home, so lookups resolve there. The first test goes
 * furthest: it installs, reads the written command back with a real parser and starts it through
 * the shell to list its tools. Others slip a change in between preparing and writing an edit, or
 * alter environment variables within a scope to move the server or the configuration file.
 */
#include "app/integrations/mcp_installer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include <fmt/format.h>
#include <toml.hpp>

#include "app/integrations/config_entry.h"
#include "app/integrations/test_fakes.h"
#include "app/integrations/toml_layout.h"
#include "testing/temp_store.h"

namespace vantu::mcp_install {
namespace {

namespace fs = std::filesystem;
using test_fakes::FakeHome;
using test_fakes::write_script;

// Follows the running test's own link in /proc, so the result does not depend on the working
// directory: a test at /b/tests expects the server at /b/app/bin/vantu_mcp.
fs::path built_server() { return fs::read_symlink("/proc/self/exe").parent_path() / "app" / "bin" / "vantu_mcp"; }

// Wraps text as one single-quoted shell word. A quote cannot be escaped inside single quotes, so
// each one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Starts `command` as a coding assistant would, on a fresh store, and
// answers the names of the tools it lists.
std::vector<std::string> tools_of(const testing::TempDir& dir, const std::string& command) {
  { auto store = testing::open_test_store(dir); }
  // One JSON message per line: the handshake request with id 1, the notification that completes
  // it, which has no id and gets no answer, and the tool list request with id 2.
  std::ofstream(dir.path() / "in") << R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
                                      R"("2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"
                                   << "\n"
                                   << R"({"jsonrpc":"2.0","method":"notifications/initialized"})" << "\n"
                                   << R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" << "\n";
  // The assignments in front of the command apply to that one process only. Input comes from a
  // file, so the server meets the end of its input after the third message and has to exit by
  // itself, or system() would never return.
  std::string line = "VANTU_DB=" + quoted(dir.file("vantu.db")) + " VANTU_CWD=/tmp/w/Backend " + quoted(command) +
                     " <" + quoted(dir.file("in")) + " >" + quoted(dir.file("out"));
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  std::vector<std::string> names;
  std::istringstream answers(testing::slurp(dir.path() / "out"));
  for (std::string answer; std::getline(answers, answer);) {
    auto parsed = json::parse(answer);
    // Skips lines that are not JSON and the handshake's answer; only the answer with id 2 carries
    // the tools.
    if (!parsed || (*parsed)["id"] != 2) continue;
    for (const auto& tool : (*parsed)["result"]["tools"]) names.push_back(tool["name"].get<std::string>());
  }
  return names;
}

// Looks at the folder itself, not below it, and in no particular order, so callers index the
// result only where they expect a single backup.
std::vector<std::string> backups_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().find(".vantu-backup.") != std::string::npos) names.push_back(e.path().string());
  }
  return names;
}

// Members are initialised in declaration order: home has to come first because program_folder is
// built from its root. program_folder is only a path until a test creates it, and the lambda reads
// it through this at each call.
struct Installer : ::testing::Test {
  FakeHome home;
  testing::ScopedEnv server{"VANTU_MCP_BIN", built_server().c_str()};
  fs::path program_folder = home.root() / "opt/vantu/bin";
  ProgramFolder program = [this]() -> std::expected<fs::path, std::string> { return program_folder; };

  // Stops a test early with the expected path when the server has not been built, instead of
  // letting it fail later with a less direct message.
  void SetUp() override { ASSERT_TRUE(fs::is_regular_file(built_server())) << built_server(); }
};

// Covers both formats in one loop, then proves that the written entry works by starting the server
// from it, and that removal undoes the TOML edit.
TEST_F(Installer, InstallsIntoJsonAndTomlFilesThatThenStartTheServer) {
  const std::string codex_text = "# my codex\nmodel = \"o3\"\n\n[profiles.work] # mine\nmodel = \"gpt\"\n";
  auto cursor = home.put(".cursor/mcp.json", "{}");
  auto codex = home.put(".codex/config.toml", codex_text);
  const std::string server_path = fs::canonical(built_server()).string();

  for (const auto& [id, label, file, old_text] :
       {std::tuple{"cursor", "Cursor", cursor, std::string("{}")}, std::tuple{"codex", "Codex", codex, codex_text}}) {
    auto message = install_into(id, program);
    ASSERT_TRUE(message.has_value()) << message.error();
    // Each harness has its own folder, so the one backup found here belongs to the edit just made.
    auto backups = backups_in(file.parent_path());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(*message, fmt::format("Installed into {} {}. Restart it to pick this up.\nBackup: {}", label,
                                    file.string(), backups[0]));
    EXPECT_TRUE(backups[0].starts_with(file.string() + ".vantu-backup.")) << backups[0];
    EXPECT_EQ(testing::slurp(backups[0]), old_text);
    // A second install computes the same text as the file already holds, so nothing is written and
    // the backup count stays at one.
    EXPECT_EQ(install_into(id, program).value(), fmt::format("{} was already up to date.", label));
    EXPECT_EQ(backups_in(file.parent_path()).size(), 1u);
  }
  // The entry is appended after one blank line and the rest stays byte for byte, including the
  // comments and the spacing, which a parse and rewrite of the document could lose.
  EXPECT_EQ(testing::slurp(codex),
            codex_text + "\n[mcp_servers.vantu]\ncommand = " + toml_layout::basic_string(server_path) + "\nargs = []\n");

  std::string json_command = (*json::parse(testing::slurp(cursor)))["mcpServers"]["vantu"]["command"];
  auto toml_document = toml::parse(codex);
  std::string toml_command = toml::find<std::string>(toml_document, "mcp_servers", "vantu", "command");
  // The commands come from the parsed files rather than from server_path, so a mistake in the
  // escaping of either format would show up here as a server that does not start.
  for (const auto& command : {json_command, toml_command}) {
    testing::TempDir store;
    EXPECT_EQ(tools_of(store, command).size(), 8u) << command;
  }

  auto removed = remove_from("codex");
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_TRUE(removed->starts_with("Removed from Codex " + codex.string() + ". Restart it to pick this up.\nBackup: "));
  // Removal also takes away the blank line that the install put before the table, so the original
  // text returns exactly.
  EXPECT_EQ(testing::slurp(codex), codex_text);
}

// Calls the two halves of an edit separately, so that the file can be changed after its
// fingerprint was taken and before the write.
TEST_F(Installer, AFileThatMovesIsNeverWritten) {
  auto cursor = home.put(".cursor/mcp.json", "{}");
  auto edit = prepare_harness_edit("cursor", true, program);
  ASSERT_TRUE(edit.has_value()) << edit.error();
  home.put(".cursor/mcp.json", R"({"mcpServers":{"theirs":{}}})");
  auto refused = write_harness_edit(*edit);
  ASSERT_FALSE(refused.has_value());
  auto backups = backups_in(cursor.parent_path());
  // The backup is made before the file is found to have moved, so a refused write still leaves
  // one, and the message has to name it.
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(refused.error(), fmt::format("Cursor changed {} while this was being prepared - most likely Cursor itself "
                                         "writing to it. Nothing was written. Try again.\nA backup of the version just "
                                         "read is at {}",
                                         cursor.string(), backups[0]));
  EXPECT_EQ(testing::slurp(cursor), R"({"mcpServers":{"theirs":{}}})");
}

TEST_F(Installer, StatusesAndRefusalsWithoutAServer) {
  testing::ScopedEnv no_server("VANTU_MCP_BIN", nullptr);
  // An entry with a foreign command still counts as installed, because the status checks that the
  // entry exists and not where it points.
  home.put(".codex/config.toml", "[mcp_servers.vantu]\ncommand = \"/somewhere/else\"\n");
  // Readable text that does not parse gives present true and installed false; the status reports
  // no error for it.
  home.put(".grok/config.toml", "not toml at all");
  // The byte 0xff cannot occur in UTF-8, so this file exists but counts as not present, and an
  // install reports it like a missing configuration.
  home.put(".cursor/mcp.json", "\xff");
  const std::string h = home.root().string();
  EXPECT_EQ(json::dump(to_json(harness_statuses(program))),
            R"({"binary":null,"targets":[)"
            R"({"id":"claude-code","label":"Claude Code","format":"json","path":")" + h + R"(/.claude.json","present":false,"installed":false},)"
            R"({"id":"claude-desktop","label":"Claude Desktop","format":"json","path":")" + h + R"(/.config/Claude/claude_desktop_config.json","present":false,"installed":false},)"
            R"({"id":"cursor","label":"Cursor","format":"json","path":")" + h + R"(/.cursor/mcp.json","present":false,"installed":false},)"
            R"({"id":"codex","label":"Codex","format":"toml","path":")" + h + R"(/.codex/config.toml","present":true,"installed":true},)"
            R"({"id":"grok","label":"Grok","format":"toml","path":")" + h + R"(/.grok/config.toml","present":true,"installed":false}]})");

  EXPECT_EQ(install_into("claude-code", program).error(),
            "Claude Code has no config at " + h + "/.claude.json (No such file or directory) - set the harness up first");
  EXPECT_EQ(install_into("cursor", program).error(), "Cursor has no config at " + h +
                                                         "/.cursor/mcp.json (the file is not valid UTF-8 text) - set "
                                                         "the harness up first");
  EXPECT_EQ(install_into("nope", program).error(), "unknown harness nope");
  const std::string p = program_folder.string();
  // The codex file is readable, so this call gets as far as the server search and lists the three
  // places in the order tried. They are joined without resolving "..", hence the raw form in the
  // text.
  EXPECT_EQ(install_into("codex", program).error(),
            "vantu-mcp not found (looked in " + p + "/../../../release/app/bin/vantu_mcp, " + p + "/vantu_mcp, " + p +
                "/../Resources/vantu_mcp). Build it with:\n  make build");
  // No server can be found at this point either, yet the error is about the file's TOML: a removal
  // does not depend on the server.
  EXPECT_TRUE(remove_from("grok").error().starts_with("existing config is not valid TOML: "));

  // The home folder exists but is a directory, so it fails the regular file check. A wrong
  // override is an error and does not fall through to the search beside the executable.
  testing::ScopedEnv wrong("VANTU_MCP_BIN", h.c_str());
  EXPECT_EQ(locate_mcp_binary(program).error(), "VANTU_MCP_BIN points at " + h + ", which is not an executable file");
  fs::create_directories(program_folder);
  fs::copy_file(built_server(), program_folder / "vantu_mcp");
  testing::ScopedEnv unset("VANTU_MCP_BIN", nullptr);
  EXPECT_EQ(locate_mcp_binary(program).value(), fs::canonical(program_folder / "vantu_mcp"));

  // An empty HOME still counts as set, and joining an empty path with .claude.json gives the bare
  // relative name. Only an unset HOME leads on to USERPROFILE, which has to be unset too for the
  // last error.
  testing::ScopedEnv empty_home("HOME", "");
  EXPECT_EQ(config_path(harnesses()[0]).value(), ".claude.json");
  testing::ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(config_path(harnesses()[0]).error(), "neither HOME nor USERPROFILE is set");
}

// Claude Desktop on Linux keeps its file in the XDG configuration folder:
// $XDG_CONFIG_HOME when it is absolute, else ~/.config.
TEST_F(Installer, ClaudeDesktopLivesInTheXdgConfigFolder) {
  const Harness& desktop = harnesses()[1];
  ASSERT_EQ(desktop.id, "claude-desktop");
  const fs::path h = home.root();
  const fs::path elsewhere = h / "cfg";
  // Unset, empty and relative values all fall back to .config under the home folder; only the
  // absolute path in the last row is used.
  for (const auto& [value, expected] :
       {std::pair<const char*, fs::path>{nullptr, h / ".config/Claude/claude_desktop_config.json"},
        {"", h / ".config/Claude/claude_desktop_config.json"},
        {"relative/cfg", h / ".config/Claude/claude_desktop_config.json"},
        {elsewhere.c_str(), elsewhere / "Claude/claude_desktop_config.json"}}) {
    testing::ScopedEnv config("XDG_CONFIG_HOME", value);
    EXPECT_EQ(config_path(desktop).value(), expected) << (value ? value : "unset");
  }
  {
    testing::ScopedEnv config("XDG_CONFIG_HOME", elsewhere.c_str());
    // With an absolute XDG folder the home folder is not needed, so the missing HOME is no error
    // here.
    testing::ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(config_path(desktop).value(), elsewhere / "Claude/claude_desktop_config.json");
  }

  auto file = home.put(".config/Claude/claude_desktop_config.json", "{}");
  auto statuses = harness_statuses(program);
  EXPECT_EQ(statuses.targets[1].path, file.string());
  EXPECT_TRUE(statuses.targets[1].present);
  auto message = install_into("claude-desktop", program);
  ASSERT_TRUE(message.has_value()) << message.error();
  EXPECT_TRUE(message->starts_with("Installed into Claude Desktop " + file.string() + ". ")) << *message;
  EXPECT_TRUE(json_entry_present(testing::slurp(file)));
  // Library under the home folder is where macOS keeps such files; a Linux install must not create
  // it.
  EXPECT_FALSE(fs::exists(h / "Library"));
}

TEST_F(Installer, ClaudeCodeGetsThePluginTooAndKeepsItsPrivateBits) {
  auto claude_json = home.put(".claude.json", R"({"mcpServers":{"other":{"env":{"TOKEN":"secret"}}}})");
  // Replacing a file atomically puts a new file in its place, which would not inherit this mode by
  // itself. The checks below require 0600 on both the new file and the backup, since each holds
  // the token.
  fs::permissions(claude_json, fs::perms(0600));
  home.put("opt/vantu/bin/claude-plugins/.claude-plugin/marketplace.json", "{}");
  home.put("opt/vantu/bin/claude-plugins/vantu-tasks/.claude-plugin/plugin.json", R"({"version":"0.4.0"})");
  // Stands in for the claude program: "$*" joins the arguments with spaces, so one case tells the
  // calls apart. It reports a version and an empty plugin list; any other call prints nothing and
  // succeeds.
  auto claude = write_script(home.root() / ".local/bin/claude",
                             "case \"$*\" in --version) echo 2.1.300;; 'plugin list --json') echo '[]';; esac");

  auto message = install_into("claude-code", program);
  ASSERT_TRUE(message.has_value()) << message.error();
  const std::string backup = backups_in(home.root()).at(0);
  EXPECT_EQ(*message, "Installed into Claude Code " + claude_json.string() + ". Restart it to pick this up.\nBackup: " +
                          backup +
                          "\nAdded the vantu-tasks Claude Code mod: a task count above the prompt, and /vantu. Start "
                          "a new Claude Code session to see it.");
  EXPECT_EQ(fs::status(claude_json).permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(backup).permissions(), fs::perms(0600));
  EXPECT_TRUE(json_entry_present(testing::slurp(claude_json)));

  // Not installed as far as Claude Code says: the removal shows the installer's message alone.
  auto removed = remove_from("claude-code");
  ASSERT_TRUE(removed.has_value()) << removed.error();
  // Equal first and last positions mean at most one line break, the one before the backup line. A
  // plugin message would add a second.
  EXPECT_EQ(removed->find('\n'), removed->rfind('\n')) << *removed;
  // Unlike TOML, the JSON is written out again with two-space indentation, so the compact original
  // does not come back. What counts is that the other server and its env survive.
  EXPECT_EQ(testing::slurp(claude_json), "{\n  \"mcpServers\": {\n    \"other\": {\n      \"env\": {\n        \"TOKEN\": "
                                         "\"secret\"\n      }\n    }\n  }\n}");
}

}  // namespace
}  // namespace vantu::mcp_install
